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
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev dpkg-dev
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# The Windows build cross-compiles its libraries from Debian's own source
# packages: apt needs a source entry beside the binary one.
src_list=/etc/apt/sources.list.d/orvane-deb-src.sources
need_update=0
if ! grep -rqs "^Types:.*deb-src" /etc/apt/sources.list.d/ && ! grep -qs "^deb-src" /etc/apt/sources.list; then
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  {
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n' \
      "$codename" "$codename"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian-security\nSuites: %s-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$codename"
  } | $SUDO tee "$src_list" >/dev/null
  need_update=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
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
