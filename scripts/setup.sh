#!/usr/bin/env bash
# Installs the Debian 12 packages that a step needs.
#
#   bash scripts/setup.sh [run|test]
#
# run: what building the program and running it need (scripts/run.sh);
# test (the default): that, and what the tests, benchmarks and fuzz targets
# need (scripts/test.sh). Idempotent: when every package is there it asks apt
# nothing and returns at once.
set -euo pipefail

run_packages=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev libqt5svg5-dev qt5-image-formats-plugins
    nlohmann-json3-dev libspdlog-dev libfmt-dev
    # At run time: the SVG icon engine of the title-bar icons, and fonts through
    # fontconfig: WenQuanYi Micro Hei draws the Windows family 黑体 that the
    # program asks for.
    libqt5svg5 fontconfig fonts-wqy-microhei
    # scripts/ping-permission.sh: sysctl for the group grant, getcap and setcap
    # to find and remove a file capability of an earlier grant, findmnt; and ip,
    # with which the README marks the adapter.
    procps libcap2-bin util-linux iproute2
)
test_packages=(
    "${run_packages[@]}"
    # The tests compare the program's font with fontconfig's default DejaVu Sans.
    fonts-dejavu-core
    libgtest-dev libgmock-dev libbenchmark-dev
    tcpdump python3
    xvfb xauth x11-utils xdotool imagemagick librsvg2-bin libx11-dev
    # The program under a real window manager: openbox, and XTEST for the
    # test's own pointer input.
    openbox libxtst-dev
    # The format check (ci.format).
    clang-format-14
    # The fuzz targets: clang 14 and its runtime libraries (libFuzzer, the sanitizers).
    clang-14 libclang-rt-14-dev
)

case ${1:-test} in
run) packages=("${run_packages[@]}") ;;
test) packages=("${test_packages[@]}") ;;
*)
    echo "usage: bash scripts/setup.sh [run|test]" >&2
    exit 2
    ;;
esac

# One question to dpkg for all of them: it lists those it knows (and fails
# when it knows some not at all).
installed=" $({ dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true; } \
    | awk '$2 == "install" && $3 == "ok" && $4 == "installed" { print $1 }' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
    [[ $installed == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then SUDO=(sudo); else
        echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
        exit 1
    fi
else
    SUDO=()
fi
echo "setup: installing ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
# Through env: sudo's env_reset drops a variable set in front of sudo, and
# debconf would then wait for an answer behind the silenced output.
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o Dpkg::Use-Pty=0 \
    "${missing[@]}" >/dev/null
