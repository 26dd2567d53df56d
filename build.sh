#!/usr/bin/env bash
# Configures (once) and builds, in parallel:
#   build/      the Winelib build (runs under Wine on Linux; sanitizers,
#               fuzzing harness and benchmarks)
#   build/win/  the Windows build: real PE programs made with MinGW-w64, with
#               libraries cross-built once into build/win-deps
# ORVANE_BUILDS chooses: "winelib windows" (the default), "winelib" or "windows".
set -euo pipefail
cd "$(dirname "$0")"
builds="${ORVANE_BUILDS:-winelib windows}"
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
    *)
      echo "build.sh: unknown build '$kind' (winelib, windows)" >&2
      exit 2
      ;;
  esac
done
