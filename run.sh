#!/usr/bin/env bash
# Builds Stashpad and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"

if [ ! -x build/release/stashpad ]; then
    echo "The clip store is built and tested, but the desktop program is not there yet." >&2
    exit 1
fi
exec build/release/stashpad
