// GlyphRenderer.h
//
// Text through FreeType: renders a string of one DejaVu face into a coverage
// mask (UTF-8 in, grey-level anti-aliasing, kerning ignored).
#pragma once

#include <string>

#include "Raster.h"

class GlyphRenderer
{
public:
  GlyphRenderer();
  ~GlyphRenderer();
  // Opens a font file; false (with a message) when FreeType cannot read it.
  bool Open(const std::string &path);
  bool HasGlyph(unsigned codepoint) const;
  // Coverage of the text at the pixel height, with `pad` pixels round it and
  // extra letter spacing in pixels. An empty mask when nothing could be drawn.
  Mask Render(const std::string &utf8, int pixelHeight, int pad, float letterSpacing = 0.0f) const;

private:
  struct Impl;
  Impl *m_impl;
};

// Draws text centred at (cx, cy) into a picture: a blurred glow of glowColour
// under the letters of textColour, both added.
void DrawGlowText(Raster &target, const GlyphRenderer &font, const std::string &text, int pixelHeight,
                  float cx, float cy, const Colour &textColour, const Colour &glowColour,
                  float glowRadius, float letterSpacing = 0.0f, float maxWidth = 0.0f);
