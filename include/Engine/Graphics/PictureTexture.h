// PictureTexture.h
//
// MakePictureTexture: the one door of every texture the engine makes from a
// picture it reads (a scene's texture maps, environment cube files and face
// cubes, the clock's labels, the pages of bitmap fonts from the storage).
// A texture that goes through it is made at the size its caller asks,
// halved only where the texture budget (TextureBudget.h) cannot hold it
// there, and held by that budget once made.
//
// Steps, all before D3DX runs but the last two:
// 1. Plan: the picture's header, as the picture check reads it
//    (ReadImageFileInfo), and the order (sides, levels, format, shape) give
//    the texture's sides, levels and format as D3DX resolves them on the
//    device, and what D3DX holds while it makes it. A picture the check
//    refuses is not made at all: nothing is asked of D3DX for it.
// 2. Fit: while the plan does not fit beside what the budget holds, its
//    sides are halved, at every size down to one texel; a DDS whose
//    conversion does not fit first keeps its own format and levels. One
//    line names a texture made smaller; one names a texture left out.
// 3. A DDS loses the top levels it holds above the planned size, so D3DX
//    copies the levels it needs instead of decompressing the file to scale
//    it.
// 4. Make: the order's maker (D3DX's own for the shape when none is given)
//    runs with the plan; where the device has no memory for the texture
//    (D3DERR_OUTOFVIDEOMEMORY, E_OUTOFMEMORY) it runs again at half the
//    sides, down to one texel, with one line naming the size made.
// 5. Hold: the budget holds the made texture's bytes until its owner gives
//    them back (CTextureBudget::GiveBack) before its last Release.
//
// Render thread only.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>

#include <functional>
#include <memory>

#include "Engine/Graphics/ImageFileCheck.h"

// What is made of the picture.
enum ETextureShape
{
  TEXTURE_PICTURE,   // a 2D texture of the picture
  TEXTURE_CUBE_FILE, // a cube texture of a DDS cube map
  TEXTURE_FACE_CUBE  // an empty cube texture whose faces are loaded later from face pictures like this one
};

// What the plan resolves: the picture's header, the texture's sides,
// levels and format on the device, the DDS levels dropped before D3DX runs
// and what D3DX holds while it makes the texture.
struct TTexturePlan
{
  TImageFileInfo picture;
  ETextureShape shape = TEXTURE_PICTURE;
  UINT width = 0, height = 0;
  UINT askedLevels = 0; // the levels asked (0: the full chain)
  UINT levels = 0;      // the levels made
  D3DFORMAT askedFormat = D3DFMT_UNKNOWN; // as the caller asked (D3DFMT_UNKNOWN: the file's own)
  D3DFORMAT format = D3DFMT_UNKNOWN;      // the format made
  bool fileLevelsOnly = false; // a DDS made in its own format with its own levels, converting nothing
  uint32_t dropLevels = 0;     // the top levels of a DDS dropped before D3DX runs
  uint64_t decodeBytes = 0;    // what D3DX holds beside the texture while it makes it

  uint32_t Faces() const { return shape == TEXTURE_PICTURE ? 1 : 6; }
  uint64_t TextureBytes() const;
  // The format to hand D3DX: D3DFMT_UNKNOWN where the file's own is made.
  D3DFORMAT MakeFormat() const;
};

// Makes the texture of a plan from the picture data it is handed (a DDS
// already without its dropped levels); an HRESULT of D3DX's kind.
typedef std::function<HRESULT(IDirect3DDevice9 *device, const void *data, uint32_t size, const TTexturePlan &plan,
                              IDirect3DBaseTexture9 **texture)>
    TTextureMaker;

// What the caller asks. Sides and levels in D3DX's terms: a side of 0,
// D3DX_DEFAULT_NONPOW2 or D3DX_FROM_FILE is the picture's own, D3DX_DEFAULT
// the picture's rounded up to a power of two, any other the side asked
// (larger or smaller than the picture: D3DX scales it); levels 0 or
// D3DX_DEFAULT are the full chain, D3DX_FROM_FILE the file's; D3DFMT_UNKNOWN
// is the file's own format. A face cube's edge is its width.
struct TTextureOrder
{
  const char *name = "";
  ETextureShape shape = TEXTURE_PICTURE;
  UINT width = 0, height = 0;
  UINT mipLevels = 1;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  DWORD filter = 0xFFFFFFFF;    // D3DX_DEFAULT
  DWORD mipFilter = 0xFFFFFFFF; // D3DX_DEFAULT
  TTextureMaker maker;          // empty: D3DX's own for the shape
};

// Plans the texture (step 1 above); false when the check refuses the
// picture or the device refuses the request (nothing is logged).
bool PlanPictureTexture(IDirect3DDevice9 *device, const TTextureOrder &order, const void *data, uint32_t size,
                        TTexturePlan *plan);

// How far a texture got through the door.
enum ETextureStep
{
  TEXTURE_NOT_PLANNED,  // the check refused the picture, or the device the request (logged)
  TEXTURE_LEFT_OUT,     // it fits the budget at no size (logged)
  TEXTURE_MAKER_FAILED, // the maker failed with hr (the caller logs it)
  TEXTURE_MADE
};

struct TTextureOutcome
{
  ETextureStep step = TEXTURE_NOT_PLANNED;
  HRESULT hr = S_OK;
  TTexturePlan plan; // what was planned (and asked of the maker)
};

// Steps 1 to 5: the texture, held by the budget, or null; *outcome (may be
// NULL) says how far it got. The picture check runs first and names a
// picture it refuses.
IDirect3DBaseTexture9 *MakePictureTexture(IDirect3DDevice9 *device, const TTextureOrder &order, const void *data,
                                          uint32_t size, TTextureOutcome *outcome = NULL);

// The top levels of the DDS in data, whose header the check read as info,
// dropped (every face of a cube), the header saying what is left; the data
// as it is for count 0, for a file without count + 1 levels, a volume or a
// file shorter than its levels. *copy owns the new bytes.
const BYTE *DropDdsLevels(const TImageFileInfo &info, const BYTE *data, uint32_t size, uint32_t count,
                          uint32_t *newSize, std::unique_ptr<BYTE[]> *copy);
