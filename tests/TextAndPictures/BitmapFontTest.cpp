// Bitmap fonts: the "fnt0" reader, its refusal of inconsistent data, code
// conversion of the two versions, kerning, and the baked fonts.
#include "TextAndPictures/TextAndPicturesFixtures.h"

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/TextureBudget.h"

namespace
{
  int ValidGlyphs(const BitmapFont &font)
  {
    int count = 0;
    for (int c = 0; c < 256; ++c)
      count += font.GetGlyph((char)c).valid ? 1 : 0;
    return count;
  }
}

class BitmapFontTest : public RealDeviceTest
{
};

TEST_F(BitmapFontTest, LoadsGlyphTableKerningAndPage)
{
  Fnt0Builder builder = Fnt0Builder::FourGlyphs();
  builder.Kern('A', 'V', -2).Kern('A', 'V', -3).Kern('V', 'A', 1);
  const std::vector<uint8_t> bytes = builder.Bytes();
  const uint32_t before = states->GetMemoryCounters().loadedTextures;

  BitmapFont font;
  ASSERT_TRUE(font.Load(bytes.data(), (uint32_t)bytes.size()));
  EXPECT_EQ(4, ValidGlyphs(font));
  EXPECT_EQ(16, font.GetLineHeight());
  ASSERT_TRUE(font.GetTexture() != NULL);
  EXPECT_GT(states->GetMemoryCounters().loadedTextures, before);

  const BitmapFont::TGlyph &v = font.GetGlyph('V');
  EXPECT_FLOAT_EQ(9.0f, v.width);
  EXPECT_FLOAT_EQ(9.0f, v.advance);
  ASSERT_EQ(4u, v.texCoords.size());
  // Cell at x 10 of a 64 x 32 page: top-left, top-right, bottom-right, bottom-left.
  EXPECT_FLOAT_EQ(10.0f / 64, v.texCoords[0].x);
  EXPECT_FLOAT_EQ(0.0f, v.texCoords[0].y);
  EXPECT_FLOAT_EQ(19.0f / 64, v.texCoords[1].x);
  EXPECT_FLOAT_EQ(19.0f / 64, v.texCoords[2].x);
  EXPECT_FLOAT_EQ(16.0f / 32, v.texCoords[2].y);
  EXPECT_FLOAT_EQ(10.0f / 64, v.texCoords[3].x);

  // A later pair for the same characters replaces the earlier amount.
  EXPECT_EQ(-3, font.GetKerning('A', 'V'));
  EXPECT_EQ(1, font.GetKerning('V', 'A'));
  EXPECT_EQ(0, font.GetKerning('x', 'A'));
}

// Data that its header does not describe is refused with a log line and
// leaves a loaded font as it was.
TEST_F(BitmapFontTest, RefusesInconsistentDataAndKeepsTheFont)
{
  const std::vector<uint8_t> good = Fnt0Builder::FourGlyphs().Bytes();
  struct Case
  {
    const char *name;
    size_t offset;   // field to overwrite (0: none)
    int32_t value;
    size_t keep;     // bytes of the data to pass (0: all)
  };
  const Case cases[] = {
    {"31 bytes", 0, 0, 31},
    {"glyph count beyond the data", 24, 1000, 0},
    {"negative glyph count", 24, -1, 0},
    {"pair count beyond the data", 28, 5, 0},
    {"huge pair count", 28, 0x7FFFFFFF, 0},
    {"image size beyond the data", 20, 0x7FFFFFF0, 0},
    {"negative image size", 20, -18, 0},
    {"zero texture width", 12, 0, 0},
    {"image cut short", 0, 0, good.size() - 1},
    {"header only", 0, 0, 32},
  };
  BitmapFont font;
  ASSERT_TRUE(font.Load(good.data(), (uint32_t)good.size()));
  IDirect3DTexture9 *texture = font.GetTexture();

  for (const Case &c : cases)
  {
    std::vector<uint8_t> bytes = good;
    if (c.offset)
      PokeInt32(bytes, c.offset, c.value);
    // Exactly the bytes passed, so that a sanitizer build sees a read past them.
    const std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + (c.keep ? c.keep : bytes.size()));
    TestSupport::CLogMark mark;
    EXPECT_FALSE(font.Load(exact.data(), (uint32_t)exact.size())) << c.name;
    EXPECT_NE(std::string::npos, mark.Text().find("BitmapFont: font data refused")) << c.name;
    EXPECT_EQ(texture, font.GetTexture()) << c.name;
    EXPECT_EQ(4, ValidGlyphs(font)) << c.name;
  }

  std::vector<uint8_t> foreign = good;
  foreign[3] = '1';
  EXPECT_FALSE(font.Load(foreign.data(), (uint32_t)foreign.size()));
  EXPECT_FALSE(font.Load(NULL, 100));
  EXPECT_EQ(4, ValidGlyphs(font));
}

