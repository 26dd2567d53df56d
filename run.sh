#!/usr/bin/env bash
# Sets up, builds and runs the engine program under Wine.
#   ./run.sh                testing mode: numbered screenshots in out/
#   ./run.sh ARGS...        the engine with these arguments (e.g. /w for wallpaper)
#   ./run.sh --windows ...  the same with the Windows build of the engine
#                           (build/win/bin); pictures go to out/windows/
# Without a display a private Xvfb display is used.
set -euo pipefail
cd "$(dirname "$0")"
kind=winelib
if [ "${1:-}" = "--windows" ]; then
  kind=windows
  shift
fi
./setup.sh
ORVANE_BUILDS=$kind ./build.sh
build="$PWD/build"
out="$PWD/out"
if [ $kind = windows ]; then
  build="$PWD/build/win"
  out="$PWD/out/windows"
fi
mkdir -p "$out"
args=("$@")
[ ${#args[@]} -gt 0 ] || args=("/TESTINGMODE=5,2,1")
export ORVANE_BUILD_DIR="$build" ORVANE_WINEPREFIX="$PWD/build/wineprefix"
engine="$build/bin/Orvane Clock 3D Screensaver.exe"
status=0
if [ -n "${DISPLAY:-}" ]; then
  export WINEPREFIX="$ORVANE_WINEPREFIX" WINEDEBUG=-all
  (cd "$out" && wine "$engine" "${args[@]}") || status=$?
else
  ORVANE_WINE_IN_PLACE=1 ORVANE_RUN_DIR="$out" tests/wine-run.sh "$engine" "${args[@]}" || status=$?
fi
WINEPREFIX="$PWD/build/wineprefix" wineserver -k 2>/dev/null || true
ls "$out"
exit $status
