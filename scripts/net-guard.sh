#!/usr/bin/env bash
# Runs a command under a packet capture on every interface of the network
# namespace it starts in and fails when the capture holds any packet of the
# program's kinds: its UDP ports and ICMP echo requests, and the ARP requests
# that a datagram or echo request to an on-link address sends first (for an
# address nobody answers, they are all that reaches the wire). Tests that send
# must do so only inside namespaces of their own, so on this machine's own
# interfaces there must be nothing.
#
#   scripts/net-guard.sh [--] command [args...]
#
# Exit status: the command's when it failed, else 1 when packets were seen,
# 2 when the capture could not be made or trusted, else 0. The last line
# always says how many packets were seen.
#
# Each line of the command's standard output is logged with the time it came,
# so that a packet can be put next to the tests that ran then (ctest's
# "Start N:" and "Test #N:" lines) and the last line printed before it.
set -uo pipefail

readonly PROGRAM_FILTER='udp port 21088 or udp port 21089 or udp port 52380 or icmp[icmptype] == icmp-echo'
# Each wait ends at its event; the bounds (x 0.05 s, two minutes) only end a
# hang, far above what a busy machine takes to start or stop tcpdump.
readonly ASK_TIMEOUT_TICKS=2400
readonly LISTEN_TIMEOUT_TICKS=2400
readonly STOP_TIMEOUT_TICKS=2400
readonly SETTLE_SECONDS=0.2       # lets the last packets of the command reach the capture
readonly SUMMARY_LIMIT=50

say() { printf 'network guard: %s\n' "$*"; }

