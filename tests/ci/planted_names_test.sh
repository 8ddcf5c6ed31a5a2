#!/usr/bin/env bash
# Another user's traps at the names that root's tests used to make in /tmp:
# before each code path runs, user nobody plants, for the very pid that the
# process will have, a symlink to a canary file of root's and a batch file of
# ip commands, at the names that code once made from its pid. The run must
# succeed, leave the canary and the traps as they were, run no planted line,
# and leave nothing behind in /tmp (no fixed names such as /tmp/runtime-root
# or the X server's lock and socket).
#
# Everything runs in network and mount namespaces of this test's own, on a
# fresh /tmp (a tmpfs, world-writable and sticky like the real one); the code
# paths make their own peer namespaces to send in.
#
#   planted_names_test.sh path/to/reply_burst_benchmark path/to/program_screenshot_test
#
# Exit 77 (skipped) without root; under CORVANEL_REQUIRE_NETNS=1 that fails.
set -uo pipefail
export PATH="$PATH:/usr/sbin:/sbin"

burst=$(realpath "${1:?usage: $0 path/to/reply_burst_benchmark path/to/program_screenshot_test}")
screenshot=$(realpath "${2:?usage: $0 path/to/reply_burst_benchmark path/to/program_screenshot_test}")
self=$(realpath "$0")

