// TextLayout.h
//
// The one walk over a text that both layout and measuring use, so that a
// measured width always equals the laid-out width: bytes without a glyph are
// skipped (no advance, and the previous character stays), the kerning comes
// from the previous valid glyph's entry for this character.
#pragma once

#include "Engine/Graphics/BitmapFont.h"

#include <stddef.h>

namespace TextLayout
{
  // visit(glyph, kerning, pen before the glyph); the pen then moves by
  // kerning + advance.
  template <class Visit>
  void Walk(const BitmapFont &font, const char *text, size_t length, Visit visit)
  {
    float pen = 0.0f;
    const BitmapFont::TGlyph *previous = NULL;
    for (size_t i = 0; i < length; ++i)
    {
      const char character = text[i];
      const BitmapFont::TGlyph &glyph = font.GetGlyph(character);
      if (!glyph.valid)
        continue;
      float kerning = 0.0f;
      if (previous)
      {
        std::map<char, int32_t>::const_iterator it = previous->kerning.find(character);
        if (it != previous->kerning.end())
          kerning = (float)it->second;
      }
      visit(glyph, kerning, pen);
      pen += kerning + glyph.advance;
      previous = &glyph;
    }
  }
}
