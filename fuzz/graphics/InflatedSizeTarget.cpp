// InflatedSizeTarget.cpp: the count of what a zlib stream inflates to
// (InflatedSize, which the picture check holds a PNG's streams to), against
// the system's zlib inflating the same stream. The count may be more than
// zlib makes (it is laxer where an inflater stops on a bad distance or an
// incomplete code set), never less: a PNG stream the check passes must not
// make more than it counted. The input's first byte splits the stream into
// pieces of that many bytes (0: one piece), as the chunks of a PNG split
// its image data; the rest is the stream.
#include "core/Fuzz.h"

#include <stdlib.h>

#include "Graphics/InflatedSize.h"
#include "zlib/NativeInflate.h"

namespace
{
  // The stream in pieces of a fixed size.
  class CPieces : public IByteSpans
  {
  public:
    CPieces(const std::string &bytes, size_t piece) : m_bytes(bytes), m_piece(piece ? piece : bytes.size()) {}

    bool Next(TByteSpan *span) override
    {
      if (m_at >= m_bytes.size())
        return false;
      span->data = (const uint8_t *)m_bytes.data() + m_at;
      span->size = std::min(m_piece, m_bytes.size() - m_at);
      m_at += span->size;
      return true;
    }

  private:
    const std::string &m_bytes;
    size_t m_piece;
    size_t m_at = 0;
  };

  const uint64_t kLimit = 4 << 20;

  class CInflatedSizeTarget : public CFuzzTarget
  {
  public:
    CInflatedSizeTarget() : CFuzzTarget("inflated-size") {}

    void Seeds(std::vector<std::string> &seeds) override
    {
      std::string text, zeros(70000, '\0'), noise;
      for (int i = 0; i < 3000; ++i)
        text += "row " + std::to_string(i * 7919 % 1000) + " of the picture; ";
      uint32_t state = 1;
      for (int i = 0; i < 5000; ++i)
      {
        state = state * 1103515245 + 12345;
        noise += (char)(state >> 24);
      }
      const int settings[][2] = {{0, 0}, {1, 0}, {9, 0}, {6, 1}, {6, 2}, {6, 3}, {6, 4}};
      for (const auto &s : settings)
        for (const std::string *bytes : {&text, &zeros, &noise})
        {
          const std::string stream = NativeDeflated(*bytes, s[0], s[1]);
          if (!stream.empty())
            seeds.push_back(std::string(1, (char)(seeds.size() % 5 * 37)) + stream);
        }
    }

    bool Run(const std::string &input) override
    {
      if (input.empty())
        return false;
      const std::string stream = input.substr(1);
      CPieces pieces(stream, (uint8_t)input[0]);
      const uint64_t counted = InflatedSize(pieces, kLimit);
      const uint64_t whole = InflatedSize(TByteSpan{(const uint8_t *)stream.data(), stream.size()}, kLimit);
      const uint64_t made = NativeInflatedSize(stream, kLimit);
      // In pieces or whole, the same count; never under what zlib makes
      // (both stop once past the limit).
      if (counted != whole || std::min(counted, kLimit + 1) < std::min(made, kLimit + 1))
        abort();
      return made > 0;
    }
  };

  ORVANE_FUZZ_TARGET(CInflatedSizeTarget);
}
