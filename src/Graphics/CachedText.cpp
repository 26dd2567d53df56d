// CachedText.cpp
#include "Engine/Graphics/CachedText.h"
#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Graphics/ColourPack.h"
#include "Graphics/TextLayout.h"

#include <math.h>
#include <string.h>
#include <algorithm>

CachedText::CachedText()
  : m_pDevice(NULL), m_pStateManager(NULL), m_nVertexCapacity(0), m_nIndexCapacity(0),
    m_nCharCapacity(0), m_pFont(NULL), m_nTotalChars(0), m_bBuilt(false), m_nQuadCount(0),
    m_bLinearFilter(true), m_DefaultColour(1.0f, 1.0f, 1.0f, 1.0f)
{
  // Setting left to kUnsetClip switches clipping off. The outer rectangle starts off unset in the
  // same way.
  m_ClipRect.left = m_ClipRect.right = m_ClipRect.top = m_ClipRect.bottom = kUnsetClip;
  m_OuterClipRect = m_ClipRect;
}

CachedText::~CachedText()
{
}

int32_t CachedText::AddText(const std::string &text, const D3DXVECTOR2 &position,
                            const D3DXVECTOR4 &colour, float scale)
{
  TTextLine line;
  line.text = text;
  // Positions snap to a whole pixel plus one half; for example, 10.7 becomes 10.5.
  line.x = floorf(position.x) + 0.5f;
  line.y = floorf(position.y) + 0.5f;
  line.r = colour.x;
  line.g = colour.y;
  line.b = colour.z;
  line.a = colour.w;
  line.scale = scale;
  line.reserved[0] = line.reserved[1] = 0;
  m_Lines.push_back(line);
  // The character total sizes the buffers and gates Draw. Whitespace and unknown characters also
  // count toward it.
  m_nTotalChars += (uint32_t)text.size();
  // The return value is the scaled width, truncated toward zero.
  return (int32_t)MeasureText(text.c_str(), scale);
}

int32_t CachedText::AddTextAligned(const char *text, const D3DXVECTOR2 &position,
                                   const D3DXVECTOR2 &alignment, const D3DXVECTOR4 &colour,
                                   float scale)
{
  const float width = MeasureText(text, scale);
  const float lineHeight = m_pFont ? (float)m_pFont->GetLineHeight() : 0.0f;
  // An alignment of (0, 0) anchors at the top-left and 0.5 centres. For example, a width of 80 at
  // x = 100 with alignment.x = 0.5 starts at x = 60.
  D3DXVECTOR2 placed(position.x - width * alignment.x, position.y - lineHeight * scale * alignment.y);
  return AddText(text ? text : "", placed, colour, scale);
}

float CachedText::MeasureText(const char *text, float scale) const
{
  if (!m_pFont || !text)
    return 0.0f;
  float width = 0.0f;
  TextLayout::Walk(*m_pFont, text, strlen(text),
                   [&](const BitmapFont::TGlyph &glyph, float kerning, float) {
                     // The width sums the kerning plus the advance of each glyph the walk reports,
                     // scaled.
                     width += (kerning + glyph.advance) * scale;
                   });
  return width;
}

void CachedText::Clear()
{
  m_Lines.clear();
  m_nTotalChars = 0;
  // Clearing the lines also forces the next Draw to rebuild the quads.
  m_bBuilt = false;
}

void CachedText::Reserve(uint32_t characters)
{
  CreateBuffers(characters);
}

void CachedText::SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
  m_ClipRect.left = left;
  m_ClipRect.top = top;
  m_ClipRect.right = right;
  m_ClipRect.bottom = bottom;
}

void CachedText::SetOuterClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
  m_OuterClipRect.left = left;
  m_OuterClipRect.top = top;
  m_OuterClipRect.right = right;
  m_OuterClipRect.bottom = bottom;
}

