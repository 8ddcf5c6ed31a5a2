#!/usr/bin/env bash
# The build graph is what the sources say, in fresh build folders of a
# private copy of the source tree (the checkout is never touched):
# - the program builds alone in a fresh folder, with Make and with Ninja;
# - one build after an edit of a form or of a file of the resource tree
#   brings the program up to date.
#
#   build_graph_test.sh SOURCE_DIR
set -uo pipefail
src=${1:?usage: $0 SOURCE_DIR}

work=$(mktemp -d) || { echo "FAIL: cannot make a scratch folder" >&2; exit 1; }
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The copy: the sources as they are, without build folders or the history.
mkdir "$work/src" || exit 1
tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf - \
    || { echo "FAIL: cannot copy the source tree" >&2; exit 1; }
# Each build folder is configured without a build type: unoptimised objects
# are the quickest to make.
configure() { # generator, folder
    cmake -S "$work/src" -B "$2" -G "$1" -DCORVANEL_BUILD_TESTS=OFF -DCORVANEL_BUILD_BENCHMARKS=OFF \
        >"$2.configure.log" 2>&1 || { cat "$2.configure.log"; echo "FAIL: the configuration failed" >&2; exit 1; }
}
build_program() { # folder, what the build stands for
    if ! cmake --build "$1" -j 2 --target corvanel >"$1.build.log" 2>&1; then
        tail -n 20 "$1.build.log"
        fail "$2"
        exit 1
    fi
}

# The program alone in a fresh folder of each generator: Make knows the rules
# of a target only inside that target's own files, so what the program links
# must be a dependency of it.
configure "Unix Makefiles" "$work/make"
build_program "$work/make" "the program does not build alone in a fresh folder (Make)"
rm -rf -- "$work/make"
build=$work/ninja
configure Ninja "$build"
build_program "$build" "the program does not build alone in a fresh folder (Ninja)"
program=$build/app/corvanel

# An edit of a form (a style sheet's text) and of an image of the resource
# tree, then one build: both reach the program.
form_text=corvanel-form-edit-$$
image_text=corvanel-image-edit-$$
form=$work/src/dialogs/modifyipdialog.ui
image=$work/src/resources/image/titlebar/set.svg
grep -q 'font-size: 16px' "$form" || fail "the form has no 'font-size: 16px' to edit"
sed -i "0,/font-size: 16px/s//font-size: 16px; \/* $form_text *\//" "$form"
printf '<!-- %s -->\n' "$image_text" >>"$image"
grep -q "$form_text" "$form" && grep -q "$image_text" "$image" || fail "cannot edit the copies"
build_program "$build" "the build after the edits failed"
grep -qaF "$form_text" "$program" || fail "one build after an edit of a form: the program still has the old form"
grep -qaF "$image_text" "$program" || fail "one build after an edit of an image: the program still has the old image"

[ "$failures" -eq 0 ] || exit 1
echo "build graph: one build brings a form's and an image's edit into the program"
