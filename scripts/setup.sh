#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests and the program need.
# Idempotent: when every package is there it asks apt nothing and returns at once.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev libqt5svg5-dev qt5-image-formats-plugins
    # At run time: the SVG icon engine of the title-bar icons, and fonts through
    # fontconfig: WenQuanYi Micro Hei draws the Windows family 黑体 that the
    # program asks for; the tests compare it with fontconfig's default DejaVu Sans.
    libqt5svg5 fontconfig fonts-wqy-microhei fonts-dejavu-core
    # getcap and setcap, with which scripts/ping-permission.sh grants the conflict
    # scan its ICMP sockets.
    libcap2-bin
    nlohmann-json3-dev libspdlog-dev libfmt-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    iproute2 tcpdump util-linux procps python3
    xvfb xauth x11-utils xdotool imagemagick librsvg2-bin libx11-dev
    # The fuzz targets: clang 14 and its runtime libraries (libFuzzer, the sanitizers).
    clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then SUDO=sudo; else
        echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
        exit 1
    fi
else
    SUDO=
fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends -o Dpkg::Use-Pty=0 "${missing[@]}" >/dev/null