[ "${1:-}" = -- ] && shift
if [ $# -eq 0 ]; then
    echo "usage: $0 [--] command [args...]" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/net-guard.XXXXXX") || exit 2
capture_pid=
cleanup() {
    if [ -n "$capture_pid" ] && kill -0 "$capture_pid" 2>/dev/null; then
        kill -KILL "$capture_pid" 2>/dev/null
        wait "$capture_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'say "interrupted; packets seen on this machine'\''s own interfaces are unknown"; exit 130' INT TERM

# A guard that cannot watch proves nothing: it fails instead of running the command.
refuse() {
    say "cannot watch: $*"
    say "? packets seen on this machine's own interfaces (nothing was run)"
    exit 2
}

interfaces() { ip -o link show 2>/dev/null | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }'; }

# On a fresh machine the capture tools may not be there yet.
if ! command -v tcpdump >/dev/null || ! command -v ip >/dev/null; then
    setup="$(dirname "$(realpath "$0")")/setup.sh"
    [ -f "$setup" ] && bash "$setup" >&2
fi
command -v tcpdump >/dev/null || refuse "tcpdump is not installed (scripts/setup.sh installs it)"
command -v ip >/dev/null || refuse "the ip command (iproute2) is missing"
# "any" is one packet socket bound to no interface: it sees every interface of
# this namespace, including those that come up while the command runs.
tcpdump -D 2>/dev/null | grep -q '^[0-9]*\.any ' || refuse "tcpdump has no 'any' capture device here"
mapfile -t watched < <(interfaces)
[ ${#watched[@]} -gt 0 ] || refuse "no interface is listed in this namespace"

# The addresses this machine asks for by ARP on its own: its own addresses
# (announcements), its gateways and name servers, and the neighbours whose
# link-layer address it holds now. A packet to one of those leaves at once, so
# the capture sees the packet itself if it is of the program's kinds. Any
# other ARP request from here counts: it is what a ping sweep of absent
# addresses puts on the wire. A count of background requests to tolerate
# would let a leak of a few pings pass.
usual_arp_targets() {
    { ip -4 -o addr show; ip -4 route show table all; ip -4 neigh show; } 2>/dev/null |
        awk '
            FILENAME == "/etc/resolv.conf" { if ($1 == "nameserver") print $2; next }
            / lladdr / { print $1 }
            { for (i = 1; i < NF; i++) if ($i == "inet" || $i == "via") { a = $(i + 1); sub(/\/.*/, "", a); print a } }
        ' - /etc/resolv.conf 2>/dev/null | grep -E '^([0-9]{1,3}\.){3}[0-9]{1,3}$' | sort -u -t . -k 1,1n -k 2,2n -k 3,3n -k 4,4n
}
mapfile -t usual < <(usual_arp_targets)
arp_filter='arp[6:2] == 1 and outbound'
if [ ${#usual[@]} -gt 0 ]; then
    printf -v usual_hosts 'arp dst host %s or ' "${usual[@]}"
    arp_filter+=" and not (${usual_hosts% or })"
fi
readonly FILTER="$PROGRAM_FILTER or ($arp_filter)"

tcpdump -i any -nn -tt -l --immediate-mode -s 96 "$FILTER" >"$work/packets" 2>"$work/capture.err" &
capture_pid=$!
for ((tick = 0; tick < LISTEN_TIMEOUT_TICKS; tick++)); do
    grep -q '^listening on ' "$work/capture.err" && break
    kill -0 "$capture_pid" 2>/dev/null || break
    sleep 0.05
done
if ! grep -q '^listening on ' "$work/capture.err"; then
    sed 's/^/  /' "$work/capture.err"
    refuse "tcpdump did not start listening"
fi
# tcpdump's count of packets "received by filter" is the kernel's, and it
# also holds what came on any interface between the socket's bind and the
# filter (milliseconds later): tcpdump drops those itself, unprinted. An IPv6
# router solicitation in that gap would count as a packet that nothing shows.
# So the count is read once now, with the filter in place (tcpdump puts it in
# place, and takes SIGUSR1 for "print the counts", before it says it is
# listening), and only what passes the filter from here on counts.
kill -USR1 "$capture_pid" 2>/dev/null
counts_line='^tcpdump: [0-9]* packets\{0,1\} captured, \([0-9]*\) packets\{0,1\} received by filter, \([0-9]*\) packets\{0,1\} dropped by kernel'
for ((tick = 0; tick < ASK_TIMEOUT_TICKS; tick++)); do
    start_counts=$(sed -n "s/$counts_line.*/\1 \2/p" "$work/capture.err" | head -n 1)
    [ -n "$start_counts" ] && break
    kill -0 "$capture_pid" 2>/dev/null || break
    sleep 0.05
done
if [ -z "$start_counts" ]; then
    sed 's/^/  /' "$work/capture.err"
    refuse "tcpdump gave no packet counts when asked (SIGUSR1)"
fi
read -r start_received start_dropped <<<"$start_counts"
say "capturing on all ${#watched[@]} interfaces of this namespace ($(
    IFS=,
    echo "${watched[*]}"
)) for: $FILTER"

# The command's standard output passes through unchanged; each line is also
# logged with its arrival time.
stamp_lines() {
    local line
    while IFS= read -r line || [ -n "$line" ]; do
        printf '%s\n' "$line"
        printf '%s %s\n' "$EPOCHREALTIME" "$line" >&3
    done 3>"$work/timeline"
}
"$@" | stamp_lines
command_status=${PIPESTATUS[0]}

sleep "$SETTLE_SECONDS"
kill -INT "$capture_pid" 2>/dev/null
for ((tick = 0; tick < STOP_TIMEOUT_TICKS; tick++)); do
    kill -0 "$capture_pid" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$capture_pid" 2>/dev/null; then
    say "tcpdump did not stop on SIGINT; its last packets may be missing"
    kill -KILL "$capture_pid" 2>/dev/null
    trusted=false
else
    trusted=true
fi
wait "$capture_pid" 2>/dev/null
capture_pid=

stat_of() { sed -n "s/^\([0-9][0-9]*\) packets\{0,1\} $1\$/\1/p" "$work/capture.err" | tail -n 1; }
printed=$(grep -c . "$work/packets")
received=$(stat_of 'received by filter')
dropped=$(stat_of 'dropped by kernel')
if [ -z "$received" ] || [ -z "$dropped" ]; then
    say "tcpdump gave no statistics on exit"
    sed 's/^/  /' "$work/capture.err"
    trusted=false
    received=0 dropped=0
else
    received=$((received - start_received))
    dropped=$((dropped - start_dropped))
fi
[ "$dropped" -gt 0 ] && trusted=false && say "the kernel dropped $dropped captured packets"
# Packets that passed the filter but were not printed still count.
seen=$((received > printed ? received : printed))

if [ "$seen" -gt 0 ]; then
    say "the command sent packets on this machine's own interfaces:"
    # Packets and timeline are both in time order: walk them together and
    # note, for each packet, the ctest tests running then and the last line
    # the command had printed.
    grep . "$work/packets" | head -n "$SUMMARY_LIMIT" | awk -v timeline="$work/timeline" '
        function advance(t,    line, n, name, rest) {
            while (have || (getline line < timeline) > 0) {
                if (!have) { pending = line; have = 1 }
                split(pending, f, " ")
                if (f[1] + 0 > t) return
                have = 0
                rest = substr(pending, index(pending, " ") + 1)
                last = rest
                if (rest ~ /^Test project /) { delete running; continue }
                if (match(rest, /^ *Start +[0-9]+: /)) {
                    n = rest; sub(/^ *Start +/, "", n); name = n
                    sub(/:.*/, "", n); sub(/^[0-9]+: /, "", name)
                    running[n] = name
                } else if (match(rest, /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /)) {
                    n = rest; sub(/^ *[0-9]+\/[0-9]+ +Test +#/, "", n); sub(/:.*/, "", n)
                    delete running[n]
                }
            }
        }
        function endpoint(s,    port) {
            if (s ~ /\.[0-9]+$/ && proto == "UDP") { port = s; sub(/.*\./, "", port); sub(/\.[0-9]+$/, "", s); return s ":" port }
            return s
        }
        {
            advance($1 + 0)
            if ($0 ~ /: UDP/) proto = "UDP"; else if ($0 ~ /ICMP/) proto = "ICMP"; else if ($4 == "ARP,") proto = "ARP"; else proto = "?"
            src = $5; dst = $7; sub(/:$/, "", dst)
            what = proto == "ICMP" ? "ICMP echo request" : proto
            if (proto == "ARP") {
                # "ARP, Request who-has T [(mac)] tell S, length 28"
                what = "ARP request for"; src = dst = "?"
                for (i = 5; i < NF; i++) {
                    if ($i == "who-has") dst = $(i + 1)
                    if ($i == "tell") { src = $(i + 1); sub(/,$/, "", src) }
                }
            }
            during = ""
            for (n in running) during = during (during == "" ? "" : ", ") running[n]
            way = $3 == "Out" ? "sent on" : $3 == "B" ? "broadcast in on" : $3 == "M" ? "multicast in on" : "in on"
            if (proto == "ARP") printf "  %s %s %s: %s %s from %s\n", $1, way, $2, what, dst, src
            else printf "  %s %s %s: %s %s -> %s\n", $1, way, $2, what, endpoint(src), endpoint(dst)
            if (during != "") printf "      while running: %s\n", during
            if (last != "") printf "      after the line: %s\n", substr(last, 1, 160)
            if (proto == "?") printf "      raw: %s\n", $0
        }'
    [ "$printed" -gt "$SUMMARY_LIMIT" ] && say "... and $((printed - SUMMARY_LIMIT)) more"
    [ "$received" -gt "$printed" ] && say "$((received - printed)) more passed the filter but were not printed"
    mapfile -t now < <(interfaces)
    say "interfaces at the end: $(
        IFS=,
        echo "${now[*]}"
    )"
fi

if [ "$trusted" = true ]; then
    say "$seen packets seen on this machine's own interfaces"
else
    say "$seen packets seen on this machine's own interfaces (the capture is incomplete)"
fi
if [ "$command_status" -ne 0 ]; then exit "$command_status"; fi
if [ "$seen" -gt 0 ]; then exit 1; fi
if [ "$trusted" != true ]; then exit 2; fi
exit 0