// A page whose image header claims more pixels than the page holds (here
// heights so large that the decoder's 32-bit sizes wrap) is refused before
// the decoder reads past it; the font stays as it was.
TEST_F(BitmapFontTest, RefusesAPageWhoseHeaderOutgrowsItsData)
{
  auto withPage = [](const std::vector<uint8_t> &page) {
    const Fnt0Builder builder = Fnt0Builder::FourGlyphs();
    std::vector<uint8_t> bytes = builder.Bytes();
    bytes.resize(bytes.size() - builder.Page().size());
    bytes.insert(bytes.end(), page.begin(), page.end());
    PokeInt32(bytes, 20, (int32_t)page.size());
    return bytes;
  };
  auto bmp = [](int32_t width, int32_t height, size_t pixelBytes) {
    std::vector<uint8_t> page(54 + pixelBytes, 0x77);
    std::fill(page.begin(), page.begin() + 54, 0);
    page[0] = 'B';
    page[1] = 'M';
    PokeInt32(page, 2, (int32_t)page.size());
    PokeInt32(page, 10, 54);
    PokeInt32(page, 14, 40);
    PokeInt32(page, 18, width);
    PokeInt32(page, 22, height);
    page[26] = 1;
    page[28] = 32;
    return page;
  };
  // Run-length coded rows of 8 bits: a palette of one colour, then the code
  // that ends the picture (a page of 62 bytes for any size).
  auto runs = [&bmp](int32_t width, int32_t height) {
    std::vector<uint8_t> page = bmp(width, height, 4 + 2);
    page[28] = 8;
    page[30] = 1;
    page[46] = 1;
    PokeInt32(page, 10, 58);
    page[58] = 0;
    page[59] = 1;
    return page;
  };
  // The bitmap header alone, without the file header: D3DX decodes it as a BMP.
  auto bare = [](const std::vector<uint8_t> &page) { return std::vector<uint8_t>(page.begin() + 14, page.end()); };
  struct Case
  {
    const char *name;
    std::vector<uint8_t> page;
    const char *reason;
  };
  const Case cases[] = {
    {"height that wraps", bmp(2, 0x20000002, 16), "its BMP header claims 2 x 536870914 pixels"},
    {"rows cut short", bmp(64, 32, 64 * 31 * 4), "its BMP header claims 8246 bytes, the file holds 7990"},
    {"bare header whose rows wrap", bare(bmp(0x40000002, 2, 16)), "its BMP header claims 1073741826 x 2 pixels"},
    {"bare header cut short", bare(bmp(64, 32, 64 * 31 * 4)), "its BMP header claims 8232 bytes, the file holds 7976"},
    {"run-length coded rows beyond the decoding bound", runs(16384, 16384),
     "its BMP header claims 16384 x 16384 pixels, 1024 MiB to decode, more than the 384 MiB one picture may take"},
  };
  BitmapFont font;
  const std::vector<uint8_t> good = Fnt0Builder::FourGlyphs().Bytes();
  ASSERT_TRUE(font.Load(good.data(), (uint32_t)good.size()));
  IDirect3DTexture9 *texture = font.GetTexture();
  for (const Case &c : cases)
  {
    const std::vector<uint8_t> bytes = withPage(c.page);
    TestSupport::CLogMark mark;
    EXPECT_FALSE(font.Load(bytes.data(), (uint32_t)bytes.size())) << c.name;
    const std::string log = mark.Text();
    EXPECT_NE(std::string::npos, log.find(std::string("Error loading texture bitmap font page: ") + c.reason))
      << c.name << ": " << log;
    // The font's own line names what happened, not a cause the check did not give.
    EXPECT_NE(std::string::npos,
              log.find("BitmapFont: font data refused: its page was refused by the picture check\n"))
      << c.name << ": " << log;
    EXPECT_EQ(texture, font.GetTexture()) << c.name;
  }
  // A BMP page that holds what its header says loads, with or without its file header.
  for (const std::vector<uint8_t> &page : {bmp(64, 32, 64 * 32 * 4), bare(bmp(64, 32, 64 * 32 * 4))})
  {
    const std::vector<uint8_t> bytes = withPage(page);
    EXPECT_TRUE(font.Load(bytes.data(), (uint32_t)bytes.size())) << MainLog.GetText();
  }
}

