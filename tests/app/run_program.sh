#!/bin/sh
# Starts the program on the offscreen platform, inside a network namespace of
# its own (it binds its UDP ports at start), with arguments it does not know,
# and checks that it is still running its event loop three seconds later.
exe=$1
if ! unshare --net true 2>/dev/null; then
    echo "cannot create a network namespace (needs root); not starting the program"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
QT_QPA_PLATFORM=offscreen unshare --net sh -c 'ip link set lo up && exec timeout -s TERM 3 "$0" --no-such-option file.txt' "$exe" >"$out" 2>&1
rc=$?
cat "$out"
if [ "$rc" -ne 124 ]; then
    echo "the program ended by itself with status $rc"
    exit 1
fi
for line in "UDP Broadcaster started" "Blocking receive thread started, listening on port 21089" \
    "Blocking receive thread started, listening on port 52380"; do
    grep -qxF "$line" "$out" || { echo "missing line: $line"; exit 1; }
done
