// OggTarget.cpp: an Ogg Vorbis image decoded by the Ogg reader through its
// memory callbacks (as it reads a resource): the format and length, the PCM
// to its end (at most a few seconds of it), a reset and a second read. The
// structure-aware edits work on the Ogg pages and keep their checksums
// right, so that the edits reach the decoder behind the page layer.
#include "core/Fuzz.h"

#include <math.h>
#include <string.h>

#include "Sound/SoundRead.h"

#include "support/OggTone.h"

namespace
{
  // A tone encoded as the content's music is; with pagePerPacket every
  // packet gets a page of its own.
  std::string Tone(double seconds, int rate, int channels, float quality, bool pagePerPacket)
  {
    TOggTone tone;
    tone.seconds = seconds;
    tone.rate = rate;
    tone.channels = channels;
    tone.quality = quality;
    tone.amplitude = 0.4f;
    tone.hertzPerChannel = 110.0;
    tone.serial = 77;
    tone.chunk = 512;
    tone.pagePerPacket = pagePerPacket;
    tone.title = "Orvane";
    const std::vector<unsigned char> bytes = MakeOggToneFile(tone);
    return std::string(bytes.begin(), bytes.end());
  }

  // One page of an image: where it starts, its header and body lengths.
  struct TPage
  {
    size_t at;
    size_t headerLength;
    size_t bodyLength;
  };

  std::vector<TPage> Pages(const std::string &input)
  {
    std::vector<TPage> pages;
    size_t at = input.find("OggS");
    while (at != std::string::npos && at + 27 <= input.size() && pages.size() < 256)
    {
      const unsigned char *p = (const unsigned char *)input.data() + at;
      const size_t segments = p[26];
      TPage page = {at, 27 + segments, 0};
      if (at + page.headerLength > input.size())
        break;
      for (size_t i = 0; i < segments; ++i)
        page.bodyLength += p[27 + i];
      if (at + page.headerLength + page.bodyLength > input.size())
        break;
      pages.push_back(page);
      at = input.find("OggS", at + page.headerLength + page.bodyLength);
    }
    return pages;
  }

  // The page's checksum computed again (libogg's own computation).
  void FixChecksum(std::string &input, const TPage &page)
  {
    if (page.at + page.headerLength + page.bodyLength > input.size())
      return;
    ogg_page view;
    view.header = (unsigned char *)&input[page.at];
    view.header_len = (long)page.headerLength;
    view.body = (unsigned char *)&input[0] + page.at + page.headerLength;
    view.body_len = (long)page.bodyLength;
    ogg_page_checksum_set(&view);
  }

  class COggTarget : public CFuzzTarget
  {
  public:
    COggTarget() : CFuzzTarget("ogg") {}

    void Seeds(std::vector<std::string> &seeds) override
    {
      seeds.push_back(Tone(0.05, 8000, 1, 0.0f, false));
      seeds.push_back(Tone(0.1, 22050, 2, 0.4f, true));
      seeds.push_back(Tone(0.02, 44100, 3, -0.1f, true));
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      std::vector<TPage> pages = Pages(input);
      if (pages.empty())
        return false;
      const size_t index = random.Below(pages.size());
      TPage page = pages[index];
      unsigned char *header = (unsigned char *)&input[page.at];
      switch (random.Below(9))
      {
      case 0: // the granule position (the stream's length comes from it)
      {
        uint64_t value = random.OneIn(2) ? random.Interesting() : (uint64_t)random.Below(100000);
        for (int i = 0; i < 8; ++i)
          header[6 + i] = (unsigned char)(value >> (8 * i));
        break;
      }
      case 1: // the flags: continued, first, last
        header[5] = (unsigned char)random.Below(8);
        break;
      case 2: // the serial number or the sequence number
        header[random.OneIn(2) ? 14 + random.Below(4) : 18 + random.Below(4)] = (unsigned char)random.Next();
        break;
      case 3: // a lacing value (the page's packets change their sizes)
      {
        const size_t segments = header[26];
        if (!segments)
          return false;
        const size_t lacing = 27 + random.Below(segments);
        const size_t old = header[lacing];
        const size_t value = random.OneIn(2) ? 255 : random.Below(256);
        header[lacing] = (unsigned char)value;
        if (value > old)
          input.insert(page.at + page.headerLength, std::string(value - old, '\0'));
        else
          input.erase(page.at + page.headerLength, old - value);
        page.bodyLength = page.bodyLength + value - old;
        break;
      }
      case 4: // a page dropped, repeated or moved
      {
        std::string bytes = input.substr(page.at, page.headerLength + page.bodyLength);
        input.erase(page.at, bytes.size());
        if (!random.OneIn(3))
        {
          std::vector<TPage> left = Pages(input);
          size_t to = left.empty() ? input.size() : left[random.Below(left.size())].at;
          input.insert(to, bytes);
          if (random.OneIn(2))
            input.insert(to, bytes);
        }
        return true;
      }
      case 5: // the image cut inside a page
        input.resize(page.at + random.Below(page.headerLength + page.bodyLength));
        return true;
      default: // the body edited (header packets, codebooks, audio packets)
      {
        if (!page.bodyLength)
          return false;
        unsigned char *body = (unsigned char *)&input[page.at + page.headerLength];
        for (size_t n = 1 + random.Below(4); n > 0; --n)
        {
          const size_t at = random.Below(page.bodyLength);
          if (random.OneIn(2))
            body[at] ^= (unsigned char)(1 << random.Below(8));
          else
            body[at] = (unsigned char)random.Interesting();
        }
        break;
      }
      }
      // A few pages keep a wrong checksum: the page layer's refusal is
      // tested too.
      if (!random.OneIn(16))
        FixChecksum(input, page);
      return true;
    }

    bool Run(const std::string &whole) override
    {
      // The seeds are a few kilobytes: longer inputs (pages repeated again
      // and again) only cost time.
      const std::string input = whole.substr(0, 64 * 1024);
      COggSoundRead reader;
      if (FAILED(reader.OpenMemory(input.data(), (uint32_t)input.size())))
        return false;
      WAVEFORMATEX format = reader.GetFormat();
      m_sum += format.nChannels + format.nSamplesPerSec + reader.GetSize() + reader.GetRemaining() +
               (size_t)reader.GetTotalTime();
      // The stream fills its ring in blocks; a sound reads its whole size.
      // A stream may be endless (or decode for minutes): at most 512 KB.
      for (int pass = 0; pass < 2; ++pass)
      {
        unsigned total = 0, got = 0;
        do
        {
          if (FAILED(reader.Read(sizeof(m_buffer), m_buffer, &got)) || got > sizeof(m_buffer))
            break;
          for (unsigned i = 0; i < got; i += 211)
            m_sum += (unsigned char)m_buffer[i];
          total += got;
        } while (got > 0 && total < (512u << 10));
        m_sum += (size_t)reader.GetTimePosition() + reader.GetRemaining();
        reader.Reset();
      }
      reader.Close();
      return true;
    }

  private:
    char m_buffer[40960];
    size_t m_sum = 0;
  };

  ORVANE_FUZZ_TARGET(COggTarget);
}
