// SystemUtils.cpp: processor clock and line splitting.
#include "Engine/Utils/SystemUtils.h"

#include <windows.h>
#include <x86intrin.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

const char LineBreakChars[] = "\n\r";

// Time-stamp counter ticks across a busy wait of 50 ms on the performance
// counter; with 'reference' set, only the wait's preparation and one counter
// reading are timed.
static LONGLONG MeasureTicks(bool reference)
{
  unsigned long long start = __rdtsc();
  LARGE_INTEGER frequency, now, target;
  if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
  {
    QueryPerformanceCounter(&now);
    target.QuadPart = now.QuadPart + frequency.QuadPart / 1000 * 50;
    if (!reference)
    {
      do
        QueryPerformanceCounter(&now);
      while (now.QuadPart < target.QuadPart);
    }
  }
  return (LONGLONG)(__rdtsc() - start);
}

CpuSpeed::CpuSpeed() : m_nMHz(-1)
{
  // Every x86-64 processor has a time-stamp counter.
  LONGLONG a = MeasureTicks(false);
  LONGLONG b = MeasureTicks(true);
  m_nMHz = (int)((a - b) / 50000);
}

void SplitStorageLines(const char *data, size_t size, std::vector<std::string> &lines)
{
  if (!data || size == 0)
    return;
  std::string text(data, size);
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, boost::algorithm::is_any_of(LineBreakChars),
                          boost::algorithm::token_compress_on);
  lines.insert(lines.end(), pieces.begin(), pieces.end());
}
