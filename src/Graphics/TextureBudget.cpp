// TextureBudget.cpp: the budget of the textures the engine keeps, and the
// byte sizes it charges.
#include "Engine/Graphics/TextureBudget.h"

#include <d3dx9.h>

#include <string.h>

#include <algorithm>

#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Graphics/TextureImageDecoder.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"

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
// beside a texture of 4096 x 4096 with its mip chain.
const uint64_t kMachineTextureBudget = 512ull << 20;

namespace
{
  // A managed texture is held in video memory too while it is drawn:
  // textures beyond the adapter's memory are thrown out and uploaded again
  // every frame. They may take three quarters of it; the rest is left to the
  // back buffers, the depth buffer, the render targets and the vertex
  // buffers. The settings' texture tiers split at 64 MB: an adapter of the
  // lower tier loads every texture at half size, and the built-in scene
  // keeps about 8 MiB there, against the 48 MiB an adapter of 64 MB gives.
  // Pictures are decoded in system memory: decoding counts against the
  // machine's limit only.
  uint64_t AdapterTextureBytes(uint64_t adapterMemory)
  {
    return adapterMemory / 4 * 3;
  }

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

CTextureBudget::CTextureBudget() : m_machineLimit(kMachineTextureBudget), m_adapterLimit(0), m_held(0)
{
}

void CTextureBudget::SetAdapterMemory(uint64_t bytes)
{
  m_adapterLimit = AdapterTextureBytes(bytes);
}

void CTextureBudget::SetMachineLimit(uint64_t bytes)
{
  m_machineLimit = bytes;
}

bool CTextureBudget::Fits(uint64_t decodeBytes, uint64_t textureBytes) const
{
  const uint64_t machineLeft = GetMachineLeft();
  return textureBytes <= GetLeft() && decodeBytes <= machineLeft && textureBytes <= machineLeft - decodeBytes;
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

// --- Planning a texture before D3DX makes it ----------------------------------------

namespace
{
  unsigned long long MiB(uint64_t bytes)
  {
    return (unsigned long long)((bytes + (1 << 20) - 1) >> 20);
  }

  UINT PowerOfTwoAtLeast(UINT side)
  {
    UINT power = 1;
    while (power < side && power < 0x80000000u)
      power <<= 1;
    return power;
  }

  // A side as D3DX resolves what it is asked, no larger than the picture
  // holds where the caller named a size.
  UINT ResolveSide(UINT asked, UINT picture)
  {
    if (asked == 0 || asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE)
      return picture;
    if (asked == D3DX_DEFAULT)
      return PowerOfTwoAtLeast(picture);
    return std::min(asked, picture);
  }

  // The picture's sides and format: from the pixels decoded ahead (a JPEG
  // picture, which D3DX makes X8R8G8B8), else as D3DX reads the file.
  bool ReadPictureInfo(const void *data, uint32_t size, D3DXIMAGE_INFO *info)
  {
    CTextureImageDecoder *decoder = CTextureImageDecoder::Current();
    const TDecodedImage *image = decoder ? decoder->Find(data, size) : NULL;
    if (image)
    {
      memset(info, 0, sizeof(*info));
      info->Width = image->width;
      info->Height = image->height;
      info->Depth = 1;
      info->MipLevels = 1;
      info->Format = D3DFMT_X8R8G8B8;
      info->ResourceType = D3DRTYPE_TEXTURE;
      info->ImageFileFormat = D3DXIFF_JPG;
      return true;
    }
    return SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data, size, info));
  }

  // The sides, levels and format the device makes of the plan's request.
  bool CheckRequirements(IDirect3DDevice9 *device, TTexturePlan *plan)
  {
    UINT levels = plan->askedLevels;
    HRESULT hr;
    if (plan->faces == 6)
    {
      hr = D3DXCheckCubeTextureRequirements(device, &plan->width, &levels, 0, &plan->format, D3DPOOL_MANAGED);
      plan->height = plan->width;
    }
    else
      hr = D3DXCheckTextureRequirements(device, &plan->width, &plan->height, &levels, 0, &plan->format,
                                        D3DPOOL_MANAGED);
    plan->levels = levels;
    return SUCCEEDED(hr) && plan->width > 0 && plan->height > 0 && levels > 0;
  }

