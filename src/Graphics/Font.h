// Font.h
//
// A text-described bitmap font (a ".fnt" description of "common" and "char"
// lines and a ".tga" page) that draws text at once through buffers of its
// own, and the static Font::DrawRect that fills a screen rectangle with one
// colour (the tuning panel's row backgrounds).
//
// Render thread only.
#pragma once

#include "Engine/Graphics/BufferManager.h"

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>
#include <string>
#include <vector>

class Font
{
public:
  struct TGlyph
  {
    float u, v, texWidth, texHeight;
    float width, height;
    float xOffset, yOffset, advance;
  };

  static const uint32_t kMaxVertices = 800;
  static const uint32_t kMaxIndices = 1200;
  static const uint32_t kMaxChars = 200;

  Font();
  ~Font();

  // Page "<name>.tga", description "<name>.fnt". HRESULT of the first failure
  // (buffers, page), E_FAIL when the description cannot be read.
  HRESULT LoadFromFile(IDirect3DDevice9 *device, const char *name);
  // Page and description from the program's resources.
  HRESULT LoadFromResource(IDirect3DDevice9 *device, int pageResource, int descriptionResource);

  void SetColor(float r, float g, float b, float a);
  // Each byte of an A8R8G8B8 value divided by 255.
  void SetBackgroundColor(DWORD argb);
  // scale = height / the reduced base.
  void SetHeight(float height);
  float GetHeight() const;
  int32_t MeasureText(const char *text) const;
  void DrawText(float x, float y, const char *text);
  void DrawTextAligned(float x, float y, float alignX, float alignY, const char *text);

  // Fills the rectangle with one colour (channels clamped to 0..1), alpha
  // blended, without depth test or culling. A null device means the state
  // cache's device; without either nothing is drawn.
  static void DrawRect(IDirect3DDevice9 *device, int32_t left, int32_t top, int32_t right,
                       int32_t bottom, float r, float g, float b, float a);

  // Parses a description; false when it cannot be read. Public for tests.
  bool ParseDescription(const std::string &text);
  const TGlyph &GetGlyph(unsigned char code) const { return m_Glyphs[code]; }
  uint32_t GetLineHeight() const { return m_nLineHeight; }
  uint32_t GetBase() const { return m_nBase; }

private:
  Font(const Font &);
  Font &operator=(const Font &);

  HRESULT CreateBuffers();
  void PrefillBuffers();

  float m_TextColour[4];
  float m_BackgroundColour[4];
  float m_fScale;
  uint32_t m_nPageWidth, m_nPageHeight;
  uint32_t m_nBase;
  uint32_t m_nLineHeight;
  IDirect3DDevice9 *m_pDevice;
  IDirect3DTexture9 *m_pTexture;
  ManagedVertexBufferPtr m_VertexBuffer;
  ManagedIndexBufferPtr m_IndexBuffer;
  TGlyph m_Glyphs[256];
  float m_fTextHeight;
};
