// MapClasses.cpp: the concrete texture-map kinds: decoding per kind, the
// diffuse-and-alpha merge, environment cubes and the projection transform.
#include "Engine/Materials/MapClasses.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <unordered_map>

#include "Engine/Materials/MaterialScene.h"
#include "Engine/Platform/DXErrorText.h"
#include "Engine/Graphics/DeviceMemory.h"
#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Graphics/ResourceManager.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Graphics/PictureTexture.h"
#include "Engine/Graphics/TextureBudget.h"
#include "Engine/Graphics/TextureConvert.h"

namespace
{
  // Finished environment cubes by map name. The entries are plain pointers:
  // each map that uses a cube holds its own reference, and the entry goes
  // when the last of them lets the cube go.
  std::unordered_map<std::string, IDirect3DCubeTexture9 *> &CubeRegistry()
  {
    // A function-local static, so it exists at first use and is shared by every EnvironmentMap; it
    // holds no references of its own.
    static std::unordered_map<std::string, IDirect3DCubeTexture9 *> registry;
    return registry;
  }

  // One projector camera for every ProjectionMap, set through SetProjectorCamera and not owned.
  MaterialCamera *s_projectorCamera = NULL;

  // The part of the name from its last "." on; empty without a ".".
  std::string Extension(const std::string &name)
  {
    size_t dot = name.rfind('.');
    // "sky.tga" gives ".tga", "a.b.dds" gives ".dds" and "noext" gives "".
    return dot == std::string::npos ? std::string() : name.substr(dot);
  }

  bool KeepsOwnAlpha(const std::string &name)
  {
    std::string ext = Extension(name);
    // The comparison is case-sensitive, so "Sky.PNG" does not keep its own alpha and gets alpha
    // from colour instead.
    return ext == ".png" || ext == ".tga" || ext == ".dds";
  }

  // The last four characters are ".dds" in any case: a DDS file keeps its
  // own format (its compression, its levels as they are) however its name
  // is written.
  bool EndsWithDds(const std::string &name)
  {
    if (name.size() < 4)
      return false;
    // "sky.DDS" and "sky.Dds" both count; names shorter than four characters never do.
    return strcasecmp(name.c_str() + name.size() - 4, ".dds") == 0;
  }

  // The text after the last "." (the whole name without one) is "DDS" in
  // upper case.
  bool IsDdsByUpperExtension(const std::string &name)
  {
    size_t dot = name.rfind('.');
    // Unlike EndsWithDds, a name without a dot is tested whole, so a name of just "dds" counts.
    std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
    for (char &c : ext)
      c = (char)toupper((unsigned char)c);
    return ext == "DDS";
  }

  bool IsDisplay16Bit(IDirect3DDevice9 *device)
  {
    D3DDISPLAYMODE mode;
    if (!device || FAILED(device->GetDisplayMode(0, &mode)))
      return false;
    // Only an R5G6B5 display counts as 16-bit; a missing device or failed query counts as not
    // 16-bit.
    return mode.Format == D3DFMT_R5G6B5;
  }

  struct TFormatChoice
  {
    // refresh makes IsTextureFormatSupported read the display format again before checking this
    // entry.
    D3DFORMAT format;
    bool refresh;
  };

  D3DFORMAT FirstSupported(IDirect3DDevice9 *device, const TFormatChoice *choices, size_t count)
  {
    // Entries are tried in order, so each list is a preference; with none supported the result is
    // D3DFMT_UNKNOWN, the value DDS names are given too.
    for (size_t i = 0; i < count; ++i)
      if (IsTextureFormatSupported(device, choices[i].format, choices[i].refresh))
        return choices[i].format;
    return D3DFMT_UNKNOWN;
  }

  // The adapter's display format, read once and reused by every check until a refresh or
  // ReleaseTextureFormatCache.
  D3DFORMAT s_displayFormat = D3DFMT_UNKNOWN;
  bool s_formatQueried = false;

  void LogErrorAt(const char *file, unsigned line)
  {
    LogPrintf(MainLog, "Error in %s, line %u\n", file, line);
  }

  uint32_t MaskMax(uint32_t mask, uint32_t shift)
  {
    // The channel's largest value: 0x0000FF00 shifted by 8 gives 255, 0x07E0 shifted by 5 gives
    // 63.
    return mask >> shift;
  }
}

// --- Format choice ----------------------------------------------------------------

