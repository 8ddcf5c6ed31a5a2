#!/usr/bin/env bash
# Checks scripts/ping-permission.sh and the refusals of scripts/run.sh: the
# group grant gives a plain user the ICMP datagram socket the conflict scan
# pings with, its undo takes it back, and a refused grant leaves everything as
# it was. No file capability is granted; one left by an earlier grant is found
# and removed.
#
# It runs in network and mount namespaces of its own: ping_group_range belongs
# to the network namespace, so this machine's own value is never touched; the
# program copies live on tmpfs mounts made here; the sysctl.d file goes to a
# folder of the test's. Nothing is sent: the probes only open sockets.
#
#   ping_permission_test.sh path/to/ping-permission.sh path/to/run.sh
#
# Exit 77 (skipped) without root; under CORVANEL_REQUIRE_NETNS=1 that fails.
set -uo pipefail
export PATH="$PATH:/usr/sbin:/sbin"

permission=$(realpath "${1:?usage: $0 path/to/ping-permission.sh path/to/run.sh}")
runner=$(realpath "${2:?usage: $0 path/to/ping-permission.sh path/to/run.sh}")
self=$(realpath "$0")
python=/usr/bin/python3 # a real executable to give capabilities to, not a wrapper

# shellcheck source=own_namespaces.sh
. "$(dirname "$self")/own_namespaces.sh"
# ping_group_range belongs to the network namespace: never this machine's.
enter_own_namespaces "--net --mount" "make namespaces and to set file capabilities" "$self" "$permission" "$runner"
for tool in setcap getcap setpriv findmnt sysctl; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$python" ] || { echo "FAIL: $python is missing (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'umount "$work/nosuid" "$work" 2>/dev/null; rmdir "$work"' EXIT
mount -t tmpfs -o mode=755 ping-permission-test "$work" || { echo "FAIL: cannot mount a tmpfs" >&2; exit 1; }
mkdir "$work/nosuid" "$work/sysctl.d" "$work/checkout" "$work/checkout/scripts"
mount -t tmpfs -o mode=755,nosuid ping-permission-test-nosuid "$work/nosuid" || { echo "FAIL: cannot mount a nosuid tmpfs" >&2; exit 1; }
cp "$permission" "$work/ping-permission.sh"
cp "$runner" "$work/checkout/scripts/run.sh"
cp -L "$python" "$work/program"
cp -L "$python" "$work/plain"
cp -L "$python" "$work/nosuid/program"
export CORVANEL_SYSCTL_DIR=$work/sysctl.d
sysctl_file=$work/sysctl.d/60-corvanel-ping-group.conf
nobody=65534
gid=4242

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

script() { bash "$work/ping-permission.sh" "$@"; }
# as_user GID COMMAND...: runs COMMAND as uid nobody with GID as its only group.
as_user() {
    local group=$1
    shift
    setpriv --reuid="$nobody" --regid="$group" --clear-groups "$@"
}
# opens KIND PROGRAM GID: PROGRAM (a copy of python) opens an ICMP socket of
# KIND (raw or datagram) as that user; it sends nothing.
opens() {
    as_user "$3" "$2" -I -c '
import socket, sys
kind = socket.SOCK_RAW if sys.argv[1] == "raw" else socket.SOCK_DGRAM
socket.socket(socket.AF_INET, kind, socket.IPPROTO_ICMP).close()' "$1" 2>/dev/null
}
caps_of() { getcap "$1" | sed "s|^$1 *||"; }
range() {
    local low high
    read -r low high </proc/sys/net/ipv4/ping_group_range
    echo "$low $high"
}
# expect STATUS DESCRIPTION COMMAND...: COMMAND ends with STATUS; its output
# goes to $work/out for the checks that follow.
expect() {
    local want=$1 what=$2 status=0
    shift 2
    "$@" >"$work/out" 2>&1 || status=$?
    [ "$status" -eq "$want" ] || fail "$what: exit $status, not $want; it said: $(cat "$work/out")"
}
said() { grep -qF -- "$1" "$work/out" || fail "$2: missing \"$1\" in: $(cat "$work/out")"; }

# -- no file capability ---------------------------------------------------
opens raw "$work/program" "$nobody" && fail "a plain user opens a raw ICMP socket before any grant"
expect 1 "check before any grant" as_user "$nobody" bash "$work/ping-permission.sh" check "$work/program"

# A Qt program with a file capability shares it with every plugin Qt loads.
expect 2 "capability grant" script capability "$work/program"
said "no capability grant is offered" "capability grant"
said "QT_PLUGIN_PATH" "capability grant"
said "bash scripts/ping-permission.sh group" "capability grant"
[ -z "$(caps_of "$work/program")" ] || fail "the refused capability grant set '$(caps_of "$work/program")'"
opens raw "$work/program" "$nobody" && fail "after the refused capability grant a plain user opens a raw ICMP socket"

# One that an earlier version granted is still seen, flagged and removed.
setcap cap_net_raw+ep "$work/program"
opens raw "$work/program" "$nobody" || fail "a copy with cap_net_raw+ep cannot open a raw ICMP socket (the test's premise)"
expect 0 "check of an earlier capability grant" as_user "$nobody" bash "$work/ping-permission.sh" check "$work/program"
said "has the cap_net_raw file capability" "check of an earlier capability grant"
said "ping-permission.sh undo capability $work/program" "check of an earlier capability grant"
expect 0 "undo of an earlier capability grant" script undo capability "$work/program"
[ -z "$(caps_of "$work/program")" ] || fail "after the undo getcap still shows '$(caps_of "$work/program")'"
opens raw "$work/program" "$nobody" && fail "after the undo a plain user still opens a raw ICMP socket"
expect 1 "check after the undo" as_user "$nobody" bash "$work/ping-permission.sh" check "$work/program"
expect 0 "a second undo of the capability" script undo capability "$work/program"
said "nothing to undo" "a second undo of the capability"

# On a nosuid mount the kernel ignores file capabilities: the check does not
# trust one there.
setcap cap_net_raw+ep "$work/nosuid/program"
opens raw "$work/nosuid/program" "$nobody" && fail "the kernel honours a file capability on a nosuid mount (the test's premise)"
expect 1 "check of a capability on a nosuid mount" as_user "$nobody" bash "$work/ping-permission.sh" check "$work/nosuid/program"
said "nosuid" "check of a capability on a nosuid mount"

# -- the group range ------------------------------------------------------
[ "$(range)" = "1 0" ] || fail "a fresh network namespace has ping_group_range '$(range)', not '1 0' (the test's premise)"
opens datagram "$work/plain" "$gid" && fail "a plain user opens an ICMP datagram socket before any grant"

expect 0 "group grant" script group "$gid"
[ "$(range)" = "$gid $gid" ] || fail "after the group grant the range is '$(range)', not '$gid $gid'"
opens datagram "$work/plain" "$gid" || fail "after the group grant group $gid cannot open an ICMP datagram socket"
opens datagram "$work/plain" $((gid + 1)) && fail "the group grant let another group open ICMP datagram sockets"
expect 0 "check of the granted group" as_user "$gid" bash "$work/ping-permission.sh" check "$work/plain"
expect 1 "check of another group" as_user $((gid + 1)) bash "$work/ping-permission.sh" check "$work/plain"
# The grant outlives a reboot: the file alone brings the value back.
sysctl -q -w "net.ipv4.ping_group_range=1 0"
sysctl -q -p "$sysctl_file" >/dev/null 2>&1 || fail "sysctl cannot load $sysctl_file: $(cat "$sysctl_file" 2>&1)"
[ "$(range)" = "$gid $gid" ] || fail "loading $sysctl_file gives the range '$(range)', not '$gid $gid'"
expect 0 "a second group grant" script group "$gid"
said "already lies in" "a second group grant"
# A second user, of another group, is told whose range it is; nothing changes.
cp "$sysctl_file" "$work/granted.conf"
expect 1 "another group's grant over this script's range" as_user $((gid + 1)) bash "$work/ping-permission.sh" group
said "was set by this script for group $gid ($gid)" "another group's grant over this script's range"
said "undo group" "another group's grant over this script's range"
[ "$(range)" = "$gid $gid" ] || fail "another group's refused grant changed the range to '$(range)'"
cmp -s "$sysctl_file" "$work/granted.conf" || fail "another group's refused grant changed $sysctl_file"

expect 0 "undo of the group grant" script undo group
[ ! -e "$sysctl_file" ] || fail "the undo left $sysctl_file"
[ "$(range)" = "1 0" ] || fail "after the undo the range is '$(range)', not '1 0' again"
opens datagram "$work/plain" "$gid" && fail "after the undo group $gid still opens ICMP datagram sockets"
expect 0 "a second undo of the group grant" script undo group
said "nothing to undo" "a second undo of the group grant"

# A range set by someone else stays as it is, and no file is written.
sysctl -q -w "net.ipv4.ping_group_range=100 200"
expect 1 "group grant over a range set by someone else" script group "$gid"
said "a range it did not set" "group grant over a range set by someone else"
[ "$(range)" = "100 200" ] || fail "the refused group grant changed the range to '$(range)'"
[ ! -e "$sysctl_file" ] || fail "the refused group grant wrote $sysctl_file"
sysctl -q -w "net.ipv4.ping_group_range=1 0"

# An undo after the range was changed again removes its file only.
expect 0 "group grant before a change by hand" script group "$gid"
sysctl -q -w "net.ipv4.ping_group_range=$gid $((gid + 1))"
expect 0 "undo after a change by hand" script undo group
[ ! -e "$sysctl_file" ] || fail "the undo after a change by hand left $sysctl_file"
[ "$(range)" = "$gid $((gid + 1))" ] || fail "the undo overwrote a range changed after the grant: '$(range)'"
sysctl -q -w "net.ipv4.ping_group_range=1 0"

# -- run.sh's refusals, all before it sets up or builds anything ------------
checkout=$work/checkout
expect 2 "run.sh with an unknown grant" bash "$checkout/scripts/run.sh" --grant=everything
said "choose --grant=group or --grant=none" "run.sh with an unknown grant"
expect 2 "run.sh --grant=capability" bash "$checkout/scripts/run.sh" --grant=capability
said "--grant=capability is not offered" "run.sh --grant=capability"
said "QT_PLUGIN_PATH" "run.sh --grant=capability"
said "Use --grant=group" "run.sh --grant=capability"
chown -R "$nobody:$nobody" "$checkout"
expect 1 "run.sh as root in a user's checkout" bash "$checkout/scripts/run.sh"
said "this checkout belongs to nobody" "run.sh as root in a user's checkout"
[ ! -e "$checkout/build" ] || fail "run.sh as root in a user's checkout made $checkout/build"
mkdir -p "$checkout/build/release/app"
chown "$nobody:$nobody" "$checkout/build" "$checkout/build/release"
expect 1 "run.sh as a user over a build folder of root" as_user "$nobody" bash "$checkout/scripts/run.sh"
said "sudo rm -rf build/release" "run.sh as a user over a build folder of root"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "ping-permission: every grant, undo and refusal behaved"
