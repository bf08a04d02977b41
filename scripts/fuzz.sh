#!/usr/bin/env bash
# Builds one libFuzzer target of tests/fuzz (clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# in build/fuzz) and runs it on its seed corpus.
#   scripts/fuzz.sh <Target> [seconds]    e.g. scripts/fuzz.sh SmsFileFuzz 600
# The corpus grows in build/fuzz/corpus/<Target>; crashes land in build/fuzz/artifacts/<Target> (absolute
# paths, so a target that changes its working folder still finds them).
# LUMEROS_FUZZ_NO_BUILD=1 skips the build (to run several targets at once after one build).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh <Target> [seconds]}
seconds=${2:-60}
jobs=${LUMEROS_JOBS:-4}
if [ -z "${LUMEROS_FUZZ_NO_BUILD:-}" ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMEROS_FUZZ=ON -DLUMEROS_TESTS=OFF
  cmake --build build/fuzz -j "$jobs" --target "$target" fuzz_seeds
fi
corpus=$PWD/build/fuzz/corpus/$target
artifacts=$PWD/build/fuzz/artifacts/$target
mkdir -p "$corpus" "$artifacts"
build/fuzz/tests/fuzz/fuzz_seeds "$target" "$corpus"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "build/fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus"
