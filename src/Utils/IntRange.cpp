// IntRange.cpp: numbers from outside held to the range of an int.
#include "Engine/Utils/IntRange.h"

#include <limits.h>

int HoldToInt(long long value, bool *held)
{
  const bool outside = value < INT_MIN || value > INT_MAX;
  if (held)
    *held = outside;
  return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : (int)value;
}

int TruncateToInt(double value, bool *held)
{
  bool outside = true;
  int result;
  if (value != value)
    result = 0;
  else if (value >= 2147483648.0)
    result = INT_MAX;
  else if (value <= -2147483649.0)
    result = INT_MIN;
  else
  {
    // Between the ends a cast drops the fraction, as C does.
    outside = false;
    result = (int)value;
  }
  if (held)
    *held = outside;
  return result;
}
