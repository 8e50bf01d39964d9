#!/bin/sh
# Runs every test of a configured build through CTest.
set -eu
BUILD_DIR=${1:-build/debug}
JOBS=${2:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" --timeout 300
