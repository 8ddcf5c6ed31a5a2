#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, an address- and
# undefined-behaviour-sanitizer build (unoptimised, with assertions, linked
# with GCC's one-definition check), a thread-sanitizer build of the core
# (the code that links no widgets), and a short run of every fuzz target
# (CORVANEL_FUZZ_SECONDS each, 20 by default; they run side by side).
#
# Tests that send packets move themselves into network namespaces of their
# own and need root; without root they skip with a message, under CI=true
# they fail instead.
#
# As root it builds and runs the tests as root, in this checkout: whoever may
# change the checkout may change what root runs. Root follows no link that it
# did not make here: a build folder that is a symbolic link, or one of another
# user, stops the run; the logs are made anew inside root's own build folders.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh test

jobs=${CORVANEL_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1
if [ "${CI:-}" = true ]; then export CORVANEL_REQUIRE_NETNS=1; fi

# Isolation of the tests that send. Each test process unshares a network
# namespace of its own (loopback only) and builds its peers there from veth
# pairs; that needs root, unshare and ip. Probe it once in a throwaway
# namespace. When it cannot work, the sending tests are told so and never try:
# they skip (under CI they fail). Nothing falls back to this machine's own
# interfaces.
isolation_problem=
if [ "$(id -u)" -ne 0 ]; then
    isolation_problem="not root"
elif ! command -v unshare >/dev/null; then
    isolation_problem="unshare (util-linux) is missing"
elif ! command -v ip >/dev/null; then
    isolation_problem="the ip command (iproute2) is missing"
elif ! unshare --net sh -c 'ip link set lo up && ip link add cvprobe0 type veth peer name cvprobe1' 2>/dev/null; then
    isolation_problem="cannot make a network namespace with veth pairs here (unshare --net / ip link)"
elif ! ip netns list >/dev/null 2>&1; then
    isolation_problem="ip netns does not work here"
fi
if [ -n "$isolation_problem" ]; then
    export CORVANEL_NETNS_UNAVAILABLE="$isolation_problem"
    if [ "${CORVANEL_REQUIRE_NETNS:-}" = 1 ]; then
        echo "test.sh: cannot isolate the tests that send packets: $isolation_problem; they will fail (CI)"
    else
        echo "test.sh: cannot isolate the tests that send packets: $isolation_problem; they will be skipped"
    fi
else
    unset CORVANEL_NETNS_UNAVAILABLE
fi

refuse() {
    echo "test.sh: $*" >&2
    exit 1
}
# not_a_link PATH: stops the run when PATH, or a folder on the way to it from
# the checkout, is a symbolic link.
not_a_link() {
    local p=$1
    while :; do
        [ ! -L "$p" ] || refuse "$p is a symbolic link (to $(readlink "$p")): this script follows no link in the checkout; remove it"
        case $p in */*) p=${p%/*} ;; *) break ;; esac
    done
}
# folder DIR: makes DIR unless it is there, and stops the run unless it is a
# folder reached through no link.
folder() {
    not_a_link "$1"
    [ -e "$1" ] || mkdir "$1"
    not_a_link "$1"
    [ -d "$1" ] || refuse "$1 is not a folder; remove it"
}
# build_dir DIR: a folder below build/ that is, besides, of the user who runs
# this, so that nobody else can put a name into it first.
build_dir() {
    folder "$1"
    local owner
    owner=$(stat -c %u "$1")
    [ "$owner" -eq "$(id -u)" ] \
        || refuse "$1 belongs to $(stat -c %U "$1"), not $(id -un), who builds there; remove it first: rm -rf $1 (as $(stat -c %U "$1"))"
}
# fresh_log FILE: FILE made anew and empty, in a folder that build_dir checked.
# rm removes a link itself, never what it points to; the noclobber open is
# exclusive (O_EXCL), so it makes the file or fails.
fresh_log() {
    rm -f -- "$1"
    (set -o noclobber && : >"$1") || refuse "cannot make a fresh $1"
}

passed=0
failed=0
# configure_and_build NAME DIR TARGET [cmake options...]: configures DIR (its
# log in DIR/configure.log) and builds TARGET there; a failure of either
# counts as one failed item. The callers run under `|| overall=1`, where
# set -e does not act: a failed build must stop them here, not leave them to
# run older binaries.
configure_and_build() {
    local name=$1 dir=$2 target=$3
    shift 3
    build_dir "$dir"
    local configure_log="$dir/configure.log"
    fresh_log "$configure_log"
    if ! cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANEL_WERROR=ON "$@" \
        >>"$configure_log" 2>&1; then
        cat "$configure_log"
        echo "$name: the configuration failed"
        failed=$((failed + 1))
        return 1
    fi
    cmake --build "$dir" -j "$jobs" --target "$target" \
        || { echo "$name: the build failed"; failed=$((failed + 1)); return 1; }
}
run_suite() { # name, build dir, cmake options...
    local name=$1 dir=$2
    shift 2
    echo "== $name build"
    configure_and_build "$name" "$dir" all "$@" || return 1
    echo "== $name tests"
    local log="$dir/ctest.log" status=0
    fresh_log "$log"
    ctest --test-dir "$dir" -j "$jobs" --timeout 300 2>&1 | tee -a "$log" || status=$?
    local total fails
    total=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2/p' "$log" | tail -n 1)
    fails=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    total=${total:-0}; fails=${fails:-0}
    passed=$((passed + total - fails))
    failed=$((failed + fails))
    if [ "$total" -eq 0 ] && [ "$status" -eq 0 ]; then status=1; echo "$name: no test ran"; fi
    return "$status"
}

# The parsers of outside bytes under libFuzzer, built with clang in a build
# of their own; any finding fails the run.
run_fuzzers() {
    echo "== fuzz targets"
    configure_and_build "fuzz targets" build/fuzz fuzzers -DCMAKE_CXX_COMPILER=clang++-14 -DCORVANEL_BUILD_FUZZERS=ON \
        -DCORVANEL_BUILD_GUI=OFF -DCORVANEL_BUILD_TESTS=OFF -DCORVANEL_BUILD_BENCHMARKS=OFF || return 1
    local status=0
    bash scripts/fuzz.sh build/fuzz "${CORVANEL_FUZZ_SECONDS:-20}" || status=$?
    if [ "$status" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    return "$status"
}

# build/ itself stays the checkout owner's, so that scripts/run.sh, run later
# as that user, can make build/release beside root's test builds. chown -h: a
# link put there after the check changes hands itself, not what it points to.
folder build
[ "$(id -u)" -ne 0 ] || chown -h "$(stat -c %u:%g .)" build
overall=0
run_suite "normal" build/default || overall=1
if [ "${CORVANEL_QUICK:-}" != 1 ]; then
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_suite "address+undefined sanitizer, -O0, one-definition check" build/asan -DCMAKE_BUILD_TYPE=Debug \
        -DCORVANEL_SANITIZE_ADDRESS=ON -DCORVANEL_CHECK_ODR=ON -DCORVANEL_BUILD_BENCHMARKS=OFF || overall=1
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        run_suite "thread sanitizer (core)" build/tsan -DCORVANEL_SANITIZE_THREAD=ON -DCORVANEL_BUILD_GUI=OFF -DCORVANEL_BUILD_BENCHMARKS=OFF || overall=1
    run_fuzzers || overall=1
fi

echo "$passed passed, $failed failed"
exit "$overall"
