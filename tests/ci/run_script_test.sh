#!/usr/bin/env bash
# Checks what scripts/run.sh does around the build, run by a plain user on a
# scratch checkout of that user's: it installs only what building and running
# need (through sudo, whose env_reset drops what is set in front of it), it
# builds and starts the program again after `sudo cmake --install
# build/release`, and it still refuses a build folder with build output of
# root.
#
# The real run.sh, setup.sh and ping-permission.sh run with stand-ins for
# cmake, dpkg-query, apt-get and sudo, which build and install nothing; the
# "program" only prints its arguments. Network and mount namespaces of its
# own (the scratch folder is a tmpfs mounted there). Nothing is sent.
#
#   run_script_test.sh path/to/run.sh path/to/setup.sh path/to/ping-permission.sh
#
# Exit 77 (skipped) without root; under CORVANEL_REQUIRE_NETNS=1 that fails.
set -uo pipefail

usage="usage: $0 path/to/run.sh path/to/setup.sh path/to/ping-permission.sh"
runner=$(realpath "${1:?$usage}")
setup=$(realpath "${2:?$usage}")
permission=$(realpath "${3:?$usage}")
self=$(realpath "$0")

# shellcheck source=own_namespaces.sh
. "$(dirname "$self")/own_namespaces.sh"
enter_own_namespaces "--net --mount" "run the scripts as another user" "$self" "$runner" "$setup" "$permission"
export PATH="$PATH:/usr/sbin:/sbin"
for tool in setpriv setcap; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# shellcheck source=script_test_support.sh
. "$(dirname "$self")/script_test_support.sh"
mount_scratch run-script-test
checkout=$work/checkout
fakes=$work/fakes
mkdir -p "$checkout/scripts" "$fakes" "$work/apt"
cp "$runner" "$checkout/scripts/run.sh"
cp "$setup" "$checkout/scripts/setup.sh"
cp "$permission" "$checkout/scripts/ping-permission.sh"
chown -R "$nobody:$nobody" "$checkout" "$work/apt"

# -- stand-ins ---------------------------------------------------------------
# cmake writes the object file in place, as the compiler does, so that one of
# root's stays in the way of a plain user's build; it links the program only
# once, as a build with nothing to do leaves it as it is.
cat >"$fakes/cmake" <<'EOF'
#!/bin/bash
set -e
case $1 in
-S)
    while [ $# -gt 0 ] && [ "$1" != -B ]; do shift; done
    mkdir -p "$2/app"
    echo configured >"$2/CMakeCache.txt"
    ;;
--build)
    echo object >"$2/app/main.cpp.o"
    if [ ! -e "$2/app/corvanel" ]; then
        printf '#!/bin/sh\necho "corvanel ran as $(id -un) with: $*"\n' >"$2/app/corvanel"
        chmod 755 "$2/app/corvanel"
    fi
    ;;
