#!/usr/bin/env bash
# Builds Lumeros2.
#   scripts/build.sh release   optimised build in build/release
#   scripts/build.sh test      sanitised build in build/test, then every test
#   scripts/build.sh bench     optimised build with the benchmarks in build/bench
#   scripts/build.sh tsan      ThreadSanitizer build in build/tsan, then every test (optional, not run by CI)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-release}
jobs=${LUMEROS_JOBS:-$(nproc 2>/dev/null || echo 2)}
case "$mode" in
  release)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMEROS_TESTS=OFF
    cmake --build build/release -j "$jobs"
    ;;
  test)
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMEROS_SANITIZE=ON -DLUMEROS_TESTS=ON
    cmake --build build/test -j "$jobs"
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ctest --test-dir build/test --output-on-failure -j "$jobs"
    ;;
  tsan)
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMEROS_TSAN=ON -DLUMEROS_TESTS=ON
    cmake --build build/tsan -j "$jobs"
    # Qt's own libraries are not instrumented: scripts/tsan-qt.supp names them, and nothing else.
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:suppressions=$PWD/scripts/tsan-qt.supp"
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" ${LUMEROS_TEST_REGEX:+-R "$LUMEROS_TEST_REGEX"}
    ;;
  bench)
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMEROS_TESTS=OFF -DLUMEROS_BENCH=ON
    cmake --build build/bench -j "$jobs"
    ;;
  *)
    echo "usage: $0 release|test|bench|tsan" >&2
    exit 2
    ;;
esac