# shellcheck source=own_namespaces.sh
. "$(dirname "$self")/own_namespaces.sh"
enter_own_namespaces "--net --mount" "make namespaces and act as another user" "$self" "$burst" "$screenshot"
# shellcheck source=script_test_support.sh
. "$(dirname "$self")/script_test_support.sh"
for tool in setpriv ip mount; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# The sources and the build may lie in /tmp themselves (a checkout in a
# mktemp folder): the folders of /tmp that they are in are held open here and
# bound into the new /tmp under their names.
kept=()
kept_fds=()
for path in "$self" "$burst" "$screenshot"; do
    case $path in /tmp/*/*) ;; *) continue ;; esac
    top=${path#/tmp/}
    top=${top%%/*}
    [[ " ${kept[*]} " == *" $top "* ]] && continue
    exec {fd}<"/tmp/$top" || { echo "FAIL: cannot open /tmp/$top" >&2; exit 1; }
    # The open follows a link; what it opened must be the very entry of /tmp,
    # no link, and root's own, so that nobody else can have made it first or
    # swap it afterwards (/tmp is sticky).
    opened=$(stat -L -c '%d:%i:%u' "/proc/self/fd/$fd")
    if [ -L "/tmp/$top" ] || [ "$(stat -c '%d:%i:%u' "/tmp/$top")" != "$opened" ] || [ "${opened##*:}" != "$(id -u)" ]; then
        echo "FAIL: /tmp/$top is a link or not $(id -un)'s own; this test opens nothing in /tmp that another user could have made" >&2
        exit 1
    fi
    kept+=("$top")
    kept_fds+=("$fd")
done
# unshare --mount made every mount private: this /tmp is seen by this test alone.
mount -t tmpfs -o mode=1777 planted-names /tmp || { echo "FAIL: cannot mount a tmpfs on /tmp" >&2; exit 1; }
for i in "${!kept[@]}"; do
    # This tmpfs was mounted just now in this test's own mount namespace: no
    # other process sees it, and mkdir makes each name exclusively.
    # --no-canonicalize: the source is the folder held open, not its name, which is the new /tmp's now.
    mkdir -m 0700 "/tmp/${kept[i]}" && mount --no-canonicalize --bind "/proc/self/fd/${kept_fds[i]}" "/tmp/${kept[i]}" \
        || { echo "FAIL: cannot bind /tmp/${kept[i]} into the new /tmp" >&2; exit 1; }
done
ip link set lo up
# Qt's fallback runtime folder is one of the fixed names looked for below.
unset XDG_RUNTIME_DIR

# Root's own: the canary a planted symlink points at, and where a planted
# line would leave its mark (only root can write there).
own=$(mktemp -d /tmp/root-only.XXXXXX) && chmod 0755 "$own" || { echo "FAIL: cannot make root's folder" >&2; exit 1; }
canary=$own/canary
printf 'canary\n' >"$canary" || { echo "FAIL: cannot write the canary" >&2; exit 1; }
marker=$own/planted-line-ran

# process_state PID: R, S, T (stopped), Z (ended, not yet reaped)...
process_state() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1; }
# running PID: not ended (bash may reap its children before it is asked to wait).
running() { kill -0 "$1" 2>/dev/null && [ "$(process_state "$1")" != Z ]; }

# state PATH: what is there, as lstat sees it, and the content of a file.
state() {
    if [ -L "$1" ]; then
        echo "symlink $(stat -c '%U %a' "$1") -> $(readlink "$1")"
    elif [ -e "$1" ]; then
        echo "$(stat -c '%F %U %a %s %Y' "$1") $(sha256sum <"$1" | cut -c1-16)"
    else
        echo absent
    fi
}

# plant KIND PATH PID: as nobody, a symlink to the canary, or a batch whose
# lines would run as root (the peer namespace's name is known from the pid).
plant() {
    case $1 in
    symlink) as_user ln -s "$canary" "$2" ;;
    batch) printf 'netns exec corvanel-t%s-0 touch %s\n' "$3" "$marker" | as_user sh -c "cat >'$2'" ;;
    esac
}

# run_planted NAME PATTERN KIND COMMAND...: starts COMMAND stopped, plants at
# PATTERN (with %p for the pid it will have), lets it go (bounded) and checks.
run_planted() {
    local name=$1 pattern=$2 kind=$3
    shift 3
    # The shell stops itself, then becomes COMMAND under the same pid.
    bash -c 'kill -STOP $$; exec "$@"' run "$@" >"$dir/$name.out" 2>&1 &
    local pid=$! tick
    # The trap goes in only once it has stopped; the bound (two minutes) only
    # ends a hang.
    for ((tick = 0; tick < 2400; tick++)); do
        [ "$(process_state "$pid")" = T ] && break
        sleep 0.05
    done
    [ "$(process_state "$pid")" = T ] || { fail "$name: never stopped itself"; kill -KILL "$pid"; wait "$pid"; return; }
    local trap=${pattern//%p/$pid}
    plant "$kind" "$trap" "$pid" || fail "$name: could not plant $trap as nobody"
    local canary_before trap_before
    canary_before=$(state "$canary")
    trap_before=$(state "$trap")
    kill -CONT "$pid"
    # Bounded: each run bounds itself well below this.
    local deadline=$((SECONDS + 240))
    while running "$pid" && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.2
    done
    ! running "$pid" || { fail "$name: still running after 240 s"; kill -KILL "$pid"; }
    wait "$pid"
    local status=$?
    echo "--- $name ($kind planted at $trap): exit $status"
    sed 's/^/    /' "$dir/$name.out" | tail -n 15
    [ "$status" -eq 0 ] || fail "$name: ended with $status with a $kind planted at $trap"
    [ "$(state "$canary")" = "$canary_before" ] || fail "$name: the canary changed through $trap: $(state "$canary")"
    [ "$(state "$trap")" = "$trap_before" ] || fail "$name: the planted $kind at $trap changed: $(state "$trap")"
    [ ! -e "$marker" ] || fail "$name: a planted line ran as root ($marker exists)"
    rm -f "$trap" "$marker"
}

# The outputs of the runs.
dir=$own/runs
mkdir -m 0700 "$dir"

run_planted burst-symlink /tmp/corvanel-burst-%p symlink "$burst" --quick
run_planted burst-batch /tmp/corvanel-burst-%p batch "$burst" --quick
run_planted screenshot-symlink /tmp/corvanel-screenshot-program-%p.log symlink \
    "$screenshot" --gtest_filter='ProgramOnScreen.*'

left=$(cd /tmp && find . -mindepth 1 -maxdepth 1 ! -name "${own##*/}" -printf '%f\n' | grep -vxF -f <(printf '%s\n' "${kept[@]}" ./) | tr '\n' ' ')
[ -z "$left" ] || fail "left in /tmp: $left"
[ "$(ls -A "$own" | tr '\n' ' ')" = "canary runs " ] || fail "$own holds: $(ls -A "$own")"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "no planted name was followed or read; nothing was left in /tmp"
