// CachedText.h
//
// Lines of text laid out with a BitmapFont into textured screen-space quads
// (one per character) and drawn with one indexed draw call. The layout is
// built once after a Clear and kept in pooled buffers, so text that does not
// change between draws is not laid out again. Users clear once a frame.
//
// Use:
//   CachedText text;  text.SetFont(&font);
//   text.AddText("12:00", D3DXVECTOR2(10, 10), D3DXVECTOR4(1, 1, 1, 1), 1.0f);
//   text.Draw();  ...  text.Clear();
//
// 16-bit indices limit one text to kMaxChars characters; characters beyond
// that are not drawn. Render thread only.
#pragma once

#include "Engine/Graphics/BufferManager.h"

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <stdint.h>
#include <string>
#include <vector>

class BitmapFont;
class CStateManager;

class CachedText
{
public:
  struct TTextLine
  {
    std::string text;
    float x, y;          // top-left corner, snapped to a pixel centre
    float r, g, b, a;
    float scale;
    uint32_t reserved[2];
  };

  struct TVertex
  {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  };

  static const DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  // Four vertices a character, 16-bit indices.
  static constexpr uint32_t kMaxChars = 65536 / 4;
  static const int32_t kUnsetClip = INT32_MIN;

  CachedText();
  ~CachedText();

  void SetFont(BitmapFont *font) { m_pFont = font; }
  BitmapFont *GetFont() const { return m_pFont; }

  // Appends a line; returns its width at that scale, truncated.
  int32_t AddText(const std::string &text, const D3DXVECTOR2 &position, const D3DXVECTOR4 &colour,
                  float scale);
  // The same in the text's default colour.
  int32_t AddText(const std::string &text, const D3DXVECTOR2 &position, float scale)
  {
    return AddText(text, position, m_DefaultColour, scale);
  }
  // The colour of lines added without one (opaque white until set).
  void SetDefaultColour(const D3DXVECTOR4 &colour) { m_DefaultColour = colour; }
  const D3DXVECTOR4 &GetDefaultColour() const { return m_DefaultColour; }
  // The position falls at the fractions (ax of the width, ay of the line height x scale).
  int32_t AddTextAligned(const char *text, const D3DXVECTOR2 &position, const D3DXVECTOR2 &alignment,
                         const D3DXVECTOR4 &colour, float scale);
  // Width in pixels, kerned exactly as the layout kerns.
  float MeasureText(const char *text, float scale) const;

  void Draw();
  void Clear();
  void Reserve(uint32_t characters);
  void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void SetOuterClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void DisableLinearFilter(int ignored = 0) { (void)ignored; m_bLinearFilter = false; }
  void SetLinearFilter(bool linear) { m_bLinearFilter = linear; }

  const std::vector<TTextLine> &GetLines() const { return m_Lines; }
  uint32_t GetTotalChars() const { return m_nTotalChars; }
  uint32_t GetCharCapacity() const { return m_nCharCapacity; }
  uint32_t GetQuadCount() const { return m_nQuadCount; }
  bool IsBuilt() const { return m_bBuilt; }
  const ManagedVertexBufferPtr &GetVertexBuffer() const { return m_VertexBuffer; }
  const ManagedIndexBufferPtr &GetIndexBuffer() const { return m_IndexBuffer; }

private:
  struct TClipRect
  {
    int32_t left, right, top, bottom;
  };

  void CreateBuffers(uint32_t characters);
  void Build();
  bool PassesClip(const TVertex *quad) const;

  std::vector<TTextLine> m_Lines;
  ManagedVertexBufferPtr m_VertexBuffer;
  ManagedIndexBufferPtr m_IndexBuffer;
  IDirect3DDevice9 *m_pDevice;
  CStateManager *m_pStateManager;
  uint32_t m_nVertexCapacity, m_nIndexCapacity;
  uint32_t m_nCharCapacity;
  BitmapFont *m_pFont;
  uint32_t m_nTotalChars;
  bool m_bBuilt;
  uint32_t m_nQuadCount;
  TClipRect m_ClipRect;
  TClipRect m_OuterClipRect;
  bool m_bLinearFilter;
  D3DXVECTOR4 m_DefaultColour;
};
