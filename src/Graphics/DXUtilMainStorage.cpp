// DXUtilMainStorage.cpp: textures from the main storage.
#include "Engine/Graphics/DXUtil.h"

#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Graphics/PictureTexture.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"

#include <vector>

namespace DXUtil
{
  // Defined with the storage loaders; declared here to read whole files from the main storage.
  bool ReadWholeStorageFile(Storage::IStorage *storage, const char *name, std::vector<BYTE> &data);

  namespace
  {
    // All D3DX defaults, through the door of the textures made from
    // pictures: held by the texture budget until the caller gives it back.
    HRESULT LoadFromStorage(const char *name, ETextureShape shape, IDirect3DBaseTexture9 **texture)
    {
      *texture = NULL;
      // A missing or empty file fails with E_FAIL before any texture is made.
      std::vector<BYTE> data;
      if (!ReadWholeStorageFile(Storage::GetMainStorage(), name, data) || data.empty())
        return E_FAIL;
      TTextureOrder order;
      order.name = name;
      order.shape = shape;
      // D3DX_DEFAULT leaves size and mip levels for the picture-texture maker to settle.
      order.width = order.height = D3DX_DEFAULT;
      order.mipLevels = D3DX_DEFAULT;
      TTextureOutcome outcome;
      CStateManager *cache = GetStateManager();
      *texture = MakePictureTexture(cache->GetDevice(), order, data.data(), (uint32_t)data.size(), &outcome);
      // The failed step picks the result: the maker's own code, E_OUTOFMEMORY when the texture was
      // left out, otherwise D3DXERR_INVALIDDATA.
      if (!*texture)
        return outcome.step == TEXTURE_MAKER_FAILED ? outcome.hr
               : outcome.step == TEXTURE_LEFT_OUT   ? E_OUTOFMEMORY
                                                    : (HRESULT)D3DXERR_INVALIDDATA;
      // Only a texture that was made is counted toward the state manager's loaded bytes.
      cache->AddLoadedTextureBytes(MadeTextureBytes(*texture));
      return D3D_OK;
    }
  }

  // Both main-storage overloads hand over to the versions that take a storage.
  IDirect3DTexture9 *CreateTextureFromStorage(const char *name, uint32_t width, uint32_t height, D3DFORMAT format,
                                              D3DXIMAGE_INFO *imageInfo)
  {
    return CreateTextureFromStorage(Storage::GetMainStorage(), name, width, height, format, imageInfo);
  }

  IDirect3DTexture9 *CreateTextureFromStorage(const char *name, uint32_t width, uint32_t height,
                                              const FormatChoice &choose, D3DXIMAGE_INFO *imageInfo)
  {
    return CreateTextureFromStorage(Storage::GetMainStorage(), name, width, height, choose, imageInfo);
  }

  HRESULT LoadTextureFromStorage(const char *name, IDirect3DTexture9 **texture)
  {
    IDirect3DBaseTexture9 *made = NULL;
    // On failure made is still NULL, so the caller receives NULL with the error; the shape passed
    // decides which interface the cast below assumes.
    const HRESULT hr = LoadFromStorage(name, TEXTURE_PICTURE, &made);
    *texture = static_cast<IDirect3DTexture9 *>(made);
    return hr;
  }

  HRESULT LoadCubeTextureFromStorage(const char *name, IDirect3DCubeTexture9 **texture)
  {
    IDirect3DBaseTexture9 *made = NULL;
    const HRESULT hr = LoadFromStorage(name, TEXTURE_CUBE_FILE, &made);
    *texture = static_cast<IDirect3DCubeTexture9 *>(made);
    return hr;
  }
}