PixelFormatInfo GetPixelFormatInfo(D3DFORMAT format)
{
  PixelFormatInfo info;
  // Formats not listed keep all zeros, and a bitsPerPixel of 0 makes the pixel loops below stop.
  memset(&info, 0, sizeof(info));
  switch (format)
  {
  case D3DFMT_A8R8G8B8:
  case D3DFMT_X8R8G8B8:
    // Each entry gives bits per pixel first, then the masks, each followed by its shift.
    info = {32, 0xFF000000, 24, 0x00FF0000, 16, 0x0000FF00, 8, 0x000000FF, 0};
    break;
  case D3DFMT_R5G6B5:
    info = {16, 0, 0, 0xF800, 11, 0x07E0, 5, 0x001F, 0};
    break;
  case D3DFMT_X1R5G5B5:
    info = {16, 0, 0, 0x7C00, 10, 0x03E0, 5, 0x001F, 0};
    break;
  case D3DFMT_A4R4G4B4:
    info = {16, 0xF000, 12, 0x0F00, 8, 0x00F0, 4, 0x000F, 0};
    break;
  case D3DFMT_A8:
    // Only an alpha mask; the colour loops skip 8-bit formats, so A8 is never filled from colour.
    info = {8, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    break;
  case D3DFMT_A8R3G3B2:
    info = {16, 0xFF00, 8, 0x00E0, 5, 0x001C, 2, 0x0003, 0};
    break;
  default:
    break;
  }
  return info;
}

bool IsTextureFormatSupported(IDirect3DDevice9 *device, D3DFORMAT format, bool refresh)
{
  if (!device)
    return false;
  // The Direct3D object is asked for on every call and let go at once:
  // keeping a reference would keep it alive past the application's release.
  IDirect3D9 *d3d = NULL;
  if (FAILED(device->GetDirect3D(&d3d)) || !d3d)
    return false;
  if (!s_formatQueried || refresh)
  {
    D3DDISPLAYMODE mode;
    // A failed query falls back to X8R8G8B8.
    s_displayFormat = SUCCEEDED(d3d->GetAdapterDisplayMode(0, &mode)) ? mode.Format : D3DFMT_X8R8G8B8;
    s_formatQueried = true;
  }
  bool supported =
      SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, s_displayFormat, 0, D3DRTYPE_TEXTURE, format));
  d3d->Release();
  return supported;
}

void ReleaseTextureFormatCache()
{
  // Only the flag is cleared: the next check reads the display format again.
  s_formatQueried = false;
}

D3DFORMAT ChooseAlphaFormat(IDirect3DDevice9 *device)
{
  // On a 16-bit display the smaller alpha formats come first; on any other the 32-bit one does.
  static const TFormatChoice low[] = {
      {D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A8R8G8B8, false}};
  static const TFormatChoice high[] = {
      {D3DFMT_A8R8G8B8, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A4R4G4B4, false}};
  return IsDisplay16Bit(device) ? FirstSupported(device, low, 3) : FirstSupported(device, high, 3);
}

D3DFORMAT ChooseDiffuseAlphaFormat(IDirect3DDevice9 *device)
{
  // The 16-bit list has no 32-bit entry, so such a display can get D3DFMT_UNKNOWN where the other
  // list would still find A8R8G8B8.
  static const TFormatChoice low[] = {{D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}};
  static const TFormatChoice high[] = {
      {D3DFMT_A8R8G8B8, false}, {D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}};
  return IsDisplay16Bit(device) ? FirstSupported(device, low, 2) : FirstSupported(device, high, 3);
}

D3DFORMAT ChooseOpaqueFormat(IDirect3DDevice9 *device)
{
  // Even on a 16-bit display X8R8G8B8 is tried first, with the display format read again before
  // that check.
  static const TFormatChoice low[] = {
      {D3DFMT_X8R8G8B8, true}, {D3DFMT_R5G6B5, false}, {D3DFMT_X1R5G5B5, false}, {D3DFMT_R3G3B2, false}};
  static const TFormatChoice high[] = {{D3DFMT_X8R8G8B8, false},
                                       {D3DFMT_R8G8B8, false},
                                       {D3DFMT_R5G6B5, false},
                                       {D3DFMT_X1R5G5B5, false},
                                       {D3DFMT_R3G3B2, false}};
  return IsDisplay16Bit(device) ? FirstSupported(device, low, 4) : FirstSupported(device, high, 5);
}

