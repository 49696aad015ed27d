#!/usr/bin/env bash
# The Windows package as a user gets it: makes the zip and the NSIS
# installer with CPack, checks what the zip holds, then in a Wine prefix of
# its own installs silently, runs the installed tarnwick-cli.exe --version,
# uninstalls silently and checks that nothing is left: no file, no
# Start-menu entry, no uninstall entry in the registry.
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
echo "zip: $(basename "$zip") holds both programs, the README and the licence"

# --- a prefix of its own, as a new machine --------------------------------------
rm -rf "$prefix" "$prefix.lock" "$prefix.log"
bash "$wine_run" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
wine_c=$prefix/drive_c
# What a Wine prefix changes by itself while programs run, not the package's.
snapshot() {
  find "$wine_c" \( -path "$wine_c/users" -o -path "$wine_c/windows" \) -prune -o -print | sort
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' | sort
}
snapshot >"$work/before"

# --- install ---------------------------------------------------------------------
installed="$wine_c/Program Files/Tarnwick"
wine "$installer" /S
for file in bin/tarnwick.exe bin/tarnwick-cli.exe README.txt LICENSE.txt Uninstall.exe; do
  [ -f "$installed/$file" ] || fail "not installed: Program Files\\Tarnwick\\$file"
done
menu_entry=$(find "$wine_c" -ipath '*Start Menu/Programs/Tarnwick/Tarnwick.lnk' | head -n 1)
[ -n "$menu_entry" ] || fail "no Start-menu entry Tarnwick"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick'
wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "no uninstall entry $uninstall_key"
echo "installed: Program Files\\Tarnwick, the Start-menu entry, the uninstall entry"

# --- run it ----------------------------------------------------------------------
said=$(wine 'C:\Program Files\Tarnwick\bin\tarnwick-cli.exe' --version | tr -d '\r')
grep -qF "$version" <<<"$said" || fail "tarnwick-cli.exe --version said: $said"
echo "the installed tarnwick-cli.exe says: $said"

# --- uninstall -------------------------------------------------------------------
# The uninstaller copies itself away and goes on from there, so the command
# returns before it is done: wait for the folder to go.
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
echo "uninstalled: nothing left"
