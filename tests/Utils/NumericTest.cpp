// Tests of the 15-bit random generator, RandomFloat, the table-driven
// square root and the holding of numbers to the range of an int.
#include "support/GTest.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include "Engine/Utils/IntRange.h"

#include "Engine/Utils/FastSqrt.h"
#include "Engine/Utils/RandomFloat.h"

TEST(RandomFloat, BothEndsOfTheFifteenBitRangeAreReached)
{
  EXPECT_EQ(RandomFloatFrom(0, 0.0f, 6.2831855f), 0.0f);
  EXPECT_EQ(RandomFloatFrom(32767, 0.0f, 6.2831855f), 6.2831855f);
  EXPECT_FLOAT_EQ(RandomFloatFrom(16384, -1.0f, 1.0f), 16384.0f / 32767.0f * 2.0f - 1.0f);
}

TEST(RandomFloat, GeneratorStaysInFifteenBitsAndIsRepeatable)
{
  SeedRand15(12345);
  int first[8];
  for (int &v : first)
    v = Rand15();
  SeedRand15(12345);
  for (int v : first)
    EXPECT_EQ(Rand15(), v);

  int lowest = 1 << 30, highest = -1;
  double sum = 0.0;
  const int draws = 200000;
  for (int i = 0; i < draws; ++i)
  {
    int v = Rand15();
    lowest = v < lowest ? v : lowest;
    highest = v > highest ? v : highest;
    sum += v;
    float f = RandomFloat(2.0f, 3.0f);
    ASSERT_GE(f, 2.0f);
    ASSERT_LE(f, 3.0f);
  }
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, kRand15Max);
  EXPECT_NEAR(sum / draws, 16383.5, 200.0);
}

// Before any FastSqrt call of this program: the table is filled by whichever
// comes first.
TEST(FastSqrt, TableHalvesHoldTheMantissasOfTwoToFourAndOneToTwo)
{
  uint32_t two = 0, sqrt2;
  float r = sqrtf(2.0f);
  memcpy(&sqrt2, &r, 4);
  EXPECT_EQ(FastSqrtTable()[0], sqrt2 & 0x7FFFFF);  // sqrt(2.0)
  EXPECT_EQ(FastSqrtTable()[32768], two);           // sqrt(1.0) has mantissa 0
}

TEST(FastSqrt, ExactAndNearValues)
{
  struct
  {
    float input, root;
  } cases[] = {{4.0f, 2.0f}, {1.0f, 1.0f}, {0.25f, 0.5f}, {0.0f, 0.0f}, {16.0f, 4.0f}, {0.0625f, 0.25f}};
  for (const auto &c : cases)
    EXPECT_NEAR(FastSqrt(c.input), c.root, c.root * 1e-6f) << c.input;

  // Both halves of the table (odd and even exponents) over a wide range.
  for (float x = 1e-8f; x < 1e12f; x *= 1.37f)
    ASSERT_NEAR(FastSqrt(x), sqrtf(x), sqrtf(x) / 16384.0f) << x;
}

// The ends of the int range: a double exactly past an end is held, not cast
// (a cast of it is undefined, and x86 makes INT_MIN of 2^31); the ends
// themselves and values within a fraction of them are cast.
TEST(IntRange, EndsOfTheRangeAreHeldOrCast)
{
  const struct
  {
    double value;
    int result;
    bool held;
  } cases[] = {
    {2147483648.0, INT_MAX, true},     {2147483648.5, INT_MAX, true},   {1e300, INT_MAX, true},
    {HUGE_VAL, INT_MAX, true},         {2147483647.0, INT_MAX, false},  {2147483647.9, INT_MAX, false},
    {-2147483648.0, INT_MIN, false},   {-2147483648.9, INT_MIN, false}, {-2147483649.0, INT_MIN, true},
    {-1e300, INT_MIN, true},           {-HUGE_VAL, INT_MIN, true},      {NAN, 0, true},
    {-0.5, 0, false},                  {2.9, 2, false},                 {-2.9, -2, false},
  };
  for (const auto &c : cases)
  {
    bool held = !c.held;
    EXPECT_EQ(c.result, TruncateToInt(c.value, &held)) << c.value;
    EXPECT_EQ(c.held, held) << c.value;
    EXPECT_EQ(c.result, TruncateToInt(c.value)) << c.value;
  }

  const struct
  {
    long long value;
    int result;
    bool held;
  } wide[] = {
    {2147483648LL, INT_MAX, true}, {2147483647LL, INT_MAX, false}, {-2147483648LL, INT_MIN, false},
    {-2147483649LL, INT_MIN, true}, {LLONG_MAX, INT_MAX, true},    {LLONG_MIN, INT_MIN, true},
  };
  for (const auto &c : wide)
  {
    bool held = !c.held;
    EXPECT_EQ(c.result, HoldToInt(c.value, &held)) << c.value;
    EXPECT_EQ(c.held, held) << c.value;
  }
}
