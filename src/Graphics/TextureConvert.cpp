// TextureConvert.cpp
//
// Texel codecs and the texture copy, averaging and fill operations built on
// them (see Engine/Graphics/TextureConvert.h).
#include "Engine/Graphics/TextureConvert.h"
#include "Engine/Utils/Log.h"

#include <string.h>
#include <algorithm>

namespace
{
  // One channel's position inside a texel's little-endian packed value.
  struct TField
  {
    uint8_t shift;
    uint8_t bits;   // 0: the format has no such channel
  };

  // size is the texel's byte count. It is at most 4 in the table, which LoadBits and StoreBits
  // rely on to fit a uint32_t.
  struct TTexelFormat
  {
    D3DFORMAT format;
    uint8_t size;
    TField channels[4];   // r, g, b, a
  };

  // Formats outside this table, the DXT ones included, get texel size 0, and every operation here
  // leaves them alone. The X formats give their unused bits an alpha field, so they read and write
  // alpha like their A counterparts.
  const TTexelFormat kFormats[] = {
    {D3DFMT_R8G8B8, 3, {{16, 8}, {8, 8}, {0, 8}, {0, 0}}},
    {D3DFMT_A8R8G8B8, 4, {{16, 8}, {8, 8}, {0, 8}, {24, 8}}},
    {D3DFMT_X8R8G8B8, 4, {{16, 8}, {8, 8}, {0, 8}, {24, 8}}},
    {D3DFMT_R5G6B5, 2, {{11, 5}, {5, 6}, {0, 5}, {0, 0}}},
    {D3DFMT_X1R5G5B5, 2, {{10, 5}, {5, 5}, {0, 5}, {15, 1}}},
    {D3DFMT_A1R5G5B5, 2, {{10, 5}, {5, 5}, {0, 5}, {15, 1}}},
    {D3DFMT_A4R4G4B4, 2, {{8, 4}, {4, 4}, {0, 4}, {12, 4}}},
    {D3DFMT_A8R3G3B2, 2, {{5, 3}, {2, 3}, {0, 2}, {8, 8}}},
    {D3DFMT_X4R4G4B4, 2, {{8, 4}, {4, 4}, {0, 4}, {12, 4}}},
    {D3DFMT_V8U8, 2, {{0, 8}, {8, 8}, {0, 0}, {0, 0}}},
    {D3DFMT_L6V5U5, 2, {{0, 5}, {5, 5}, {10, 6}, {0, 0}}},
  };

  const TTexelFormat *FindFormat(D3DFORMAT format)
  {
    for (const TTexelFormat &entry : kFormats)
      if (entry.format == format)
        return &entry;
    return NULL;
  }

  // The bytes are assembled little-endian: the bytes 0x34, 0x12 of a 2-byte texel give 0x1234.
  uint32_t LoadBits(const BYTE *texel, uint32_t size)
  {
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
      value |= (uint32_t)texel[i] << (8 * i);
    return value;
  }

  void StoreBits(BYTE *texel, uint32_t size, uint32_t value)
  {
    for (uint32_t i = 0; i < size; ++i)
      texel[i] = (BYTE)(value >> (8 * i));
  }

  // Truncation toward zero of channel x max; values beyond the 32-bit range
  // (and NaN) are pinned first so the conversion stays defined.
  uint32_t ChannelToField(float channel, uint32_t max)
  {
    // Example: 0.5 in a 5-bit field gives 15.5, which truncates to 15. WriteTexel masks the result
    // to the field width.
    double scaled = (double)(channel * (float)max);
    if (!(scaled > -2147483648.0))
      scaled = -2147483648.0;
    if (scaled > 2147483647.0)
      scaled = 2147483647.0;
    return (uint32_t)(int32_t)scaled;
  }

