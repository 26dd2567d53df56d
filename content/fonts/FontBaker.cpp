// FontBaker.cpp
//
// Build-time tool (native, not Winelib): renders a TrueType font with
// FreeType into a bitmap font file of the engine's "fnt0" format: a 32-byte
// header, one 32-byte record per glyph, 8-byte kerning pairs and the glyph
// page as an uncompressed 32-bit TGA (white, coverage in alpha, top-left
// origin).
//
//   font_baker FONT.ttf OUT.fnt CODEPAGE LINEHEIGHT TEXTURESIZE
//
// CODEPAGE is 1252 (Western) or 1251 (Cyrillic): it says which characters the
// 8-bit codes stand for. The engine draws translated texts converted to their
// language's code page byte by byte, and a byte without a glyph is not drawn
// at all, so every code the code page gives a printable character (0x20-0x7E
// and 0x80-0xFF: typographic quotes and apostrophes, dashes, the euro, the
// non-breaking space, Cyrillic Yo) has a glyph. Glyph records and kerning
// pairs carry the 8-bit codes (format version 0).

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace
{
  struct Glyph
  {
    uint8_t code;
    int32_t xOffset, yOffset;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t advance;
    std::vector<uint8_t> coverage;   // width x height, rows top to bottom
  };

  struct Pair
  {
    uint16_t first, second;
    int32_t amount;
  };

  // The Unicode character each 8-bit code stands for in the code page, 0 for
  // a code the code page leaves undefined (1252's 0x81, 1251's 0x98) or gives
  // a control character. The C library's tables of the Windows code pages are
  // Windows' own for every defined code. False when it lacks the code page.
  bool ReadCodePage(int codePage, uint32_t (&unicodeOf)[256])
  {
    const std::string name = "CP" + std::to_string(codePage);
    iconv_t convert = iconv_open("UTF-32LE", name.c_str());
    if (convert == (iconv_t)-1)
      return false;
    for (int code = 0; code < 256; ++code)
    {
      char in[1] = {(char)code};
      unsigned char out[4] = {0, 0, 0, 0};
      char *inPtr = in, *outPtr = (char *)out;
      size_t inLeft = 1, outLeft = sizeof(out);
      size_t done = iconv(convert, &inPtr, &inLeft, &outPtr, &outLeft);
      iconv(convert, NULL, NULL, NULL, NULL);
      uint32_t unicode = out[0] | (out[1] << 8) | (out[2] << 16) | ((uint32_t)out[3] << 24);
      bool printable = done != (size_t)-1 && outLeft == 0 && unicode >= 0x20 && unicode != 0x7F &&
                       !(unicode >= 0x80 && unicode < 0xA0);
      unicodeOf[code] = printable ? unicode : 0;
    }
    iconv_close(convert);
    return true;
  }

  void Put32(std::vector<uint8_t> &out, int32_t value)
  {
    uint32_t v = (uint32_t)value;
    for (int i = 0; i < 4; ++i)
      out.push_back((uint8_t)(v >> (8 * i)));
  }

  void Put16(std::vector<uint8_t> &out, uint16_t value)
  {
    out.push_back((uint8_t)value);
    out.push_back((uint8_t)(value >> 8));
  }

  int Fail(const char *what)
  {
    fprintf(stderr, "font_baker: %s\n", what);
    return 1;
  }
}