// A font's page is a texture of the texture budget like any other: held
// while the font has it, given back when the font loads another page or
// goes, and halved where the budget cannot hold it whole.
TEST_F(BitmapFontTest, ThePageIsHeldByTheTextureBudgetWhileTheFontHasIt)
{
  CTextureBudget &budget = states->GetTextureBudget();
  const uint64_t before = budget.GetHeld();
  const std::vector<uint8_t> bytes = Fnt0Builder::FourGlyphs().Bytes();
  {
    BitmapFont font;
    ASSERT_TRUE(font.Load(bytes.data(), (uint32_t)bytes.size()));
    const uint64_t page = MadeTextureBytes(font.GetTexture());
    EXPECT_EQ(64u * 32 * 4, page);
    EXPECT_EQ(before + page, budget.GetHeld());
    ASSERT_TRUE(font.Load(bytes.data(), (uint32_t)bytes.size()));
    EXPECT_EQ(before + page, budget.GetHeld()) << "the first page is given back when the second comes";
  }
  EXPECT_EQ(before, budget.GetHeld());

  // Room for the page's decoding beside a quarter of its texture.
  const uint64_t limit = budget.GetLimit();
  budget.SetLimit(before + 64 * 32 * 4 + 32 * 16 * 4);
  TestSupport::CLogMark mark;
  {
    BitmapFont font;
    ASSERT_TRUE(font.Load(bytes.data(), (uint32_t)bytes.size())) << mark.Text();
    D3DSURFACE_DESC desc;
    ASSERT_EQ(D3D_OK, font.GetTexture()->GetLevelDesc(0, &desc));
    EXPECT_EQ(32u, desc.Width);
    EXPECT_EQ(16u, desc.Height);
    EXPECT_FLOAT_EQ(10.0f / 64, font.GetGlyph('V').texCoords[0].x) << "the glyphs keep their place on the page";
  }
  budget.SetLimit(limit);
  EXPECT_EQ(1, mark.Count("Texture bitmap font page made at 32 x 16: at 64 x 32 it would take 8 KiB beside 8 KiB to "
                          "decode"))
      << mark.Text();
  EXPECT_EQ(before, budget.GetHeld());
}

// Every prefix and many byte corruptions of a font: never a crash.
TEST_F(BitmapFontTest, SurvivesTruncatedAndCorruptedFiles)
{
  Fnt0Builder builder = Fnt0Builder::FourGlyphs();
  builder.textureWidth = 8;
  builder.textureHeight = 8;
  builder.Kern('A', 'V', -2);
  const std::vector<uint8_t> good = builder.Bytes();
  for (size_t keep = 0; keep < good.size(); keep += 3)
  {
    BitmapFont font;
    EXPECT_FALSE(font.Load(good.data(), (uint32_t)keep)) << keep;
  }
  uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round)
  {
    std::vector<uint8_t> bytes = good;
    for (int k = 0; k < 4; ++k)
    {
      seed = seed * 1103515245u + 12345u;
      // Mostly the header and tables, where the counts and codes live.
      const size_t at = (seed >> 8) % std::min<size_t>(bytes.size(), 200);
      bytes[at] = (uint8_t)(seed >> 24);
    }
    BitmapFont font;
    font.Load(bytes.data(), (uint32_t)bytes.size());
    for (int c = 0; c < 256; ++c)
      font.GetGlyph((char)c);
  }
}

