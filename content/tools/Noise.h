// Noise.h
//
// Periodic value noise and a small deterministic random generator, so that
// every generated picture is the same on every build and tiles seamlessly
// where it must.
#pragma once

#include <cstdint>

class Random
{
public:
  explicit Random(uint32_t seed) : m_state(seed ? seed : 1) {}
  uint32_t Next();
  float Uniform();                    // [0, 1)
  float Range(float a, float b) { return a + (b - a) * Uniform(); }

private:
  uint32_t m_state;
};

// Fractal value noise in [0, 1] that repeats every `period` units in x and y.
float PeriodicNoise(float x, float y, int period, int octaves, uint32_t seed);
