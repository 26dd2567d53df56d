// ImageCheckTarget.cpp: the header checks every image file passes before
// its decoder (CheckImageFile: DDS, BMP, JPEG, PNG, TGA, netpbm, PFM and
// Radiance headers against their data and the decoding bound). The input's first byte picks the name
// the file goes by (the kind is told by the content whatever it is); the
// rest is the file, handed over in a buffer of exactly its size. A file the
// check takes costs no more than the bound, and a refused one nothing.
#include "core/Fuzz.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "Engine/Graphics/ImageFileCheck.h"

namespace
{
  std::string Big16(uint32_t value) { return std::string{(char)(value >> 8), (char)value}; }
  std::string Big32(uint32_t value) { return Big16(value >> 16) + Big16(value & 0xFFFF); }

  std::string Dds(uint32_t side)
  {
    std::string dds(128, '\0');
    memcpy(&dds[0], "DDS ", 4);
    const uint32_t fields[][2] = {{4, 124}, {8, 0xA1007}, {12, side}, {16, side}, {28, 1},
                                  {76, 32}, {80, 4},      {84, 0x31545844 /* DXT1 */}, {108, 0x401008}};
    for (const auto &field : fields)
      memcpy(&dds[field[0]], &field[1], 4);
    return dds + std::string((side / 4) * (side / 4) * 8, '\x5A');
  }

  std::string Bmp(uint32_t side)
  {
    std::string bmp(54, '\0');
    const uint32_t fields[][2] = {{2, 54 + side * side * 4}, {10, 54}, {14, 40}, {18, side}, {22, side}};
    for (const auto &field : fields)
      memcpy(&bmp[field[0]], &field[1], 4);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[26] = 1;
    bmp[28] = 32;
    return bmp + std::string(side * side * 4, '\x33');
  }

  std::string Jpeg(uint8_t frame, uint16_t side, size_t scan)
  {
    std::string bytes("\xFF\xD8\xFF", 3);
    bytes += (char)frame;
    bytes += Big16(17) + '\x08' + Big16(side) + Big16(side) + '\x03' + std::string("\x01\x22\x00\x02\x11\x01\x03\x11\x01", 9);
    return bytes + std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) + std::string(scan, '\x55') +
           std::string("\xFF\xD9", 2);
  }

  std::string Png(uint32_t side, size_t data)
  {
    std::string bytes("\x89PNG\r\n\x1A\n", 8);
    bytes += Big32(13) + "IHDR" + Big32(side) + Big32(side) + std::string{'\x08', '\x06', 0, 0, 0} + Big32(0);
    bytes += Big32((uint32_t)data) + "IDAT" + std::string(data, '\x78') + Big32(0);
    return bytes + Big32(0) + "IEND" + Big32(0);
  }

  std::string Tga(uint8_t type, uint32_t side, size_t data)
  {
    std::string bytes(18, '\0');
    bytes[2] = (char)type;
    bytes[12] = (char)side;
    bytes[13] = (char)(side >> 8);
    bytes[14] = (char)side;
    bytes[15] = (char)(side >> 8);
    bytes[16] = 32;
    return bytes + std::string(data, '\x01');
  }

  class CImageCheckTarget : public CFuzzTarget
  {
  public:
    CImageCheckTarget() : CFuzzTarget("image-check") {}

    void Seeds(std::vector<std::string> &seeds) override
    {
      seeds.push_back('\0' + Dds(16));
      seeds.push_back('\1' + Bmp(8));
      seeds.push_back('\2' + Jpeg(0xC0, 64, 200));
      seeds.push_back('\5' + Jpeg(0xC2, 64, 200));
      seeds.push_back('\6' + Png(64, 64));
      seeds.push_back('\3' + Tga(2, 8, 256));
      seeds.push_back('\7' + Tga(10, 64, 200));
      // A true-colour TGA carrying a colour map.
      std::string mapped = Tga(2, 4, 12 + 64);
      mapped[1] = 1;
      mapped[5] = 4;
      mapped[7] = 24;
      seeds.push_back('\3' + mapped);
      // A progressive CMYK JPEG and a 4:2:2 one.
      std::string cmyk("\xFF\xD8\xFF\xC2", 4);
      cmyk += Big16(20) + '\x08' + Big16(64) + Big16(48) + '\x04' +
              std::string("\x01\x11\x00\x02\x11\x01\x03\x11\x01\x04\x11\x01", 12);
      seeds.push_back('\1' + cmyk + std::string(300, '\x55'));
      std::string sampled = Jpeg(0xC2, 80, 200);
      sampled[13] = '\x21';
      seeds.push_back('\2' + sampled);
      seeds.push_back('\3' + std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8 +X 16\n") + std::string(64, '\x02'));
      seeds.push_back('\0' + std::string("#?RGBE\n\n+X 4 -Y 2\n") + std::string(16, '\x10'));
      seeds.push_back('\1' + std::string("PF\n4 2\n-1.0\n") + std::string(96, '\x3F'));
      seeds.push_back('\2' + std::string("Pf 2 2 1.0\n") + std::string(16, '\x3F'));
      seeds.push_back('\3' + std::string("P6\n# comment\n4 4\n255\n") + std::string(48, '\x80'));
      seeds.push_back('\0' + std::string("P5 4 4 65535\n") + std::string(32, '\x80'));
      seeds.push_back('\1' + std::string("P4\n9 2\n") + std::string(4, '\xAA'));
      seeds.push_back('\2' + std::string("P3 2 1 255\n1 2 3 4 5 6\n"));
      seeds.push_back('\3' + std::string("P2 2 2 9\n1 2\n3 4\n"));
      seeds.push_back('\0' + std::string("P1\n3 2\n0 1 0\n1 0 1\n"));
    }

    bool Run(const std::string &input) override
    {
      if (input.empty())
        return false;
      static const char *const kNames[4] = {"fuzz.dds", "fuzz.jpg", "fuzz.tga.", "fuzz"};
      const uint8_t pick = (uint8_t)input[0];
      // An exact-size copy, so that a read one byte past the end is seen.
      const size_t size = input.size() - 1;
      std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
      memcpy(bytes.get(), input.data() + 1, size);
      const bool accepted = CheckImageFile(bytes.get(), size, kNames[pick & 3]);
      CheckJpegFileQuietly(bytes.get(), size);
      const uint64_t cost = ImageDecodeBytes(bytes.get(), size);
      if (cost > kMaxImageDecodeBytes || (cost != 0 && !accepted))
        abort();
      return accepted;
    }
  };

  ORVANE_FUZZ_TARGET(CImageCheckTarget);
}
