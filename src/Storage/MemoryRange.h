// MemoryRange.h: bounded reads of the storages' in-memory files.
#pragma once

#include <string.h>

namespace Storage
{
  // Copies up to count bytes from position into buffer, never outside the
  // size bytes of data; answers how many were copied.
  inline int CopyMemoryRange(const char *data, int size, int position, void *buffer, int count)
  {
    if (!data || !buffer || count <= 0 || position < 0 || position >= size)
      return 0;
    int left = size - position;
    if (count > left)
      count = left;
    memcpy(buffer, data + position, count);
    return count;
  }

  // The address of position inside data, kept within [data, data + size].
  inline const void *PointInsideRange(const char *data, int size, int position)
  {
    if (!data || position <= 0)
      return data;
    return data + (position < size ? position : size);
  }
}
