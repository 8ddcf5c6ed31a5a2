#!/usr/bin/env bash
# Sets up, builds and starts the program as the user who runs it. Search
# broadcasts on the local network and pings every host of the local subnets:
# run it on the network whose devices you mean to find.
#
#   bash scripts/run.sh [--grant=group|none] [program arguments]
#
# Only what needs root asks for it, through sudo: missing packages (those that
# building and running need: scripts/setup.sh run), and the conflict scan's
# permission to ping that --grant=group asks for (see
# scripts/ping-permission.sh). Without --grant it changes no permission and
# says so when the scan will lack one. There is no capability grant: a file
# capability on a Qt program reaches every plugin that Qt loads into it.
#
# As root it builds and runs everything as root, as on a machine that has no
# other user; root needs no grant. It refuses to do so in a checkout that
# belongs to another user: the build folder would become root's, and a
# desktop session may refuse windows of root.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: bash scripts/run.sh [--grant=group|none] [program arguments]"
}

grant=
while [ $# -gt 0 ]; do
    case $1 in
    --grant=group | --grant=none)
        grant=${1#--grant=}
        shift
        ;;
    --grant=capability)
        echo "run.sh: --grant=capability is not offered: a file capability on a Qt program hands CAP_NET_RAW to any" >&2
        echo "run.sh: code that Qt loads into it (plugins from QT_PLUGIN_PATH, from the program's own folder and more)." >&2
        echo "run.sh: Use --grant=group: it lets your group open ICMP echo sockets, nothing else." >&2
        exit 2
        ;;
    --grant | --grant=*)
        echo "run.sh: $1: choose --grant=group or --grant=none" >&2
        usage >&2
        exit 2
        ;;
    -h | --help)
        usage
        exit 0
        ;;
    --)
        shift
        break
        ;;
    *) break ;;
    esac
done

if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %u .)" -ne 0 ]; then
    owner=$(stat -c %U .)
    echo "run.sh: this checkout belongs to $owner: run it as $owner, without sudo: bash scripts/run.sh" >&2
    echo "run.sh: it asks for sudo itself where it needs root. Built as root, build/release would become root's," >&2
    echo "run.sh: and a desktop session may refuse windows of root." >&2
    exit 1
fi
if [ -d build/release ]; then
    # Only what the build writes: `sudo cmake --install build/release` leaves a
    # root-owned install_manifest.txt there, which no build touches.
    foreign=$(find build/release ! -path build/release/install_manifest.txt ! -user "$(id -u)" -print -quit)
    if [ -n "$foreign" ]; then
        echo "run.sh: build/release holds files of $(stat -c %U "$foreign") (from a run as root?), which $(id -un) cannot rebuild;" >&2
        echo "run.sh: remove it first: sudo rm -rf build/release" >&2
        exit 1
    fi
fi

bash scripts/setup.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANEL_BUILD_TESTS=OFF -DCORVANEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
program=build/release/app/corvanel

if [ "$(id -u)" -eq 0 ]; then
    [ -z "$grant" ] || [ "$grant" = none ] || echo "run.sh: running as root, which may ping anyway: --grant=$grant changes nothing"
else
    [ "$grant" != group ] || bash scripts/ping-permission.sh group
fi
if ! bash scripts/ping-permission.sh check "$program" >/dev/null; then
    if [ "$grant" = none ]; then
        echo "run.sh: the conflict scan may not ping (--grant=none): Search prints \"IcmpCreateFile failed for IP: \" lines and marks no conflicts"
    else
        cat <<EOF
run.sh: the conflict scan may not open ICMP sockets as $(id -un): Search will print
run.sh: "IcmpCreateFile failed for IP: " lines and mark no conflicts. To let it ping, run once
run.sh:   bash scripts/run.sh --grant=group
run.sh: which lets every program of your group open ICMP echo sockets, also after reboots.
run.sh: The README ("Letting the conflict scan ping") says what it grants and how to undo it;
run.sh: --grant=none shortens this note to one line.
EOF
    fi
fi
exec "$program" "$@"
