#!/usr/bin/env bash
# Sets up, builds and runs the engine program under Wine.
#   ./run.sh            testing mode: numbered screenshots in out/
#   ./run.sh ARGS...    the engine with these arguments (e.g. /w for wallpaper)
# Without a display a private Xvfb display is used.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
./build.sh
mkdir -p out
args=("$@")
[ ${#args[@]} -gt 0 ] || args=("/TESTINGMODE=5,2,1")
export ORVANE_BUILD_DIR="$PWD/build"
status=0
if [ -n "${DISPLAY:-}" ]; then
  export WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all
  (cd out && wine "../build/bin/Orvane Clock 3D Screensaver.exe" "${args[@]}") || status=$?
else
  ORVANE_RUN_DIR="$PWD/out" tests/wine-run.sh "$PWD/build/bin/Orvane Clock 3D Screensaver.exe" "${args[@]}" || status=$?
fi
WINEPREFIX="$PWD/build/wineprefix" wineserver -k 2>/dev/null || true
ls out
exit $status
