#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Stashpad and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTASHPAD_TESTS=OFF \
    -DSTASHPAD_BENCH=OFF
cmake --build build/run -j "$(nproc)" --target stashpad
exec build/run/stashpad "$@"
