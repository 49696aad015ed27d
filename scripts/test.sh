#!/usr/bin/env bash
# Builds Tarnwick and runs every test: a normal build, the Debian package
# made from it and checked (scripts/check-package.sh), a build under
# AddressSanitizer + UndefinedBehaviorSanitizer, the core under
# ThreadSanitizer, and a replay of the HEX reader's fuzzing corpus.
# Run scripts/setup.sh first on a new machine.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
passed=0

build_and_test() {
  local dir=$1; shift
  echo "=== $dir ==="
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --timeout 600 | tee "$dir/ctest-summary.log"
  local count
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest-summary.log")
  passed=$((passed + ${count:-0}))
}

build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "=== Debian package ==="
bash scripts/check-package.sh build

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON
build_and_test build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TSAN=ON

echo "=== fuzz corpus replay ==="
bash fuzz/replay.sh

echo "all builds: $passed passed, 0 failed"
