// GlyphRenderer.cpp
#include "GlyphRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

// The pointers stay null when FreeType fails to start or a font fails to open, and HasGlyph and
// Render check for that.
struct GlyphRenderer::Impl
{
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

GlyphRenderer::GlyphRenderer() : m_impl(new Impl)
{
  if (FT_Init_FreeType(&m_impl->library) != 0)
    m_impl->library = nullptr;
}

GlyphRenderer::~GlyphRenderer()
{
  if (m_impl->face)
    FT_Done_Face(m_impl->face);
  if (m_impl->library)
    FT_Done_FreeType(m_impl->library);
  delete m_impl;
}

bool GlyphRenderer::Open(const std::string &path)
{
  // On failure it writes to stderr and leaves the face null, so Render returns an empty mask.
  if (!m_impl->library || FT_New_Face(m_impl->library, path.c_str(), 0, &m_impl->face) != 0)
  {
    fprintf(stderr, "cannot open font %s\n", path.c_str());
    m_impl->face = nullptr;
    return false;
  }
  return true;
}

// The lead byte sets the number of continuation bytes, and each continuation adds six bits: E2 99
// 88 gives 2, then 0x99, then 0x2648. A sequence cut short keeps the bits read so far.
static std::vector<unsigned> DecodeUtf8(const std::string &s)
{
  std::vector<unsigned> out;
  for (size_t i = 0; i < s.size();)
  {
    unsigned char c = s[i];
    unsigned cp = c;
    int extra = 0;
    if (c >= 0xF0) { cp = c & 0x07; extra = 3; }
    else if (c >= 0xE0) { cp = c & 0x0F; extra = 2; }
    else if (c >= 0xC0) { cp = c & 0x1F; extra = 1; }
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    out.push_back(cp);
  }
  return out;
}

bool GlyphRenderer::HasGlyph(unsigned codepoint) const
{
  // Index 0 is FreeType's missing glyph.
  return m_impl->face && FT_Get_Char_Index(m_impl->face, codepoint) != 0;
}

Mask GlyphRenderer::Render(const std::string &utf8, int pixelHeight, int pad, float letterSpacing) const
{
  FT_Face face = m_impl->face;
  if (!face)
    return Mask();
  FT_Set_Pixel_Sizes(face, 0, pixelHeight);
  std::vector<unsigned> cps = DecodeUtf8(utf8);
  // First pass: extent.
  float penX = 0;
  int top = 0, bottom = 0;
  // The first pass measures the ink relative to the pen start and the baseline. Starting top and
  // bottom at 0 keeps the baseline inside the mask.
  float minX = 1e9f, maxX = -1e9f;
  for (unsigned cp : cps)
  {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0)
      continue;
    FT_GlyphSlot g = face->glyph;
    minX = std::min(minX, penX + g->bitmap_left);
    maxX = std::max(maxX, penX + g->bitmap_left + float(g->bitmap.width));
    top = std::max(top, g->bitmap_top);
    bottom = std::min(bottom, g->bitmap_top - int(g->bitmap.rows));
    // advance.x is in 1/64 pixel units.
    penX += g->advance.x / 64.0f + letterSpacing;
  }
  // If no glyph loaded, or all glyphs are blank (such as spaces), the result is an empty mask.
  if (maxX <= minX)
    return Mask();
  int w = int(std::ceil(maxX - minX)) + 2 * pad, h = (top - bottom) + 2 * pad;
  Mask m(w, h);
  penX = 0;
  for (unsigned cp : cps)
  {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0)
      continue;
    FT_GlyphSlot g = face->glyph;
    // The second pass repeats the pen walk, shifted so the leftmost ink lands at column pad.
    int ox = int(std::lround(penX + g->bitmap_left - minX)) + pad;
    int oy = top - g->bitmap_top + pad;
    for (unsigned y = 0; y < g->bitmap.rows; ++y)
      for (unsigned x = 0; x < g->bitmap.width; ++x)
      {
        int px = ox + int(x), py = oy + int(y);
        if (px >= 0 && py >= 0 && px < w && py < h)
          m.At(px, py) = std::max(m.At(px, py), g->bitmap.buffer[y * g->bitmap.pitch + x] / 255.0f);
      }
    penX += g->advance.x / 64.0f + letterSpacing;
  }
  return m;
}

void DrawGlowText(Raster &target, const GlyphRenderer &font, const std::string &text, int pixelHeight,
                  float cx, float cy, const Colour &textColour, const Colour &glowColour,
                  float glowRadius, float letterSpacing, float maxWidth)
{
  // The padding leaves room for the blur around the letters.
  int pad = int(glowRadius * 2 + 2);
  Mask letters = font.Render(text, pixelHeight, pad, letterSpacing);
  if (maxWidth > 0 && letters.Width() - 2 * pad > maxWidth)
  {
    // Ink 300 pixels wide at height 34 against a maxWidth of 236 is redrawn at height 26, never
    // below 6.
    int smaller = std::max(6, int(pixelHeight * maxWidth / float(letters.Width() - 2 * pad)));
    letters = font.Render(text, smaller, pad, letterSpacing * smaller / pixelHeight);
  }
  if (letters.Width() == 0)
    return;
  int x0 = int(std::lround(cx - letters.Width() * 0.5f)), y0 = int(std::lround(cy - letters.Height() * 0.5f));
  if (glowRadius > 0)
  {
    Mask glow = letters;
    glow.Blur(glowRadius);
    // The glow goes down first, and the letters are added on top.
    target.Add(glow, x0, y0, glowColour);
  }
  target.Add(letters, x0, y0, textColour);
}
