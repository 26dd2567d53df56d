// TextureBudget.h
//
// CTextureBudget: the one budget of the textures the engine keeps from
// pictures (a scene's texture maps and environment cubes, the clock's day
// and date labels, the pages of bitmap fonts read from the storage). Every
// such texture is made through MakePictureTexture (PictureTexture.h), which
// plans it, fits the plan into this budget and holds what it made: what
// decoding its picture holds while D3DX runs, and the texture's own bytes
// (its sides, its format, its mip chain, its faces) until its owner gives
// them back when it lets the texture go (the scene's texture cache when the
// scene is freed, an environment map when its cube goes, a label when it
// changes, a font when it is released). The decoding is held only while
// D3DX runs: it is never added.
//
// The limit is what the smallest supported machine can give a load's
// textures and the picture being decoded beside them (TextureBudget.cpp).
// The adapter's memory is no limit: textures live in the managed pool,
// which pages what the adapter cannot hold.
//
// One per state cache (CStateManager::GetTextureBudget); render thread only.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>

#include <string>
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

  // What the machine gives the textures and the decoding beside them
  // (kMachineTextureBudget unless a test or a benchmark sets another).
  void SetLimit(uint64_t bytes);
  uint64_t GetLimit() const { return m_limit; }
  uint64_t GetHeld() const { return m_held; }
  // What is left beside what is held (0 when nothing is).
  uint64_t GetLeft() const { return m_held < m_limit ? m_limit - m_held : 0; }

  // Whether a texture of textureBytes, made from a picture whose decoding
  // holds decodeBytes while D3DX runs, fits beside what is held.
  bool Fits(uint64_t decodeBytes, uint64_t textureBytes) const;
  // Holds the bytes of a made texture until GiveBack with the same texture
  // (a second Hold of one texture replaces the first).
  void Hold(IDirect3DBaseTexture9 *texture, uint64_t bytes);
  // Gives back what the texture holds; nothing for a texture it does not
  // hold (null included). Call it before the owner's last Release: the
  // texture is only a key here, it is never called.
  void GiveBack(IDirect3DBaseTexture9 *texture);

private:
  uint64_t m_limit;
  uint64_t m_held;
  std::unordered_map<IDirect3DBaseTexture9 *, uint64_t> m_textures;
};

// The bytes of one level of width x height texels in the format (whole
// 4 x 4 blocks for the compressed formats; a format this table does not
// know counts at 16 bytes a texel, the widest D3DX makes).
uint64_t TextureLevelBytes(D3DFORMAT format, uint32_t width, uint32_t height);
// Whether the format is one of 4 x 4 compressed blocks (DXT1 to DXT5).
bool IsBlockFormat(D3DFORMAT format);
// The bytes of a texture: levels levels from width x height down (each
// side halved, never below 1), times faces.
uint64_t TextureBytes(D3DFORMAT format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces);
// The bytes of a made texture (every level of every face, as the device
// describes them); 0 for null.
uint64_t MadeTextureBytes(IDirect3DBaseTexture9 *texture);

// Bytes as a log line shows them: whole MiB as they are, others to a
// tenth of a MiB (KiB under one MiB), rounded up for what something costs
// and down for what is left, so that a cost over what is left never reads
// as the same figure.
std::string BudgetFigure(uint64_t bytes, bool roundUp);
