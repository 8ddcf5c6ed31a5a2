#!/usr/bin/env bash
# Checks scripts/net-guard.sh without ever sending on this machine's own
# interfaces: the script moves into a fresh network namespace that plays the
# machine (loopback plus a veth pair with a 10.x address), runs the guard there
# around commands that send the program's kinds of packets on purpose, and
# checks that the guard fails and names each packet, and that quiet commands
# pass with "0 packets", the machine's usual ARP requests and other traffic
# around them included.
#
#   net_guard_test.sh path/to/net-guard.sh
#
# Exit 77 (skipped) without root; under CORVANEL_REQUIRE_NETNS=1 that fails.
set -uo pipefail

guard=$(realpath "${1:?usage: $0 path/to/net-guard.sh}")
self=$(realpath "$0")

# shellcheck source=own_namespaces.sh
. "$(dirname "$self")/own_namespaces.sh"
enter_own_namespaces --net "make a network namespace" "$self" "$guard"
command -v tcpdump >/dev/null || { echo "FAIL: tcpdump is missing (scripts/setup.sh installs it)" >&2; exit 1; }

# Only inside the namespace made above: a different one from the caller's,
# holding nothing but loopback, so that whatever is sent here stays here.
present=$(ip -o link show | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }' | tr '\n' ' ')
if [ "$present" != "lo " ]; then
    echo "FAIL: refusing to send: this namespace already has interfaces ($present)" >&2
    exit 1
fi

set -e
ip link set lo up
ip link add cgtest0 type veth peer name cgtest1
ip addr add 10.213.0.1/24 dev cgtest0
ip link set cgtest0 up
ip link set cgtest1 up
# A neighbour that never answers: unicast leaves without waiting for ARP.
ip neigh add 10.213.0.9 lladdr 02:00:00:00:00:09 dev cgtest0 nud permanent
# The broadcasts' entries too: the kernel's neighbour table is shared by all
# namespaces, and while tests running beside this one fill it, an entry made
# on first use may not be had, and the kernel drops the datagram unseen.
ip neigh add 255.255.255.255 lladdr ff:ff:ff:ff:ff:ff dev cgtest0 nud permanent
ip neigh add 10.213.0.255 lladdr ff:ff:ff:ff:ff:ff dev cgtest0 nud permanent
# The machine's gateway, which nobody plays: asking for it is usual traffic.
ip route add default via 10.213.0.254
# A neighbour known but stale is asked for again on first use, at once.
sysctl -qw net.ipv4.neigh.cgtest0.delay_first_probe_time=0
set +e

# Before each case: no address resolution of an earlier case is still going
# on (its retries, a second apart, would come in this case's capture), and the
# entries that this case's ARP requests need are made up front. Made by hand,
# marked as learned externally, they are had even when the shared table is
# full, which would otherwise drop the packet before any ARP request went out.
# Those without a link-layer address are unknown to the guard.
reset_neighbours() {
    ip -batch - <<'EOF'
neigh flush dev cgtest0
neigh add 10.213.0.50 dev cgtest0 nud none extern_learn
neigh add 10.213.0.51 dev cgtest0 nud none extern_learn
neigh add 10.213.0.254 dev cgtest0 nud none extern_learn
neigh add 10.213.0.7 lladdr 02:00:00:00:00:07 dev cgtest0 nud stale extern_learn
EOF
}

# send KIND: one packet of the program's kinds (or, for "other", one the guard must ignore).
send() {
    python3 - "$1" <<'EOF'
import socket, sys
kind = sys.argv[1]
if kind in ("icmp", "icmp-absent"):
    # The absent ones: on the link but never answering, as most of a swept subnet.
    targets = ["10.213.0.9"] if kind == "icmp" else ["10.213.0.50", "10.213.0.51"]
    s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    for address in targets:
        s.sendto(bytes([8, 0, 0xF7, 0xFF, 0, 0, 0, 0]), (address, 0))
    sys.exit(0)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"cgtest0")
target = {
    "broadcast": ("255.255.255.255", 21088),
    "subnet-broadcast": ("10.213.0.255", 52380),
    "unicast": ("10.213.0.9", 21089),
    "other": ("255.255.255.255", 21090),
    "off-link": ("10.99.0.1", 9),  # through the gateway
    "stale-neighbour": ("10.213.0.7", 9),
}[kind]
s.sendto(b"probe", target)
EOF
}
export -f send

# Other traffic, of no kind the guard looks for, on the link all the time,
# from before the guard starts until after it ends; as the IPv6 neighbour and
# router messages of an interface that came up a few seconds ago are. Prints
# "sending" once it is. Bounded: it stops by itself after 60 s.
background_traffic() {
    exec python3 - <<'EOF'
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
end = time.monotonic() + 60
s.sendto(b"noise", ("10.213.0.9", 9))
print("sending", flush=True)
while time.monotonic() < end:
    s.sendto(b"noise", ("10.213.0.9", 9))
    time.sleep(0.0005)
EOF
}

