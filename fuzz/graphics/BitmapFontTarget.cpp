// BitmapFontTarget.cpp: a bitmap font in the "fnt0" format, its page
// decoded onto the recording fake device.
#include "core/Fuzz.h"
#include "core/FuzzSupport.h"

#include "Engine/Graphics/BitmapFont.h"

namespace
{
  // Appends the value low byte first; the cast to uint32_t makes the shift logical, so -1 gives
  // four 0xFF bytes.
  void Put32(std::string &out, int32_t value)
  {
    for (int i = 0; i < 4; ++i)
      out += (char)((uint32_t)value >> (8 * i));
  }

  // Needs at least three codes, since the kerning pairs read codes[0] to codes[2].
  std::string Font(char version, const std::vector<int> &codes)
  {
    const std::string image = FuzzBitmap(2);
    std::string font = "fnt0";
    font += version;
    // Three zero bytes after the version bring the header to eight bytes before the 32-bit fields.
    font += std::string(3, '\0');
    Put32(font, 16);                 // line height
    Put32(font, 64);                 // texture width
    Put32(font, 64);                 // texture height
    Put32(font, (int32_t)image.size());
    Put32(font, (int32_t)codes.size());
    Put32(font, 2);                  // kerning pairs
    int x = 0;
    for (int code : codes)
    {
      Put32(font, code);
      // Seven values follow each code; the third is x, which grows by 8, so four glyphs sit at 0,
      // 8, 16 and 24.
      for (int v : {0, -2, x, 0, 8, 12, 9})
        Put32(font, v);
      x += 8;
    }
    // Each pair holds two codes as a low byte and a zero byte, so a code above 255 keeps only its
    // low byte; the amounts are -1 and -2.
    for (int pair = 0; pair < 2; ++pair)
    {
      font += (char)codes[0];
      font += '\0';
      font += (char)codes[pair + 1];
      font += '\0';
      Put32(font, -1 - pair);
    }
    return font + image;
  }

  class CBitmapFontTarget : public CFuzzTarget
  {
  public:
    CBitmapFontTarget() : CFuzzTarget("bitmap-font") {}

    void Init() override { GetFuzzDevice(); }

    void Seeds(std::vector<std::string> &seeds) override
    {
      seeds.push_back(Font('0', {'A', 'V', 'a', '1'}));
      seeds.push_back(Font('1', {0x41, 0x56, 0xE9, 0x20AC}));
    }

    bool Run(const std::string &input) override
    {
      bool accepted;
      {
        BitmapFont font;
        accepted = font.Load(input.data(), (uint32_t)input.size());
        if (accepted)
          for (const BitmapFont::TKerningPair &pair : font.GetKerningPairs())
            m_sum += font.GetKerning((char)pair.first, (char)pair.second);
      }
      // Runs after the block has closed, so the calls the font makes as it is destroyed are
      // dropped as well.
      ForgetFuzzDeviceCalls();
      return accepted;
    }

  private:
    // Sums every kerning lookup across runs, so each result is used.
    int64_t m_sum = 0;
  };

  ORVANE_FUZZ_TARGET(CBitmapFontTarget);
}
