#!/usr/bin/env bash
# Sets up, builds and runs every test under Wine: the Winelib test programs,
# the same tests built as Windows programs, and the tests of the areas that
# read outside data with the fuzz slices on the AddressSanitizer build
# (tests/wine-run.sh gives each sanitized program its runtime). Extra
# arguments go to ctest (for example: ./test.sh -R Utils); ORVANE_BUILDS
# chooses the builds as for build.sh. Each build and each suite prints the
# time it took.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
builds="${ORVANE_BUILDS:-winelib windows asan}"
for kind in $builds; do
  started=$SECONDS
  ORVANE_BUILDS=$kind ./build.sh
  echo "== $kind build: $((SECONDS - started)) s"
done
export WINEPREFIX="$PWD/build/wineprefix"
status=0
for kind in $builds; do
  case "$kind" in
    windows) dir=build/win ;;
    asan) dir=build-asan ;;
    *) dir=build ;;
  esac
  echo "== tests of the $kind build"
  started=$SECONDS
  (cd "$dir" && ctest -j"$(nproc)" --output-on-failure "$@") || status=1
  echo "== tests of the $kind build: $((SECONDS - started)) s"
  # Leave nothing of the test run behind.
  WINEDEBUG=-all wineserver -k 2>/dev/null || true
done
exit $status
