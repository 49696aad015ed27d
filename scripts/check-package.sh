#!/usr/bin/env bash
# Builds the Debian package in a build folder and checks it as Debian's
# tools see it: lintian reports no error or warning, the desktop entry and
# the AppStream metainfo that it ships validate, the manual pages render
# without a warning, the completion it ships completes, and it holds both
# programs, the desktop entry, the icons, the metainfo, the manual pages,
# the completion and the documents, at the version of the file VERSION.
# Exits non-zero on the first failed stage.
#
#   scripts/check-package.sh [build-dir]        (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build=${1:-build}

version=$(head -n 1 VERSION)
arch=$(dpkg --print-architecture)
deb="$build/tarnwick_${version}_${arch}.deb"
app_id=io.github.tarnwick.tarnwick

fail() {
  echo "check-package: $*" >&2
  exit 1
}

# --- build -------------------------------------------------------------------
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
rm -f "$deb"
if ! cmake --build "$build" -j "$(nproc)" --target package >"$build/package.log" 2>&1; then
  cat "$build/package.log" >&2
  fail "building the package failed"
fi
[ -f "$deb" ] || fail "CPack made no $deb"
echo "built $deb"

# --- control fields ----------------------------------------------------------
[ "$(dpkg-deb -f "$deb" Package)" = tarnwick ] || fail "package name is not tarnwick"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version (VERSION)"
[ "$(dpkg-deb -f "$deb" Section)" = electronics ] || fail "section is not electronics"
# Only dpkg-shlibdeps, reading the program, names Qt's widget library.
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libqt6widgets6* ]] || fail "Depends lacks the libraries of the program: $depends"

# --- contents ------------------------------------------------------------------
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in \
  usr/bin/tarnwick \
  usr/bin/tarnwick-cli \
  "usr/share/applications/$app_id.desktop" \
  "usr/share/metainfo/$app_id.metainfo.xml" \
  usr/share/icons/hicolor/scalable/apps/tarnwick.svg \
  usr/share/icons/hicolor/48x48/apps/tarnwick.png \
  usr/share/icons/hicolor/128x128/apps/tarnwick.png \
  usr/share/man/man1/tarnwick.1.gz \
  usr/share/man/man1/tarnwick-cli.1.gz \
  usr/share/bash-completion/completions/tarnwick-cli \
  usr/lib/udev/rules.d/70-tarnwick-ftdi.rules \
  usr/share/doc/tarnwick/copyright \
  usr/share/doc/tarnwick/README \
  usr/share/doc/tarnwick/changelog.gz; do
  grep -qxF "./$path" <<<"$contents" || fail "the package lacks /$path"
done
echo "contents: programs, desktop entry, icons, metainfo, manual pages, completion, udev rule, documents"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

# The metainfo's release, and the name the program gives the desktop (which
# ties its windows to the desktop entry), must match what the package ships.
grep -qF "<release version=\"$version\"" "$unpacked/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "the metainfo has no release $version"
grep -qaF "$app_id" "$unpacked/usr/bin/tarnwick" ||
  fail "the program does not name its desktop entry $app_id"
# The command line runs from the package (it needs no display) and names
# the package's version.
cli_version=$("$unpacked/usr/bin/tarnwick-cli" --version) ||
  fail "the packaged tarnwick-cli does not run"
[ "$cli_version" = "tarnwick-cli $version" ] ||
  fail "tarnwick-cli --version says \"$cli_version\", not tarnwick-cli $version"

# The package says what the program does: the chips past the AT90S family,
# the memories besides the flash, the adapter besides the modem lines; and
# its README says so too, with the commands and the udev rule.
description=$(dpkg-deb -f "$deb" Description)
readme="$unpacked/usr/share/doc/tarnwick/README"
for word in ATmega ATtiny AT90S EEPROM fuse FT232R tarnwick-cli; do
  [[ "$description" == *"$word"* ]] || fail "the package's description does not name $word"
  grep -qF "$word" "$readme" || fail "/usr/share/doc/tarnwick/README does not name $word"
done
for word in 70-tarnwick-ftdi.rules "-P ftdi" "--hold-us auto" "man tarnwick-cli"; do
  grep -qF -- "$word" "$readme" || fail "/usr/share/doc/tarnwick/README does not name $word"
done
echo "description and README: the chips, the EEPROM, the fuses, the FT232R"

# --- manual pages and completion -----------------------------------------------
# man --warnings exits 0 on groff's warnings: any word from it fails.
for page in tarnwick tarnwick-cli; do
  report=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$unpacked/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) ||
    { echo "$report" >&2; fail "man cannot format $page.1"; }
  [ -z "$report" ] || { echo "$report" >&2; fail "man has warnings for $page.1"; }
done
echo "manual pages: no warnings"
bash scripts/test-completion.sh "$unpacked/usr/share/bash-completion/completions/tarnwick-cli" ||
  fail "the packaged completion of tarnwick-cli offers the wrong words"

# --- validators ----------------------------------------------------------------
# desktop-file-validate exits 0 on warnings and hints: any word from it fails.
report=$(desktop-file-validate "$unpacked/usr/share/applications/$app_id.desktop" 2>&1) ||
  { echo "$report" >&2; fail "desktop-file-validate found errors"; }
[ -z "$report" ] || { echo "$report" >&2; fail "desktop-file-validate has remarks"; }
echo "desktop-file-validate: no remarks"

# validate-tree also checks that the launchable desktop entry is there; it
# fails on errors and warnings, and shows pedantic remarks without failing.
appstreamcli validate-tree --no-net --pedantic "$unpacked" ||
  fail "appstreamcli found errors or warnings in the metainfo"

echo "=== lintian ==="
lintian --info --pedantic --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
  fail "lintian found errors or warnings"
echo "package checks passed"