  // The limit a texture of textureBytes does not fit (the textures' own
  // when the texture alone is over it, else the machine's), and what is left
  // of it.
  void RefusingLimit(const CTextureBudget &budget, uint64_t textureBytes, uint64_t *left, uint64_t *limit)
  {
    const bool textures = textureBytes > budget.GetLeft();
    *left = textures ? budget.GetLeft() : budget.GetMachineLeft();
    *limit = textures ? budget.GetLimit() : budget.GetMachineLimit();
  }

  void LogLeftOut(const char *name, const TTexturePlan &plan, const CTextureBudget &budget)
  {
    const uint64_t texture = plan.GetTextureBytes();
    uint64_t left, limit;
    RefusingLimit(budget, texture, &left, &limit);
    LogPrintf(MainLog,
              "Texture %s left out: it would take %llu MiB (%llu MiB to decode, %llu MiB as a %u x %u texture), "
              "more than the %llu MiB left of the %llu MiB texture budget\n",
              EscapeAnsiText(name ? name : "").c_str(), MiB(plan.decodeBytes + texture),
              MiB(plan.decodeBytes), MiB(texture), plan.width, plan.height, MiB(left), MiB(limit));
  }
}

bool PlanPictureTexture(IDirect3DDevice9 *device, const void *data, uint32_t size, UINT width, UINT height,
                        UINT mipLevels, D3DFORMAT format, uint32_t faces, TTexturePlan *plan)
{
  D3DXIMAGE_INFO info;
  if (!device || !data || size == 0 || !ReadPictureInfo(data, size, &info) || info.Width == 0 || info.Height == 0)
    return false;
  uint32_t maxWidth, maxHeight;
  DeviceImageSides(device, &maxWidth, &maxHeight);
  plan->faces = faces == 6 ? 6 : 1;
  plan->width = std::min<UINT>(ResolveSide(width, info.Width), maxWidth);
  plan->height = std::min<UINT>(ResolveSide(height, info.Height), maxHeight);
  plan->askedLevels = mipLevels == D3DX_DEFAULT ? 0 : mipLevels == D3DX_FROM_FILE ? info.MipLevels : mipLevels;
  plan->format = format == D3DFMT_UNKNOWN || format == (D3DFORMAT)D3DX_DEFAULT ? info.Format : format;
  // A file the check knows no cost for (a kind it does not read) decodes
  // at least its own pixels in its own format.
  plan->decodeBytes = ImageDecodeBytes(data, size);
  if (plan->decodeBytes == 0)
    plan->decodeBytes = TextureLevelBytes(info.Format, info.Width, info.Height) * plan->faces;
  return CheckRequirements(device, plan);
}

bool FitTextureBudget(IDirect3DDevice9 *device, const char *name, TTexturePlan *plan)
{
  CTextureBudget &budget = GetStateManager()->GetTextureBudget();
  const UINT askedWidth = plan->width, askedHeight = plan->height;
  const uint64_t askedBytes = plan->GetTextureBytes();
  while (!budget.Fits(plan->decodeBytes, plan->GetTextureBytes()))
  {
    TTexturePlan half = *plan;
    half.width = Half(plan->width);
    half.height = Half(plan->height);
    // The retry's reach: a request under 2048 both ways is not halved, and
    // neither is one the device would not make smaller.
    if ((plan->width < 2048 && plan->height < 2048) || !CheckRequirements(device, &half) ||
        half.GetTextureBytes() >= plan->GetTextureBytes())
    {
      LogLeftOut(name, *plan, budget);
      return false;
    }
    *plan = half;
  }
  if (plan->width != askedWidth || plan->height != askedHeight)
  {
    uint64_t left, limit;
    RefusingLimit(budget, askedBytes, &left, &limit);
    LogPrintf(MainLog,
              "Texture %s made at %u x %u: at %u x %u it would take %llu MiB beside %llu MiB to decode, more than "
              "the %llu MiB left of the %llu MiB texture budget\n",
              EscapeAnsiText(name ? name : "").c_str(), plan->width, plan->height, askedWidth, askedHeight,
              MiB(askedBytes), MiB(plan->decodeBytes), MiB(left), MiB(limit));
  }
  return true;
}
