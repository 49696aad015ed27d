#!/usr/bin/env bash
# Checks the bash completion of tarnwick-cli: each command line below is
# split into words as bash splits it for completion (blanks, and = and :
# as words of their own), the completion function runs, and what it offers
# must be exactly the expected words (sorted). Runs in a scratch folder of
# HEX and other files. Exits non-zero when any case fails.
#
#   scripts/test-completion.sh [completion-file]
#       (default: packaging/tarnwick-cli.bash-completion)
set -uo pipefail
export LC_ALL=C # the order in which the offers are compared
root="$(cd "$(dirname "$0")/.." && pwd)"
completion=$(realpath "${1:-$root/packaging/tarnwick-cli.bash-completion}")

# shellcheck source=packaging/tarnwick-cli.bash-completion
source "$completion" || exit 1
[[ $(complete -p tarnwick-cli 2>/dev/null) == *"-F _tarnwick_cli "* ]] || {
  echo "test-completion: $completion does not register a completion for tarnwick-cli" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir firmware
touch blink.hex TABLE.HEX notes.txt data.eep firmware/main.hex

failures=0

# Completes the line (the cursor at its end); prints the offers, sorted,
# on one line.
offers_for() {
  local line=$1 spaced
  COMP_LINE=$line
  COMP_POINT=${#line}
  spaced=${line//=/ = }
  spaced=${spaced//:/ : }
  read -ra COMP_WORDS <<<"$spaced"
  # After a blank bash adds an empty word; after = or : it does not.
  [[ $line == *[[:blank:]] ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tarnwick_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ' -
}

expect() {
  local line=$1 expected=$2 got
  got=$(offers_for "$line")
  if [[ $got != "$expected" ]]; then
    printf 'FAIL  [%s]\n      expected [%s]\n      got      [%s]\n' "$line" "$expected" "$got" >&2
    failures=$((failures + 1))
  fi
}

hex_here='TABLE.HEX blink.hex firmware'
sim_chips='90s1200 90s2313 90s2323 90s2333 90s2343 90s4414 90s4433 90s4434 90s8515 90s8535'
# The ports of a machine of our own: a console, two mainboard UARTs, a USB
# adapter with its name by id, an Arduino's ACM port.
dev=$(mktemp -d)
trap 'rm -rf "$scratch" "$dev"' EXIT
mkdir -p "$dev/serial/by-id"
touch "$dev/console" "$dev/tty0" "$dev/ttyS0" "$dev/ttyS1" "$dev/ttyUSB0" "$dev/ttyACM0" \
  "$dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
_tarnwick_cli_dev=$dev
all_options='--dry-run --eeprom --ext --help --high --hold-us --lines --lock --low --part --port --quiet --reset --trace --unsafe-fuses --verbose --version --words --yes -P -h -n -p -q -v -y'

#      command line                                   offers
expect 'tarnwick-cli '                                'chips erase fuses info read verify write'
expect 'tarnwick-cli ve'                              'verify'
expect 'tarnwick-cli -'                               "$all_options"
expect 'tarnwick-cli --h'                             '--help --high --hold-us'
# Ports: by name, the simulated board, its chips and a file behind sim:,
# a path.
expect 'tarnwick-cli -P C'                            'COM1 COM2 COM3 COM4'
expect 'tarnwick-cli --port C'                        'COM1 COM2 COM3 COM4'
expect 'tarnwick-cli --port=s'                        'sim sim-ft232r sim-ft232r: sim:'
expect 'tarnwick-cli -P sim-ft232r:t'                 'tiny12 tiny13 tiny15 tiny22 tiny2313 tiny2313a tiny4313 tiny85'
expect 'tarnwick-cli -P f'                            'ftdi'
expect 'tarnwick-cli --port=sim:'                     "$sim_chips TABLE.HEX blink.hex data.eep firmware mega2560 mega328p mega8 notes.txt tiny12 tiny13 tiny15 tiny22 tiny2313 tiny2313a tiny4313 tiny85 usb82"
expect 'tarnwick-cli -P sim:fi'                       'firmware'
expect 'tarnwick-cli -P sim:t'                        'tiny12 tiny13 tiny15 tiny22 tiny2313 tiny2313a tiny4313 tiny85'
expect 'tarnwick-cli -P sim:u'                        'usb82'
expect 'tarnwick-cli -P '                             "$dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 $dev/ttyACM0 $dev/ttyUSB0 COM1 COM2 COM3 COM4 ftdi sim sim-ft232r sim-ft232r: sim:"
expect 'tarnwick-cli --port=sim:tiny4313:b'           'blink.hex'
expect "tarnwick-cli -P $scratch/bl"                  "$scratch/blink.hex"
# Parts: the chips by their short forms.
expect 'tarnwick-cli -p t2'                           't2313 t24 t25 t261'
expect 'tarnwick-cli -p m3'                           'm32 m328p'
expect 'tarnwick-cli --part=23'                       '2313 2323 2333 2343'
expect 'tarnwick-cli -p t2313 '                       'chips erase fuses info read verify write'
# The EEPROM's file: its .eep or .hex, and folders.
expect 'tarnwick-cli write --eeprom '                 'TABLE.HEX blink.hex data.eep firmware'
expect 'tarnwick-cli write --eeprom n'                ''
expect 'tarnwick-cli read --eeprom=d'                 'data.eep'
# The trace is any file; numbers get nothing, not even a command (--hold-us
# offers auto).
expect 'tarnwick-cli --trace n'                       'notes.txt'
expect 'tarnwick-cli --trace=n'                       'notes.txt'
expect 'tarnwick-cli --hold-us '                      'auto'
expect 'tarnwick-cli --lines '                        'auto modem'
expect 'tarnwick-cli --reset '                        '!txd jumper txd'
expect 'tarnwick-cli --reset=t'                       'txd'
expect 'tarnwick-cli --reset txd '                    'chips erase fuses info read verify write'
expect 'tarnwick-cli --words='                        ''
expect 'tarnwick-cli --words 1'                       ''
# The command's file: HEX files of any case and folders, after options
# and their values wherever they stand.
expect 'tarnwick-cli write '                          "$hex_here"
expect 'tarnwick-cli -y -P COM2 --trace w verify '    "$hex_here"
expect 'tarnwick-cli --port=sim:x.bin -q read '       "$hex_here"
expect 'tarnwick-cli read firmware/'                  'firmware/main.hex'
expect 'tarnwick-cli write blink.hex '                ''
expect 'tarnwick-cli erase '                          ''
expect 'tarnwick-cli fuses --low '                    ''
expect 'tarnwick-cli write blink.hex --q'             '--quiet'
expect 'tarnwick-cli flash '                          ''
expect 'tarnwick-cli -- -'                            ''
expect 'tarnwick-cli -- w'                            'write'

# On this machine's own /dev too: the USB serial devices, never a console
# or a mainboard UART.
_tarnwick_cli_dev=/dev
ports=" $(offers_for 'tarnwick-cli -P ') "
for port in COM1 COM2 COM3 COM4 sim sim: ftdi; do
  [[ $ports == *" $port "* ]] || { echo "FAIL  -P offers no $port: [$ports]" >&2; failures=$((failures + 1)); }
done
if [[ $ports =~ \ /dev/tty(S[0-9]+|[0-9]*|printk)?\  ]]; then
  echo "FAIL  -P offers a console or a mainboard UART: [$ports]" >&2
  failures=$((failures + 1))
fi

# Every chip the simulated board knows, and no other, after sim:.
chips_source=$root/src/core/sim/simulated_chips.cpp
if [[ -f $chips_source ]]; then
  known=$(grep -oE '(ByteWise|Paged|OldTiny)\("[^"]+"' "$chips_source" | sed -E 's/.*\("//; s/"$//' | sort | paste -sd ' ' -)
  offered=$(tr -s ' \n' '\n' <<<"$_tarnwick_cli_sim_chips" | sed '/^$/d' | sort | paste -sd ' ' -)
  if [[ -z $known || $known != "$offered" ]]; then
    printf 'FAIL  the simulated chips\n      the board knows [%s]\n      offered         [%s]\n' "$known" "$offered" >&2
    failures=$((failures + 1))
  fi
fi

if ((failures > 0)); then
  echo "test-completion: $failures case(s) failed" >&2
  exit 1
fi
echo "test-completion: all cases passed"
