#!/usr/bin/env bash
# Installs (idempotently) every Debian package that building, running and testing the editor needs.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
  librtmidi-dev libjack-jackd2-dev jackd2
  xvfb xauth x11-utils imagemagick libx11-dev
  fonts-liberation2 fonts-league-spartan fonts-open-sans fonts-crosextra-carlito fonts-dejavu-core
  clang libclang-rt-14-dev python3
  openssl
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  # RtMidi's headers and JACK 2 go in one transaction, otherwise apt removes the former for the latter.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