# A command that looks like a ctest run of one test, so the guard can tell which test sent.
ctest_like() { # test name, command
    printf 'Test project /guard-test\n    Start 1: %s\n' "$1"
    bash -c "$2"
    local status=$?
    printf '1/1 Test #1: %s ....   Passed    0.01 sec\n' "$1"
    return $status
}
export -f ctest_like

failures=0
check() { # case name, condition description, condition result
    if [ "$3" -eq 0 ]; then return; fi
    echo "FAIL [$1]: $2" >&2
    failures=$((failures + 1))
}

# An entry that the command's ARP request left (a neighbour asked for and not
# yet answered, or asked again), shown so that a case of ARP that must not
# count is sure to have had one.
asked_for() { ip -4 neigh show "$1" dev cgtest0 | grep -qE 'INCOMPLETE|PROBE|FAILED'; }

# name | command | expected guard status | pattern the summary must hold ("" = none)
#      | address that an ARP request must have asked for ("" = none) | "busy" = other traffic around the guard
cases=(
    "broadcast|send broadcast|1|sent on cgtest0: UDP 10.213.0.1:[0-9]* -> 255.255.255.255:21088"
    "subnet-broadcast|send subnet-broadcast|1|sent on cgtest0: UDP 10.213.0.1:[0-9]* -> 10.213.0.255:52380"
    "unicast|send unicast|1|sent on cgtest0: UDP 10.213.0.1:[0-9]* -> 10.213.0.9:21089"
    "ping|send icmp|1|sent on cgtest0: ICMP echo request 10.213.0.1 -> 10.213.0.9"
    "ping-absent|send icmp-absent|1|sent on cgtest0: ARP request for 10.213.0.51 from 10.213.0.1|10.213.0.50"
    "failing-sender|send broadcast; exit 4|4|sent on cgtest0: UDP 10.213.0.1:[0-9]* -> 255.255.255.255:21088"
    "other-port|send other|0|"
    "gateway-arp|send off-link|0||10.213.0.254"
    "known-neighbour-arp|send stale-neighbour|0||10.213.0.7"
    "quiet|true|0|"
    "busy-quiet|true|0|||busy"
    "failing-quiet|exit 3|3|"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r name command expected pattern asked busy <<<"$entry"
    test_name="Leak.$name"
    reset_neighbours
    check "$name" "could not set up the neighbour entries" $?
    noise=
    if [ "$busy" = busy ]; then
        exec {noise_out}< <(background_traffic)
        noise=$!
        read -r -t 30 -u "$noise_out" _
        check "$name" "the other traffic did not start" $?
    fi
    output=$(timeout 60 bash "$guard" bash -c 'ctest_like "$1" "$2"' _ "$test_name" "$command" 2>&1)
    status=$?
    if [ -n "$noise" ]; then
        kill "$noise" 2>/dev/null
        wait "$noise" 2>/dev/null
        exec {noise_out}<&-
    fi
    last=${output##*$'\n'}
    echo "--- $name: guard status $status"
    printf '%s\n' "$output" | sed 's/^/    /'

    [ "$status" -eq "$expected" ]
    check "$name" "guard exited $status, expected $expected" $?
    if [ -n "$pattern" ]; then
        grep -q -- "$pattern" <<<"$output"
        check "$name" "summary does not name the packet ($pattern)" $?
        grep -q -- "while running: $test_name\$" <<<"$output"
        check "$name" "summary does not name the test that sent ($test_name)" $?
        [[ "$last" =~ ^network\ guard:\ [1-9][0-9]*\ packets\ seen\ on\ this\ machine\'s\ own\ interfaces$ ]]
        check "$name" "last line does not count the packets: $last" $?
    else
        [ "$last" = "network guard: 0 packets seen on this machine's own interfaces" ]
        check "$name" "last line is not the 0-packet line: $last" $?
    fi
    if [ -n "$asked" ]; then
        asked_for "$asked"
        check "$name" "no ARP request asked for $asked: the case proves nothing" $?
    fi
    # The command's own output must pass through untouched.
    grep -qx "    Start 1: $test_name" <<<"$output"
    check "$name" "the command's output did not pass through" $?
done

# A guard whose capture cannot start must not run the command.
stub=$(mktemp -d)
cat >"$stub/tcpdump" <<'EOF'
#!/bin/sh
[ "$1" = -D ] && { echo "1.any (Pseudo-device that captures on all interfaces) [Up, Running]"; exit 0; }
echo "tcpdump: any: You don't have permission to perform this capture on that device" >&2
exit 1
EOF
chmod +x "$stub/tcpdump"
output=$(PATH="$stub:$PATH" timeout 60 bash "$guard" sh -c 'echo ran' 2>&1)
status=$?
rm -rf "$stub"
echo "--- capture-fails: guard status $status"
printf '%s\n' "$output" | sed 's/^/    /'
[ "$status" -eq 2 ] && ! grep -qx ran <<<"$output"
check capture-fails "the command ran or the guard passed although nothing watched it (status $status)" $?

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed" >&2
    exit 1
fi
echo "all guard checks passed"
