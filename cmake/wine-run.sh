#!/usr/bin/env bash
# Runs a program of the Windows build under Wine: CTest's emulator for it.
#
#   wine-run.sh PREFIX [PROGRAM.exe [ARGUMENT...]]
#
# PREFIX is the Wine prefix, kept in the build folder, never in the home
# folder. The first run makes it (wineboot, some 10 s); without a program,
# only the prefix is made and its session started.
#
# Wine maps COM1, COM2, ... to the machine's own serial devices by itself,
# and COM1 is then /dev/ttyS0, which may be the machine's console. Here no
# COM port reaches a device unless a test links one: the links Wine made
# are removed once, and its mount manager, which would make them again at
# every start, is switched off.
set -euo pipefail

prefix=$1
shift

for tool in wine wineboot wineserver setsid flock; do
  if ! command -v "$tool" >/dev/null; then
    echo "wine-run.sh: $tool is missing; bash scripts/setup.sh --test installs Wine" >&2
    exit 127
  fi
done

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No menu entries or file types written into the home folder, no offer to
# install Mono or Gecko.
base_overrides="winemenubuilder.exe=d;mscoree,mshtml="
export WINEDLLOVERRIDES="$base_overrides;mountmgr.sys=d"
ready=$prefix/.tarnwick-ready

# The lock's descriptor is closed for everything Wine starts: its session
# outlives this script and would hold the lock for its whole life.
make_prefix() {
  WINEDLLOVERRIDES=$base_overrides wineboot -i >"$prefix.log" 2>&1 9>&-
  wineserver -w 9>&-
  rm -f "$prefix"/dosdevices/com*
  touch "$ready"
}

# CTest ends whatever a test leaves in its process group, and a Wine
# session's own processes (its server, services.exe and the like) would go
# with the test that happened to start them: the next test would wait
# seconds for a new session. The session is started apart, in a process
# group of its own, and ends a minute after its last program.
start_session() {
  if setsid wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    setsid wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&-
  fi
}

mkdir -p "$(dirname "$prefix")"
(
  flock 9
  [ -e "$ready" ] || make_prefix
  start_session
) 9>"$prefix.lock"

[ $# -eq 0 ] && exit 0
exec wine "$@"
