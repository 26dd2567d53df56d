// JpegWriting.cpp: flat JPEG pictures with their entropy-coded data.
#include "support/JpegWriting.h"

#include <algorithm>

namespace TestSupport
{
  namespace
  {
    std::string Big16(uint32_t value) { return std::string{(char)(value >> 8), (char)value}; }

    // The sampling byte of component c; a component the frame lacks (a
    // scan may name one) counts as 1 x 1.
    uint8_t SamplingOf(const TJpegPicture &picture, uint32_t c)
    {
      return c < picture.sampling.size() ? (uint8_t)picture.sampling[c] : 0x11;
    }

    std::string Segment(uint8_t marker, const std::string &body)
    {
      return std::string{'\xFF', (char)marker} + Big16((uint32_t)body.size() + 2) + body;
    }

    // The Huffman tables every scan uses: a DC table whose one code (0, one
    // bit) is the difference 0, and an AC table whose codes of four bits
    // (0000 to 1110) are the end-of-band runs EOB0 to EOB14 (EOB0 is the
    // sequential end of block).
    std::string HuffmanTables()
    {
      std::string dc(1, '\x00');
      dc += std::string(16, '\0');
      dc[1] = 1;
      dc += '\x00';
      std::string ac(1, '\x10');
      ac += std::string(16, '\0');
      ac[4] = 15;
      for (int r = 0; r < 15; ++r)
        ac += (char)(r << 4);
      return Segment(0xC4, dc + ac);
    }

    // Entropy-coded bits, with a stuffed zero after every 0xFF and the last
    // byte filled with ones.
    class CBitWriter
    {
    public:
      explicit CBitWriter(std::string &out) : m_out(out) {}

      void Put(uint32_t bits, uint32_t count)
      {
        for (uint32_t i = count; i-- > 0;)
        {
          m_byte = (uint8_t)(m_byte << 1 | ((bits >> i) & 1));
          if (++m_count == 8)
            Emit();
        }
      }

      void Flush()
      {
        while (m_count != 0)
          Put(1, 1);
      }

    private:
      void Emit()
      {
        m_out += (char)m_byte;
        if (m_byte == 0xFF)
          m_out += '\0';
        m_byte = 0;
        m_count = 0;
      }

      std::string &m_out;
      uint8_t m_byte = 0;
      uint32_t m_count = 0;
    };

    // A run of empty bands over blocks blocks, in runs of at most 32,767.
    void PutEndOfBandRuns(CBitWriter &bits, uint64_t blocks)
    {
      while (blocks > 0)
      {
        const uint32_t run = (uint32_t)std::min<uint64_t>(blocks, 32767);
        uint32_t r = 0;
        while ((run >> (r + 1)) != 0)
          ++r;
        bits.Put(r, 4);
        bits.Put(run - (1u << r), r);
        blocks -= run;
      }
    }

    struct TLayout
    {
      uint32_t hMax = 1, vMax = 1;
      uint64_t mcusAcross = 0, mcusDown = 0;
    };

    TLayout Layout(const TJpegPicture &picture)
    {
      TLayout layout;
      for (char s : picture.sampling)
      {
        layout.hMax = std::max<uint32_t>(layout.hMax, (uint8_t)s >> 4);
        layout.vMax = std::max<uint32_t>(layout.vMax, s & 15);
      }
      layout.mcusAcross = (picture.width + 8 * layout.hMax - 1) / (8 * layout.hMax);
      layout.mcusDown = (picture.height + 8 * layout.vMax - 1) / (8 * layout.vMax);
      return layout;
    }

    // The blocks of one MCU of the scan: h x v of each component of an
    // interleaved scan, one of a scan of one component.
    uint32_t BlocksInMcu(const TJpegPicture &picture, const TJpegScan &scan)
    {
      if (scan.components.size() == 1)
        return 1;
      uint32_t blocks = 0;
      for (uint32_t c : scan.components)
        blocks += (SamplingOf(picture, c) >> 4) * (SamplingOf(picture, c) & 15);
      return blocks;
    }

    // The MCUs of the scan: the frame's for an interleaved scan, the
    // component's own blocks for a scan of one.
    uint64_t McuCount(const TJpegPicture &picture, const TJpegScan &scan)
    {
      const TLayout layout = Layout(picture);
      if (scan.components.size() != 1)
        return layout.mcusAcross * layout.mcusDown;
      const uint8_t s = SamplingOf(picture, scan.components[0]);
      const uint64_t width = ((uint64_t)picture.width * (s >> 4) + layout.hMax - 1) / layout.hMax;
      const uint64_t height = ((uint64_t)picture.height * (s & 15) + layout.vMax - 1) / layout.vMax;
      return ((width + 7) / 8) * ((height + 7) / 8);
    }

