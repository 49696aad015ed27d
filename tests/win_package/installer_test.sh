#!/usr/bin/env bash
# The Windows package as a user gets it: makes the zip and the NSIS
# installer with CPack, checks what the zip holds (the README written for
# Windows), then in a Wine prefix of its own installs silently, runs the
# installed tarnwick-cli.exe --version from the PATH, uninstalls silently and
# checks that nothing is left: no file, no Start-menu entry, no registry key
# of ours, the PATH as it was. Then the same with /NOPATH, which leaves the
# PATH alone.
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
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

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
for part in "The board" "COM ports" "The window" "The command line" "Learning more"; do
  grep -q "^$part" <<<"$readme" || fail "README.txt says nothing under \"$part\""
done
echo "zip: $(basename "$zip") holds both programs, the README for Windows and the copyright notice"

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
