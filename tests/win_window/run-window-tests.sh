#!/usr/bin/env bash
# Runs the window's tests of the Windows build: tarnwick.exe and the program
# that drives it, under Wine on a virtual X display of their own.
#
#   run-window-tests.sh PREFIX WINE_RUN COMMAND [ARGUMENT...]
#
# PREFIX is a Wine prefix for these tests alone: its Wine session is
# started on the virtual display and ended with it, so that no session of
# another display (or of none) serves the window. WINE_RUN is
# cmake/wine-run.sh; COMMAND runs under it (in the display), e.g. the test
# program, or tests/support/pty-com-port.sh around it.
set -euo pipefail

prefix=$1
wine_run=$2
shift 2
for tool in xvfb-run xauth; do
  if ! command -v "$tool" >/dev/null; then
    echo "run-window-tests.sh: $tool is missing; bash scripts/setup.sh --test installs xvfb and xauth" >&2
    exit 127
  fi
done

if [ "${1:-}" != --on-display ]; then
  exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" "$0" "$prefix" "$wine_run" --on-display "$@"
fi
shift

end_session() { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; }
trap end_session EXIT
# A session left from an earlier run belongs to a display that is gone.
end_session
bash "$wine_run" "$prefix"
"$@"
