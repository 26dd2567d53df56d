// TextureConvert.h
//
// CPU-side texel work on Direct3D 9 textures: copying colour between textures
// of different formats, deriving alpha from brightness, filling textures.
// Every texel goes through a per-format codec that turns its bit fields into
// four floats (r, g, b, a) in [0, 1] and back:
//   reading  channel = field / (2^n - 1); a channel the format lacks reads 0
//   writing  field = channel x (2^n - 1) truncated toward zero, not clamped;
//            the field keeps the low n bits, the texel's other bits stay
// Formats handled: R8G8B8, A8R8G8B8, X8R8G8B8 (X read and written as alpha),
// R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, A8R3G3B2, X4R4G4B4, V8U8 and L6V5U5
// (their signed components as unsigned fields, U/V/L in r/g/b).
//
// Render thread only; the textures must be lockable (managed or system pool).
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <stdint.h>
#include <functional>
#include <vector>

enum ETexelChannel
{
  TEXEL_RED = 1,
  TEXEL_GREEN = 2,
  TEXEL_BLUE = 4,
  TEXEL_ALPHA = 8,
  TEXEL_COLOUR = TEXEL_RED | TEXEL_GREEN | TEXEL_BLUE,
  TEXEL_ALL = TEXEL_COLOUR | TEXEL_ALPHA
};

// Bytes of one texel; 0 for a format outside the table.
uint32_t GetTexelSize(D3DFORMAT format);
// The channels (ETexelChannel bits) the format stores.
uint32_t GetTexelChannels(D3DFORMAT format);
// False (rgba untouched) for a format outside the table.
bool ReadTexel(D3DFORMAT format, const BYTE *texel, float rgba[4]);
// Writes the channels of the mask that the format has; false outside the table.
bool WriteTexel(D3DFORMAT format, BYTE *texel, const float rgba[4], uint32_t channelMask);

// Red, green and blue of every texel of every common level, converted; the
// destination's alpha stays. True when the level counts and every level's
// size are equal and every lock succeeded. A DXT source is refused.
bool CopyTextureConvert(IDirect3DTexture9 *destination, IDirect3DTexture9 *source);
bool CopySurfaceConvert(IDirect3DSurface9 *destination, IDirect3DSurface9 *source);

// Alpha = mean of red, green and blue, for every level and texel.
void AverageTextureChannels(IDirect3DTexture9 *texture);
void AverageSurfaceChannels(IDirect3DSurface9 *surface);

// Fills write red, green and blue and set alpha to their mean.
typedef std::function<D3DXVECTOR3(UINT level, UINT x, UINT y)> TexelFunction;
typedef std::vector<std::vector<D3DXVECTOR3>> TexelRows;
void FillTexture(IDirect3DTexture9 *texture, const TexelFunction &function);
// Every level from the rows (row y, column x); texels outside the rows stay.
void FillTextureFromRows(IDirect3DTexture9 *texture, const TexelRows &rows);
void FillSurfaceFromRows(IDirect3DSurface9 *surface, const TexelRows &rows);
void FillSurfaceWithColour(IDirect3DSurface9 *surface, const D3DXVECTOR3 &colour);
