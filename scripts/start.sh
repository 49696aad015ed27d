#!/usr/bin/env bash
# Builds Tarnwick and starts it. Without TARNWICK_COM1 set, COM1 is the
# built-in simulated board, so the whole job can be tried without hardware;
# the file dialog opens among the example HEX files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tarnwick
export TARNWICK_COM1="${TARNWICK_COM1:-sim}"
echo "COM1 is ${TARNWICK_COM1}. Example HEX files: $root/fixtures/*.hex"
cd "$root/fixtures"
exec "$root/build/src/app/tarnwick" "$@"
