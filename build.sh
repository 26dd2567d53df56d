#!/usr/bin/env bash
# Configures (once) and builds, in parallel:
#   build/      the Winelib build (runs under Wine on Linux; sanitizers,
#               fuzzing harness and benchmarks)
#   build/win/  the Windows build: real PE programs made with MinGW-w64, with
#               libraries cross-built once into build/win-deps
#   build-asan/ the Winelib build with AddressSanitizer: only the test
#               programs of the areas that read outside data and the fuzz
#               programs (target sanitizer-suite)
# ORVANE_BUILDS chooses, in order: "winelib windows asan" (the default), or
# any of them ("winelib", "windows asan", ...).
set -euo pipefail
cd "$(dirname "$0")"
builds="${ORVANE_BUILDS:-winelib windows asan}"
jobs="$(nproc)"

for kind in $builds; do
  case "$kind" in
    winelib)
      if [ ! -f build/CMakeCache.txt ]; then
        cmake -S . -B build -DCMAKE_CXX_COMPILER=wineg++ -DCMAKE_C_COMPILER=winegcc >/dev/null
      fi
      cmake --build build -j"$jobs" -- --no-print-directory
      ;;
    windows)
      cmake/win-deps.sh build/win-deps
      if [ ! -f build/win/CMakeCache.txt ]; then
        cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-toolchain.cmake \
          -DORVANE_WIN_DEPS="$PWD/build/win-deps" >/dev/null
      fi
      cmake --build build/win -j"$jobs" -- --no-print-directory
      ;;
    asan)
      if [ ! -f build-asan/CMakeCache.txt ]; then
        cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=wineg++ -DCMAKE_C_COMPILER=winegcc \
          -DORVANE_SANITIZE=address -DORVANE_BUILD_BENCH=OFF >/dev/null
      fi
      cmake --build build-asan -j"$jobs" --target sanitizer-suite -- --no-print-directory
      ;;
    *)
      echo "build.sh: unknown build '$kind' (winelib, windows, asan)" >&2
      exit 2
      ;;
  esac
done