D3DFORMAT ChooseLightMapFormat(IDirect3DDevice9 *device)
{
  // Light maps prefer A8R8G8B8 on both lists; the 16-bit list reads the display format again for
  // that first check.
  static const TFormatChoice low[] = {{D3DFMT_A8R8G8B8, true},
                                      {D3DFMT_A4R4G4B4, false},
                                      {D3DFMT_R5G6B5, false},
                                      {D3DFMT_X1R5G5B5, false},
                                      {D3DFMT_R3G3B2, false}};
  static const TFormatChoice high[] = {{D3DFMT_A8R8G8B8, false}, {D3DFMT_X8R8G8B8, false}};
  return IsDisplay16Bit(device) ? FirstSupported(device, low, 5) : FirstSupported(device, high, 2);
}

// --- Alpha from colour ------------------------------------------------------------

void ApplyAlphaFromColor(IDirect3DTexture9 *texture, bool threshold)
{
  if (!texture)
    return;
  // Every level is rewritten, since the lower levels are not remade from level 0 here.
  DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level)
  {
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(level, &desc)))
    {
      LogErrorAt(__FILE__, __LINE__);
      // A level that can't be described or has an unknown format ends the work; one that won't
      // lock is skipped and the next is tried.
      return;
    }
    PixelFormatInfo f = GetPixelFormatInfo(desc.Format);
    if (f.bitsPerPixel == 0)
    {
      LogErrorAt(__FILE__, __LINE__);
      return;
    }
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(level, &locked, NULL, 0)))
    {
      LogErrorAt(__FILE__, __LINE__);
      continue;
    }
    // The highest alpha the format holds: 255 for A8R8G8B8, 15 for A4R4G4B4.
    const uint32_t fullAlpha = f.alphaMask >> f.alphaShift;
    for (UINT y = 0; y < desc.Height; ++y)
    {
      BYTE *row = (BYTE *)locked.pBits + (size_t)y * locked.Pitch;
      for (UINT x = 0; x < desc.Width; ++x)
      {
        uint32_t p;
        if (f.bitsPerPixel == 32)
          memcpy(&p, row + x * 4, 4);
        else if (f.bitsPerPixel == 16)
        {
          uint16_t p16;
          memcpy(&p16, row + x * 2, 2);
          p = p16;
        }
        else
          continue;
        // Alpha is the plain mean of the raw channel values: red 255, green 0 and blue 0 in
        // A8R8G8B8 give 85.
        uint32_t v = (((p & f.redMask) >> f.redShift) + ((p & f.greenMask) >> f.greenShift) +
                      ((p & f.blueMask) >> f.blueShift)) /
                     3;
        // With threshold set, near-black (a mean under 5) becomes fully clear and everything else
        // fully opaque.
        if (threshold)
          v = v < 5 ? 0 : fullAlpha;
        // Only the alpha bits change; the colour is written back as it was.
        p = (p & ~f.alphaMask) | ((v << f.alphaShift) & f.alphaMask);
        if (f.bitsPerPixel == 32)
          memcpy(row + x * 4, &p, 4);
        else
        {
          uint16_t p16 = (uint16_t)p;
          memcpy(row + x * 2, &p16, 2);
        }
      }
    }
    texture->UnlockRect(level);
  }
}

