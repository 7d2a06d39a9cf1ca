#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Stashpad, checks its sources with clang-format and clang-tidy, and
# runs the whole test suite twice: in a normal build and in
# a build with AddressSanitizer and UndefinedBehaviorSanitizer. In between, the
# fuzzers of the clip file, the profile, the recovery record and the command
# server's requests are built with Clang and each runs briefly from its seeds.
# Last, the tests of the program's threads run in a build with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" \
    "${LINT_PACKAGES[@]}"

jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTASHPAD_WERROR=ON
cmake --build build/release -j "$jobs"
# clang-format and clang-tidy over the sources; any finding fails the run.
LINT_JOBS="$jobs" scripts/lint.sh build/release
ctest --test-dir build/release --output-on-failure -j "$jobs"

# A short smoke run of each fuzzer from its seeds (files the program wrote);
# the README tells how to run them for longer.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSTASHPAD_FUZZ=ON -DSTASHPAD_SANITIZE=ON -DSTASHPAD_BENCH=OFF
cmake --build build/fuzz -j "$jobs" --target stashpad_fuzz_clip_file stashpad_fuzz_profile \
    stashpad_fuzz_recovery stashpad_fuzz_text stashpad_fuzz_remote_request
for target in clip_file profile recovery text remote_request; do
    work=$(mktemp -d)
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
        "build/fuzz/fuzz/stashpad_fuzz_$target" -max_total_time=30 -timeout=10 \
        -rss_limit_mb=4096 -artifact_prefix="$work/" "$work" "fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1; then
        cat "build/fuzz/$target.log"
        echo "fuzzer $target failed; its input is kept in $work" >&2
        exit 1
    fi
    grep '^Done' "build/fuzz/$target.log"
    rm -rf "$work"
done

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSTASHPAD_WERROR=ON \
    -DSTASHPAD_SANITIZE=ON -DSTASHPAD_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# The tests of the program's threads (label "threads": the X11 layer, the
# history worker, the command server in the real program) with ThreadSanitizer.
# tests/tsan.supp tells what its options and suppressions leave out, and why.
tsan_reports="$PWD/build/tsan/reports"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTASHPAD_WERROR=ON \
    -DSTASHPAD_TSAN=ON -DSTASHPAD_BENCH=OFF
# ThreadSanitizer needs its fixed memory layout: where the kernel places
# mappings too randomly for it, it stops at start, and runs without ASLR.
tsan_run=()
printf 'int main() { return 0; }\n' | c++ -fsanitize=thread -x c++ - -o build/tsan/layout_probe
if ! build/tsan/layout_probe >/dev/null 2>&1; then
    tsan_run=(setarch "$(uname -m)" -R)
    if ! "${tsan_run[@]}" build/tsan/layout_probe; then
        echo "ThreadSanitizer cannot run on this kernel, even without ASLR" >&2
        exit 1
    fi
fi
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp ignore_noninstrumented_modules=1 \
halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 allocator_may_return_null=1 \
log_path=$tsan_reports/report"
rm -rf "$tsan_reports"
mkdir -p "$tsan_reports"
"${tsan_run[@]}" cmake --build build/tsan -j "$jobs" --target stashpad_threads_tests
# Every process's reports, the program's and its command line's among them,
# are files of their own.
if ! "${tsan_run[@]}" ctest --test-dir build/tsan -L threads --output-on-failure -j "$jobs" ||
    compgen -G "$tsan_reports/report.*" >/dev/null; then
    cat "$tsan_reports"/report.* 2>/dev/null || true
    echo "ThreadSanitizer run failed; its reports are kept in $tsan_reports" >&2
    exit 1
fi
