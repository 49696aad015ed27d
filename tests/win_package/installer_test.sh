#!/usr/bin/env bash
# The Windows package as a user gets it: makes the zip and the NSIS
# installer with CPack, checks what the zip holds (the README written for
# Windows), then in a Wine prefix of its own installs silently, runs the
# installed tarnwick-cli.exe --version from the PATH, uninstalls silently and
# checks that nothing is left: no file, no Start-menu entry, no registry key
# of ours, the PATH as it was. Then the same with /NOPATH, which leaves the
# PATH alone. Then an install over an installed copy, which replaces it;
# and with tarnwick-cli.exe running, an install and an uninstall that both
# stop before removing anything. The installer and both programs carry
# their version resources.
#
#   installer_test.sh BUILD_DIR PREFIX WINE_RUN VERSION
set -euo pipefail

build=$1
prefix=$2
wine_run=$3
version=$4

fail() {
  echo "installer_test: $*" >&2
  exit 1
}
for tool in makensis unzip; do
  command -v "$tool" >/dev/null || fail "$tool is missing; bash scripts/setup.sh --test installs it"
done

work=$(mktemp -d)
holder='' # what keeps a running tarnwick-cli.exe waiting at its prompt
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

# --- the packages ---------------------------------------------------------------
(cd "$build" && cpack -G "ZIP;NSIS" -B "$work/packages" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
zip=$(ls "$work"/packages/*.zip)
installer=$(ls "$work"/packages/*.exe)
top=$(basename "$zip" .zip)
unzip -Z1 "$zip" | sort >"$work/zip.list"
for file in bin/tarnwick.exe bin/tarnwick-cli.exe README.txt LICENSE.txt; do
  grep -qx "$top/$file" "$work/zip.list" || fail "the zip lacks $file; it holds: $(tr '\n' ' ' <"$work/zip.list")"
done
readme=$(unzip -p "$zip" "$top/README.txt")
head -n 1 <<<"$readme" | grep -q "^Tarnwick $version for Windows" || fail "README.txt is not the Windows one: $(head -n 1 <<<"$readme")"
grep -q $'\r$' <<<"$readme" || fail "README.txt has no Windows line ends"
for part in "The board" "COM ports" "Going faster" "The window" "The command line" "Learning more"; do
  grep -q "^$part" <<<"$readme" || fail "README.txt says nothing under \"$part\""
done
echo "zip: $(basename "$zip") holds both programs, the README for Windows and the copyright notice"

# The version a file's resource gives (its ProductVersion), read from the
# UTF-16 strings of its VS_VERSION_INFO.
product_version() { strings -el "$1" | grep -A1 -x ProductVersion | sed -n 2p; }
unzip -p "$zip" "$top/bin/tarnwick-cli.exe" >"$work/tarnwick-cli.exe"
for program in "$installer" "$work/tarnwick-cli.exe"; do
  [ "$(product_version "$program")" = "$version" ] ||
    fail "$(basename "$program") has no version resource of $version: \"$(product_version "$program")\""
done
echo "version resources: the installer and tarnwick-cli.exe say $version"

# --- a prefix of its own, as a new machine --------------------------------------
rm -rf "$prefix" "$prefix.lock" "$prefix.log"
bash "$wine_run" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
wine_c=$prefix/drive_c
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_path() { wine reg query "$environment" /v PATH 2>/dev/null | tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'; }
# What a Wine prefix changes by itself while programs run, not the package's:
# the files outside users and windows, the software keys, the uninstall
# entries and the PATH.
snapshot() {
  find "$wine_c" \( -path "$wine_c/users" -o -path "$wine_c/windows" \) -prune -o -print | sort
  for key in 'HKLM\Software' 'HKLM\Software\Wow6432Node' 'HKCU\Software' \
             'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'; do
    wine reg query "$key" 2>/dev/null | tr -d '\r' | sort
  done
  echo "PATH=$(system_path)"
}
snapshot >"$work/before"
bin='C:\Program Files\Tarnwick\bin'

# --- install, run, uninstall: with the PATH, then with /NOPATH -------------------
installed="$wine_c/Program Files/Tarnwick"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick'
for option in "" /NOPATH; do
  echo "--- install ${option:-with the PATH}"
  wine "$installer" /S $option
  for file in bin/tarnwick.exe bin/tarnwick-cli.exe README.txt LICENSE.txt Uninstall.exe; do
    [ -f "$installed/$file" ] || fail "not installed: Program Files\\Tarnwick\\$file"
  done
  for entry in Tarnwick "Tarnwick (measured hold)" "Tarnwick Command Prompt" "Uninstall Tarnwick"; do
    [ -n "$(find "$wine_c" -ipath "*Start Menu/Programs/Tarnwick/$entry.lnk" | head -n 1)" ] ||
      fail "no Start-menu entry $entry"
  done
  wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "no uninstall entry $uninstall_key"
  if wine reg query 'HKLM\Software\Tarnwick developers' >/dev/null 2>&1; then
    fail "the installer wrote HKLM\\Software\\Tarnwick developers"
  fi
  path=$(system_path)
  entries=$(tr ';' '\n' <<<"$path" | grep -icxF "$bin" || true)
  if [ -z "$option" ]; then
    [ "$entries" = 1 ] || fail "bin is $entries times on the PATH: $path"
    # A new Command Prompt finds tarnwick-cli by the PATH alone.
    said=$(cd "$work" && wine cmd /c tarnwick-cli --version | tr -d '\r')
  else
    [ "$entries" = 0 ] || fail "/NOPATH put bin on the PATH: $path"
    said=$(wine "$bin\\tarnwick-cli.exe" --version | tr -d '\r')
  fi
  grep -qF "$version" <<<"$said" || fail "tarnwick-cli.exe --version said: $said"
  echo "installed: Program Files\\Tarnwick, the Start-menu entries, the uninstall entry; PATH: $entries; tarnwick-cli says: $said"

  # The uninstaller copies itself away and goes on from there, so the
  # command returns before it is done: wait for the folder to go, which it
  # removes last.
  wine 'C:\Program Files\Tarnwick\Uninstall.exe' /S
  for _ in $(seq 600); do
    [ -e "$installed" ] || break
    sleep 0.1
  done
  [ ! -e "$installed" ] || fail "left behind: $(find "$installed" | tr '\n' ' ')"
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  bash "$wine_run" "$prefix"
  snapshot >"$work/after"
  if ! diff "$work/before" "$work/after" >"$work/left"; then
    fail "the uninstall left or took something: $(cat "$work/left")"
  fi
  echo "uninstalled: nothing left, in the files, the registry or the PATH"
done

# --- an installed copy: replaced by an install, kept whole while it runs ------------
wait_for_uninstall() {
  for _ in $(seq 600); do
    [ -e "$installed" ] || return 0
    sleep 0.1
  done
  return 1
}
expect_whole() {
  for file in bin/tarnwick.exe bin/tarnwick-cli.exe README.txt LICENSE.txt Uninstall.exe; do
    [ -f "$installed/$file" ] || fail "$1: Program Files\\Tarnwick\\$file is gone"
  done
  wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "$1: the uninstall entry is gone"
}
echo "--- install over an installed copy"
wine "$installer" /S
wine "$installer" /S
expect_whole "the second install"
entries=$(tr ';' '\n' <<<"$(system_path)" | grep -icxF "$bin" || true)
[ "$entries" = 1 ] || fail "after the second install bin is $entries times on the PATH"
echo "replaced: one copy, one PATH entry"

echo "--- with tarnwick-cli.exe running"
# At its first prompt it waits for an answer that never comes.
mkfifo "$work/answers"
sleep 600 >"$work/answers" 2>/dev/null &
holder=$!
wine "$bin\\tarnwick-cli.exe" -P sim info <"$work/answers" >"$work/running.log" 2>&1 &
running=$!
for _ in $(seq 300); do
  grep -q "JP2" "$work/running.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "JP2" "$work/running.log" || fail "tarnwick-cli.exe did not start: $(cat "$work/running.log")"
status=0
wine "$installer" /S || status=$?
[ "$status" = 2 ] || fail "an install with tarnwick-cli.exe running ended with status $status, not 2"
expect_whole "an install with tarnwick-cli.exe running"
wine 'C:\Program Files\Tarnwick\Uninstall.exe' /S || true
sleep 3 # the uninstaller goes on from its copy
expect_whole "an uninstall with tarnwick-cli.exe running"
echo "running: the install and the uninstall left the copy whole"
kill "$holder" 2>/dev/null || true
holder=''
wait "$running" 2>/dev/null || true

wine 'C:\Program Files\Tarnwick\Uninstall.exe' /S
wait_for_uninstall || fail "left behind: $(find "$installed" | tr '\n' ' ')"
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
bash "$wine_run" "$prefix"
snapshot >"$work/after"
if ! diff "$work/before" "$work/after" >"$work/left"; then
  fail "the last uninstall left or took something: $(cat "$work/left")"
fi
echo "uninstalled: nothing left"

# The installer asks before it replaces a copy and removes it only in its
# install section, never while its first page shows: its .onInit runs no
# uninstaller.
script=$(ls "$build"/_CPack_Packages/*/NSIS/project.nsi "$work"/packages/_CPack_Packages/*/NSIS/project.nsi 2>/dev/null | head -n 1 || true)
if [ -n "$script" ]; then
  on_init=$(sed -n '/^Function .onInit/,/^FunctionEnd/p' "$script")
  grep -q "MB_OKCANCEL" <<<"$on_init" || fail ".onInit does not ask before replacing a copy"
  if grep -qE "ExecWait|Delete|RMDir" <<<"$on_init"; then
    fail ".onInit removes something before the first page"
  fi
  echo "the script: .onInit asks and removes nothing"
fi