void CopyColorKeepAlpha(const std::string &diffuseName, const std::string &alphaName, IDirect3DTexture9 *alpha,
                        IDirect3DTexture9 *diffuse)
{
  if (!alpha || !diffuse)
    return;
  // Copies the diffuse colour into the alpha texture level by level, keeping the alpha texture's
  // own alpha bits.
  DWORD levels = diffuse->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level)
  {
    D3DSURFACE_DESC d, a;
    // A level that differs in size or can't be described stops the copy for every remaining level.
    if (FAILED(diffuse->GetLevelDesc(level, &d)) || FAILED(alpha->GetLevelDesc(level, &a)) ||
        d.Width != a.Width || d.Height != a.Height)
    {
      LogPrintf(MainLog, "Error: Diffuse and alpha surfaces has not equal size!\n");
      LogPrintf(MainLog, "\tAlpha: %s\n", EscapeAnsiText(alphaName).c_str());
      LogPrintf(MainLog, "\tDiffuse: %s\n", EscapeAnsiText(diffuseName).c_str());
      return;
    }
    PixelFormatInfo src = GetPixelFormatInfo(d.Format), dst = GetPixelFormatInfo(a.Format);
    // Unknown and 8-bit formats on either side are skipped, level by level.
    if (src.bitsPerPixel == 0 || dst.bitsPerPixel == 0 || src.bitsPerPixel == 8 || dst.bitsPerPixel == 8)
      continue;
    D3DLOCKED_RECT sl, dl;
    // The diffuse level is locked read-only first; if the alpha level won't lock, the diffuse one
    // is unlocked before moving on.
    if (FAILED(diffuse->LockRect(level, &sl, NULL, D3DLOCK_READONLY)))
      continue;
    if (FAILED(alpha->LockRect(level, &dl, NULL, 0)))
    {
      diffuse->UnlockRect(level);
      continue;
    }
    const bool same = memcmp(&src, &dst, sizeof(src)) == 0;
    for (UINT y = 0; y < d.Height; ++y)
    {
      const BYTE *srow = (const BYTE *)sl.pBits + (size_t)y * sl.Pitch;
      BYTE *drow = (BYTE *)dl.pBits + (size_t)y * dl.Pitch;
      for (UINT x = 0; x < d.Width; ++x)
      {
        // With identical 32-bit formats whose alpha is the top byte, the low three bytes of each
        // pixel are the colour and are copied whole.
        if (same && src.bitsPerPixel == 32 && src.alphaShift == 24)
        {
          memcpy(drow + x * 4, srow + x * 4, 3);
          continue;
        }
        uint32_t s = 0, t = 0;
        memcpy(&s, srow + x * (src.bitsPerPixel / 8), src.bitsPerPixel / 8);
        memcpy(&t, drow + x * (dst.bitsPerPixel / 8), dst.bitsPerPixel / 8);
        const uint32_t smax[3] = {MaskMax(src.redMask, src.redShift), MaskMax(src.greenMask, src.greenShift),
                                  MaskMax(src.blueMask, src.blueShift)};
        const uint32_t dmax[3] = {MaskMax(dst.redMask, dst.redShift), MaskMax(dst.greenMask, dst.greenShift),
                                  MaskMax(dst.blueMask, dst.blueShift)};
        const uint32_t sv[3] = {(s & src.redMask) >> src.redShift, (s & src.greenMask) >> src.greenShift,
                                (s & src.blueMask) >> src.blueShift};
        const uint32_t dshift[3] = {dst.redShift, dst.greenShift, dst.blueShift};
        const uint32_t dmask[3] = {dst.redMask, dst.greenMask, dst.blueMask};
        // The destination's colour bits are cleared first; its alpha bits stay.
        t &= ~(dst.redMask | dst.greenMask | dst.blueMask);
        for (int c = 0; c < 3; ++c)
        {
          // Each channel is rescaled to the destination's range and truncated: 200 of 255 into a
          // 4-bit channel gives 200 * 15 / 255 = 11.76, so 11. A source channel of zero width
          // gives 0.
          uint32_t v = smax[c] ? (uint32_t)((double)sv[c] * ((double)dmax[c] / (double)smax[c])) : 0;
          t |= (v << dshift[c]) & dmask[c];
        }
        memcpy(drow + x * (dst.bitsPerPixel / 8), &t, dst.bitsPerPixel / 8);
      }
    }
    // Unlocked in the reverse order of locking.
    alpha->UnlockRect(level);
    diffuse->UnlockRect(level);
  }
}

// --- Decoding per kind ------------------------------------------------------------

IDirect3DTexture9 *DiffuseMap::Load(IDirect3DDevice9 *device, const void *data, uint32_t size,
                                    const TextureLoadRequest &request)
{
  std::string ext = Extension(request.name);
  D3DFORMAT format;
  // Format by name: any ".dds" keeps its own format, lowercase ".png" and ".tga" get an alpha
  // format, anything else an opaque one.
  if (EndsWithDds(request.name))
    format = D3DFMT_UNKNOWN;
  else if (ext == ".png" || ext == ".tga")
    format = ChooseAlphaFormat(device);
  else
    format = ChooseOpaqueFormat(device);
  return LoadTextureFromMemory(data, size, request, GetDiffuseMipLevels(), format);
}

IDirect3DTexture9 *DiffuseAlphaMap::Load(IDirect3DDevice9 *device, const void *data, uint32_t size,
                                         const TextureLoadRequest &request)
{
  D3DFORMAT format = EndsWithDds(request.name) ? D3DFMT_UNKNOWN : ChooseDiffuseAlphaFormat(device);
  IDirect3DTexture9 *texture = LoadTextureFromMemory(data, size, request, GetDiffuseAlphaMipLevels(), format);
  // Pictures whose format carries alpha keep it; others get alpha from colour, thresholded when
  // bit 0 of the address-mode bits is set.
  if (texture && !KeepsOwnAlpha(request.name))
    ApplyAlphaFromColor(texture, (m_addressModeBits & 1) != 0);
  return texture;
}

