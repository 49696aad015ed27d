#!/usr/bin/env bash
# Installs every Debian package Tarnwick needs to build, test, fuzz, run,
# trace and package (the .deb, its checkers and the screenshot script).
# Safe to run again; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6svg6 libgl-dev
  libgtest-dev libgmock-dev
  fonts-liberation
  clang libclang-rt-14-dev
  gcc-avr binutils-avr avr-libc
  xvfb xauth imagemagick xdotool
  sigrok-cli
  dpkg-dev lintian desktop-file-utils appstream librsvg2-bin
)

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
