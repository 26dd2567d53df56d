// TextureBudget.cpp: the budget of the textures the engine keeps, and the
// byte sizes it charges.
#include "Engine/Graphics/TextureBudget.h"

#include <stdio.h>

#include <algorithm>

// The smallest machine the engine supports is a 64-bit Windows with 2 GB.
// Windows and the programs beside the engine keep about a gigabyte of it;
// the engine holds about 405 MB while it loads the built-in scene, whose
// textures keep about 30 MiB at full size with their mip chains (5.8
// million texels; their pictures decode 4 MiB at most each). D3DX's work
// copies of the picture in hand come on top of its decoded pixels. What a
// load's textures and the picture being decoded beside them may hold
// together: 512 MiB, so that the engine stays near 1 GB at the peak of a
// load and the machine does not page; 17 times what the built-in scene
// keeps, and room for a picture at the decoding bound (kMaxImageDecodeBytes)
// beside a texture of 4096 x 4096 with its mip chain. The adapter's memory
// is no part of it: a managed texture is paged into video memory as it is
// drawn, so a small adapter draws the scene more slowly, never without a
// texture or with textures smaller than its quality setting asks.
const uint64_t kMachineTextureBudget = 512ull << 20;

namespace
{
  struct TFormatSize
  {
    D3DFORMAT format;
    uint32_t bytes; // a texel, or a 4 x 4 block for the compressed formats
  };

  const TFormatSize kBlockFormats[] = {
      {D3DFMT_DXT1, 8}, {D3DFMT_DXT2, 16}, {D3DFMT_DXT3, 16}, {D3DFMT_DXT4, 16}, {D3DFMT_DXT5, 16}};

  const TFormatSize kTexelFormats[] = {
      {D3DFMT_R3G3B2, 1},         {D3DFMT_A8, 1},            {D3DFMT_P8, 1},
      {D3DFMT_L8, 1},             {D3DFMT_A4L4, 1},          {D3DFMT_R5G6B5, 2},
      {D3DFMT_X1R5G5B5, 2},       {D3DFMT_A1R5G5B5, 2},      {D3DFMT_A4R4G4B4, 2},
      {D3DFMT_A8R3G3B2, 2},       {D3DFMT_X4R4G4B4, 2},      {D3DFMT_A8P8, 2},
      {D3DFMT_A8L8, 2},           {D3DFMT_V8U8, 2},          {D3DFMT_L6V5U5, 2},
      {D3DFMT_L16, 2},            {D3DFMT_R16F, 2},          {D3DFMT_UYVY, 2},
      {D3DFMT_YUY2, 2},           {D3DFMT_R8G8_B8G8, 2},     {D3DFMT_G8R8_G8B8, 2},
      {D3DFMT_R8G8B8, 3},         {D3DFMT_A8R8G8B8, 4},      {D3DFMT_X8R8G8B8, 4},
      {D3DFMT_A2B10G10R10, 4},    {D3DFMT_A8B8G8R8, 4},      {D3DFMT_X8B8G8R8, 4},
      {D3DFMT_G16R16, 4},         {D3DFMT_A2R10G10B10, 4},   {D3DFMT_X8L8V8U8, 4},
      {D3DFMT_Q8W8V8U8, 4},       {D3DFMT_V16U16, 4},        {D3DFMT_A2W10V10U10, 4},
      {D3DFMT_R32F, 4},           {D3DFMT_G16R16F, 4},       {D3DFMT_A16B16G16R16, 8},
      {D3DFMT_Q16W16V16U16, 8},   {D3DFMT_A16B16G16R16F, 8}, {D3DFMT_G32R32F, 8},
      {D3DFMT_A32B32G32R32F, 16},
  };

  const uint32_t kWidestTexel = 16;

  uint32_t Half(uint32_t side) { return side > 1 ? side / 2 : 1; }

  uint64_t LevelBytes(IDirect3DBaseTexture9 *texture, D3DRESOURCETYPE type, DWORD level)
  {
    D3DSURFACE_DESC desc;
    HRESULT hr = E_FAIL;
    if (type == D3DRTYPE_TEXTURE)
      hr = static_cast<IDirect3DTexture9 *>(texture)->GetLevelDesc(level, &desc);
    else if (type == D3DRTYPE_CUBETEXTURE)
      hr = static_cast<IDirect3DCubeTexture9 *>(texture)->GetLevelDesc(level, &desc);
    return SUCCEEDED(hr) ? TextureLevelBytes(desc.Format, desc.Width, desc.Height) : 0;
  }
}

CTextureBudget::CTextureBudget() : m_limit(kMachineTextureBudget), m_held(0)
{
}

void CTextureBudget::SetLimit(uint64_t bytes)
{
  m_limit = bytes;
}

bool CTextureBudget::Fits(uint64_t decodeBytes, uint64_t textureBytes) const
{
  const uint64_t left = GetLeft();
  return decodeBytes <= left && textureBytes <= left - decodeBytes;
}

void CTextureBudget::Hold(IDirect3DBaseTexture9 *texture, uint64_t bytes)
{
  if (!texture)
    return;
  GiveBack(texture);
  m_textures[texture] = bytes;
  m_held += bytes;
}

void CTextureBudget::GiveBack(IDirect3DBaseTexture9 *texture)
{
  auto it = m_textures.find(texture);
  if (it == m_textures.end())
    return;
  m_held -= std::min(m_held, it->second);
  m_textures.erase(it);
}

uint64_t TextureLevelBytes(D3DFORMAT format, uint32_t width, uint32_t height)
{
  for (const TFormatSize &entry : kBlockFormats)
    if (entry.format == format)
      return ((uint64_t)width + 3) / 4 * (((uint64_t)height + 3) / 4) * entry.bytes;
  uint32_t texel = kWidestTexel;
  for (const TFormatSize &entry : kTexelFormats)
    if (entry.format == format)
      texel = entry.bytes;
  return (uint64_t)width * height * texel;
}

bool IsBlockFormat(D3DFORMAT format)
{
  for (const TFormatSize &entry : kBlockFormats)
    if (entry.format == format)
      return true;
  return false;
}

uint64_t TextureBytes(D3DFORMAT format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces)
{
  uint64_t bytes = 0;
  for (uint32_t level = 0; level < levels; ++level)
  {
    bytes += TextureLevelBytes(format, width, height);
    width = Half(width);
    height = Half(height);
  }
  return bytes * faces;
}

uint64_t MadeTextureBytes(IDirect3DBaseTexture9 *texture)
{
  if (!texture)
    return 0;
  const D3DRESOURCETYPE type = texture->GetType();
  uint64_t bytes = 0;
  const DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level)
    bytes += LevelBytes(texture, type, level);
  return type == D3DRTYPE_CUBETEXTURE ? bytes * 6 : bytes;
}

std::string BudgetFigure(uint64_t bytes, bool roundUp)
{
  char text[64];
  if (bytes < (1u << 20))
  {
    const uint64_t kib = roundUp ? (bytes + 1023) / 1024 : bytes / 1024;
    snprintf(text, sizeof(text), "%llu KiB", (unsigned long long)kib);
    return text;
  }
  // Tenths of a MiB, exactly.
  const uint64_t tenths = roundUp ? (bytes * 10 + (1u << 20) - 1) >> 20 : (bytes * 10) >> 20;
  if (tenths % 10 == 0)
    snprintf(text, sizeof(text), "%llu MiB", (unsigned long long)(tenths / 10));
  else
    snprintf(text, sizeof(text), "%llu.%llu MiB", (unsigned long long)(tenths / 10), (unsigned long long)(tenths % 10));
  return text;
}
