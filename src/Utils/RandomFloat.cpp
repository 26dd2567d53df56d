// RandomFloat.cpp: the 15-bit process-wide random generator.
#include "Engine/Utils/RandomFloat.h"

namespace
{
  unsigned g_rand15State = 1;
}

int Rand15()
{
  // Linear congruential step; the upper bits have the longer period.
  g_rand15State = g_rand15State * 214013u + 2531011u;
  return (int)((g_rand15State >> 16) & 0x7FFF);
}

void SeedRand15(unsigned seed)
{
  g_rand15State = seed;
}

float RandomFloatFrom(int value, float a, float b)
{
  float range = b - a;
  return (float)value / 32767.0f * range + a;
}

float RandomFloat(float a, float b)
{
  return RandomFloatFrom(Rand15(), a, b);
}
