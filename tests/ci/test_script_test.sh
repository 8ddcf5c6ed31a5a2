#!/usr/bin/env bash
# Checks that scripts/test.sh, run as root in a checkout of another user,
# follows no link there that it did not make: a build folder or log that is a
# link, or a build folder of that user with links in it, stops the run or is
# made anew, and what the links point to stays root's and unchanged.
#
# It runs the real test.sh and setup.sh on scratch checkouts, with stand-ins
# for cmake, ctest, dpkg-query, apt-get and scripts/fuzz.sh that build and
# install nothing, in network and mount namespaces of its own (the scratch
# folder is a tmpfs mounted there). Nothing is sent.
#
#   test_script_test.sh path/to/test.sh path/to/setup.sh
#
# Exit 77 (skipped) without root; under CORVANEL_REQUIRE_NETNS=1 that fails.
set -uo pipefail

tests=$(realpath "${1:?usage: $0 path/to/test.sh path/to/setup.sh}")
setup=$(realpath "${2:?usage: $0 path/to/test.sh path/to/setup.sh}")
self=$(realpath "$0")

# shellcheck source=own_namespaces.sh
. "$(dirname "$self")/own_namespaces.sh"
enter_own_namespaces "--net --mount" "run test.sh as root in another user's checkout" "$self" "$tests" "$setup"
command -v setpriv >/dev/null || { echo "FAIL: setpriv is missing (util-linux)" >&2; exit 1; }

# shellcheck source=script_test_support.sh
. "$(dirname "$self")/script_test_support.sh"
mount_scratch test-script-test
checkout=$work/checkout
fakes=$work/fakes
mkdir "$fakes" "$work/apt"

