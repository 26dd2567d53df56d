// IntRange.h
//
// Numbers from outside (settings, tuning files, package metadata, scene
// fields) made into an int. A value past the range of an int is held to the
// nearest end of it rather than wrapped or cast (a double past the range
// cast to int is undefined, and the C runtimes disagree on what they make of
// it); NaN is read as 0. held, when given, says whether the value had to be
// changed other than by dropping its fraction. Any thread.
#pragma once

int HoldToInt(long long value, bool *held = 0);
int TruncateToInt(double value, bool *held = 0);
