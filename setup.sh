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
  libcurl4-openssl-dev libssl-dev libtinyxml-dev libpugixml-dev nlohmann-json3-dev libboost-dev
  libgtest-dev libgmock-dev locales
  libfreetype-dev fonts-dejavu-core libjpeg-dev libpng-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev dpkg-dev
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# The Windows build cross-compiles its libraries from Debian's own source
# packages: apt needs a source entry beside the binary one. It is made from the
# machine's own binary entries for this release (same URIs, suites, components
# and keyring), so it reaches whichever mirror the machine is set up with.
src_list=/etc/apt/sources.list.d/orvane-deb-src.sources
need_update=0
if ! grep -rqs "^Types:.*deb-src" /etc/apt/sources.list.d/ && ! grep -qs "^deb-src" /etc/apt/sources.list; then
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  entries="$(
    {
      # deb822 files: every stanza whose types hold "deb" and whose suites
      # name this release.
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v rel="$codename" '
          function flush() {
            if (types ~ /(^| )deb( |$)/ && suites ~ ("(^| )" rel "(-[a-z]+)?( |$)")) {
              printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, suites, comps
              if (key != "") printf "Signed-By: %s\n", key
              printf "\n"
            }
            types = uris = suites = comps = key = ""
          }
          /^[ \t]*$/ { flush(); next }
          /^#/ { next }
          { v = $0; sub(/^[^:]*:[ \t]*/, "", v) }
          /^Types:/ { types = v } /^URIs:/ { uris = v } /^Suites:/ { suites = v }
          /^Components:/ { comps = v } /^Signed-By:/ { key = v }
          END { flush() }' "$f"
      done
      # One-line entries ("deb [options] URI suite components...").
      for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk -v rel="$codename" '
          $1 == "deb" {
            i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
            if ($(i + 1) !~ ("^" rel "(-[a-z]+)?$")) next
            comps = ""; for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
            printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n", $i, $(i + 1), comps
          }' "$f"
      done
    }
  )"
  if [ -z "$entries" ]; then
    echo "setup: no binary apt entry for $codename to make a source entry from" >&2
    exit 1
  fi
  printf '%s\n' "$entries" | $SUDO tee "$src_list" >/dev/null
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

# The tests of code page 932 run with the system set to Japanese: Wine takes
# the code page from the locale, and makes Japanese file names only where the
# C library knows that locale. It is made into a folder of the project's own
# (LOCPATH for those tests), leaving the machine's locales as they are.
if [ ! -d build/locale/ja_JP.UTF-8 ]; then
  mkdir -p build/locale
  localedef -i ja_JP -f UTF-8 build/locale/ja_JP.UTF-8 >/dev/null 2>&1 || true
  [ -d build/locale/ja_JP.UTF-8 ] || echo "setup: the ja_JP.UTF-8 locale could not be made; the code page 932 tests will fail" >&2
fi
