// Font.cpp
#include "Graphics/Font.h"
#include "Engine/Graphics/DeviceMemory.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Graphics/ColourPack.h"

#include <d3dx9.h>
#include <stdio.h>
#include <string.h>
#include <algorithm>

namespace
{
  // A pre-transformed screen vertex (pixel x and y, rhw), a diffuse colour and one texture
  // coordinate pair, in the field order kTextFVF declares.
  struct TTextVertex
  {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  };

  // The same screen vertex without texture coordinates, used by the rectangle fill with kRectFVF.
  struct TRectVertex
  {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };

  const DWORD kTextFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  const DWORD kRectFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

  // The rectangle's two small pooled buffers, made on first use and kept
  // until exit (made again when their pools went away with their manager).
  ManagedVertexBufferPtr s_RectVertices;
  ManagedIndexBufferPtr s_RectIndices;

  // The pointers can be set while their buffer info is gone; any missing piece makes DrawRect
  // create both buffers again.
  bool RectBuffersUsable()
  {
    return s_RectVertices && s_RectIndices && s_RectVertices->GetBufferInfo() &&
           s_RectIndices->GetBufferInfo();
  }

  // The four vertices are rewritten on every DrawRect call, while the six indices are written only
  // here because they never change.
  void CreateRectBuffers()
  {
    BufferDesc vertexDesc = {4 * sizeof(TRectVertex), kRectFVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                             D3DPOOL_DEFAULT, false, "Font::DrawRect"};
    s_RectVertices = CVertexBufferManager::Instance()->CreateBuffer(vertexDesc);
    BufferDesc indexDesc = {6 * sizeof(uint16_t), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                            false, "Font::DrawRect"};
    s_RectIndices = CIndexBufferManager::Instance()->CreateBuffer(indexDesc);
    // The corners are ordered top-left, top-right, bottom-left, bottom-right, so triangles 0,1,2
    // and 1,3,2 cover the rectangle.
    static const uint16_t kIndices[6] = {0, 1, 2, 1, 3, 2};
    memcpy(s_RectIndices->Lock(true), kIndices, sizeof(kIndices));
  }
}

// Zeroing all 256 glyphs means a character the description never mentions draws an empty quad and
// advances the pen by 0.
Font::Font()
  : m_fScale(1.0f), m_nPageWidth(0), m_nPageHeight(0), m_nBase(0), m_nLineHeight(0),
    m_pDevice(NULL), m_pTexture(NULL), m_fTextHeight(0.0f)
{
  m_TextColour[0] = m_TextColour[1] = m_TextColour[2] = m_TextColour[3] = 1.0f;
  m_BackgroundColour[0] = m_BackgroundColour[1] = m_BackgroundColour[2] = m_BackgroundColour[3] = 0.0f;
  memset(m_Glyphs, 0, sizeof(m_Glyphs));
}

Font::~Font()
{
  if (m_pTexture)
    m_pTexture->Release();
}

// Only lines starting with "char" or "comm" are used and every other line is skipped; the result
// is true even when nothing matched.
bool Font::ParseDescription(const std::string &text)
{
  size_t start = 0;
  while (start < text.size())
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    // Lines are read up to 1023 characters.
    std::string line = text.substr(start, std::min<size_t>(end - start, 1023));
    // Adding 1 skips the newline. On the last line end equals the size, so start passes the size
    // and the loop ends.
    start = end + 1;
    if (line.compare(0, 4, "char") == 0)
    {
      int id, x, y, width, height, xOffset, yOffset, advance, page;
      // All nine fields must be read. Ids outside 0..255 are dropped because m_Glyphs has 256
      // entries.
      if (sscanf(line.c_str(),
                 "char id=%i x=%i y=%i width=%i height=%i xoffset=%i yoffset=%i xadvance=%i page=%i",
                 &id, &x, &y, &width, &height, &xOffset, &yOffset, &advance, &page) == 9 &&
          id >= 0 && id <= 255)
      {
        TGlyph &glyph = m_Glyphs[id];
        // The texture coordinates use the page size held when the line is read, so a "common" line
        // must come first. For example, x=64 on a 256-wide page gives u=0.25.
        const float pageWidth = (float)m_nPageWidth, pageHeight = (float)m_nPageHeight;
        glyph.u = x / pageWidth;
        glyph.v = y / pageHeight;
        glyph.texWidth = width / pageWidth;
        glyph.texHeight = height / pageHeight;
        glyph.width = (float)width;
        glyph.height = (float)height;
        glyph.xOffset = (float)xOffset;
        // The stored vertical offset is 7 pixels less than the file gives, which draws every glyph
        // 7 pixels higher.
        glyph.yOffset = (float)(yOffset - 7);
        glyph.advance = (float)advance;
      }
    }
    else if (line.compare(0, 4, "comm") == 0)
    {
      unsigned lineHeight, base, scaleW, scaleH;
      int pages;
      if (sscanf(line.c_str(), "common lineHeight=%u base=%u scaleW=%u scaleH=%u pages=%i",
                 &lineHeight, &base, &scaleW, &scaleH, &pages) == 5)
      {
        m_nLineHeight = lineHeight;
        m_nPageWidth = scaleW;
        m_nPageHeight = scaleH;
        // The base is kept 6 pixels smaller (never below 0).
        m_nBase = base > 6 ? base - 6 : 0;
        m_fTextHeight = (float)m_nBase;
      }
    }
  }
  return true;
}

