#!/usr/bin/env bash
# Installs the Debian packages the game and its tests need, when any is missing; packages named on the
# command line as well (scripts/perf.sh adds what it measures with).
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-mixer-dev librsvg2-dev libcairo2-dev libpng-dev libimagequant-dev libzopfli-dev
  nlohmann-json3-dev libstb-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev xvfb xauth
  libgl1 libglx-mesa0 libgl1-mesa-dri xdotool
  desktop-file-utils appstream dpkg-dev file python3 openssl
  help2man lintian nginx-light lighttpd
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
