// InflatedSize.cpp: the size a zlib stream inflates to, from its codes alone.
#include "InflatedSize.h"

#include <string.h>

#include <algorithm>

namespace
{
  // The stream's bits, least significant first, across its pieces.
  class CBitReader
  {
  public:
    explicit CBitReader(IByteSpans &spans) : m_spans(spans) {}

    // Holds at least wanted bits (at most 32) in the buffer; fewer at the
    // end of the data.
    void Fill(int wanted)
    {
      if (m_held >= wanted)
        return;
      // Whole bytes up to 63 bits at once where the piece has eight more
      // (the platform is little-endian).
      if (m_span.size - m_at >= 8)
      {
        uint64_t word;
        memcpy(&word, m_span.data + m_at, 8);
        const int bytes = (63 - m_held) / 8;
        m_bits = (m_bits | word << m_held) & (~0ull >> (64 - m_held - 8 * bytes));
        m_at += bytes;
        m_held += 8 * bytes;
        return;
      }
      while (m_held < wanted && NextByteAt())
      {
        m_bits |= (uint64_t)m_span.data[m_at++] << m_held;
        m_held += 8;
      }
    }

    int Held() const { return m_held; }
    uint32_t Peek() const { return (uint32_t)m_bits; }
    void Drop(int bits)
    {
      m_bits >>= bits;
      m_held -= bits;
    }

    // The next bits (at most 16); false at the end of the data.
    bool Take(int bits, uint32_t *value)
    {
      Fill(bits);
      if (m_held < bits)
        return false;
      *value = (uint32_t)m_bits & ((1u << bits) - 1);
      Drop(bits);
      return true;
    }

    // Passes the bits left in the current byte, then bytes whole bytes;
    // false when the data ends first.
    bool SkipBytes(uint64_t bytes)
    {
      Drop(m_held % 8);
      for (; bytes > 0 && m_held > 0; --bytes)
        Drop(8);
      while (bytes > 0 && NextByteAt())
      {
        const uint64_t here = std::min<uint64_t>(bytes, m_span.size - m_at);
        m_at += (size_t)here;
        bytes -= here;
      }
      return bytes == 0;
    }

  private:
    // Moves to the next piece that holds a byte; false after the last.
    bool NextByteAt()
    {
      while (m_at == m_span.size && !m_ended)
      {
        m_ended = !m_spans.Next(&m_span);
        m_at = 0;
        if (m_ended)
          m_span = TByteSpan{NULL, 0};
      }
      return m_at < m_span.size;
    }

    IByteSpans &m_spans;
    TByteSpan m_span = {NULL, 0};
    size_t m_at = 0;
    bool m_ended = false;
    uint64_t m_bits = 0;
    int m_held = 0;
  };

  const int kMaxCodeBits = 15;
  const int kFastBits = 9;

  // A canonical Huffman code: codes of up to nine bits straight from a
  // table, longer ones length by length.
  struct THuffman
  {
    uint16_t count[kMaxCodeBits + 1];
    uint16_t symbol[320];
    // By the next nine bits of the stream: the symbol and its code's length
    // (symbol << 4 | length), or 0 where the code is longer (or none).
    uint16_t fast[1 << kFastBits];
  };