HRESULT Font::CreateBuffers()
{
  // Both buffers are sized for kMaxChars quads: 800 = 4 × 200 vertices and 1200 = 6 × 200 indices.
  BufferDesc vertexDesc = {kMaxVertices * sizeof(TTextVertex), kTextFVF,
                           D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Font"};
  m_VertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(vertexDesc);
  BufferDesc indexDesc = {kMaxIndices * sizeof(uint16_t), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                          D3DPOOL_DEFAULT, false, "Font"};
  m_IndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(indexDesc);
  return (m_VertexBuffer && m_IndexBuffer) ? S_OK : E_FAIL;
}

// The index list never changes, so it is written once here and DrawText only rewrites vertices.
// Quad i=2 gets c=8 and indices 8,9,10,9,11,10.
void Font::PrefillBuffers()
{
  TTextVertex *vertices = (TTextVertex *)m_VertexBuffer->Lock(true);
  const D3DCOLOR colour = PackColour(m_TextColour[0], m_TextColour[1], m_TextColour[2], m_TextColour[3]);
  for (uint32_t i = 0; i < kMaxVertices; ++i)
  {
    memset(&vertices[i], 0, sizeof(TTextVertex));
    vertices[i].rhw = 1.0f;
    vertices[i].colour = colour;
  }
  uint16_t *indices = (uint16_t *)m_IndexBuffer->Lock(true);
  for (uint32_t i = 0; i < kMaxChars; ++i)
  {
    const uint16_t c = (uint16_t)(4 * i);
    const uint16_t quad[6] = {c, (uint16_t)(c + 1), (uint16_t)(c + 2), (uint16_t)(c + 1),
                              (uint16_t)(c + 3), (uint16_t)(c + 2)};
    memcpy(indices + 6 * i, quad, sizeof(quad));
  }
}

// The steps run in this order: buffers, page texture, description, prefill. An early return leaves
// the device pointer and the buffers already set.
HRESULT Font::LoadFromFile(IDirect3DDevice9 *device, const char *name)
{
  m_pDevice = device;
  HRESULT hr = CreateBuffers();
  if (FAILED(hr))
    return hr;
  // A null name makes the loader look for ".tga" and ".fnt".
  const std::string base(name ? name : "");
  IDirect3DTexture9 *texture = NULL;
  hr = D3DXCreateTextureFromFileExA(device, (base + ".tga").c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                    D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                    D3DX_FILTER_NONE, 0, NULL, NULL, &texture);
  if (FAILED(hr))
    return hr;
  // The old page is released only after the new one has loaded, so a failed page load keeps the
  // previous texture.
  if (m_pTexture)
    m_pTexture->Release();
  m_pTexture = texture;
  // The new page's size is added to the state manager's total of loaded texture bytes.
  GetStateManager()->AddLoadedTextureBytes(GetTextureByteSize(texture));

  HANDLE file = CreateFileA((base + ".fnt").c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return E_FAIL;
  std::string text;
  char chunk[4096];
  DWORD read = 0;
  // Reading continues in 4 KiB chunks until ReadFile fails or reads 0 bytes at the end of the
  // file.
  while (ReadFile(file, chunk, sizeof(chunk), &read, NULL) && read > 0)
    text.append(chunk, read);
  CloseHandle(file);
  // The parse result is not checked, so a description with no usable lines still returns S_OK.
  ParseDescription(text);
  PrefillBuffers();
  return S_OK;
}

HRESULT Font::LoadFromResource(IDirect3DDevice9 *device, int pageResource, int descriptionResource)
{
  m_pDevice = device;
  HRESULT hr = CreateBuffers();
  if (FAILED(hr))
    return hr;
  IDirect3DTexture9 *texture = NULL;
  hr = D3DXCreateTextureFromResourceExA(device, NULL, MAKEINTRESOURCEA(pageResource), D3DX_DEFAULT,
                                        D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                        D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, NULL, NULL, &texture);
  if (FAILED(hr))
    return hr;
  if (m_pTexture)
    m_pTexture->Release();
  m_pTexture = texture;
  GetStateManager()->AddLoadedTextureBytes(GetTextureByteSize(texture));

  HMODULE module = GetModuleHandleA(NULL);
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(descriptionResource), (LPCSTR)RT_RCDATA);
  HGLOBAL loaded = resource ? LoadResource(module, resource) : NULL;
  const char *data = loaded ? (const char *)LockResource(loaded) : NULL;
  if (!data)
    return E_FAIL;
  // The resource is raw data without a terminator, so its length comes from SizeofResource.
  ParseDescription(std::string(data, SizeofResource(module, resource)));
  PrefillBuffers();
  return S_OK;
}

// DrawText packs these values into every vertex it writes, so a change shows on the next draw.
void Font::SetColor(float r, float g, float b, float a)
{
  m_TextColour[0] = r;
  m_TextColour[1] = g;
  m_TextColour[2] = b;
  m_TextColour[3] = a;
}

void Font::SetBackgroundColor(DWORD argb)
{
  // For example, 0x80FF0000 gives r=1, g=0, b=0 and a≈0.502.
  m_BackgroundColour[0] = ((argb >> 16) & 0xFF) / 255.0f;
  m_BackgroundColour[1] = ((argb >> 8) & 0xFF) / 255.0f;
  m_BackgroundColour[2] = (argb & 0xFF) / 255.0f;
  m_BackgroundColour[3] = ((argb >> 24) & 0xFF) / 255.0f;
}

// For example, base 20 and height 30 give a scale of 1.5. Before a description with a base above 0
// is read, the scale stays unchanged.
void Font::SetHeight(float height)
{
  if (m_nBase > 0)
    m_fScale = height / (float)m_nBase;
}

float Font::GetHeight() const
{
  return m_fTextHeight * m_fScale;
}

// The width is the sum of scaled advances, truncated to an integer; glyph offsets and widths are
// ignored. Null text gives 0. Unlike DrawText, it does not stop at kMaxChars.
int32_t Font::MeasureText(const char *text) const
{
  float width = 0.0f;
  for (const char *p = text; p && *p; ++p)
    width += m_Glyphs[(unsigned char)*p].advance * m_fScale;
  return (int32_t)width;
}

void Font::DrawTextAligned(float x, float y, float alignX, float alignY, const char *text)
{
  // An align value of 0 keeps the left or top edge, 0.5 centres and 1 ends at the point. For
  // example, 100-pixel text at x=300 with alignX 0.5 starts at 250.
  DrawText(x - alignX * MeasureText(text), y - alignY * GetHeight(), text);
}

void Font::DrawText(float x, float y, const char *text)
{
  // This draws nothing until a load has set the device and created both buffers.
  if (!text || !m_pDevice || !m_VertexBuffer || !m_IndexBuffer)
    return;
  // The background is drawn only above a tiny alpha. Its box reaches 2 pixels beyond the text on
  // each side and 1 pixel above and below GetHeight.
  if (m_BackgroundColour[3] > 0.000001f)
    DrawRect(m_pDevice, (int32_t)(x - 2), (int32_t)(y - 1), (int32_t)(x + MeasureText(text) + 2),
             (int32_t)(y + GetHeight() + 1), m_BackgroundColour[0], m_BackgroundColour[1],
             m_BackgroundColour[2], m_BackgroundColour[3]);

  const D3DCOLOR colour = PackColour(m_TextColour[0], m_TextColour[1], m_TextColour[2], m_TextColour[3]);
  TTextVertex *vertices = (TTextVertex *)m_VertexBuffer->Lock(true);
  uint32_t count = 0;
  float pen = x;
  // Characters past kMaxChars (200) are dropped, because the buffers hold only that many quads.
  for (const char *p = text; *p && count < kMaxChars; ++p, ++count)
  {
    const TGlyph &g = m_Glyphs[(unsigned char)*p];
    // For example, pen 10, xOffset 2 and scale 1.5 give left 13; a width of 8 then gives right 25.
    const float left = pen + g.xOffset * m_fScale, top = y + g.yOffset * m_fScale;
    const float right = left + g.width * m_fScale, bottom = top + g.height * m_fScale;
    const TTextVertex quad[4] = {{left, top, 0, 1, colour, g.u, g.v},
                                 {right, top, 0, 1, colour, g.u + g.texWidth, g.v},
                                 {left, bottom, 0, 1, colour, g.u, g.v + g.texHeight},
                                 {right, bottom, 0, 1, colour, g.u + g.texWidth, g.v + g.texHeight}};
    memcpy(vertices + 4 * count, quad, sizeof(quad));
    // The pen advances by the glyph's scaled advance, not its drawn width, so glyphs may overlap
    // or leave gaps as the font describes.
    pen += g.advance * m_fScale;
  }
  // An empty string has nothing to draw.
  if (count == 0)
    return;

  CStateManager *sm = GetStateManager();
  // PopStates at the end undoes the states set through sm between these two calls.
  sm->PushStates();
  // Colour and alpha are texture times diffuse, so the page's alpha coverage is tinted by the
  // vertex colour. Stage 1 is disabled so no later stage alters the result.
  sm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  sm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  sm->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  sm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  sm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  sm->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  sm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  sm->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  sm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  sm->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  sm->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  sm->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  sm->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  sm->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  sm->SetRenderState(D3DRS_ZENABLE, FALSE);
  sm->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  m_pDevice->SetTexture(0, m_pTexture);
  // Validate is called on each buffer before its buffer, offset and start index are read for
  // drawing.
  m_VertexBuffer->Validate();
  m_IndexBuffer->Validate();
  m_pDevice->SetStreamSource(0, m_VertexBuffer->GetBuffer(), m_VertexBuffer->GetOffset(),
                             sizeof(TTextVertex));
  m_pDevice->SetIndices(m_IndexBuffer->GetBuffer());
  m_pDevice->SetVertexShader(NULL);
  m_pDevice->SetFVF(kTextFVF);
  // With base vertex 0, the prefilled indices of the first count quads address the 4 × count
  // vertices written above, drawn as 2 × count triangles.
  m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * count, m_IndexBuffer->GetStartIndex(),
                                  2 * count);
  sm->PopStates();
}