IDirect3DTexture9 *AlphaMap::Load(IDirect3DDevice9 *device, const void *data, uint32_t size,
                                  const TextureLoadRequest &request)
{
  D3DFORMAT format = EndsWithDds(request.name) ? D3DFMT_UNKNOWN : ChooseAlphaFormat(device);
  IDirect3DTexture9 *texture = LoadTextureFromMemory(data, size, request, GetAlphaMipLevels(), format);
  // The alpha map always takes the smooth mean, never the threshold.
  if (texture && !KeepsOwnAlpha(request.name))
    ApplyAlphaFromColor(texture, false);
  return texture;
}

IDirect3DTexture9 *LightMap::Load(IDirect3DDevice9 *device, const void *data, uint32_t size,
                                  const TextureLoadRequest &request)
{
  D3DFORMAT format = EndsWithDds(request.name) ? D3DFMT_UNKNOWN : ChooseLightMapFormat(device);
  return LoadTextureFromMemory(data, size, request, GetLightMipLevels(), format);
}

// --- Diffuse and alpha ------------------------------------------------------------

void DiffuseAlphaMap::LoadFrom(const ScenePack::TextureMap &source, const TextureImages &images,
                               MaterialTextureCache *scene, DiffuseMap *diffuse)
{
  // With a diffuse map its name is the prefix, so the cache key ties this alpha picture to that
  // diffuse one.
  if (diffuse)
  {
    LoadTextures(source, images, scene, diffuse->GetName());
    // m_loadedHere reflects the last texture of the loop, so the merge runs only when that one was
    // not a cache hit.
    if (m_loadedHere)
      CombineTextures(diffuse);
  }
  else
    LoadTextures(source, images, scene, std::string());
}

void DiffuseAlphaMap::CombineTextures(DiffuseMap *diffuse)
{
  // Combines only when both maps hold the same, non-zero number of textures; otherwise nothing is
  // merged or logged.
  if (!diffuse || diffuse->GetTextureCount() != m_textures.size() || m_textures.empty())
    return;
  for (size_t i = 0; i < m_textures.size(); ++i)
  {
    IDirect3DTexture9 *own = m_textures[i], *other = diffuse->GetTexture(i);
    // CopyTextureConvert returning true means the pair was merged; a null texture on either side
    // is passed over.
    if (!own || !other || CopyTextureConvert(own, other))
      continue;
    LogPrintf(MainLog, "Can't combine two textures: '%s' and '%s'. ", EscapeAnsiText(m_name).c_str(), EscapeAnsiText(diffuse->GetName()).c_str());
    // The failure line gathers what differs, level counts and top-level sizes, then ends with one
    // newline.
    DWORD ownLevels = own->GetLevelCount(), otherLevels = other->GetLevelCount();
    if (ownLevels != otherLevels)
      LogPrintf(MainLog, "There are have different mipmap levels: %u and %u. ", (unsigned)ownLevels,
                (unsigned)otherLevels);
    D3DSURFACE_DESC a, b;
    if (SUCCEEDED(own->GetLevelDesc(0, &a)) && SUCCEEDED(other->GetLevelDesc(0, &b)) &&
        (a.Width != b.Width || a.Height != b.Height))
      LogPrintf(MainLog, "There are have different sizes: (%u, %u) and (%u, %u).", a.Width, a.Height, b.Width,
                b.Height);
    LogPrintf(MainLog, "\n");
  }
}

// --- Environment ------------------------------------------------------------------

IDirect3DCubeTexture9 *FindCubeTexture(const std::string &name)
{
  // The registry pointer comes back with no reference added; a caller that keeps it must AddRef,
  // as SetCubeTexture does.
  auto it = CubeRegistry().find(name);
  return it == CubeRegistry().end() ? NULL : it->second;
}

EnvironmentMap::EnvironmentMap(const EnvironmentMap &other)
  : Map(other), m_cubeTexture(other.m_cubeTexture), m_cubeComplete(other.m_cubeComplete)
{
  // The copy holds its own reference to the shared cube.
  if (m_cubeTexture)
    m_cubeTexture->AddRef();
}

EnvironmentMap &EnvironmentMap::operator=(const EnvironmentMap &other)
{
  if (this == &other)
    return *this;
  Map::operator=(other);
  // The other cube is referenced before this map's is let go, so assigning a map that shares the
  // same cube never takes its count to zero in between.
  if (other.m_cubeTexture)
    other.m_cubeTexture->AddRef();
  ReleaseCube();
  m_cubeTexture = other.m_cubeTexture;
  m_cubeComplete = other.m_cubeComplete;
  return *this;
}

