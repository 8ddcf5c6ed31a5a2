#!/usr/bin/env bash
# Gives the conflict scan the ICMP sockets it pings with when the program runs
# as a plain user, takes that back, or tells whether it has them.
#
# The scan opens an ICMP datagram socket ("ping socket") when one of the
# user's groups lies in net.ipv4.ping_group_range, and falls back to a raw
# ICMP socket, which needs CAP_NET_RAW. A plain user on Debian 12 has neither:
# the range is "1 0" (no group), and Debian's own ping carries the cap_net_raw
# file capability instead.
#
# The group range is the one grant offered. A file capability is not: Qt loads
# plugins from QT_PLUGIN_PATH, from the program's own folder and more, and
# secure-execution mode only makes the dynamic loader ignore LD_*, so any of
# that code would hold CAP_NET_RAW (raw packet sockets on every interface).
#
#   ping-permission.sh check PROGRAM         exit 0 when PROGRAM, run by you, may open them
#   ping-permission.sh group [GID]           put GID (default: your primary group) into the
#                                            range, now and at every boot (/etc/sysctl.d)
#   ping-permission.sh undo group
#   ping-permission.sh undo capability PROGRAM   removes a file capability that an
#                                            earlier version of this script gave PROGRAM
#
# Only the grants and their undo need root; they ask sudo for it.
set -euo pipefail

# getcap, setcap and sysctl live in /usr/sbin, which a plain user's PATH lacks.
export PATH="$PATH:/usr/sbin:/sbin"

range_file=/proc/sys/net/ipv4/ping_group_range
sysctl_dir=${CORVANEL_SYSCTL_DIR:-/etc/sysctl.d}
sysctl_file=$sysctl_dir/60-corvanel-ping-group.conf

say() { echo "ping-permission: $*"; }
die() {
    echo "ping-permission: $*" >&2
    exit 1
}
usage_text() {
    cat <<'EOF'
usage: ping-permission.sh check PROGRAM
       ping-permission.sh group [GID]
       ping-permission.sh undo group
       ping-permission.sh undo capability PROGRAM
EOF
}
usage() {
    usage_text >&2
    exit 2
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        die "this step needs root, and sudo is missing: $*"
    fi
}

current_range() { # prints "LOW HIGH"
    local low high
    read -r low high <"$range_file"
    echo "$low $high"
}

in_range() { # gid low high
    [ "$1" -ge "$2" ] && [ "$1" -le "$3" ]
}

group_name() { getent group "$1" | cut -d: -f1 || true; }

on_nosuid_mount() { # path
    findmnt -n -o OPTIONS --target "$1" | tr ',' '\n' | grep -qx nosuid
}

# True when the file carries cap_net_raw both permitted and effective.
has_capability() { # program
    command -v getcap >/dev/null || return 1
    local caps clause flags
    caps=$(getcap "$1" 2>/dev/null) || return 1
    caps=${caps#"$1"}
    for clause in $caps; do
        flags=${clause##*[=+]}
        case ",${clause%%[=+]*}," in
        *,cap_net_raw,*) ;;
        *) continue ;;
        esac
        case $flags in *e*) ;; *) continue ;; esac
        case $flags in *p*) return 0 ;; esac
    done
    return 1
}

check() { # program
    local program=$1 low high gid
    if [ "$(id -u)" -eq 0 ]; then
        say "root may open raw ICMP sockets"
        return 0
    fi
    read -r low high <<<"$(current_range)"
    for gid in $(id -G); do
        if in_range "$gid" "$low" "$high"; then
            say "group $(group_name "$gid") ($gid) lies in net.ipv4.ping_group_range ($low $high)"
            return 0
        fi
    done
    if [ -f "$program" ] && has_capability "$program"; then
        if on_nosuid_mount "$program"; then
            say "$program has cap_net_raw, but its file system is mounted nosuid, so the kernel ignores it"
            return 1
        fi
        say "$program has the cap_net_raw file capability"
        echo "ping-permission: $program still has cap_net_raw from an earlier capability grant, which any plugin" \
            "that Qt loads into it would hold too; remove it (bash scripts/ping-permission.sh undo capability $program)" \
            "and use the group grant (bash scripts/ping-permission.sh group)" >&2
        return 0
    fi
    say "$(id -un) may not open ICMP sockets: no group of yours lies in net.ipv4.ping_group_range ($low $high), and $program has no cap_net_raw"
    return 1
}

refuse_capability() {
    cat >&2 <<'EOF'
ping-permission: no capability grant is offered: a file capability on a Qt program hands CAP_NET_RAW to any
ping-permission: code that Qt loads into it (plugins from QT_PLUGIN_PATH, from the program's own folder and
ping-permission: more; secure-execution mode only makes the dynamic loader ignore LD_*). Use the group grant,
ping-permission: which lets your group open ICMP echo sockets and nothing else:
ping-permission:   bash scripts/ping-permission.sh group
EOF
    exit 2
}

