#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, from the seed
# corpus in tests/fuzz/corpus, and fails on the first finding (a crash, a
# sanitizer report, a broken property, a leak, a time-out or running out of
# memory). The targets run the parsers alone and touch no network.
#
#   scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]}
seconds=${2:-15}
targets=(search_reply_fuzzer text_reply_fuzzer text_frame_fuzzer frame_dump_fuzzer
    network_validation_fuzzer netlink_dump_fuzzer)

# The logs, the growing corpora and any finding go to a fresh private folder:
# this runs as root, in a checkout (and a build folder) that may be another
# user's, where any name could be theirs, or their symlink. It goes at the end
# unless something was found.
work=$(mktemp -d "${TMPDIR:-/tmp}/corvanel-fuzz.XXXXXX")
keep=0
trap '[ "$keep" = 1 ] || rm -rf "$work"' EXIT
pids=()
# All targets at once: each is one process on one core.
for t in "${targets[@]}"; do
    mkdir "$work/$t.corpus"
    # A fresh corpus to write to; the seeds in the repository stay as they are.
    "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$work/$t-" "$work/$t.corpus" "tests/fuzz/corpus/$t" \
        >"$work/$t.log" 2>&1 &
    pids+=("$!")
done
status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
        echo "fuzz: $t: ${execs:-?} runs in ${seconds} s, no finding"
    else
        status=1
        keep=1
        echo "fuzz: $t FOUND A FAULT (input saved as $work/$t-*):"
        tail -n 40 "$work/$t.log"
    fi
done
exit "$status"
