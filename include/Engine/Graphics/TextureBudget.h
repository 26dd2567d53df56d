// TextureBudget.h
//
// CTextureBudget: the one budget of the textures the engine keeps from
// pictures (a scene's texture maps and environment cubes, the clock's day
// and date labels). Each texture is charged where it is made, before D3DX
// runs: what decoding its picture holds (ImageDecodeBytes of the bytes
// handed to D3DX) and what the texture asked for holds (its sides, its
// format, its mip chain, its faces). A texture is made only when both fit
// beside what the budget holds already; once it is made, the budget holds
// the texture's own bytes until its owner gives them back when it lets the
// texture go (the scene's texture cache when the scene is freed, an
// environment map when its cube goes, a label when it changes). The
// decoding is held only while D3DX runs: it is never added.
//
// Steps: the loader plans a texture (TextureBytes of what it will ask),
// asks Fits, halves its request while it does not fit, makes the texture
// and calls Hold with the texture's real bytes; the owner calls GiveBack
// before its last Release.
//
// Two limits, set where the code explains them (TextureBudget.cpp): what
// the smallest supported machine can give a load holds the textures and the
// picture being decoded beside them; what the adapter holds (when it is
// known) holds the textures alone, since decoding is done in system memory.
//
// One per state cache (CStateManager::GetTextureBudget); render thread only.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>

#include <unordered_map>

// What the smallest supported machine gives the textures a load keeps and
// the picture being decoded beside them.
extern const uint64_t kMachineTextureBudget;

class CTextureBudget
{
public:
  CTextureBudget();
  CTextureBudget(const CTextureBudget &) = delete;
  CTextureBudget &operator=(const CTextureBudget &) = delete;

  // The memory of the adapter the textures are made on, in bytes (0: not
  // known); the textures' limit follows it (see TextureBudget.cpp).
  void SetAdapterMemory(uint64_t bytes);
  // What the machine gives the textures and the decoding beside them
  // (kMachineTextureBudget unless a test sets a smaller one).
  void SetMachineLimit(uint64_t bytes);
  // The textures' limit: the machine's, or the adapter's share when smaller.
  uint64_t GetLimit() const { return m_adapterLimit && m_adapterLimit < m_machineLimit ? m_adapterLimit : m_machineLimit; }
  uint64_t GetMachineLimit() const { return m_machineLimit; }
  uint64_t GetHeld() const { return m_held; }
  // What is left for textures beside what is held (0 when nothing is).
  uint64_t GetLeft() const { return m_held < GetLimit() ? GetLimit() - m_held : 0; }
  // What is left of the machine's limit, for decoding and textures together.
  uint64_t GetMachineLeft() const { return m_held < m_machineLimit ? m_machineLimit - m_held : 0; }

  // Whether a texture of textureBytes, made from a picture whose decoding
  // holds decodeBytes, fits beside what is held: the texture within the
  // textures' limit, and the texture with the decoding within the machine's.
  bool Fits(uint64_t decodeBytes, uint64_t textureBytes) const;
  // Holds the bytes of a made texture until GiveBack with the same texture
  // (a second Hold of one texture replaces the first).
  void Hold(IDirect3DBaseTexture9 *texture, uint64_t bytes);
  // Gives back what the texture holds; nothing for a texture it does not
  // hold (null included). Call it before the owner's last Release: the
  // texture is only a key here, it is never called.
  void GiveBack(IDirect3DBaseTexture9 *texture);

private:
  uint64_t m_machineLimit;
  uint64_t m_adapterLimit; // 0: the adapter's memory is not known
  uint64_t m_held;
  std::unordered_map<IDirect3DBaseTexture9 *, uint64_t> m_textures;
};

// The bytes of one level of width x height texels in the format (whole
// 4 x 4 blocks for the compressed formats; a format this table does not
// know counts at 16 bytes a texel, the widest D3DX makes).
uint64_t TextureLevelBytes(D3DFORMAT format, uint32_t width, uint32_t height);
// The bytes of a texture: levels levels from width x height down (each
// side halved, never below 1), times faces.
uint64_t TextureBytes(D3DFORMAT format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces);
// The bytes of a made texture (every level of every face, as the device
// describes them); 0 for null.
uint64_t MadeTextureBytes(IDirect3DBaseTexture9 *texture);

// What a texture made from a picture holds, worked out before D3DX runs:
// the sides, levels and format D3DX is asked for (and makes: they are what
// D3DXCheckTextureRequirements gives), its faces, and what decoding the
// picture holds.
struct TTexturePlan
{
  TTexturePlan() : width(0), height(0), levels(0), askedLevels(0), format(D3DFMT_UNKNOWN), faces(1), decodeBytes(0) {}
  UINT width;
  UINT height;
  UINT levels;
  UINT askedLevels; // the mip levels the caller asked (0: the full chain)
  D3DFORMAT format;
  uint32_t faces; // 6 for a cube texture
  uint64_t decodeBytes;
  uint64_t GetTextureBytes() const { return TextureBytes(format, width, height, levels, faces); }
};

// Plans the texture D3DX makes of the picture in size bytes at data, as
// D3DXCreateTextureFromFileInMemoryEx (or its cube form, faces 6) resolves
// what it is asked: a width or height of 0 (or D3DX_DEFAULT_NONPOW2) is the
// picture's own, D3DX_DEFAULT the picture's rounded up to a power of two; a
// side asked larger than the picture holds or than the device takes is cut
// to it; D3DFMT_UNKNOWN is the file's own format. The sides come from the
// pixels decoded ahead when there are some (CTextureImageDecoder), else
// from D3DXGetImageInfoFromFileInMemory. False when D3DX does not know the
// picture (it would refuse it too) or the device refuses the request.
bool PlanPictureTexture(IDirect3DDevice9 *device, const void *data, uint32_t size, UINT width, UINT height,
                        UINT mipLevels, D3DFORMAT format, uint32_t faces, TTexturePlan *plan);

// Fits the plan into the state cache's texture budget: while it does not
// fit and either side is 2048 or more, its sides are halved (as the
// loader's half-size retry halves them; logged once with the size it is
// made at). False when it fits at no size that reaches, with one line that
// names the texture and what it would cost.
bool FitTextureBudget(IDirect3DDevice9 *device, const char *name, TTexturePlan *plan);