EnvironmentMap::~EnvironmentMap()
{
  ReleaseCube();
}

void EnvironmentMap::ReleaseCube()
{
  // The pointer is cleared before the release, so a second call finds nothing to release.
  IDirect3DCubeTexture9 *cube = m_cubeTexture;
  m_cubeTexture = NULL;
  if (!cube)
    return;
  // The budget holds the cube until its last user lets it go; the pointer
  // is only its key there.
  if (cube->Release() == 0)
  {
    if (CStateManager *cache = PeekStateManager())
      cache->GetTextureBudget().GiveBack(cube);
    // Nobody uses the cube any more: the registry must not hand it out.
    auto &registry = CubeRegistry();
    // Every name pointing at the cube is erased, since Register may have stored it under more than
    // one.
    for (auto it = registry.begin(); it != registry.end();)
      it = it->second == cube ? registry.erase(it) : std::next(it);
  }
}

void EnvironmentMap::Register()
{
  // Stored under the map's name, replacing any cube registered there before, with no reference of
  // its own.
  if (m_cubeTexture)
    CubeRegistry()[m_name] = m_cubeTexture;
}

void EnvironmentMap::SetCubeTexture(IDirect3DCubeTexture9 *cube)
{
  // Referenced before ReleaseCube, as in the assignment, so setting the cube a map already holds
  // keeps it alive.
  if (cube)
    cube->AddRef();
  ReleaseCube();
  m_cubeTexture = cube;
  // A set cube counts as complete, so later face pictures are not loaded into it.
  m_cubeComplete = true;
}

bool EnvironmentMap::TakeRegisteredCube(const std::string &key)
{
  IDirect3DCubeTexture9 *cube = FindCubeTexture(key);
  if (!cube)
    return false;
  if (cube != m_cubeTexture) // a cube this map made itself already has its reference
    SetCubeTexture(cube);
  m_cubeComplete = true;
  return true;
}

namespace
{
  // A cube texture from a DDS cube file, as the file holds it; null when it
  // fits the budget at no size or D3DX refuses it (logged: a DDS of one or
  // three faces, or a volume, passes the check but is no cube to D3DX).
  IDirect3DCubeTexture9 *LoadCubeFile(IDirect3DDevice9 *device, const void *data, uint32_t size, const char *name)
  {
    TTextureOrder order;
    order.name = name;
    order.shape = TEXTURE_CUBE_FILE;
    // D3DX_DEFAULT sizes and levels take everything from the file.
    order.width = order.height = D3DX_DEFAULT;
    order.mipLevels = D3DX_DEFAULT;
    TTextureOutcome outcome;
    IDirect3DCubeTexture9 *cube =
        static_cast<IDirect3DCubeTexture9 *>(MakePictureTexture(device, order, data, size, &outcome));
    // Only a failure of D3DX itself is logged here; other refusals return null without a line from
    // this function.
    if (!cube && outcome.step == TEXTURE_MAKER_FAILED)
    {
      LogErrorAt(__FILE__, __LINE__);
      LogPrintf(MainLog, "Error creating EnvironmentMap %s: %s\n", EscapeAnsiText(name).c_str(),
                GetDXErrorName(outcome.hr));
    }
    return cube;
  }

  // The plain texture of the first face picture (one level); null when it
  // fits at no size or D3DX refuses it (logged).
  IDirect3DTexture9 *LoadPlainFace(IDirect3DDevice9 *device, const void *data, uint32_t size,
                                   const TextureLoadRequest &request, D3DFORMAT format)
  {
    TTextureOrder order;
    order.name = request.name.c_str();
    order.width = request.width;
    order.height = request.height;
    order.format = format;
    // Scaled to the request's size with the maps' shared load filter.
    order.filter = Map::GetLoadFilter();
    TTextureOutcome outcome;
    IDirect3DTexture9 *plain =
        static_cast<IDirect3DTexture9 *>(MakePictureTexture(device, order, data, size, &outcome));
    if (!plain)
    {
      if (outcome.step == TEXTURE_MAKER_FAILED)
      {
        LogErrorAt(__FILE__, __LINE__);
        LogPrintf(MainLog, "Error creating EnvironmentMap %s: %s\n", EscapeAnsiText(request.name).c_str(),
                  GetDXErrorName(outcome.hr));
      }
      return NULL;
    }
    // Counted as loaded texture bytes; the resource manager is not told of it here.
    GetStateManager()->AddLoadedTextureBytes(GetTextureByteSize(plain));
    return plain;
  }

