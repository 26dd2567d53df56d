#!/usr/bin/env bash
# Configures (once) and builds everything in build/, in parallel.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_CXX_COMPILER=wineg++ -DCMAKE_C_COMPILER=winegcc >/dev/null
fi
cmake --build build -j"$(nproc)" -- --no-print-directory
