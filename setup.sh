#!/usr/bin/env bash
# Installs the Debian packages the project needs and creates the project's own
# Wine prefix. Safe to run more than once.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  wine64 wine64-tools libwine-dev
  xvfb xauth libgl1-mesa-dri x11-utils
  cmake make g++ pkg-config
  libprotobuf-dev protobuf-compiler libluajit-5.1-dev libvorbis-dev libogg-dev
  libcurl4-openssl-dev libtinyxml-dev libpugixml-dev nlohmann-json3-dev libboost-dev
  libgtest-dev libgmock-dev
  libfreetype-dev fonts-dejavu-core libjpeg-dev libpng-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

export WINEPREFIX="$PWD/build/wineprefix"
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "setup: creating Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