# -- stand-ins ---------------------------------------------------------------
cat >"$fakes/cmake" <<'EOF'
#!/bin/bash
# cmake -S SRC -B DIR ... configures DIR; cmake --build DIR ... builds there.
set -e
case $1 in
-S)
    while [ $# -gt 0 ] && [ "$1" != -B ]; do shift; done
    mkdir -p "$2"
    echo "-- Configuring done (stand-in)" >"$2/CMakeCache.txt"
    echo "-- Configuring done (stand-in)"
    ;;
--build) echo built >"$2/build.ninja" ;;
*) exit 2 ;;
esac
EOF
cat >"$fakes/ctest" <<'EOF'
#!/bin/bash
echo "100% tests passed, 0 tests failed out of 1 (stand-in)"
EOF
write_package_stand_ins "$fakes" "$work"
chmod 755 "$fakes"/*
export PATH="$fakes:$PATH"

# What links point to: a folder of root with a file of root in it, made anew
# for each case.
precious=$work/root-only
new_precious() {
    rm -rf "$precious"
    mkdir -m 755 "$precious"
    echo "root's own" >"$precious/file"
    chmod 644 "$precious/file"
}
precious_state() { stat -c '%u:%g %a %n' "$precious" "$precious"/* && cat "$precious/file"; }
new_precious
precious_before=$(precious_state)

# A checkout of nobody, with the real test.sh and setup.sh and a fuzz.sh that
# runs nothing.
new_checkout() {
    new_precious
    rm -rf "$checkout" "$work/apt/installed"
    mkdir -p "$checkout/scripts"
    cp "$tests" "$checkout/scripts/test.sh"
    cp "$setup" "$checkout/scripts/setup.sh"
    printf '#!/bin/bash\necho "fuzz: stand-in"\n' >"$checkout/scripts/fuzz.sh"
    chown -R "$nobody:$nobody" "$checkout"
}
# run_tests QUICK [PATH prefix]: test.sh as root; its output goes to $work/out.
run_tests() {
    local quick=$1 status=0
    (cd / && PATH="${2:+$2:}$PATH" CORVANEL_QUICK=$quick bash "$checkout/scripts/test.sh") >"$work/out" 2>&1 || status=$?
    return "$status"
}
said() { grep -qF -- "$1" "$work/out" || fail "$2: missing \"$1\" in: $(cat "$work/out")"; }
untouched() {
    [ "$(precious_state)" = "$precious_before" ] \
        || fail "$1: what the links point to changed: $(precious_state) (before: $precious_before)"
}

# -- a run without links: what test.sh makes ---------------------------------
new_checkout
run_tests 0 || fail "a full run in a clean checkout failed: $(cat "$work/out")"
said "passed, 0 failed" "a full run in a clean checkout"
[ "$(stat -c %u "$checkout/build")" = "$nobody" ] || fail "build is not the checkout owner's after the run"
suites=0
for dir in "$checkout"/build/*/; do
    dir=${dir%/}
    suite=${dir#"$checkout"/}
    suites=$((suites + 1))
    [ "$(stat -c %u "$dir")" = 0 ] || fail "$suite is not root's own"
    [ -f "$dir/configure.log" ] && [ ! -L "$dir/configure.log" ] && [ "$(stat -c %u "$dir/configure.log")" = 0 ] \
        || fail "$suite/configure.log is not a file of root"
    grep -q "Configuring done" "$dir/configure.log" || fail "$suite/configure.log lacks cmake's output"
    [ "$suite" = build/fuzz ] || grep -q "tests passed" "$dir/ctest.log" 2>/dev/null || fail "$suite/ctest.log lacks ctest's output"
done
[ "$suites" -ge 4 ] || fail "a full run made $suites build folders, not the normal, two sanitizer and fuzz ones"
for package in cmake qtbase5-dev clang-14 libclang-rt-14-dev libgtest-dev libbenchmark-dev tcpdump xvfb xdotool imagemagick; do
    grep -qxF "$package" "$work/apt/installed" || fail "test.sh did not install $package"
done

# -- links and folders of the checkout's owner --------------------------------
# Each case: what nobody plants before the run, whether the run stops (1) or
# goes on (0), what it says. Nothing may change what the links point to.
plant_build_link() { as_user ln -s "$precious" "$checkout/build"; }
plant_suite_link() {
    as_user mkdir "$checkout/build"
    as_user ln -s "$precious" "$checkout/build/default"
}
plant_suite_of_owner() {
    as_user mkdir -p "$checkout/build/default"
    as_user ln -s "$precious/file" "$checkout/build/default/configure.log"
    as_user ln -s "$precious/file" "$checkout/build/default/ctest.log"
}
plant_old_log_names() {
    as_user mkdir "$checkout/build"
    local name
    for name in default asan tsan fuzz; do
        as_user ln -s "$precious/file" "$checkout/build/$name.configure.log"
    done
}
plant_logs_in_roots_folders() { # links that an earlier run of root left
    mkdir -p "$checkout/build"
    chown "$nobody:$nobody" "$checkout/build"
    local suite
    for suite in default asan tsan fuzz; do
        mkdir "$checkout/build/$suite"
        ln -s "$precious/file" "$checkout/build/$suite/configure.log"
        [ "$suite" = fuzz ] || ln -s "$precious/file" "$checkout/build/$suite/ctest.log"
    done
}
plant_file_as_build() { as_user touch "$checkout/build"; }

cases=(
    "build is a link to a folder of root|plant_build_link|1|build is a symbolic link"
    "build/default is a link to a folder of root|plant_suite_link|1|build/default is a symbolic link"
    "build/default is the owner's, with links for the logs|plant_suite_of_owner|1|build/default belongs to nobody, not root"
    "links at the configure logs' former names|plant_old_log_names|0|passed, 0 failed"
    "log links left in root's own build folders|plant_logs_in_roots_folders|0|passed, 0 failed"
    "build is a file|plant_file_as_build|1|build is not a folder"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r what plant want says <<<"$entry"
    new_checkout
    "$plant"
    status=0
    run_tests 0 || status=$?
    [ "$status" -eq "$want" ] || fail "$what: exit $status, not $want; it said: $(cat "$work/out")"
    said "$says" "$what"
    untouched "$what"
    if [ "$want" -eq 0 ]; then
        for log in "$checkout"/build/*/configure.log "$checkout"/build/*/ctest.log; do
            [ -f "$log" ] && [ ! -L "$log" ] || fail "$what: $log is not a fresh file"
        done
    fi
done

# -- build becomes a link after the checks, while root reads the owner --------
# The stat stand-in swaps build for a link the moment test.sh asks who owns
# the checkout, just before it hands build to that user.
hook=$work/hook
mkdir "$hook"
cat >"$hook/stat" <<EOF
#!/bin/bash
if [ "\$*" = "-c %u:%g ." ] && [ -e "$work/swap" ]; then
    rm -f "$work/swap"
    mv "$checkout/build" "$checkout/build.before"
    ln -s "$precious" "$checkout/build"
fi
exec /usr/bin/stat "\$@"
EOF
chmod 755 "$hook/stat"
new_checkout
touch "$work/swap"
status=0
run_tests 1 "$hook" || status=$?
[ ! -e "$work/swap" ] || fail "the swap never happened: test.sh no longer asks stat for the checkout's owner (mend this test)"
[ "$status" -eq 1 ] || fail "build swapped for a link: exit $status, not 1; it said: $(cat "$work/out")"
said "build is a symbolic link" "build swapped for a link"
untouched "build swapped for a link"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "test.sh: followed no link in the checkout"
