// ByteWriting.h: numbers written into the bytes of a file that a test or a
// benchmark builds (little-endian at an offset, as BMP, DDS and TGA headers
// hold them; big-endian appended, as PNG chunks do).
#pragma once

#include <stdint.h>

#include <string>

namespace TestSupport
{
  inline void Put16(std::string &bytes, size_t at, uint32_t value)
  {
    bytes[at] = (char)value;
    bytes[at + 1] = (char)(value >> 8);
  }

  inline void Put32(std::string &bytes, size_t at, uint32_t value)
  {
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = (char)(value >> (8 * i));
  }

  inline std::string Big32(uint32_t value)
  {
    return std::string{(char)(value >> 24), (char)(value >> 16), (char)(value >> 8), (char)value};
  }
}