  // A locked surface with its description; unlocked when it goes.
  class CLockedSurface
  {
  public:
    // The description is read here, before any lock. Desc() therefore holds zeros (format 0, texel
    // size 0) when the surface is null or GetDesc fails.
    CLockedSurface(IDirect3DSurface9 *surface) : m_pSurface(surface), m_bLocked(false)
    {
      memset(&m_Desc, 0, sizeof(m_Desc));
      memset(&m_Rect, 0, sizeof(m_Rect));
      if (surface)
        surface->GetDesc(&m_Desc);
    }
    ~CLockedSurface() { Unlock(); }
    bool Lock()
    {
      // The whole surface is locked with no flags. A failed lock leaves m_bLocked false, so the
      // destructor does not unlock.
      m_bLocked = m_pSurface && SUCCEEDED(m_pSurface->LockRect(&m_Rect, NULL, 0));
      return m_bLocked;
    }
    void Unlock()
    {
      if (m_bLocked)
        m_pSurface->UnlockRect();
      m_bLocked = false;
    }
    // Valid only while locked. Rows are stepped by Pitch, which may exceed width x size.
    BYTE *Texel(UINT x, UINT y, uint32_t size) const
    {
      return (BYTE *)m_Rect.pBits + (size_t)y * m_Rect.Pitch + (size_t)x * size;
    }
    const D3DSURFACE_DESC &Desc() const { return m_Desc; }

  private:
    IDirect3DSurface9 *m_pSurface;
    bool m_bLocked;
    D3DSURFACE_DESC m_Desc;
    D3DLOCKED_RECT m_Rect;
  };

  // Used to refuse compressed sources, whose 4 x 4 blocks cannot be addressed one texel at a time.
  bool IsDxt(D3DFORMAT format)
  {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
           format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
  }

  // Copies the colour over the common size; false when a lock fails or the sizes differ.
  bool CopyLockedLevel(IDirect3DSurface9 *destination, IDirect3DSurface9 *source)
  {
    // The destructors undo both locks on every return, including the return after only the
    // destination was locked.
    CLockedSurface dst(destination), src(source);
    if (!dst.Lock())
    {
      LogPrintf(MainLog, "FAILED to lock destination texture!\n");
      return false;
    }
    if (!src.Lock())
    {
      LogPrintf(MainLog, "FAILED to lock source texture!\n");
      return false;
    }
    // Only the overlapping top-left rectangle is copied; a size mismatch still copies it but
    // returns false. When either format is not in the table, no texel is written and the result
    // depends only on the sizes.
    const UINT rows = std::min(dst.Desc().Height, src.Desc().Height);
    const UINT columns = std::min(dst.Desc().Width, src.Desc().Width);
    const D3DFORMAT srcFormat = src.Desc().Format, dstFormat = dst.Desc().Format;
    const uint32_t srcSize = GetTexelSize(srcFormat), dstSize = GetTexelSize(dstFormat);
    if (srcSize && dstSize)
    {
      for (UINT y = 0; y < rows; ++y)
        for (UINT x = 0; x < columns; ++x)
        {
          float rgba[4];
          ReadTexel(srcFormat, src.Texel(x, y, srcSize), rgba);
          // WriteTexel keeps the destination's bits for channels outside TEXEL_COLOUR.
          WriteTexel(dstFormat, dst.Texel(x, y, dstSize), rgba, TEXEL_COLOUR);
        }
    }
    return dst.Desc().Width == src.Desc().Width && dst.Desc().Height == src.Desc().Height;
  }

  void AverageLockedSurface(IDirect3DSurface9 *surface)
  {
    CLockedSurface locked(surface);
    const D3DFORMAT format = locked.Desc().Format;
    const uint32_t size = GetTexelSize(format);
    // Formats without an alpha field are skipped, since the average is stored as alpha alone.
    if (!size || !(GetTexelChannels(format) & TEXEL_ALPHA) || !locked.Lock())
      return;
    for (UINT x = 0; x < locked.Desc().Width; ++x)
      for (UINT y = 0; y < locked.Desc().Height; ++y)
      {
        BYTE *texel = locked.Texel(x, y, size);
        float rgba[4];
        ReadTexel(format, texel, rgba);
        // Alpha becomes the mean of red, green and blue; for example 1, 0.5 and 0 give 0.5.
        rgba[3] = (rgba[0] + rgba[1] + rgba[2]) * (1.0f / 3.0f);
        WriteTexel(format, texel, rgba, TEXEL_ALPHA);
      }
  }

