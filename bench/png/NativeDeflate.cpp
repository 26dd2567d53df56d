// NativeDeflate.cpp: the benchmark's row deflater over the system's zlib
// (no Windows header in this file).
#include "NativeDeflate.h"

#include <string.h>

#include <vector>

#include <zlib.h>

std::string NativeNoisyRows(uint32_t width, uint32_t height, uint32_t pixelBytes)
{
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
    return std::string();
  std::vector<unsigned char> row(1 + (size_t)width * pixelBytes);
  std::vector<unsigned char> out(1 << 20);
  std::string deflated;
  uint32_t noise = 12345;
  int result = Z_OK;
  // Row by row, so that the rows of a large picture are never held whole.
  for (uint32_t y = 0; y < height && result == Z_OK; ++y)
  {
    row[0] = 0;
    for (size_t i = 1; i < row.size(); ++i)
    {
      noise = noise * 1103515245 + 12345;
      row[i] = (unsigned char)((i / pixelBytes + y) / 16 + (noise >> 28));
    }
    stream.next_in = row.data();
    stream.avail_in = (uInt)row.size();
    const bool last = y + 1 == height;
    do
    {
      stream.next_out = out.data();
      stream.avail_out = (uInt)out.size();
      result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      deflated.append((const char *)out.data(), out.size() - stream.avail_out);
    } while (stream.avail_out == 0 && (result == Z_OK || result == Z_BUF_ERROR));
  }
  deflateEnd(&stream);
  return result == Z_STREAM_END ? deflated : std::string();
}
