#!/usr/bin/env bash
# Builds both programs, the window (build/src/app/tarnwick) and the command
# line (build/src/cli/tarnwick-cli), and starts the window. Without
# TARNWICK_COM1 set, COM1 is the built-in simulated board, so the whole job
# can be tried without hardware; the file dialog opens among the example
# HEX files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tarnwick tarnwick-cli
export TARNWICK_COM1="${TARNWICK_COM1:-sim}"
echo "COM1 is ${TARNWICK_COM1}. Example HEX files: $root/fixtures/*.hex"
echo "The command line: $root/build/src/cli/tarnwick-cli --help"
cd "$root/fixtures"
exec "$root/build/src/app/tarnwick" "$@"