  void WriteColour(D3DFORMAT format, BYTE *texel, const D3DXVECTOR3 &colour)
  {
    // The written alpha is the colour's mean, as in AverageLockedSurface.
    float rgba[4] = {colour.x, colour.y, colour.z, (colour.x + colour.y + colour.z) * (1.0f / 3.0f)};
    WriteTexel(format, texel, rgba, TEXEL_ALL);
  }

  // Calls fill(x, y, texel) for every texel of the locked surface.
  template <class Fill>
  void FillLockedSurface(IDirect3DSurface9 *surface, Fill fill)
  {
    CLockedSurface locked(surface);
    const uint32_t size = GetTexelSize(locked.Desc().Format);
    if (!size || !locked.Lock())
      return;
    // The surface is filled row by row. fill also gets the format so that it can encode the texel.
    for (UINT y = 0; y < locked.Desc().Height; ++y)
      for (UINT x = 0; x < locked.Desc().Width; ++x)
        fill(x, y, locked.Texel(x, y, size), locked.Desc().Format);
  }

  // Calls work(level, surface) for every level of the texture.
  template <class Work>
  void ForEachLevel(IDirect3DTexture9 *texture, Work work)
  {
    if (!texture)
      return;
    // A level whose surface cannot be fetched is skipped, and each fetched surface is released
    // after work.
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level)
    {
      IDirect3DSurface9 *surface = NULL;
      if (FAILED(texture->GetSurfaceLevel(level, &surface)) || !surface)
        continue;
      work(level, surface);
      surface->Release();
    }
  }
}

uint32_t GetTexelSize(D3DFORMAT format)
{
  const TTexelFormat *entry = FindFormat(format);
  return entry ? entry->size : 0;
}

uint32_t GetTexelChannels(D3DFORMAT format)
{
  const TTexelFormat *entry = FindFormat(format);
  uint32_t channels = 0;
  // Bit i is set for channels[i], in r, g, b, a order; the result is 0 for unknown formats.
  for (int i = 0; entry && i < 4; ++i)
    if (entry->channels[i].bits)
      channels |= 1u << i;
  return channels;
}

bool ReadTexel(D3DFORMAT format, const BYTE *texel, float rgba[4])
{
  const TTexelFormat *entry = FindFormat(format);
  if (!entry)
    return false;
  // Each field is divided by its maximum. In R5G6B5 the value 0xF800 reads red as 31/31 = 1.0 and
  // green and blue as 0. Missing channels, such as alpha here, read as 0.
  const uint32_t value = LoadBits(texel, entry->size);
  for (int i = 0; i < 4; ++i)
  {
    const TField &field = entry->channels[i];
    if (!field.bits)
    {
      rgba[i] = 0.0f;
      continue;
    }
    const uint32_t max = (1u << field.bits) - 1;
    rgba[i] = (float)((value >> field.shift) & max) / (float)max;
  }
  return true;
}

bool WriteTexel(D3DFORMAT format, BYTE *texel, const float rgba[4], uint32_t channelMask)
{
  const TTexelFormat *entry = FindFormat(format);
  if (!entry)
    return false;
  // The existing bits are loaded first, so fields outside channelMask and bits outside every field
  // survive the write. Example: 1.0 into the 5-bit red of R5G6B5 sets 31 << 11 = 0xF800.
  uint32_t value = LoadBits(texel, entry->size);
  for (int i = 0; i < 4; ++i)
  {
    const TField &field = entry->channels[i];
    if (!field.bits || !(channelMask & (1u << i)))
      continue;
    const uint32_t max = (1u << field.bits) - 1;
    value = (value & ~(max << field.shift)) | ((ChannelToField(rgba[i], max) & max) << field.shift);
  }
  StoreBits(texel, entry->size, value);
  return true;
}

