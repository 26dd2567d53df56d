#!/usr/bin/env bash
# Sets up, builds and runs every test under Wine. Extra arguments go to ctest
# (for example: ./test.sh -R Utils).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
./build.sh
export WINEPREFIX="$PWD/build/wineprefix"
status=0
(cd build && ctest -j"$(nproc)" --output-on-failure "$@") || status=$?
# Leave nothing of the test run behind.
WINEDEBUG=-all wineserver -k 2>/dev/null || true
exit $status
