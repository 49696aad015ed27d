#!/usr/bin/env bash
# Prints the instructions in a line trace (TARNWICK_TRACE=FILE), one per
# line: when its first clock pulse began, the four bytes sent, the four
# bytes the chip answered, and the instruction's name.
#
#   scripts/decode-trace.sh FILE
#
# sigrok-cli reads the file: its SPI decoder (mode 0, most significant bit
# first) gives the bytes, its AVR ISP decoder names Programming Enable and
# Chip Erase; the flash reads and writes, which that decoder does not know,
# are named here from their first byte. A last instruction with fewer than
# four bytes is shown as cut off.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 TRACE.vcd" >&2
  exit 2
fi
if ! command -v sigrok-cli >/dev/null; then
  echo "$0: sigrok-cli is not installed (scripts/setup.sh --test installs it)" >&2
  exit 2
fi

# One event per line, e.g.
#   {"ph": "B", "ts": 24.000000, "pid": "spi-1", "tid": "MOSI data", "name": "53"},
# Split at the double quotes: field 4 is the phase, 7 holds the time in
# microseconds, 14 the row and 18 the text.
sigrok-cli -I vcd -i "$1" \
    -P spi:clk=SCK:mosi=MOSI:miso=MISO:cpol=0:cpha=0,avr_isp \
    -A spi=mosi-data:miso-data,avr_isp=commands:warnings \
    --protocol-decoder-jsontrace |
awk -F'"' '
  BEGIN { nMosi = 0; nMiso = 0 }
  function start(field) { t = field; gsub(/[^0-9.]/, "", t); return t }
  $4 != "B" { next }
  $14 == "MOSI data" { mosiAt[nMosi] = start($7); mosi[nMosi] = $18; nMosi++; next }
  $14 == "MISO data" { miso[nMiso++] = $18; next }
  $14 == "Commands" && $18 !~ /^Unknown command/ { named[start($7)] = $18; next }
  $14 == "Warnings" { warned[start($7)] = $18; next }
  function flashName(code, address, data, answer) {
    if (code == "40") return sprintf("Write Program Memory, low byte of word 0x%s: %s", address, data)
    if (code == "48") return sprintf("Write Program Memory, high byte of word 0x%s: %s", address, data)
    if (code == "20") return sprintf("Read Program Memory, low byte of word 0x%s: %s", address, answer)
    if (code == "28") return sprintf("Read Program Memory, high byte of word 0x%s: %s", address, answer)
    return "unknown instruction"
  }
  END {
    for (i = 0; i + 3 < nMosi; i += 4) {
      at = mosiAt[i]
      name = (at in named) ? named[at] : flashName(mosi[i], mosi[i + 1] mosi[i + 2], mosi[i + 3], miso[i + 3])
      if (at in warned) name = name " (" warned[at] ")"
      printf "%12.3f ms  %s %s %s %s  answer %s %s %s %s  %s\n", at / 1000, \
        mosi[i], mosi[i + 1], mosi[i + 2], mosi[i + 3], \
        miso[i], miso[i + 1], miso[i + 2], miso[i + 3], name
    }
    if (i < nMosi) {
      line = sprintf("%12.3f ms ", mosiAt[i] / 1000)
      for (; i < nMosi; i++) line = line " " mosi[i]
      print line "  (cut off)"
    }
  }'
