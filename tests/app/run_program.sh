#!/bin/sh
# Starts the program on the offscreen platform, inside a network namespace of
# its own (it binds its UDP ports at start), with arguments it does not know,
# and checks that it is still running its event loop three seconds after it
# has written its start lines.
exe=$1
if ! unshare --net true 2>/dev/null; then
    echo "cannot create a network namespace (needs root); not starting the program"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
# Root runs this: its files go to a fresh private folder, Qt's runtime files
# too (without XDG_RUNTIME_DIR it would use /tmp/runtime-root, a name anyone
# may take first).
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
out=$work/output
mkdir -m 700 "$work/runtime" || exit 1
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work/runtime}"
lines="UDP Broadcaster started
Blocking receive thread started, listening on port 21089
Blocking receive thread started, listening on port 52380"
all_lines_out() {
    echo "$lines" | while IFS= read -r line; do grep -qxF "$line" "$out" || exit 1; done
}
# unshare and sh exec the program: $! is its pid.
QT_QPA_PLATFORM=offscreen unshare --net sh -c 'ip link set lo up && exec "$0" --no-such-option file.txt' "$exe" >"$out" 2>&1 &
pid=$!
# A loaded machine may take its time to start the program: wait for its lines
# (at most a minute) rather than for a fixed time.
tries=0
while ! all_lines_out && kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 600 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    rc=$?
    cat "$out"
    echo "the program ended by itself with status $rc"
    exit 1
fi
kill -TERM "$pid"
wait "$pid"
cat "$out"
echo "$lines" | while IFS= read -r line; do
    grep -qxF "$line" "$out" || { echo "missing line: $line"; exit 1; }
done
