#!/usr/bin/env bash
# Runs a build's whole test suite again and again, all tests in parallel as
# scripts/test.sh runs them, to show that no test depends on timing or on
# what the tests beside it do. Builds nothing: build first (scripts/test.sh
# or cmake --build).
#
#   scripts/repeat-tests.sh [build-dir] [runs]     (defaults: build/default 30)
#
# Prints one line per run and a summary naming every test that failed and how
# often; exits non-zero when any run failed. Each run's ctest output stays in
# a fresh private folder under $TMPDIR (or /tmp), named at the start and at the
# end. CORVANEL_JOBS sets the parallel jobs (default: nproc).
# Run it as root, like scripts/test.sh: without root the tests that send skip.
set -uo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build/default}
runs=${2:-30}
jobs=${CORVANEL_JOBS:-$(nproc)}

if [ ! -f "$dir/CTestTestfile.cmake" ]; then
    echo "repeat-tests.sh: $dir holds no configured build (run scripts/test.sh first)" >&2
    exit 2
fi
case $runs in
'' | *[!0-9]* | 0) echo "repeat-tests.sh: runs must be a positive number, not '$runs'" >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
    echo "repeat-tests.sh: not root: the tests that send packets will be skipped" >&2
fi

export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1
# The sanitizer builds run with the options scripts/test.sh gives them.
cache=$dir/CMakeCache.txt
if grep -q '^CORVANEL_SANITIZE_ADDRESS:BOOL=ON' "$cache" 2>/dev/null; then
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif grep -q '^CORVANEL_SANITIZE_THREAD:BOOL=ON' "$cache" 2>/dev/null; then
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
fi

# Root writes these: not in the build folder, where a name could be another
# user's symlink, but in a folder of its own.
logs=$(mktemp -d "${TMPDIR:-/tmp}/corvanel-repeat.XXXXXX") || exit 2
echo "repeat-tests.sh: the ctest output of each run goes to $logs"

failed_runs=0
declare -A failures=()
for run in $(seq 1 "$runs"); do
    log=$logs/run-$run.log
    start=$(date +%s)
    ctest --test-dir "$dir" -j "$jobs" --timeout 300 >"$log" 2>&1
    status=$?
    seconds=$(($(date +%s) - start))
    summary=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1)
    # "  12 - Suite.Name (Failed)" under "The following tests FAILED:"
    names=$(sed -n '/The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\) (\(.*\))$/\1 (\2)/p' "$log")
    if [ "$status" -eq 0 ] && [ -n "$summary" ]; then
        echo "run $run/$runs: ok, ${summary#*% } (${seconds} s)"
    else
        failed_runs=$((failed_runs + 1))
        echo "run $run/$runs: FAILED (status $status, ${seconds} s): ${summary:-no summary, see $log}"
        while IFS= read -r name; do
            [ -n "$name" ] || continue
            echo "    $name"
            failures[$name]=$((${failures[$name]:-0} + 1))
        done <<<"$names"
    fi
done

echo "== $dir: $((runs - failed_runs)) of $runs runs without a failure (ctest -j $jobs); logs in $logs"
for name in "${!failures[@]}"; do
    echo "    ${failures[$name]}x $name"
done | sort -rn
[ "$failed_runs" -eq 0 ]
