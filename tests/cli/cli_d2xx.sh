#!/usr/bin/env bash
# tarnwick-cli.exe under Wine with an ftd2xx.dll beside it that stands for
# an FT232R (serial A12345, COM5) in front of the simulated board: named as
# ftdi, ftdi:A12345 and COM5, the adapter writes and verifies the image
# clocked from a buffer, with no timing violation, finds its byte clock (64,
# 16 or 1 bytes a second per unit of rate), and is left in its serial mode
# and closed. An ATmega328P sketch with its settings goes the same way at
# the hold its factory clock allows.
#
#   cli_d2xx.sh FIXTURES_DIR PROGRAM LIBRARY EMULATOR...
set -uo pipefail

fixtures=$1
program=$2
library=$3
shift 3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$program" "$dir/tarnwick-cli.exe"
cp "$library" "$dir/ftd2xx.dll"
failed=0

fail() {
  echo "FAIL: $*" >&2
  failed=1
}

for run in "ftdi 64" "ftdi:A12345 16" "COM5 1"; do
  read -r port clock <<<"$run"
  log=$dir/calls-${port//:/-}
  if ! TARNWICK_D2XX_LOG=$log TARNWICK_D2XX_BYTES_PER_UNIT=$clock \
      "$@" "$dir/tarnwick-cli.exe" -y -v -P "$port" write "$fixtures/blink.hex" \
      >"$dir/out" 2>"$dir/err" </dev/null; then
    fail "-P $port write did not succeed"
    cat "$dir/out" "$dir/err" >&2
    continue
  fi
  out=$(tr -d '\r' <"$dir/out")
  grep -qx "FT232R, synchronous bit-bang" <<<"$out" || fail "-P $port: no bit-bang status line"
  grep -q "^FT232R byte clock: measured .* at rate 1200 ($clock bytes a second per unit of rate)$" <<<"$out" \
    || fail "-P $port: the byte clock of $clock a unit of rate was not found"
  grep -qx "Verify ok, programming successfull!" <<<"$out" || fail "-P $port: not verified"
  calls=$(tr -d '\r' <"$log" 2>/dev/null)
  [ "$(tail -n 3 <<<"$calls")" = $'serial\nclose\nviolations 0' ] \
    || fail "-P $port: the adapter was not left serial and closed without violations: $(tr '\n' ' ' <<<"$calls")"
done
# A sketch of 13.5 KiB with its 296 bytes of settings, at the hold the chip's
# factory fuses allow (its 1 MHz clock followed by the board).
log=$dir/calls-m328p
if ! TARNWICK_D2XX_LOG=$log TARNWICK_D2XX_CHIP=mega328p \
    "$@" "$dir/tarnwick-cli.exe" -y -P COM5 -p m328p --hold-us auto write "$fixtures/mega328p_image.hex" \
    --eeprom "$fixtures/mega328p_settings.eep" >"$dir/out" 2>"$dir/err" </dev/null; then
  fail "the ATmega328P sketch was not written"
  cat "$dir/out" "$dir/err" >&2
else
  out=$(tr -d '\r' <"$dir/out")
  grep -qx "Hold 4 us per level: .*" <<<"$out" || fail "the ATmega328P's hold was not the one its 1 MHz allows"
  grep -qx "Verify ok, programming successfull!" <<<"$out" || fail "the ATmega328P's flash was not verified"
  grep -qx "EEPROM verify ok" <<<"$out" || fail "the ATmega328P's EEPROM was not verified"
  calls=$(tr -d '\r' <"$log" 2>/dev/null)
  [ "$(tail -n 3 <<<"$calls")" = $'serial\nclose\nviolations 0' ] \
    || fail "the ATmega328P's adapter was not left serial and closed without violations"
fi
exit $failed
