#!/usr/bin/env bash
# Runs a command of the Windows build's tests with one COM port of the Wine
# prefix mapped to a new pseudo-terminal, as a serial adapter would be.
#
#   pty-com-port.sh PREFIX N COMMAND [ARGUMENT...]
#
# socat makes the pseudo-terminal, links PREFIX/dosdevices/comN to it and
# holds its other end; the command gets N in TARNWICK_PTY_COM_PORT. The
# link goes with socat when the command ends.
set -euo pipefail

prefix=$1
number=$2
shift 2
if ! command -v socat >/dev/null; then
  echo "pty-com-port.sh: socat is missing; bash scripts/setup.sh --test installs it" >&2
  exit 127
fi

# The prefix first: making it must not meet the link half made.
bash "$(dirname "$0")/../../cmake/wine-run.sh" "$prefix"

link=$prefix/dosdevices/com$number
socat "PTY,link=$link,raw,echo=0" "PTY,raw,echo=0" </dev/null >/dev/null 2>&1 &
socat_pid=$!
trap 'kill "$socat_pid" 2>/dev/null; wait "$socat_pid" 2>/dev/null || true' EXIT

for _ in $(seq 100); do
  [ -L "$link" ] && break
  sleep 0.05
done
if [ ! -L "$link" ]; then
  echo "pty-com-port.sh: socat made no pseudo-terminal at $link" >&2
  exit 1
fi

TARNWICK_PTY_COM_PORT=$number "$@"
