#!/usr/bin/env bash
# Sets up, builds and starts the program. Search broadcasts on the local
# network and pings every host of the local subnets: run it on the network
# whose devices you mean to find.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANEL_BUILD_TESTS=OFF -DCORVANEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
exec build/release/app/corvanel "$@"
