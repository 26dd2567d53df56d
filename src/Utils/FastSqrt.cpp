// FastSqrt.cpp: the mantissa table and the lookup of the fast square root.
#include "Engine/Utils/FastSqrt.h"

#include <math.h>
#include <string.h>

namespace
{
  float FloatOfBits(uint32_t bits)
  {
    float value;
    memcpy(&value, &bits, 4);
    return value;
  }

  uint32_t BitsOfFloat(float value)
  {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
  }

  struct TSqrtTable
  {
    uint32_t entries[kFastSqrtTableSize];
    TSqrtTable()
    {
      for (uint32_t i = 0; i < 32768; ++i)
      {
        entries[i] = BitsOfFloat(sqrtf(FloatOfBits(0x40000000u | (i << 8)))) & 0x007FFFFFu;
        entries[32768 + i] = BitsOfFloat(sqrtf(FloatOfBits(0x3F800000u | (i << 8)))) & 0x007FFFFFu;
      }
    }
  };

  // Filled by its first user, not at the program's start: a program that
  // links the foundation but never measures a distance (the screensaver
  // module) neither fills nor carries it (this file compiles outside the
  // foundation's batches for that). The compiler guards the first
  // fill against other threads; later calls test the guard and go on.
  const TSqrtTable &SqrtTable()
  {
    static const TSqrtTable table;
    return table;
  }
}

const uint32_t *FastSqrtTable()
{
  return SqrtTable().entries;
}

float FastSqrt(float value)
{
  uint32_t bits = BitsOfFloat(value);
  if (bits == 0)
    return 0.0f;
  // Halving the unbiased exponent: the low exponent bit lands in the index.
  uint32_t exponent = ((((bits - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u);
  return FloatOfBits(exponent | SqrtTable().entries[(bits >> 8) & 0xFFFF]);
}