undo_capability() { # program
    local program=$1
    [ -f "$program" ] || die "no program at $program"
    if [ -z "$(getcap "$program" 2>/dev/null)" ]; then
        say "$program has no file capability: nothing to undo"
        return 0
    fi
    as_root setcap -r "$program"
    [ -z "$(getcap "$program" 2>/dev/null)" ] || die "setcap -r ran, yet $program still has: $(getcap "$program")"
    say "removed the file capabilities of $program"
}

grant_group() { # [gid]
    local gid=${1:-$(id -g)} low high name
    case $gid in '' | *[!0-9]*) die "not a group id: $gid" ;; esac
    name=$(group_name "$gid")
    read -r low high <<<"$(current_range)"
    if in_range "$gid" "$low" "$high"; then
        say "group ${name:-$gid} ($gid) already lies in net.ipv4.ping_group_range ($low $high)"
        return 0
    fi
    if [ "$low" -le "$high" ]; then
        local ours others
        ours=$(sed -n 's/^net\.ipv4\.ping_group_range = //p' "$sysctl_file" 2>/dev/null || true)
        if [ -n "$ours" ] && [ "$ours" = "$low $high" ]; then
            others=$(group_name "$low")
            die "net.ipv4.ping_group_range ($low $high) was set by this script for group ${others:-$low} ($low) ($sysctl_file) and leaves out group ${name:-$gid} ($gid); it lets one group in: to let both ping, undo that grant (bash scripts/ping-permission.sh undo group) and grant a group that both are in (bash scripts/ping-permission.sh group GID)"
        fi
        die "net.ipv4.ping_group_range is already set ($low $high) and leaves out group ${name:-$gid} ($gid); this script leaves a range it did not set alone: widen it yourself"
    fi
    say "letting group ${name:-$gid} ($gid) open ICMP datagram sockets: net.ipv4.ping_group_range $low $high -> $gid $gid, now and at every boot ($sysctl_file)"
    as_root sysctl -q -w "net.ipv4.ping_group_range=$gid $gid" \
        || die "the grant failed (sysctl did not run as root): nothing changed, net.ipv4.ping_group_range is still $low $high"
    if ! { as_root mkdir -p "$sysctl_dir" && sysctl_file_text "${name:-$gid}" "$gid" "$low" "$high" | as_root tee "$sysctl_file" >/dev/null; }; then
        # Half a grant would hold until the next boot only: take it back.
        as_root rm -f "$sysctl_file" || true
        as_root sysctl -q -w "net.ipv4.ping_group_range=$low $high" \
            || die "the grant failed half way: $sysctl_file was not written, and net.ipv4.ping_group_range stays $gid $gid until the next boot"
        die "the grant failed ($sysctl_file could not be written): nothing changed, net.ipv4.ping_group_range is $low $high again"
    fi
    say "granted; undo with: bash scripts/ping-permission.sh undo group"
}

sysctl_file_text() { # group-name gid previous-low previous-high
    cat <<EOF
# Written by Corvanel's scripts/ping-permission.sh: lets group $1 ($2) open
# ICMP datagram sockets, which the conflict scan pings with.
# Undo: bash scripts/ping-permission.sh undo group
#   (or remove this file and run: sudo sysctl -w net.ipv4.ping_group_range="$3 $4")
# previous: $3 $4
net.ipv4.ping_group_range = $2 $2
EOF
}

undo_group() {
    local previous ours now
    if [ ! -f "$sysctl_file" ]; then
        say "no $sysctl_file: nothing to undo"
        return 0
    fi
    previous=$(sed -n 's/^# previous: //p' "$sysctl_file")
    ours=$(sed -n 's/^net\.ipv4\.ping_group_range = //p' "$sysctl_file")
    now=$(current_range)
    as_root rm -f "$sysctl_file"
    say "removed $sysctl_file"
    if [ -n "$previous" ] && [ "$now" = "$ours" ]; then
        as_root sysctl -q -w "net.ipv4.ping_group_range=$previous"
        say "net.ipv4.ping_group_range is $previous again"
    else
        say "left net.ipv4.ping_group_range at $now: it changed after the grant"
    fi
}

[ $# -ge 1 ] || usage
case $1 in
check) [ $# -eq 2 ] || usage; check "$2" ;;
capability) refuse_capability ;;
group) [ $# -le 2 ] || usage; grant_group "${2:-}" ;;
undo)
    case ${2:-} in
    capability) [ $# -eq 3 ] || usage; undo_capability "$3" ;;
    group) [ $# -eq 2 ] || usage; undo_group ;;
    *) usage ;;
    esac
    ;;
-h | --help) usage_text ;;
*) usage ;;
esac