  // The cube the face pictures are loaded into: one level of the request's
  // width, planned from the face picture in hand, with its decoding.
  IDirect3DCubeTexture9 *CreateFaceCube(IDirect3DDevice9 *device, const void *data, uint32_t size,
                                        const TextureLoadRequest &request, D3DFORMAT format)
  {
    TTextureOrder order;
    order.name = request.name.c_str();
    order.shape = TEXTURE_FACE_CUBE;
    // Square faces sized by the request's width; its height is not used.
    order.width = order.height = request.width;
    order.format = format;
    // No outcome is asked for, so any failure shows only as the warning below.
    IDirect3DCubeTexture9 *cube = static_cast<IDirect3DCubeTexture9 *>(MakePictureTexture(device, order, data, size));
    if (!cube)
      LogPrintf(MainLog, "Warning: Can't create cube environment map!\n");
    return cube;
  }
}

IDirect3DTexture9 *EnvironmentMap::Load(IDirect3DDevice9 *, const void *data, uint32_t size,
                                        const TextureLoadRequest &request)
{
  CStateManager *cache = GetStateManager();
  IDirect3DDevice9 *device = cache->GetDevice();
  // The device is the state manager's, not the argument; a missing device or a refused picture
  // loads nothing.
  if (!device || !CheckImageFile(data, size, request.name.c_str()))
    return NULL;
  // A DDS name is a whole cube file: the cube replaces any held one, is counted, named and
  // registered, and NULL goes back because a cube is no plain texture.
  if (IsDdsByUpperExtension(request.name))
  {
    if (IDirect3DCubeTexture9 *cube = LoadCubeFile(device, data, size, request.name.c_str()))
    {
      ReleaseCube();
      m_cubeTexture = cube;
      cache->AddLoadedTextureBytes(GetCubeTextureByteSize(cube));
      CResourceManager::Instance()->AddTexture(request.name.c_str(), cube);
      Register();
    }
    return NULL;
  }
  // Once the cube is complete, further pictures are ignored.
  if (m_cubeComplete)
    return NULL;

  D3DFORMAT format = ChooseOpaqueFormat(device);
  IDirect3DTexture9 *plain = NULL;
  // With seven or more pictures the first is only the plain texture and the next six are the
  // faces; with six or fewer the first is both the plain texture and face 0.
  if (request.textureIndex == 0)
  {
    plain = LoadPlainFace(device, data, size, request, format);
    if (request.textureCount > 6)
      return plain; // seven or more: the first is a plain texture only
  }

  if (!m_cubeTexture)
  {
    // The cube is made once, from the first face picture to arrive, and each later picture is
    // loaded into it.
    IDirect3DCubeTexture9 *cube = CreateFaceCube(device, data, size, request, format);
    if (!cube)
    {
      m_cubeComplete = true;
      return plain; // the map keeps its plain texture
    }
    m_cubeTexture = cube;
    // Counted as created bytes, unlike the loaded bytes of a cube file.
    cache->AddCreatedTextureBytes(GetCubeTextureByteSize(cube));
    CResourceManager::Instance()->AddTexture(request.name.c_str(), cube);
  }

  LoadFace(data, size, request);
  // Only the first picture hands its plain texture back to the map; the other face pictures return
  // NULL.
  return request.textureIndex == 0 ? plain : NULL;
}

void EnvironmentMap::LoadFace(const void *data, uint32_t size, const TextureLoadRequest &request)
{
  // Seven pictures map indices 1-6 to faces 0-5; six map 0-5 to themselves; any index outside
  // gives no face.
  int32_t face = request.textureIndex - (request.textureCount > 6 ? 1 : 0);
  if (face < 0 || face > 5)
    return;
  // Each face picture is decoded in its turn beside what the budget holds.
  const CTextureBudget &budget = GetStateManager()->GetTextureBudget();
  const uint64_t decode = ImageDecodeBytes(data, size);
  IDirect3DSurface9 *surface = NULL;
  HRESULT hr = S_OK;
  // A face left out keeps hr at S_OK, so only the budget line is logged and that face stays as
  // created.
  if (!budget.Fits(decode, 0))
    LogPrintf(MainLog, "Texture %s left out: %s to decode, more than the %s left of the %s texture budget\n",
              EscapeAnsiText(request.name).c_str(), BudgetFigure(decode, true).c_str(),
              BudgetFigure(budget.GetLeft(), false).c_str(), BudgetFigure(budget.GetLimit(), false).c_str());
  else
  {
    hr = m_cubeTexture->GetCubeMapSurface((D3DCUBEMAP_FACES)face, 0, &surface);
    if (SUCCEEDED(hr))
      hr = D3DXLoadSurfaceFromFileInMemory(surface, NULL, NULL, data, size, NULL, D3DX_DEFAULT, 0, NULL);
  }
  if (FAILED(hr))
  {
    LogErrorAt(__FILE__, __LINE__);
    LogPrintf(MainLog, "Error: %s\n", GetDXErrorName(hr));
  }
  if (surface)
    surface->Release();
  // Face 5 marks the cube done and registers it even when earlier faces failed or were left out.
  if (face == 5)
  {
    m_cubeComplete = true;
    Register();
  }
}