  uint32_t Reversed(uint32_t code, int bits)
  {
    uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i, code >>= 1)
      reversed = reversed << 1 | (code & 1);
    return reversed;
  }

  // False when the lengths ask for more codes than there are: no inflater
  // takes such a set. An incomplete set is taken; its missing codes stop
  // the walk where they appear.
  bool Build(THuffman *code, const uint8_t *lengths, int symbols)
  {
    memset(code->count, 0, sizeof(code->count));
    for (int s = 0; s < symbols; ++s)
      ++code->count[lengths[s]];
    code->count[0] = 0;
    int left = 1;
    uint16_t offsets[kMaxCodeBits + 2] = {0};
    for (int bits = 1; bits <= kMaxCodeBits; ++bits)
    {
      left = (left << 1) - code->count[bits];
      if (left < 0)
        return false;
      offsets[bits + 1] = (uint16_t)(offsets[bits] + code->count[bits]);
    }
    for (int s = 0; s < symbols; ++s)
      if (lengths[s])
        code->symbol[offsets[lengths[s]]++] = (uint16_t)s;
    memset(code->fast, 0, sizeof(code->fast));
    uint32_t next = 0;
    int index = 0;
    for (int bits = 1; bits <= kFastBits; ++bits, next <<= 1)
      for (int i = 0; i < code->count[bits]; ++i, ++index, ++next)
        for (uint32_t at = Reversed(next, bits); at < (1u << kFastBits); at += 1u << bits)
          code->fast[at] = (uint16_t)(code->symbol[index] << 4 | bits);
    return true;
  }

  // A symbol of a code longer than the table's, or at the end of the data:
  // length by length, as the canonical code orders them.
  __attribute__((noinline)) int DecodeLong(CBitReader &in, const THuffman &code)
  {
    const uint32_t bits = in.Peek();
    int value = 0, first = 0, index = 0;
    for (int length = 1; length <= kMaxCodeBits && length <= in.Held(); ++length)
    {
      value |= (bits >> (length - 1)) & 1;
      const int count = code.count[length];
      if (value - first < count)
      {
        in.Drop(length);
        return code.symbol[index + value - first];
      }
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    return -1;
  }

  // The next symbol; -1 where the stream holds no code of the set or ends.
  inline int Decode(CBitReader &in, const THuffman &code)
  {
    in.Fill(kMaxCodeBits);
    const uint16_t entry = code.fast[in.Peek() & ((1u << kFastBits) - 1)];
    if (entry && (entry & 15) <= in.Held())
    {
      in.Drop(entry & 15);
      return entry >> 4;
    }
    return DecodeLong(in, code);
  }

  // The literal/length and distance codes of a block.
  struct TBlockCodes
  {
    THuffman lengths, distances;
  };

  TBlockCodes FixedCodes()
  {
    TBlockCodes codes;
    uint8_t lengths[288];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    Build(&codes.lengths, lengths, 288);
    memset(lengths, 5, 30);
    Build(&codes.distances, lengths, 30);
    return codes;
  }

  // The code lengths of a dynamic block's codes, by the code of code
  // lengths before them; false where an inflater stops.
  bool ReadCodeLengths(CBitReader &in, const THuffman &lengthCode, uint8_t *lengths, int total)
  {
    for (int at = 0; at < total;)
    {
      const int symbol = Decode(in, lengthCode);
      uint32_t extra = 0;
      if (symbol < 0)
        return false;
      if (symbol < 16)
      {
        lengths[at++] = (uint8_t)symbol;
        continue;
      }
      uint8_t repeated = 0;
      int times;
      if (symbol == 16)
      {
        if (at == 0 || !in.Take(2, &extra))
          return false;
        repeated = lengths[at - 1];
        times = 3 + (int)extra;
      }
      else if (symbol == 17)
        times = in.Take(3, &extra) ? 3 + (int)extra : -1;
      else
        times = in.Take(7, &extra) ? 11 + (int)extra : -1;
      if (times < 0 || at + times > total)
        return false;
      memset(lengths + at, repeated, times);
      at += times;
    }
    return true;
  }

  bool DynamicCodes(CBitReader &in, TBlockCodes *codes)
  {
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t literals, distances, lengthCodes;
    if (!in.Take(5, &literals) || !in.Take(5, &distances) || !in.Take(4, &lengthCodes))
      return false;
    literals += 257;
    distances += 1;
    if (literals > 286 || distances > 30)
      return false;
    uint8_t lengths[320] = {0};
    for (uint32_t i = 0; i < lengthCodes + 4; ++i)
    {
      uint32_t length;
      if (!in.Take(3, &length))
        return false;
      lengths[kOrder[i]] = (uint8_t)length;
    }
    THuffman lengthCode;
    if (!Build(&lengthCode, lengths, 19))
      return false;
    memset(lengths, 0, sizeof(lengths));
    if (!ReadCodeLengths(in, lengthCode, lengths, (int)(literals + distances)) || lengths[256] == 0)
      return false;
    return Build(&codes->lengths, lengths, (int)literals) &&
           Build(&codes->distances, lengths + literals, (int)distances);
  }

  // Counts a block's codes up to its end; false where the stream stops
  // (its end cut off, a code it does not have) or the count passes limit.
  bool CountCodes(CBitReader &in, const TBlockCodes &codes, uint64_t limit, uint64_t *out)
  {
    static const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (;;)
    {
      const int symbol = Decode(in, codes.lengths);
      if (symbol < 0 || symbol > 285)
        return false;
      if (symbol == 256)
        return true;
      uint32_t extra = 0;
      if (symbol < 256)
        ++*out;
      else
      {
        const int index = symbol - 257;
        if (!in.Take(kLengthExtra[index], &extra))
          return false;
        *out += kLengthBase[index] + extra;
        const int distance = Decode(in, codes.distances);
        if (distance < 0 || distance > 29 || !in.Take(distance < 4 ? 0 : distance / 2 - 1, &extra))
          return false;
      }
      if (*out > limit)
        return false;
    }
  }
}

uint64_t InflatedSize(IByteSpans &spans, uint64_t limit)
{
  CBitReader in(spans);
  // The two bytes of the zlib header are passed over unread: a header an
  // inflater refuses makes nothing, so counting on only counts more.
  uint32_t header;
  if (!in.Take(16, &header))
    return 0;
  static const TBlockCodes fixed = FixedCodes();
  uint64_t out = 0;
  TBlockCodes dynamic;
  for (;;)
  {
    uint32_t last, type;
    if (!in.Take(1, &last) || !in.Take(2, &type))
      return out;
    if (type == 0)
    {
      uint32_t length, complement;
      in.Drop(in.Held() % 8);
      if (!in.Take(16, &length) || !in.Take(16, &complement) || length != (~complement & 0xFFFF))
        return out;
      out += length;
      if (!in.SkipBytes(length))
        return out;
    }
    else if (type == 1)
    {
      if (!CountCodes(in, fixed, limit, &out))
        return out;
    }
    else if (type != 2 || !DynamicCodes(in, &dynamic) || !CountCodes(in, dynamic, limit, &out))
      return out;
    if (last || out > limit)
      return out;
  }
}

uint64_t InflatedSize(const TByteSpan &span, uint64_t limit)
{
  class COne : public IByteSpans
  {
  public:
    explicit COne(const TByteSpan &span) : m_span(span) {}
    bool Next(TByteSpan *span) override
    {
      *span = m_span;
      const bool first = !m_given;
      m_given = true;
      return first;
    }

  private:
    TByteSpan m_span;
    bool m_given = false;
  } one(span);
  return InflatedSize(one, limit);
}
