#!/usr/bin/env bash
# Prints how long the clock phases lasted in a line trace (TARNWICK_TRACE=FILE):
# the shortest, the 1st percentile, the median and the longest of each kind,
# in microseconds, as the trace's time stamps show them (1 us resolution).
#
#   scripts/trace-timing.sh FILE
#
#   SCK high          the clock pulse: one wait
#   SCK low in byte   the rest between two pulses of a byte: two waits and
#                     the data change between them
#   MOSI to SCK rise  from a change of the data line to the next pulse: one
#                     wait, then the read of the chip's answer
#   SCK fall to MOSI  from the end of a pulse to the next change of the
#                     data line: one wait (only where the data changes)
#
# Every one of them should last at least 100 us; a busy or power-saving
# machine makes them longer, never shorter.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 TRACE.vcd" >&2
  exit 2
fi

awk '
  # A low phase longer than this lies between bytes or instructions.
  BEGIN { kBetweenBytesUs = 1000 }
  /^\$enddefinitions/ { body = 1; next }
  !body || /^\$/ { next }
  /^#/ { now = substr($0, 2) + 0; next }
  # Chip-side signals: ! is SCK, " is MOSI.
  /^[01]!$/ {
    level = substr($0, 1, 1)
    if (level == "1") {
      if (sckFallAt != "" && now - sckFallAt < kBetweenBytesUs) add("SCK low in byte", now - sckFallAt)
      if (mosiAt != "" && mosiAt > sckFallAt) add("MOSI to SCK rise", now - mosiAt)
      sckRiseAt = now
    } else if (sckRiseAt != "") {
      add("SCK high", now - sckRiseAt)
      sckFallAt = now
    }
    next
  }
  /^[01]"$/ {
    if (sckFallAt != "" && now - sckFallAt < kBetweenBytesUs && sckFallAt > sckRiseAt) add("SCK fall to MOSI", now - sckFallAt)
    mosiAt = now
    next
  }
  # A histogram per kind: the stamps are whole microseconds.
  function add(kind, us) {
    n[kind]++; h[kind, us]++
    if (!(kind in lo) || us < lo[kind]) lo[kind] = us
    if (!(kind in hi) || us > hi[kind]) hi[kind] = us
  }
  # The value below which lie `share` of the phases.
  function rank(kind, share,   us, seen, want) {
    want = int((n[kind] - 1) * share) + 1
    for (us = lo[kind]; us <= hi[kind]; us++) { seen += h[kind, us]; if (seen >= want) return us }
  }
  function report(kind) {
    if (!n[kind]) return
    printf "%-18s %8d  %6d %6d %6d %8d\n", kind, n[kind], lo[kind], rank(kind, 0.01), rank(kind, 0.5), hi[kind]
  }
  END {
    printf "%-18s %8s  %6s %6s %6s %8s\n", "phase (us)", "count", "min", "p1", "median", "max"
    report("SCK high"); report("SCK low in byte"); report("MOSI to SCK rise"); report("SCK fall to MOSI")
  }' "$1"
