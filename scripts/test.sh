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
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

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

passed=0
failed=0
run_suite() { # name, build dir, cmake options...
    local name=$1 dir=$2
    shift 2
    echo "== $name build"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANEL_WERROR=ON "$@" >"$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$jobs"
    echo "== $name tests"
    local log="$dir/ctest.log" status=0
    ctest --test-dir "$dir" -j "$jobs" --timeout 300 2>&1 | tee "$log" || status=$?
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
    cmake -S "$root" -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCORVANEL_BUILD_FUZZERS=ON -DCORVANEL_BUILD_GUI=OFF -DCORVANEL_BUILD_TESTS=OFF -DCORVANEL_BUILD_BENCHMARKS=OFF \
        -DCORVANEL_WERROR=ON >build/fuzz.configure.log 2>&1 || { cat build/fuzz.configure.log; return 1; }
    cmake --build build/fuzz -j "$jobs" --target fuzzers
    local status=0
    bash scripts/fuzz.sh build/fuzz "${CORVANEL_FUZZ_SECONDS:-20}" || status=$?
    if [ "$status" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    return "$status"
}

# build/ itself stays the checkout owner's, so that scripts/run.sh, run later
# as that user, can make build/release beside root's test builds.
mkdir -p build
[ "$(id -u)" -ne 0 ] || chown "$(stat -c %u:%g .)" build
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
