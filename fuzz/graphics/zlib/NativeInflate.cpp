// NativeInflate.cpp: the inflate-count target's zlib (no Windows header in
// this file).
#include "NativeInflate.h"

#include <string.h>

#include <vector>

#include <zlib.h>

std::string NativeDeflated(const std::string &bytes, int level, int strategy)
{
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, strategy) != Z_OK)
    return std::string();
  std::vector<unsigned char> out(deflateBound(&stream, bytes.size()));
  stream.next_in = (Bytef *)bytes.data();
  stream.avail_in = (uInt)bytes.size();
  stream.next_out = out.data();
  stream.avail_out = (uInt)out.size();
  const int result = deflate(&stream, Z_FINISH);
  const size_t made = out.size() - stream.avail_out;
  deflateEnd(&stream);
  return result == Z_STREAM_END ? std::string((const char *)out.data(), made) : std::string();
}

uint64_t NativeInflatedSize(const std::string &input, uint64_t limit)
{
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  if (inflateInit(&stream) != Z_OK)
    return 0;
  std::vector<unsigned char> out(1 << 16);
  stream.next_in = (Bytef *)input.data();
  stream.avail_in = (uInt)input.size();
  uint64_t made = 0;
  int result = Z_OK;
  while (result == Z_OK && made <= limit)
  {
    stream.next_out = out.data();
    stream.avail_out = (uInt)out.size();
    result = inflate(&stream, Z_NO_FLUSH);
    made += out.size() - stream.avail_out;
    if (result == Z_BUF_ERROR && stream.avail_out != 0)
      break; // the input ended
    if (result == Z_BUF_ERROR)
      result = Z_OK;
  }
  inflateEnd(&stream);
  return made;
}
