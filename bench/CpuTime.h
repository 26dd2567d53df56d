// CpuTime.h
//
// Processor time for the benchmarks, in seconds: on a machine shared with
// other work the wall clock would count the waits for a processor as well.
// Header-only, as each benchmark is one source file.
#pragma once

#include <windows.h>

// Kernel and user time together, as GetProcessTimes and GetThreadTimes give
// them (100-nanosecond units).
inline double CpuSeconds(const FILETIME &kernel, const FILETIME &user)
{
  ULARGE_INTEGER k, u;
  k.LowPart = kernel.dwLowDateTime;
  k.HighPart = kernel.dwHighDateTime;
  u.LowPart = user.dwLowDateTime;
  u.HighPart = user.dwHighDateTime;
  return (double)(k.QuadPart + u.QuadPart) / 1e7;
}

// The processor time of this process so far.
inline double ProcessCpuSeconds()
{
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
    return 0.0;
  return CpuSeconds(kernel, user);
}

// The processor time of this thread so far.
inline double ThreadCpuSeconds()
{
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
    return 0.0;
  return CpuSeconds(kernel, user);
}
