#!/usr/bin/env bash
# Builds Tarnwick and runs every test: a normal build, the Debian package
# made from it and checked (scripts/check-package.sh), a build under
# AddressSanitizer + UndefinedBehaviorSanitizer, the core under
# ThreadSanitizer, the core, both programs and the installer for Windows
# (built with MinGW-w64, their tests run under Wine), and a replay of the
# HEX reader's fuzzing corpus.
# Run scripts/setup.sh --test first on a new machine.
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
  count_passed "$dir"
}

count_passed() {
  local count
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$1/ctest-summary.log")
  passed=$((passed + ${count:-0}))
}

# The Windows build is never skipped: without its tools the run fails and
# says what to install.
windows_build_and_test() {
  echo "=== build-windows (MinGW-w64, tests under Wine) ==="
  local missing=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  command -v wine >/dev/null && command -v wineserver >/dev/null || missing+=(wine wine64)
  command -v socat >/dev/null || missing+=(socat)
  command -v makensis >/dev/null || missing+=(nsis)
  command -v unzip >/dev/null || missing+=(unzip)
  command -v xvfb-run >/dev/null || missing+=(xvfb)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "The Windows build needs ${missing[*]}: bash scripts/setup.sh --test installs them" >&2
    exit 1
  fi
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  local status=0
  ctest --preset windows -j "$jobs" | tee build-windows/ctest-summary.log || status=$?
  # The Wine session of the prefix ends with the stage.
  WINEPREFIX="$PWD/build-windows/wineprefix" wineserver -k 2>/dev/null || true
  [ "$status" -eq 0 ] || exit "$status"
  count_passed build-windows
}

build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "=== Debian package ==="
bash scripts/check-package.sh build

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON
build_and_test build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TSAN=ON
windows_build_and_test

echo "=== fuzz corpus replay ==="
bash fuzz/replay.sh

echo "all builds: $passed passed, 0 failed"