int main(int argc, char **argv)
{
  if (argc != 6)
    return Fail("usage: font_baker FONT.ttf OUT.fnt CODEPAGE LINEHEIGHT TEXTURESIZE");
  const char *fontPath = argv[1];
  const char *outPath = argv[2];
  const int codePage = atoi(argv[3]);
  const int lineHeight = atoi(argv[4]);
  const int texSize = atoi(argv[5]);
  if ((codePage != 1252 && codePage != 1251) || lineHeight < 6 || lineHeight > 200 ||
      texSize < 64 || texSize > 4096)
    return Fail("bad arguments");

  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0)
    return Fail("FreeType does not start");
  if (FT_New_Face(library, fontPath, 0, &face) != 0)
    return Fail("cannot open the font");

  // The largest pixel size whose ascender and descender fit the line.
  int pixelSize = lineHeight;
  int ascender = 0;
  for (; pixelSize > 4; --pixelSize)
  {
    FT_Set_Pixel_Sizes(face, 0, pixelSize);
    ascender = (int)((face->size->metrics.ascender + 63) >> 6);
    int descender = (int)((-face->size->metrics.descender + 63) >> 6);
    if (ascender + descender <= lineHeight)
      break;
  }

  uint32_t unicodeOf[256];
  if (!ReadCodePage(codePage, unicodeOf))
    return Fail("the C library does not know the code page");
  std::vector<uint8_t> codes;
  for (int c = 0x20; c <= 0xFF; ++c)
    if (unicodeOf[c] != 0)
      codes.push_back((uint8_t)c);

  // Render every glyph first.
  std::vector<Glyph> glyphs;
  for (uint8_t code : codes)
  {
    const uint32_t unicode = unicodeOf[code];
    FT_UInt index = FT_Get_Char_Index(face, unicode);
    if (index == 0)
    {
      fprintf(stderr, "font_baker: no glyph for code 0x%02X (U+%04X)\n", code, unicode);
      return 1;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
      return Fail("cannot render a glyph");
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap &bitmap = slot->bitmap;

    Glyph g;
    g.code = code;
    g.width = (int32_t)bitmap.width + 2;
    g.height = (int32_t)bitmap.rows + 2;
    g.xOffset = slot->bitmap_left - 1;
    g.yOffset = ascender - slot->bitmap_top - 1;
    g.advance = (int32_t)((slot->advance.x + 32) >> 6);
    g.coverage.assign((size_t)g.width * g.height, 0);
    for (unsigned row = 0; row < bitmap.rows; ++row)
      for (unsigned col = 0; col < bitmap.width; ++col)
        g.coverage[(row + 1) * g.width + col + 1] = bitmap.buffer[row * bitmap.pitch + col];
    glyphs.push_back(g);
  }

  // Pack on shelves, tallest first so that each shelf wastes little height,
  // with one pixel of empty border around each cell so that filtering never
  // reaches a neighbour. The records keep the order of the codes.
  std::vector<Glyph *> byHeight;
  for (Glyph &g : glyphs)
    byHeight.push_back(&g);
  std::stable_sort(byHeight.begin(), byHeight.end(),
                   [](const Glyph *a, const Glyph *b) { return a->height > b->height; });
  int penX = 1, penY = 1, shelf = 0;
  for (Glyph *g : byHeight)
  {
    if (penX + g->width + 1 > texSize)
    {
      penX = 1;
      penY += shelf + 1;
      shelf = 0;
    }
    if (penY + g->height + 1 > texSize)
      return Fail("the glyphs do not fit the texture");
    g->x = penX;
    g->y = penY;
    penX += g->width + 1;
    if (g->height > shelf)
      shelf = g->height;
  }

  std::vector<Pair> pairs;
  if (FT_HAS_KERNING(face))
  {
    for (uint8_t a : codes)
      for (uint8_t b : codes)
      {
        FT_Vector kern;
        FT_UInt ia = FT_Get_Char_Index(face, unicodeOf[a]);
        FT_UInt ib = FT_Get_Char_Index(face, unicodeOf[b]);
        if (FT_Get_Kerning(face, ia, ib, FT_KERNING_UNFITTED, &kern) != 0)
          continue;
        int amount = (int)lround(kern.x / 64.0);
        if (amount != 0)
          pairs.push_back(Pair{a, b, amount});
      }
  }

  // The page: TGA type 2, 32 bits, descriptor 0x28 (top-left origin, 8 alpha bits).
  std::vector<uint8_t> image;
  image.resize(18, 0);
  image[2] = 2;
  image[12] = (uint8_t)texSize;
  image[13] = (uint8_t)(texSize >> 8);
  image[14] = (uint8_t)texSize;
  image[15] = (uint8_t)(texSize >> 8);
  image[16] = 32;
  image[17] = 0x28;
  std::vector<uint8_t> alpha((size_t)texSize * texSize, 0);
  for (const Glyph &g : glyphs)
    for (int row = 0; row < g.height; ++row)
      memcpy(&alpha[(size_t)(g.y + row) * texSize + g.x], &g.coverage[(size_t)row * g.width], g.width);
  for (uint8_t a : alpha)
  {
    image.push_back(255);
    image.push_back(255);
    image.push_back(255);
    image.push_back(a);
  }

  std::vector<uint8_t> out;
  out.insert(out.end(), {'f', 'n', 't', '0', '0', 0, 0, 0});
  Put32(out, lineHeight);
  Put32(out, texSize);
  Put32(out, texSize);
  Put32(out, (int32_t)image.size());
  Put32(out, (int32_t)glyphs.size());
  Put32(out, (int32_t)pairs.size());
  for (const Glyph &g : glyphs)
  {
    Put32(out, g.code);
    Put32(out, g.xOffset);
    Put32(out, g.yOffset);
    Put32(out, g.x);
    Put32(out, g.y);
    Put32(out, g.width);
    Put32(out, g.height);
    Put32(out, g.advance);
  }
  for (const Pair &p : pairs)
  {
    Put16(out, p.first);
    Put16(out, p.second);
    Put32(out, p.amount);
  }
  out.insert(out.end(), image.begin(), image.end());

  FILE *file = fopen(outPath, "wb");
  if (!file)
    return Fail("cannot create the output file");
  bool ok = fwrite(out.data(), 1, out.size(), file) == out.size();
  ok = fclose(file) == 0 && ok;
  if (!ok)
    return Fail("cannot write the output file");

  printf("font_baker: %s: %zu glyphs, %zu kerning pairs, %d px type on a %d px line\n", outPath,
         glyphs.size(), pairs.size(), pixelSize, lineHeight);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return 0;
}
