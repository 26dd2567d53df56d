// FastSqrt.h
//
// The table-driven single-precision square root of the scene's distance
// computations. FastSqrtTable holds 23-bit mantissas of square roots: entry
// i (0..32767) of the float with bits 0x40000000 | (i << 8), a value in
// [2, 4), and entry 32768 + i of the float with bits 0x3F800000 | (i << 8),
// in [1, 2). It is filled once, by the first call of either function below
// (from any thread), and never changes.
#pragma once

#include <stdint.h>

const int kFastSqrtTableSize = 65536;
// The table, filled; valid for the whole run.
const uint32_t *FastSqrtTable();

// Meant for positive finite values; agrees with the exact root to about 15
// bits; 0 gives 0.
float FastSqrt(float value);
