// BitmapFont.h
//
// A pre-rendered bitmap font in the "fnt0" format: one texture page holding
// every glyph, a 256-entry glyph table indexed by the character's unsigned
// 8-bit code (where each glyph lies on the page, its offsets and advance)
// and per-glyph kerning against the following character. It does not draw;
// CachedText lays text out with it.
//
// "fnt0" (little-endian, 32-bit signed integers unless said otherwise):
//   header 32 bytes: "fnt0", version digit ('1': glyph codes are UTF-16 code
//   units; any other: 8-bit codes), 3 reserved, line height, texture width,
//   texture height, image size, glyph count G, kerning-pair count K;
//   G glyph records of 32 bytes: code, x offset, y offset, cell x, cell y,
//   cell width, cell height, advance;
//   K kerning pairs of 8 bytes: first (u16), second (u16), amount (s32);
//   the page image (image-size bytes, any image D3DX reads from memory).
// Data whose counts or image size do not fit its length is refused with a
// log line and leaves the font as it was.
//
// The page lives in the managed pool, so a font survives device resets.
// Render thread only.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <stdint.h>
#include <map>
#include <string>
#include <vector>

class BitmapFont
{
public:
  struct TGlyph
  {
    TGlyph();

    // Amount added before the keyed character when it follows this one.
    std::map<char, int32_t> kerning;
    bool valid;
    // Corners top-left, top-right, bottom-right, bottom-left.
    std::vector<D3DXVECTOR2> texCoords;
    float width, height;
    float texWidth, texHeight;
    float xOffset, yOffset, advance;
  };

  struct TKerningPair
  {
    uint16_t first;
    uint16_t second;
    int32_t amount;
  };

  static const uint32_t kHeaderSize = 32;
  static const uint32_t kGlyphRecordSize = 32;
  static const uint32_t kPairRecordSize = 8;

  BitmapFont();
  ~BitmapFont();

  // Parses an "fnt0" image in memory and creates the page on the state
  // cache's device. False for missing, short, foreign or inconsistent data
  // and for a page D3DX cannot read (the glyph table is filled then). name
  // (the file or resource) is what a refused page's log line names.
  bool Load(const void *data, uint32_t size, const char *name = "bitmap font");
  bool LoadFromFile(const char *path);
  // An RCDATA resource of the program (names match case-insensitively).
  bool LoadFromResource(const std::string &name);

  TGlyph &GetGlyph(char character) { return m_Glyphs[(unsigned char)character]; }
  const TGlyph &GetGlyph(char character) const { return m_Glyphs[(unsigned char)character]; }
  IDirect3DTexture9 *GetTexture() const { return m_pTexture; }
  int32_t GetLineHeight() const { return m_nLineHeight; }
  const std::vector<TKerningPair> &GetKerningPairs() const { return m_Pairs; }

  // Kerning of the pair (first, second); 0 when the first glyph has none.
  int32_t GetKerning(char first, char second) const;

private:
  BitmapFont(const BitmapFont &);
  BitmapFont &operator=(const BitmapFont &);

  // The steps of Load after its header: the glyph records, the kerning pairs
  // and the page texture.
  void ReadGlyphs(const BYTE *records, int32_t count, bool wideCodes, float texW, float texH);
  void ReadKerningPairs(const BYTE *records, int32_t count, bool wideCodes);
  // The page texture, through the door of the textures made from pictures
  // (held by the texture budget until ReleasePageTexture gives it back).
  bool CreatePageTexture(const BYTE *image, int32_t size, const std::string &name);
  void ReleasePageTexture();

  IDirect3DTexture9 *m_pTexture;
  std::vector<TGlyph> m_Glyphs;
  std::vector<TKerningPair> m_Pairs;
  int32_t m_nLineHeight;
};
