// RandomFloat.h
//
// The engine's own small random generator with the 15-bit range (0..32767)
// that its arithmetic expects: the C library's rand() of this platform
// reaches 2147483647, which would make "rand() / 32767" meaningless. One
// generator state for the process, main thread only.
#pragma once

// The largest value Rand15 returns.
const int kRand15Max = 32767;

// The next value of the process-wide generator, 0..32767.
int Rand15();
// Restarts the process-wide generator from a seed (the state at start is 1).
void SeedRand15(unsigned seed);

// Rand15() / 32767 * (b - a) + a in single precision, (b - a) first; both
// ends are reachable.
float RandomFloat(float a, float b);
// The same arithmetic for a given generator value (0..32767).
float RandomFloatFrom(int value, float a, float b);