--install) echo /usr/local/bin/corvanel >"$2/install_manifest.txt" ;;
*) exit 2 ;;
esac
EOF
write_package_stand_ins "$fakes" "$work"
# sudo as Debian's: env_reset keeps no variable of the caller's but PATH
# (secure_path there).
cat >"$fakes/sudo" <<'EOF'
#!/bin/bash
exec env -i PATH="$PATH" SUDO_USER="$(id -un)" "$@"
EOF
chmod 755 "$fakes"/*
export PATH="$fakes:$PATH"

# run_as_user ARGS...: run.sh as nobody; its output goes to $work/out.
run_as_user() {
    local status=0
    (cd "$checkout" && as_user bash scripts/run.sh "$@") >"$work/out" 2>&1 || status=$?
    return "$status"
}
said() { grep -qF -- "$1" "$work/out" || fail "$2: missing \"$1\" in: $(cat "$work/out")"; }

# -- the first run: what it installs, how ----------------------------------
run_as_user --grant=none first || fail "the first run failed: $(cat "$work/out")"
said "corvanel ran as nobody with: first" "the first run"
for package in build-essential cmake ninja-build qtbase5-dev libqt5svg5-dev nlohmann-json3-dev libspdlog-dev \
    fonts-wqy-microhei libcap2-bin; do
    grep -qxF "$package" "$work/apt/installed" || fail "run.sh did not install $package, which building or running needs"
done
for package in clang-14 libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev tcpdump xvfb xauth xdotool \
    imagemagick librsvg2-bin libx11-dev; do
    grep -qxF "$package" "$work/apt/installed" && fail "run.sh installed $package, which only the tests need"
done
grep -qx "frontend=noninteractive by=nobody" "$work/apt/log" \
    || fail "apt-get install did not run through sudo with DEBIAN_FRONTEND=noninteractive: $(cat "$work/apt/log")"
# The tests' set-up adds the rest.
as_user bash "$checkout/scripts/setup.sh" test >"$work/out" 2>&1 || fail "setup.sh test failed: $(cat "$work/out")"
for package in clang-14 libclang-rt-14-dev libgtest-dev libbenchmark-dev tcpdump xvfb xdotool imagemagick; do
    grep -qxF "$package" "$work/apt/installed" || fail "setup.sh test did not install $package"
done
[ "$(sort "$work/apt/installed" | uniq -d)" = "" ] || fail "a package was installed twice: $(sort "$work/apt/installed" | uniq -d)"

# -- a capability that an earlier grant left is named ------------------------
setcap cap_net_raw+ep "$checkout/build/release/app/corvanel" || fail "cannot set a file capability here (the test's premise)"
run_as_user --grant=none capped || fail "run.sh with a capability left: it said: $(cat "$work/out")"
said "ping-permission.sh undo capability build/release/app/corvanel" "run.sh with a capability left"
setcap -r "$checkout/build/release/app/corvanel"

# -- after `sudo cmake --install build/release` ---------------------------
(cd "$checkout" && cmake --install build/release) || fail "the stand-in install failed"
[ "$(stat -c %u "$checkout/build/release/install_manifest.txt")" = 0 ] || fail "the install left no manifest of root (the test's premise)"
run_as_user again || fail "run.sh after the install: it said: $(cat "$work/out")"
said "corvanel ran as nobody with: again" "run.sh after the install"
# Its note (this namespace's ping_group_range holds no group) offers the group grant only.
said "\"IcmpCreateFile failed for IP: \" lines" "run.sh's note"
said "bash scripts/run.sh --grant=group" "run.sh's note"
grep -q capability "$work/out" && fail "run.sh's note still offers a capability: $(cat "$work/out")"
[ "$(grep -c . "$work/apt/log")" -eq 2 ] || fail "with everything installed, run.sh asked apt again: $(cat "$work/apt/log")"

# -- a group grant that sudo refuses says so and changes nothing -------------
cp "$fakes/sudo" "$work/sudo.working"
cat >"$fakes/sudo" <<'EOF'
#!/bin/bash
echo "sudo: a terminal is required to read the password" >&2
exit 1
EOF
range_before=$(cat /proc/sys/net/ipv4/ping_group_range)
status=0
run_as_user --grant=group refused || status=$?
[ "$status" -eq 1 ] || fail "run.sh --grant=group with a failing sudo: exit $status, not 1; it said: $(cat "$work/out")"
said "the grant failed" "run.sh --grant=group with a failing sudo"
said "nothing changed" "run.sh --grant=group with a failing sudo"
grep -q "corvanel ran" "$work/out" && fail "run.sh started the program after a failed grant: $(cat "$work/out")"
[ "$(cat /proc/sys/net/ipv4/ping_group_range)" = "$range_before" ] || fail "the failed grant changed ping_group_range"
cp "$work/sudo.working" "$fakes/sudo"

# -- build output of root is still in the way ------------------------------
rm "$checkout/build/release/app/main.cpp.o"
echo object >"$checkout/build/release/app/main.cpp.o"
status=0
run_as_user --grant=none || status=$?
[ "$status" -eq 1 ] || fail "run.sh over an object file of root: exit $status, not 1; it said: $(cat "$work/out")"
said "build/release holds files of root" "run.sh over an object file of root"
said "sudo rm -rf build/release" "run.sh over an object file of root"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "run.sh: installs what it needs, runs after an install, refuses root's build output"
