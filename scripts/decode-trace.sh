#!/usr/bin/env bash
# Prints the instructions in a line trace (TARNWICK_TRACE=FILE, or
# tarnwick-cli --trace FILE), one per line: when its first clock pulse
# began, the four bytes sent, the four bytes the chip answered, and the
# instruction's name.
#
#   scripts/decode-trace.sh FILE
#
# sigrok-cli reads the file: its SPI decoder (mode 0, most significant bit
# first) gives the bytes, and the instructions are named here from their
# first bytes (flash, EEPROM, fuses, lock bits, the extended address).
# Write Program Memory becomes Load Program Memory Page when
# the trace holds page writes (a page chip). sigrok's AVR ISP decoder names
# the device after the third signature byte where it knows the chip; it is
# run apart, since it stops at the first signature it does not know (the
# ATtiny2313 and 4313, a locked chip). A last instruction with fewer than
# four bytes is shown as cut off. A trace of a cable that drives RESET from
# TXD holds RESET too: each of its moves after the open is listed among the
# instructions, at its time ("RESET low", "RESET high").
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 TRACE.vcd" >&2
  exit 2
fi
if ! command -v sigrok-cli >/dev/null; then
  echo "$0: sigrok-cli is not installed (scripts/setup.sh --test installs it)" >&2
  exit 2
fi

# The device, as the AVR ISP decoder names it, or nothing.
device=$(sigrok-cli -I vcd -i "$1" \
    -P spi:clk=SCK:mosi=MOSI:miso=MISO:cpol=0:cpha=0,avr_isp -A avr_isp=dev 2>/dev/null |
  sed -n 's/^avr_isp-1: Device: //p' | head -n 1) || true

# RESET's moves, read from the file itself (its id is declared in the chip's
# scope), one line each in the format of the instructions' lines.
reset_moves() {
  awk '
    $1 == "$scope" && $3 == "chip" { inChip = 1 }
    $1 == "$upscope" { inChip = 0 }
    inChip && $1 == "$var" && $5 == "RESET" { id = $4 }
    $1 == "$end" && dumping { dumping = 0; started = 1; next }
    $1 == "$dumpvars" { dumping = 1; next }
    /^#/ { now = substr($0, 2); next }
    started && id != "" && length($0) == length(id) + 1 && substr($0, 2) == id {
      printf "%12.3f ms  RESET %s\n", now / 1000, substr($0, 1, 1) == "1" ? "high" : "low"
    }' "$1"
}

instructions() {
# One event per line, e.g.
#   {"ph": "B", "ts": 24.000000, "pid": "spi-1", "tid": "MOSI data", "name": "53"},
# Split at the double quotes: field 4 is the phase, 7 holds the time in
# microseconds, 14 the row and 18 the text.
sigrok-cli -I vcd -i "$1" \
    -P spi:clk=SCK:mosi=MOSI:miso=MISO:cpol=0:cpha=0 \
    -A spi=mosi-data:miso-data \
    --protocol-decoder-jsontrace |
awk -F'"' -v device="$device" '
  BEGIN { nMosi = 0; nMiso = 0 }
  function start(field) { t = field; gsub(/[^0-9.]/, "", t); return t }
  $4 != "B" { next }
  $14 == "MOSI data" { mosiAt[nMosi] = start($7); mosi[nMosi] = $18; nMosi++; next }
  $14 == "MISO data" { miso[nMiso++] = $18; next }
  function name(i,    code, address, data, answer, write) {
    code = mosi[i]; address = mosi[i + 1] mosi[i + 2]; data = mosi[i + 3]; answer = miso[i + 3]
    if (code == "AC" && mosi[i + 1] == "53") return "Programming enable"
    if (code == "AC" && mosi[i + 1] == "80") return "Chip erase"
    if (code == "AC" && mosi[i + 1] == "A0") return sprintf("Write Fuse bits: %s", data)
    if (code == "AC" && mosi[i + 1] == "A8") return sprintf("Write Fuse High bits: %s", data)
    if (code == "AC" && mosi[i + 1] == "A4") return sprintf("Write Extended Fuse bits: %s", data)
    if (code == "AC" && mosi[i + 1] ~ /^(E|F)/) return sprintf("Write Lock bits: %s %s", mosi[i + 1], data)
    if (code == "50" && mosi[i + 1] == "00") return sprintf("Read Fuse bits: %s", answer)
    if (code == "58" && mosi[i + 1] == "08") return sprintf("Read Fuse High bits: %s", answer)
    if (code == "50" && mosi[i + 1] == "08") return sprintf("Read Extended Fuse bits: %s", answer)
    if (code == "58" && mosi[i + 1] == "00") return sprintf("Read Lock bits: %s", answer)
    if (code == "4D") return sprintf("Load Extended Address Byte: %s", mosi[i + 2])
    if (code == "A0") return sprintf("Read EEPROM Memory, byte 0x%s: %s", address, answer)
    if (code == "C0") return sprintf("Write EEPROM Memory, byte 0x%s: %s", address, data)
    if (code == "C1") return sprintf("Load EEPROM Memory Page, byte 0x%s: %s", address, data)
    if (code == "C2") return sprintf("Write EEPROM Memory Page at byte 0x%s", address)
    if (code == "30") return sprintf("Read Signature Byte %d: %s", ("0x" mosi[i + 2]) % 4, answer) \
                             ((mosi[i + 2] ~ /2$/ && device != "") ? " (" device ")" : "")
    write = paged ? "Load Program Memory Page, %s byte at offset 0x%s: %s" : "Write Program Memory, %s byte of word 0x%s: %s"
    if (code == "40") return sprintf(write, "low", address, data)
    if (code == "48") return sprintf(write, "high", address, data)
    if (code == "4C") return sprintf("Write Program Memory Page at word 0x%s", address)
    if (code == "20") return sprintf("Read Program Memory, low byte of word 0x%s: %s", address, answer)
    if (code == "28") return sprintf("Read Program Memory, high byte of word 0x%s: %s", address, answer)
    return "unknown instruction"
  }
  END {
    for (i = 0; i + 3 < nMosi; i += 4) if (mosi[i] == "4C") paged = 1
    for (i = 0; i + 3 < nMosi; i += 4) {
      printf "%12.3f ms  %s %s %s %s  answer %s %s %s %s  %s\n", mosiAt[i] / 1000, \
        mosi[i], mosi[i + 1], mosi[i + 2], mosi[i + 3], \
        miso[i], miso[i + 1], miso[i + 2], miso[i + 3], name(i)
    }
    if (i < nMosi) {
      line = sprintf("%12.3f ms ", mosiAt[i] / 1000)
      for (; i < nMosi; i++) line = line " " mosi[i]
      print line "  (cut off)"
    }
  }'
}

# The moves first, so that a move and an instruction in the same
# microsecond stand in the order they came.
{ reset_moves "$1"; instructions "$1"; } | sort -s -n -k1,1
