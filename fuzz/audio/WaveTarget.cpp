// WaveTarget.cpp: a RIFF WAVE image read by the wave reader from memory (as
// it reads a resource): the format, then the data to its end, again after a
// reset. The structure-aware edits work on the RIFF chunks.
#include "core/Fuzz.h"

#include <string.h>

#include <algorithm>

#include "Sound/SoundRead.h"

namespace
{
  // Writes the low 16 bits little-endian, as RIFF stores its fields.
  void Put16(std::string &out, unsigned value)
  {
    out += (char)(value & 0xFF);
    out += (char)((value >> 8) & 0xFF);
  }

  void Put32(std::string &out, uint32_t value)
  {
    for (int i = 0; i < 4; ++i)
      out += (char)(value >> (8 * i));
  }

  // Reads four bytes little-endian; callers keep at + 4 within the string.
  uint32_t Get32(const std::string &bytes, size_t at)
  {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
      value |= (uint32_t)(unsigned char)bytes[at + i] << (8 * i);
    return value;
  }

  void Set32(std::string &bytes, size_t at, uint32_t value)
  {
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = (char)(value >> (8 * i));
  }

  // The size field counts the body only; an odd body gets one pad byte so the next chunk starts on
  // an even offset: a 301-byte body makes a 310-byte chunk.
  std::string Chunk(const char *id, const std::string &body)
  {
    std::string chunk(id, 4);
    Put32(chunk, (uint32_t)body.size());
    chunk += body;
    if (body.size() & 1)
      chunk += '\0';
    return chunk;
  }

  // Bytes a second and block size are derived: 22050 Hz, 2 channels and 16 bits give 88200 and 4.
  // With extra, its length is written before its bytes.
  std::string Format(unsigned tag, unsigned channels, uint32_t rate, unsigned bits, const std::string *extra)
  {
    std::string format;
    Put16(format, tag);
    Put16(format, channels);
    Put32(format, rate);
    Put32(format, rate * channels * bits / 8);
    Put16(format, channels * bits / 8);
    Put16(format, bits);
    if (extra)
    {
      Put16(format, (unsigned)extra->size());
      format += *extra;
    }
    return format;
  }

  std::string Riff(const std::vector<std::string> &chunks)
  {
    // The RIFF chunk's size covers the WAVE form type and every chunk.
    std::string body = "WAVE";
    for (const std::string &chunk : chunks)
      body += chunk;
    return Chunk("RIFF", body);
  }

  std::string Samples(size_t count)
  {
    std::string samples(count, '\0');
    for (size_t i = 0; i < count; ++i)
      samples[i] = (char)(i * 13);
    return samples;
  }

  // Where the chunks inside the RIFF form start (offset of each id).
  std::vector<size_t> ChunkOffsets(const std::string &input)
  {
    std::vector<size_t> offsets;
    // Chunks start after the 12-byte RIFF header; sizes are added in 64 bits so a size near
    // 0xFFFFFFFF cannot wrap, odd sizes skip their pad byte, and at most 64 offsets are kept.
    size_t at = 12;
    while (at + 8 <= input.size() && offsets.size() < 64)
    {
      offsets.push_back(at);
      uint64_t next = (uint64_t)at + 8 + Get32(input, at + 4);
      next += next & 1;
      // A chunk whose declared size runs past the end is still listed; only the walk stops.
      if (next > input.size())
        break;
      at = (size_t)next;
    }
    return offsets;
  }

  class CWaveTarget : public CFuzzTarget
  {
  public:
    CWaveTarget() : CFuzzTarget("wave") {}