void CachedText::CreateBuffers(uint32_t characters)
{
  m_pStateManager = GetStateManager();
  m_pDevice = m_pStateManager->GetDevice();
  // 16-bit indices address at most kMaxChars characters.
  characters = std::min(characters, kMaxChars);
  m_nCharCapacity = characters;
  m_nVertexCapacity = 4 * characters;
  m_nIndexCapacity = 6 * characters;
  if (characters == 0)
    return;

  // Marking both buffers separate gives each of them its own device buffer. The vertex buffer is
  // dynamic, so each upload is a discarding full copy.
  BufferDesc vertexDesc = {characters * 4 * (uint32_t)sizeof(TVertex), kFVF,
                           D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
                           "CachedText"};
  m_VertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(vertexDesc);
  BufferDesc indexDesc = {characters * 6 * (uint32_t)sizeof(uint16_t), D3DFMT_INDEX16,
                          D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "CachedText"};
  m_IndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(indexDesc);

  // The index pattern never changes: quad k uses vertices 4k..4k+3 as the triangles (0,1,2) and
  // (2,3,0). Because of the write lock, it is uploaded at the first Validate.
  uint16_t *indices = (uint16_t *)m_IndexBuffer->Lock(true);
  for (uint32_t k = 0; k < characters; ++k)
  {
    const uint16_t c = (uint16_t)(4 * k);
    uint16_t *quad = indices + 6 * k;
    quad[0] = c;
    quad[1] = (uint16_t)(c + 1);
    quad[2] = (uint16_t)(c + 2);
    quad[3] = (uint16_t)(c + 2);
    quad[4] = (uint16_t)(c + 3);
    quad[5] = c;
  }
}

bool CachedText::PassesClip(const TVertex *quad) const
{
  // Clipping is off until SetClipRect replaces the sentinel. The rectangles are used only during
  // Build, so setting them does not affect quads that are already built.
  if (m_ClipRect.left == kUnsetClip)
    return true;
  int codes[4], outer[4];
  for (int i = 0; i < 4; ++i)
  {
    const float x = quad[i].x, y = quad[i].y;
    // Each corner gets an outcode: 8 means left of the rectangle, 4 right, 2 above, 1 below, and 0
    // inside.
    codes[i] = (x < m_ClipRect.left ? 8 : x > m_ClipRect.right ? 4 : 0) |
               (y < m_ClipRect.top ? 2 : y > m_ClipRect.bottom ? 1 : 0);
    outer[i] = m_OuterClipRect.left == kUnsetClip
                 ? 1
                 : (x < m_OuterClipRect.left ? 8 : x > m_OuterClipRect.right ? 4 : 0) |
                     (y < m_OuterClipRect.top ? 2 : y > m_OuterClipRect.bottom ? 1 : 0);
  }
  // When all four corners share one outcode, the quad lies entirely in one region, so it is kept
  // only if that region is the inside (code 0).
  if (codes[0] == codes[1] && codes[1] == codes[2] && codes[2] == codes[3])
    return codes[0] == 0;
  // A quad that straddles an edge is kept only when all of it lies inside the outer rectangle.
  // With no outer rectangle, the outcodes are forced to 1, so such quads are dropped.
  return outer[0] == 0 && outer[1] == 0 && outer[2] == 0 && outer[3] == 0;
}

