// ZlibWriting.h: zlib streams, PNG chunks and the size of PNG rows, for the
// files a test or a benchmark builds without a compressor: stored blocks of given bytes, and blocks of
// zeros as copies of 258 bytes, in deflate's fixed codes (13 bits a copy)
// or in dynamic codes at its densest (2 bits a copy, 1,032 bytes a byte).
#pragma once

#include <stdint.h>

#include <string>

#include "support/ByteWriting.h"

namespace TestSupport
{
  class CZlibWriter
  {
  public:
    CZlibWriter() : m_out("\x78\x01", 2) {}

    // One stored block of the bytes (at most 65535).
    void Stored(const std::string &bytes, bool last)
    {
      Put(last, 1);
      Put(0, 2);
      if (m_count)
        Flush();
      const uint32_t length = (uint32_t)bytes.size();
      m_out += std::string{(char)length, (char)(length >> 8), (char)~length, (char)(~length >> 8)};
      m_out += bytes;
      for (unsigned char c : bytes)
        Add(c);
    }

    // One block of count zero bytes: a literal zero, copies of 258 bytes
    // at distance 1, literal zeros for the rest.
    void Zeros(uint64_t count, bool dense, bool last)
    {
      Put(last, 1);
      Put(dense ? 2 : 1, 2);
      if (dense)
        DenseCodes();
      // Literal 0, copy of 258 with its distance of 1, end of block.
      const uint32_t literal = dense ? 2 : 0x30, copy = dense ? 0 : 0xC5 << 5, end = dense ? 3 : 0;
      const int literalBits = dense ? 2 : 8, copyBits = dense ? 2 : 13, endBits = dense ? 2 : 7;
      uint64_t left = count;
      if (left > 0)
      {
        Code(literal, literalBits);
        --left;
      }
      for (; left >= 258; left -= 258)
        Code(copy, copyBits);
      for (; left > 0; --left)
        Code(literal, literalBits);
      Code(end, endBits);
      m_b = (uint32_t)((m_b + (uint64_t)m_a * (count % 65521)) % 65521);
    }

    // The stream with its checksum.
    std::string Bytes()
    {
      if (m_count)
        Flush();
      return m_out + Big32(m_b << 16 | m_a);
    }

  private:
    // Bits least significant first.
    void Put(uint32_t value, int bits)
    {
      for (int i = 0; i < bits; ++i)
      {
        m_byte |= ((value >> i) & 1) << m_count;
        if (++m_count == 8)
          Flush();
      }
    }

    // A Huffman code, most significant bit first.
    void Code(uint32_t code, int bits)
    {
      for (int i = bits - 1; i >= 0; --i)
        Put((code >> i) & 1, 1);
    }

    void Flush()
    {
      m_out += (char)m_byte;
      m_byte = 0;
      m_count = 0;
    }

    // The codes of a dense block: literal 0 "10", end of block "11", the
    // copy of 258 "0", its distance 1 "0". The code lengths are coded with
    // 18 "0" (a run of zeros), 1 "10" and 2 "11".
    void DenseCodes()
    {
      Put(29, 5); // 286 literal/length codes
      Put(0, 5);  // one distance code
      Put(14, 4); // 18 code length codes, in their order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
      for (uint32_t length : {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2})
        Put(length, 3);
      Code(3, 2);
      NoCodes(138);
      NoCodes(117);
      Code(3, 2);
      NoCodes(28);
      Code(2, 2);
      Code(2, 2);
    }

    void NoCodes(uint32_t count)
    {
      Code(0, 1);
      Put(count - 11, 7);
    }

    void Add(unsigned char c)
    {
      m_a = (m_a + c) % 65521;
      m_b = (m_b + m_a) % 65521;
    }

    std::string m_out;
    uint32_t m_byte = 0;
    int m_count = 0;
    uint32_t m_a = 1, m_b = 0; // the Adler-32 of what the stream makes
  };

  // A zlib stream of count zero bytes in one block.
  inline std::string ZlibZeros(uint64_t count, bool dense)
  {
    CZlibWriter writer;
    writer.Zeros(count, dense, true);
    return writer.Bytes();
  }

  inline uint32_t PngCrc(const std::string &bytes)
  {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : bytes)
    {
      crc ^= c;
      for (int k = 0; k < 8; ++k)
        crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  }

  // The rows of a PNG as its decoder inflates them: a filter byte before
  // the packed pixels of each row, of each of the seven passes when
  // interlaced.
  inline uint64_t PngRowBytes(uint32_t width, uint32_t height, uint32_t pixelBits, bool interlaced)
  {
    if (!interlaced)
      return height * (1 + ((uint64_t)width * pixelBits + 7) / 8);
    // Each pass: its first column and row, its steps across and down.
    const uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t bytes = 0;
    for (const uint32_t *pass : passes)
    {
      if (width <= pass[0] || height <= pass[1])
        continue;
      const uint64_t across = (width - pass[0] + pass[2] - 1) / pass[2];
      const uint64_t down = (height - pass[1] + pass[3] - 1) / pass[3];
      bytes += down * (1 + (across * pixelBits + 7) / 8);
    }
    return bytes;
  }

  // A PNG chunk: its length, type, data and CRC.
  inline std::string PngChunk(const char *type, const std::string &data)
  {
    const std::string body = type + data;
    return Big32((uint32_t)data.size()) + body + Big32(PngCrc(body));
  }
}
