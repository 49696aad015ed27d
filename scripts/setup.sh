#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs. Safe to run again; works as
# root or through sudo.
#
#   bash scripts/setup.sh          what building and starting the program needs
#   bash scripts/setup.sh --test   that, and what the tests need: the
#                                  fuzzer's clang, sigrok-cli, the package
#                                  checkers, the fixtures' AVR compiler, the
#                                  screenshot's virtual display, and the
#                                  Windows build (MinGW-w64, GoogleTest's
#                                  sources, Wine and socat, some 250 MB) and
#                                  its installer (NSIS, unzip)
set -euo pipefail

to_start=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6svg6 libgl-dev
  libgtest-dev libgmock-dev
  fonts-liberation librsvg2-bin
  libftdi1-dev libusb-1.0-0-dev
)

to_test=(
  clang libclang-rt-14-dev
  gcc-avr binutils-avr avr-libc python3
  xvfb xauth imagemagick xdotool
  sigrok-cli
  dpkg-dev lintian desktop-file-utils appstream
  g++-mingw-w64-x86-64-posix googletest wine wine64 socat nsis unzip
)

case "${1:-}" in
  "") packages=("${to_start[@]}") ;;
  --test) packages=("${to_start[@]}" "${to_test[@]}") ;;
  *) echo "usage: $0 [--test]" >&2; exit 64 ;;
esac

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