    // The data of mcus MCUs of the scan (one restart interval).
    void PutInterval(CBitWriter &bits, const TJpegScan &scan, uint64_t mcus, uint32_t blocksInMcu, bool progressive)
    {
      const uint64_t blocks = mcus * blocksInMcu;
      if (progressive && scan.first > 0)
        PutEndOfBandRuns(bits, blocks);
      else
        for (uint64_t b = 0; b < blocks; ++b)
        {
          if (!progressive)
            bits.Put(0x00, 1 + 4); // the difference 0, then the end of block
          else
            bits.Put(0, 1); // the difference 0, or the DC's refined bit
        }
    }

    std::string ScanData(const TJpegPicture &picture, const TJpegScan &scan)
    {
      std::string header(1, (char)scan.components.size());
      for (uint32_t c : scan.components)
        header += std::string{(char)(c + 1), '\x00'};
      header += std::string{(char)scan.first, (char)scan.last, (char)(scan.high << 4 | scan.low)};
      std::string data = Segment(0xDA, header);
      const uint64_t mcus = McuCount(picture, scan);
      const uint64_t interval = picture.restartInterval ? picture.restartInterval : mcus;
      const bool progressive = picture.frame == 0xC2;
      uint32_t restart = 0;
      for (uint64_t done = 0; done < mcus; done += interval)
      {
        if (done > 0)
          data += std::string{'\xFF', (char)(0xD0 + (restart++ & 7))};
        CBitWriter bits(data);
        PutInterval(bits, scan, std::min(interval, mcus - done), BlocksInMcu(picture, scan), progressive);
        bits.Flush();
      }
      return data;
    }
  }

  TJpegScan JpegScanOf(std::vector<uint32_t> components, uint8_t first, uint8_t last, uint8_t high, uint8_t low)
  {
    TJpegScan scan;
    scan.components = components;
    scan.first = first;
    scan.last = last;
    scan.high = high;
    scan.low = low;
    return scan;
  }

  std::vector<TJpegScan> FullProgression(size_t components)
  {
    std::vector<uint32_t> all;
    for (uint32_t c = 0; c < components; ++c)
      all.push_back(c);
    if (components == 1)
      return {JpegScanOf(all, 0, 0, 0, 1),  JpegScanOf({0}, 1, 5, 0, 2), JpegScanOf({0}, 6, 63, 0, 2),
              JpegScanOf({0}, 1, 63, 2, 1), JpegScanOf(all, 0, 0, 1, 0), JpegScanOf({0}, 1, 63, 1, 0)};
    if (components == 3)
      return {JpegScanOf(all, 0, 0, 0, 1),   JpegScanOf({0}, 1, 5, 0, 2),   JpegScanOf({2}, 1, 63, 0, 1),
              JpegScanOf({1}, 1, 63, 0, 1),  JpegScanOf({0}, 6, 63, 0, 2),  JpegScanOf({0}, 1, 63, 2, 1),
              JpegScanOf(all, 0, 0, 1, 0),   JpegScanOf({2}, 1, 63, 1, 0),  JpegScanOf({1}, 1, 63, 1, 0),
              JpegScanOf({0}, 1, 63, 1, 0)};
    std::vector<TJpegScan> scans = {JpegScanOf(all, 0, 0, 0, 1)};
    for (uint32_t c : all)
      scans.push_back(JpegScanOf({c}, 1, 63, 0, 1));
    scans.push_back(JpegScanOf(all, 0, 0, 1, 0));
    for (uint32_t c : all)
      scans.push_back(JpegScanOf({c}, 1, 63, 1, 0));
    return scans;
  }

  std::string JpegFile(const TJpegPicture &picture)
  {
    std::string file("\xFF\xD8", 2);
    file += Segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    file += HuffmanTables();
    if (picture.restartInterval)
      file += Segment(0xDD, Big16(picture.restartInterval));
    std::string frame = std::string(1, '\x08') + Big16(picture.height) + Big16(picture.width) +
                        (char)picture.sampling.size();
    for (size_t c = 0; c < picture.sampling.size(); ++c)
      frame += std::string{(char)(c + 1), picture.sampling[c], '\0'};
    file += Segment(picture.frame, frame);
    std::vector<TJpegScan> scans = picture.scans;
    if (scans.empty() && picture.frame == 0xC2)
      scans = FullProgression(picture.sampling.size());
    if (scans.empty())
    {
      scans.push_back(TJpegScan());
      for (uint32_t c = 0; c < picture.sampling.size(); ++c)
        scans.back().components.push_back(c);
    }
    for (const TJpegScan &scan : scans)
      file += ScanData(picture, scan);
    return file + "\xFF\xD9";
  }
}