void EnvironmentMap::UpdateTransform(int a, int b)
{
  Map::UpdateTransform(a, b);
  // Without a cube the plain texture gets an identity matrix, replacing what the base update
  // built.
  if (!m_cubeTexture)
  {
    D3DXMatrixIdentity(&m_textureMatrix);
    m_changed = true;
    return;
  }
  MaterialCamera *camera = GetMaterialScene().GetCurrentCamera();
  // Without a current camera the matrix from the base update stands.
  if (!camera)
    return;
  static D3DXMATRIX s_rotateScale;
  static bool s_ready = false;
  // Built once for all environment maps: a quarter turn about X followed by a flip of Z.
  if (!s_ready)
  {
    D3DXMATRIX r, s;
    D3DXMatrixRotationX(&r, -1.5707964f);
    D3DXMatrixScaling(&s, 1, 1, -1);
    s_rotateScale = r * s;
    s_ready = true;
  }
  D3DXMATRIX inverse;
  if (!D3DXMatrixInverse(&inverse, NULL, &camera->GetViewMatrix()))
    D3DXMatrixIdentity(&inverse);
  // Only the rotation of the inverse view is kept, so camera-space reflection vectors turn into
  // world directions without the camera's position.
  inverse._41 = inverse._42 = inverse._43 = 0;
  m_textureMatrix = inverse * s_rotateScale;
  m_changed = true;
}

uint32_t EnvironmentMap::GetTexCoordIndex() const
{
  // A cube is looked up by the camera-space reflection vector, a plain texture by the camera-space
  // normal; the transform flags below match with three or two components.
  return m_cubeTexture ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

uint32_t EnvironmentMap::GetTransformFlags() const
{
  return m_cubeTexture ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9 *EnvironmentMap::GetCurrentTexture()
{
  // The cube wins over any plain texture; without it only the first plain texture is shown,
  // whatever the frame.
  if (m_cubeTexture)
    return m_cubeTexture;
  return m_textures.empty() ? NULL : m_textures[0];
}

// --- Projection -------------------------------------------------------------------

void ProjectionMap::SetProjectorCamera(MaterialCamera *camera)
{
  // Shared by every ProjectionMap and not owned; null stops the projection update.
  s_projectorCamera = camera;
}

void ProjectionMap::UpdateTransform(int a, int b)
{
  Map::UpdateTransform(a, b);
  MaterialCamera *current = GetMaterialScene().GetCurrentCamera();
  if (!s_projectorCamera || !current)
    return;
  // Both view matrices are brought up to date first, since the projection is rebuilt from them on
  // every update.
  current->UpdateViewMatrix();
  s_projectorCamera->UpdateViewMatrix();
  // Maps projector-space x and y into texture coordinates: half over the projection width and
  // height, y flipped, centred at 0.5 plus the translation from the base transform's third row.
  D3DXMATRIX bias(0.5f / m_projectionWidth, 0, 0, 0, 0, -0.5f / m_projectionHeight, 0, 0, 0, 0, 1, 0,
                  m_textureMatrix._31 + 0.5f, m_textureMatrix._32 + 0.5f, 0, 1);
  D3DXMATRIX inverse;
  if (!D3DXMatrixInverse(&inverse, NULL, &current->GetViewMatrix()))
    D3DXMatrixIdentity(&inverse);
  // The inverse current view takes camera-space positions back to world space, the projector's
  // view takes them into projector space, and the bias turns those into texture coordinates.
  m_textureMatrix = inverse * s_projectorCamera->GetViewMatrix() * bias;
  m_changed = true;
}