// Version 1 glyph codes are UTF-16 units converted through the ANSI code page;
// version 0 kerning codes are the bytes themselves.
TEST_F(BitmapFontTest, ConvertsCodesByVersion)
{
  if (GetACP() != 1252)
    GTEST_SKIP() << "the expectations are for code page 1252";
  Fnt0Builder wide;
  wide.version = '1';
  wide.Add(0x00E9, 8, 8).Add(0x0416, 6, 6).Add('A', 10, 10).Kern(0x00E9, 'A', -4);
  std::vector<uint8_t> bytes = wide.Bytes();
  BitmapFont font;
  ASSERT_TRUE(font.Load(bytes.data(), (uint32_t)bytes.size()));
  EXPECT_TRUE(font.GetGlyph((char)0xE9).valid);
  EXPECT_FLOAT_EQ(8.0f, font.GetGlyph((char)0xE9).advance);
  // A character the code page lacks lands on its default character.
  EXPECT_TRUE(font.GetGlyph('?').valid);
  EXPECT_FLOAT_EQ(6.0f, font.GetGlyph('?').advance);
  EXPECT_EQ(-4, font.GetKerning((char)0xE9, 'A'));

  // 0x80 and 0x9F are not characters of the code page as UTF-16 units, but
  // are plain codes of a version 0 font.
  Fnt0Builder narrow;
  narrow.Add(0x80, 8, 8).Add(0x9F, 8, 8).Kern(0x80, 0x9F, -3).Kern(0x141, 'A', 2);
  bytes = narrow.Bytes();
  ASSERT_TRUE(font.Load(bytes.data(), (uint32_t)bytes.size()));
  EXPECT_EQ(-3, font.GetKerning((char)0x80, (char)0x9F));
  EXPECT_EQ(0, font.GetKerning((char)0x41, 'A'));
  EXPECT_FALSE(font.GetGlyph('?').valid);
}

TEST_F(BitmapFontTest, BakedFontsLoadFromResources)
{
  BitmapFont font;
  ASSERT_TRUE(font.LoadFromResource("newfont.fnt"));
  // Every code of code page 1252 that stands for a printable character:
  // ASCII and 0x80-0xFF but for the five codes the code page leaves undefined.
  EXPECT_EQ(95 + 123, ValidGlyphs(font));
  EXPECT_EQ(43, font.GetLineHeight());
  ASSERT_TRUE(font.GetTexture() != NULL);
  D3DSURFACE_DESC desc;
  font.GetTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(512u, desc.Width);
  EXPECT_EQ(512u, desc.Height);
  const BitmapFont::TGlyph &a = font.GetGlyph('A');
  ASSERT_EQ(4u, a.texCoords.size());
  for (const D3DXVECTOR2 &uv : a.texCoords)
  {
    EXPECT_TRUE(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1);
  }
  EXPECT_GT(a.advance, 10.0f);
  // The typographic apostrophe, the euro, the non-breaking space.
  for (unsigned char code : {0xE9, 0x92, 0x80, 0xA0})
    EXPECT_TRUE(font.GetGlyph((char)code).valid) << std::hex << (unsigned)code;
  EXPECT_FALSE(font.GetGlyph((char)0x81).valid);
  EXPECT_NE(0, font.GetKerning('A', 'V'));

  // Code page 1251 leaves only 0x98 undefined above ASCII.
  BitmapFont russian;
  ASSERT_TRUE(russian.LoadFromResource("RUSFONT.FNT"));
  EXPECT_EQ(95 + 127, ValidGlyphs(russian));
  for (unsigned char code : {0xC0, 0xA8, 0xB8, 0xAB, 0xB9})
    EXPECT_TRUE(russian.GetGlyph((char)code).valid) << std::hex << (unsigned)code;
  EXPECT_FALSE(russian.GetGlyph((char)0x98).valid);

  // A missing resource and one whose data does not parse are both failures.
  BitmapFont other;
  EXPECT_FALSE(other.LoadFromResource("nosuch.fnt"));
  EXPECT_FALSE(other.LoadFromResource("broken.fnt"));
  EXPECT_FALSE(other.LoadFromFile("Z:\\no\\such\\folder\\newfont.fnt"));
}