void CachedText::Build()
{
  TVertex *vertices = (TVertex *)m_VertexBuffer->Lock(true);
  uint32_t quad = 0;
  for (const TTextLine &line : m_Lines)
  {
    const D3DCOLOR colour = PackColour(line.r, line.g, line.b, line.a);
    const float scale = line.scale;
    TextLayout::Walk(*m_pFont, line.text.data(), line.text.size(),
                     [&](const BitmapFont::TGlyph &glyph, float kerning, float pen) {
                       // A full buffer takes no more quads.
                       if (quad >= m_nCharCapacity)
                         return;
                       // Vertex positions are screen pixels: the line origin plus the scaled pen
                       // position, offset and kerning.
                       const float x0 = line.x + (pen + glyph.xOffset + kerning) * scale;
                       const float y0 = line.y + glyph.yOffset * scale;
                       const float w = glyph.width * scale, h = glyph.height * scale;
                       // The corner order matches the glyph's texture coordinates: top-left,
                       // top-right, bottom-right, bottom-left.
                       const float xs[4] = {x0, x0 + w, x0 + w, x0};
                       const float ys[4] = {y0, y0, y0 + h, y0 + h};
                       TVertex *v = vertices + 4 * quad;
                       for (int i = 0; i < 4; ++i)
                       {
                         v[i].x = xs[i];
                         v[i].y = ys[i];
                         v[i].z = 0.0f;
                         v[i].rhw = 1.0f;
                         v[i].colour = colour;
                         v[i].u = glyph.texCoords.size() > (size_t)i ? glyph.texCoords[i].x : 0.0f;
                         v[i].v = glyph.texCoords.size() > (size_t)i ? glyph.texCoords[i].y : 0.0f;
                       }
                       // A rejected quad's vertices are overwritten by the next glyph, because the
                       // quad counter does not advance.
                       if (PassesClip(v))
                         ++quad;
                     });
  }
  m_nQuadCount = quad;
}

void CachedText::Draw()
{
  if (m_nTotalChars == 0 || !m_pFont)
    return;
  // The device is the state cache's at each draw: text first drawn before a
  // device existed (or on an earlier device) draws once there is one.
  m_pStateManager = GetStateManager();
  m_pDevice = m_pStateManager->GetDevice();
  if (!m_bBuilt)
  {
    // New buffers get room for 1000 more characters than needed; for example, 250 characters get a
    // capacity of 1250, clamped to kMaxChars.
    if (!m_VertexBuffer || m_nCharCapacity < std::min(m_nTotalChars, kMaxChars))
      CreateBuffers(m_nTotalChars + 1000);
    // With no device yet, the buffers may exist but nothing is built, so a later Draw builds
    // again.
    if (!m_VertexBuffer || !m_pDevice)
      return;
    Build();
    // Later draws reuse the built quads until Clear.
    m_bBuilt = true;
  }
  if (!m_pDevice || !m_pStateManager || m_nQuadCount == 0)
    return;

  CStateManager *sm = m_pStateManager;
  // The state cache's saved states are pushed here and popped after drawing.
  sm->PushStates();
  sm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  sm->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  sm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  sm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  sm->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  sm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  sm->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  sm->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  const DWORD filter = m_bLinearFilter ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  sm->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  sm->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  sm->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
  // Stages 1 and 2 are disabled so that textures bound there cannot affect the text.
  for (DWORD stage = 1; stage <= 2; ++stage)
  {
    sm->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    sm->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  sm->SetRenderState(D3DRS_LIGHTING, FALSE);
  sm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  sm->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  sm->SetRenderState(D3DRS_FOGENABLE, FALSE);
  sm->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  sm->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  sm->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

  IDirect3DDevice9 *device = m_pDevice;
  device->SetTexture(0, m_pFont->GetTexture());
  device->SetTexture(1, NULL);
  device->SetTexture(2, NULL);
  // Validation runs before the offsets are read, so they reflect the latest upload.
  m_VertexBuffer->Validate();
  m_IndexBuffer->Validate();
  // The stream offset already points at this text's vertices, so the indices start from vertex 0.
  device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), m_VertexBuffer->GetOffset(),
                          sizeof(TVertex));
  device->SetIndices(m_IndexBuffer->GetBuffer());
  device->SetFVF(kFVF);
  device->SetVertexShader(NULL);
  device->SetPixelShader(NULL);
  // Each quad has 4 vertices and 2 triangles. The index buffer's byte offset is divided by 2 to
  // get the first 16-bit index.
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * m_nQuadCount,
                               m_IndexBuffer->GetOffset() / sizeof(uint16_t), 2 * m_nQuadCount);
  sm->PopStates();
}