bool CopyTextureConvert(IDirect3DTexture9 *destination, IDirect3DTexture9 *source)
{
  if (!destination || !source)
    return false;
  D3DSURFACE_DESC sourceDesc;
  // Only the source's level 0 format is checked; the destination's format is not.
  if (FAILED(source->GetLevelDesc(0, &sourceDesc)) || IsDxt(sourceDesc.Format))
  {
    LogPrintf(MainLog, "FAILED to read info from DXT texture!\n");
    return false;
  }
  const DWORD destinationLevels = destination->GetLevelCount();
  const DWORD sourceLevels = source->GetLevelCount();
  // A level-count mismatch makes the result false, but the common levels are still copied.
  bool result = destinationLevels == sourceLevels;
  const DWORD levels = std::min(destinationLevels, sourceLevels);
  for (DWORD level = 0; level < levels; ++level)
  {
    IDirect3DSurface9 *dst = NULL, *src = NULL;
    destination->GetSurfaceLevel(level, &dst);
    source->GetSurfaceLevel(level, &src);
    // ok is computed before it is combined with result, so a failing level does not stop later
    // levels from being copied.
    bool ok = dst && src && CopyLockedLevel(dst, src);
    result = result && ok;
    if (dst)
      dst->Release();
    if (src)
      src->Release();
  }
  return result;
}

bool CopySurfaceConvert(IDirect3DSurface9 *destination, IDirect3DSurface9 *source)
{
  if (!destination || !source)
    return false;
  D3DSURFACE_DESC desc;
  if (FAILED(source->GetDesc(&desc)) || IsDxt(desc.Format))
  {
    LogPrintf(MainLog, "FAILED to read info from DXT texture!\n");
    return false;
  }
  return CopyLockedLevel(destination, source);
}

void AverageTextureChannels(IDirect3DTexture9 *texture)
{
  // Each level is averaged independently of the others.
  ForEachLevel(texture, [](DWORD, IDirect3DSurface9 *surface) { AverageLockedSurface(surface); });
}

void AverageSurfaceChannels(IDirect3DSurface9 *surface)
{
  if (surface)
    AverageLockedSurface(surface);
}

void FillTexture(IDirect3DTexture9 *texture, const TexelFunction &function)
{
  // function receives the level and that level's own coordinates, and is called once for each
  // texel of each mip level.
  ForEachLevel(texture, [&](DWORD level, IDirect3DSurface9 *surface) {
    FillLockedSurface(surface, [&](UINT x, UINT y, BYTE *texel, D3DFORMAT format) {
      WriteColour(format, texel, function(level, x, y));
    });
  });
}

void FillSurfaceFromRows(IDirect3DSurface9 *surface, const TexelRows &rows)
{
  FillLockedSurface(surface, [&](UINT x, UINT y, BYTE *texel, D3DFORMAT format) {
    // Texels beyond the rows keep their content, and row entries beyond the surface are ignored.
    if (y < rows.size() && x < rows[y].size())
      WriteColour(format, texel, rows[y][x]);
  });
}

void FillTextureFromRows(IDirect3DTexture9 *texture, const TexelRows &rows)
{
  // Each level takes the same rows, so the smaller levels get only their top-left part.
  ForEachLevel(texture, [&](DWORD, IDirect3DSurface9 *surface) { FillSurfaceFromRows(surface, rows); });
}

void FillSurfaceWithColour(IDirect3DSurface9 *surface, const D3DXVECTOR3 &colour)
{
  FillLockedSurface(surface, [&](UINT, UINT, BYTE *texel, D3DFORMAT format) {
    // The alpha of each texel gets the colour's mean.
    WriteColour(format, texel, colour);
  });
}
