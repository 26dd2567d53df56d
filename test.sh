#!/usr/bin/env bash
# Sets up, builds and runs every test under Wine: the Winelib test programs
# and the same tests built as Windows programs. Extra arguments go to ctest
# (for example: ./test.sh -R Utils); ORVANE_BUILDS chooses the builds as for
# build.sh.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
./build.sh
export WINEPREFIX="$PWD/build/wineprefix"
status=0
for kind in ${ORVANE_BUILDS:-winelib windows}; do
  dir=build
  [ "$kind" = windows ] && dir=build/win
  echo "== tests of the $kind build"
  (cd "$dir" && ctest -j"$(nproc)" --output-on-failure "$@") || status=1
  # Leave nothing of the test run behind.
  WINEDEBUG=-all wineserver -k 2>/dev/null || true
done
exit $status