    void Seeds(std::vector<std::string> &seeds) override
    {
      const std::string adpcm(32, '\x07');
      // The seeds cover an odd data chunk, LIST and fact chunks, tag 2 with 32 extra format bytes,
      // and data placed before fmt followed by an odd one-byte chunk.
      seeds.push_back(Riff({Chunk("fmt ", Format(1, 1, 8000, 8, NULL)), Chunk("data", Samples(301))}));
      seeds.push_back(Riff({Chunk("fmt ", Format(1, 2, 22050, 16, NULL)), Chunk("LIST", "INFOISFT\x05\0\0\0orvan"),
                            Chunk("fact", std::string(4, '\x10')), Chunk("data", Samples(1024))}));
      seeds.push_back(Riff({Chunk("fmt ", Format(2, 2, 22050, 4, &adpcm)), Chunk("data", Samples(512))}));
      seeds.push_back(Riff({Chunk("data", Samples(16)), Chunk("fmt ", Format(3, 1, 44100, 32, NULL)),
                            Chunk("junk", "x")}));
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      // Every listed offset has at least 8 bytes after it, so the id and size used below are in
      // range and the input is at least 20 bytes long.
      std::vector<size_t> offsets = ChunkOffsets(input);
      if (offsets.empty())
        return false;
      const size_t at = offsets[random.Below(offsets.size())];
      const uint32_t size = Get32(input, at + 4);
      switch (random.Below(7))
      {
      case 0: // a chunk's size
      {
        static const uint32_t kSizes[] = {0, 1, 2, 14, 15, 16, 17, 18, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                          0xFFFFFFF8, 0xFFFFFFF7};
        // Either a boundary size from the table or the current size moved by -4 to +4, wrapping in
        // 32 bits.
        uint32_t value = random.OneIn(2) ? kSizes[random.Below(sizeof(kSizes) / sizeof(kSizes[0]))]
                                         : size + (uint32_t)random.Below(9) - 4;
        Set32(input, at + 4, value);
        break;
      }
      case 1: // the RIFF form's own size
        Set32(input, 4, random.OneIn(2) ? (uint32_t)random.Interesting() : (uint32_t)input.size() - 8 +
                                                                           (uint32_t)random.Below(9) - 4);
        break;
      case 2: // a chunk's id
      {
        static const char *const kIds[] = {"fmt ", "data", "LIST", "RIFF", "WAVE", "fact", "\0\0\0\0"};
        memcpy(&input[at], kIds[random.Below(sizeof(kIds) / sizeof(kIds[0]))], 4);
        break;
      }
      case 3: // a chunk dropped or repeated
      {
        // The copy ends at the declared end or the input's end, whichever comes first, and leaves
        // out any pad byte.
        size_t end = std::min(input.size(), (size_t)std::min<uint64_t>((uint64_t)at + 8 + size, input.size()));
        std::string chunk = input.substr(at, end - at);
        if (random.OneIn(2))
          input.erase(at, chunk.size());
        else
          input.insert(offsets[random.Below(offsets.size())], chunk);
        break;
      }
      case 4: // cut inside a chunk
        // Keeps from the chunk's start at most 16 bytes plus up to 4096 of its body, never
        // lengthening the input.
        input.resize(std::min(input.size(), at + random.Below(16 + (size_t)std::min<uint32_t>(size, 4096))));
        break;
      case 5: // a field of the format: tag, channels, rate, bytes a second, block, bits, extra size
      {
        // The first "fmt " anywhere is taken, chunk or not; offsets 8 to 24 are its fields after
        // id and size, and only two bytes are written, so a 32-bit rate changes in its low half
        // only.
        size_t fmt = input.find("fmt ");
        if (fmt == std::string::npos || fmt + 26 > input.size())
          return false;
        static const size_t kFields[] = {8, 10, 12, 16, 20, 22, 24};
        const size_t field = fmt + kFields[random.Below(sizeof(kFields) / sizeof(kFields[0]))];
        uint64_t value = random.Interesting();
        input[field] = (char)value;
        input[field + 1] = (char)(value >> 8);
        break;
      }
      default: // a data chunk longer or shorter than its bytes
      {
        size_t data = input.find("data");
        if (data == std::string::npos || data + 8 > input.size())
          return false;
        // The data chunk's size field is left as it is, while its bytes are either cut somewhere
        // after its 8-byte header or followed by filler.
        if (random.OneIn(2))
          input.resize(data + 8 + random.Below(input.size() - data - 7));
        else
          input += std::string(1 + random.Below(300), '\x55');
        break;
      }
      }
      return true;
    }

    bool Run(const std::string &input) override
    {
      CWaveSoundRead reader;
      // A rejected image ends the run with false; an accepted one is read through twice.
      if (FAILED(reader.OpenMemory(input.data(), (uint32_t)input.size())))
        return false;
      WAVEFORMATEX format = reader.GetFormat();
      m_sum += format.nChannels + format.nSamplesPerSec + format.wBitsPerSample;
      if (const WAVEFORMATEX *full = reader.GetFullFormat())
      {
        // The format's extra bytes follow the structure; cbSize of them are summed.
        const unsigned char *extra = (const unsigned char *)(full + 1);
        for (unsigned i = 0; i < full->cbSize; ++i)
          m_sum += extra[i];
      }
      // The data to its end, as a static sound fills its buffer; then once
      // more after a reset.
      for (int pass = 0; pass < 2; ++pass)
      {
        unsigned size = reader.GetSize(), total = 0, got = 0;
        // A pass ends on a failed read, an impossible byte count, an empty read, or once more than
        // GetSize bytes have come.
        do
        {
          if (FAILED(reader.Read(sizeof(m_buffer), m_buffer, &got)) || got > sizeof(m_buffer))
            break;
          for (unsigned i = 0; i < got; i += 97)
            m_sum += (unsigned char)m_buffer[i];
          total += got;
        } while (got > 0 && total <= size);
        // A failed reset skips the second pass.
        if (FAILED(reader.Reset()))
          break;
      }
      reader.Close();
      return true;
    }

  private:
    char m_buffer[4096];
    size_t m_sum = 0;
  };

  ORVANE_FUZZ_TARGET(CWaveTarget);
}
