#!/bin/sh
# Runs every test of a configured build through CTest, then, when clang is present, each
# libFuzzer target for a bounded number of runs on its seed corpus.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-build/debug}
JOBS=${2:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
SUMMARY=$(mktemp "${TMPDIR:-/tmp}/qvctest-XXXXXX")
trap 'rm -f "$SUMMARY"' EXIT
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 300) | tee "$SUMMARY"
[ "$(sed -n 's/.*tests passed, \([0-9]*\) tests failed.*/\1/p' "$SUMMARY")" = 0 ] || exit 1

# The last line repeats the test count, after the fuzzers' long output.
summary() {
    sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$SUMMARY" |
        { read -r total failed; echo "$((total - failed)) passed, $failed failed"; }
}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ not found: fuzzing skipped"
    summary
    exit 0
fi
# The fuzz targets live under tests/, so the tests are configured too; only the fuzz targets are built.
FUZZ_DIR="$ROOT/build/fuzz"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQV_FUZZ=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$FUZZ_DIR" -j "$JOBS" --target qv_fuzz_targets
RUNS=${QV_FUZZ_RUNS:-100000}
for fuzzer in "$FUZZ_DIR"/bin/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    area=${name#fuzz_}
    corpus="$ROOT/tests/fuzz/corpus/$area"
    # New inputs go to a scratch folder, so that the seed corpus in the tree never changes.
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/qvfuzz-XXXXXX")
    set -- -runs="$RUNS" -max_total_time=60 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
    [ -f "$ROOT/tests/fuzz/$area.dict" ] && set -- "$@" -dict="$ROOT/tests/fuzz/$area.dict"
    echo "Fuzzing $name for $RUNS runs"
    if ! (cd "$scratch" && "$fuzzer" "$@" "$scratch" "$corpus"); then
        echo "$name failed; the crashing input is in $scratch"
        exit 1
    fi
    rm -rf "$scratch"
done
summary
