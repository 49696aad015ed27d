#!/usr/bin/env bash
# tarnwick-cli as a script sees it, on the simulated board: write, verify
# and read with their exit statuses, the flash read back byte for byte, a
# bad file refused before the port opens, and a usage error. The Windows
# build runs it under Wine.
#
#   cli_exit_statuses.sh FIXTURES_DIR PROGRAM [EMULATOR...]
set -uo pipefail

fixtures=$1
program=$2
shift 2
run=("$@" "$program")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0

# expect STATUS ARGUMENT...: runs the program and checks how it ended.
expect() {
  local want=$1
  shift
  "${run[@]}" "$@" >"$dir/out" 2>"$dir/err" </dev/null
  local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: tarnwick-cli $* exited $got, expected $want" >&2
    cat "$dir/out" "$dir/err" >&2
    failed=1
  fi
}

export TARNWICK_COM1="sim:$dir/flash.bin"
# The writing and verification at a short hold, which the simulated board takes.
export TARNWICK_HOLD_US=5
expect 0 --port COM1 --yes write "$fixtures/blink.hex"
expect 0 -y verify "$fixtures/blink.hex"
expect 0 -y read "$dir/copy.hex"
if ! cmp -s <(tr -d '\r' <"$fixtures/blink.hex") <(tr -d '\r' <"$dir/copy.hex"); then
  echo "FAIL: the flash read back differs from blink.hex" >&2
  failed=1
fi
printf ':020000001234B8\r\n:00000001FF\r\n' >"$dir/other.hex"
expect 2 -y verify "$dir/other.hex"

printf ':020000001234B9\r\n:00000001FF\r\n' >"$dir/bad.hex"
export TARNWICK_COM1="sim:$dir/untouched.bin"
expect 3 -y write "$dir/bad.hex"
expect 3 -y write "$dir/missing.hex"
if [ -e "$dir/untouched.bin" ]; then
  echo "FAIL: a bad file reached the board" >&2
  failed=1
fi
expect 64 -y erase "$fixtures/blink.hex"
expect 64 --hold-us 0 write "$fixtures/blink.hex"

[ "$failed" -eq 0 ] && echo "tarnwick-cli: every exit status as documented"
exit "$failed"