void Font::DrawRect(IDirect3DDevice9 *device, int32_t left, int32_t top, int32_t right,
                    int32_t bottom, float r, float g, float b, float a)
{
  CStateManager *sm = GetStateManager();
  // A null device falls back to the state manager's device; without either nothing is drawn.
  if (!device)
    device = sm->GetDevice();
  if (!device)
    return;
  if (!RectBuffersUsable())
    CreateRectBuffers();

  const D3DCOLOR colour = PackColour(r, g, b, a);
  const TRectVertex quad[4] = {{(float)left, (float)top, 0, 1, colour},
                               {(float)right, (float)top, 0, 1, colour},
                               {(float)left, (float)bottom, 0, 1, colour},
                               {(float)right, (float)bottom, 0, 1, colour}};
  // Only the four corners change between calls; the fixed indices from CreateRectBuffers are
  // reused.
  memcpy(s_RectVertices->Lock(true), quad, sizeof(quad));

  sm->PushStates();
  s_RectVertices->Validate();
  s_RectIndices->Validate();
  device->SetStreamSource(0, s_RectVertices->GetBuffer(), s_RectVertices->GetOffset(),
                          sizeof(TRectVertex));
  device->SetIndices(s_RectIndices->GetBuffer());
  DXUtil::SetFlatQuadStates(device, true);
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, s_RectIndices->GetStartIndex(), 2);
  sm->PopStates();
}
