#!/bin/sh
# Builds the HEX fuzz target with clang and runs every input of the corpus
# once. Exits non-zero when an input crashes, leaks or breaks an invariant.
#
#   fuzz/replay.sh [build-dir]        (default: build-fuzz)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-fuzz"}

CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -G Ninja \
    -DTARNWICK_FUZZ=ON -DTARNWICK_BUILD_APP=OFF >/dev/null
ninja -C "$build" hex_records_fuzz

"$build/fuzz/hex_records_fuzz" -runs=0 "$root/fuzz/corpus"
echo "replayed $(ls "$root/fuzz/corpus" | wc -l) inputs: no findings"
