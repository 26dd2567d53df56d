// Noise.cpp
#include "Noise.h"

#include <cmath>

// xorshift32 steps. A state of 0 would stay 0, which the constructor avoids by mapping seed 0 to
// 1.
uint32_t Random::Next()
{
  // xorshift32
  m_state ^= m_state << 13;
  m_state ^= m_state >> 17;
  m_state ^= m_state << 5;
  return m_state;
}

// The top 24 bits are scaled by 2^-24, so results step by 1/16777216 and never reach 1.
float Random::Uniform() { return (Next() >> 8) / 16777216.0f; }

static float Lattice(int x, int y, uint32_t seed)
{
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  // The low 24 bits divided by 2^24 - 1 give a value in [0, 1] inclusive.
  return (h & 0xFFFFFF) / 16777215.0f;
}

static float Smooth(float t) { return t * t * (3 - 2 * t); }

static float ValueNoise(float x, float y, int period, uint32_t seed)
{
  int xi = int(std::floor(x)), yi = int(std::floor(y));
  float fx = Smooth(x - xi), fy = Smooth(y - yi);
  // Wrapping lattice coordinates modulo period makes the noise repeat every period units.
  auto wrap = [period](int v) { return ((v % period) + period) % period; };
  float a = Lattice(wrap(xi), wrap(yi), seed), b = Lattice(wrap(xi + 1), wrap(yi), seed);
  float c = Lattice(wrap(xi), wrap(yi + 1), seed), d = Lattice(wrap(xi + 1), wrap(yi + 1), seed);
  return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

float PeriodicNoise(float x, float y, int period, int octaves, uint32_t seed)
{
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o)
  {
    sum += ValueNoise(x, y, period, seed + o * 101) * amp;
    norm += amp;
    x *= 2;
    y *= 2;
    // Doubling period along with frequency keeps every octave tiling at the original period.
    // Dividing by norm rescales the sum: three octaves give norm 0.875. octaves must be at least
    // 1, since norm starts at 0.
    period *= 2;
    amp *= 0.5f;
  }
  return sum / norm;
}
