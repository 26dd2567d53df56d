// DXUtilMainStorage.cpp: textures from the main storage.
#include "Engine/Graphics/DXUtil.h"

#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"

#include <vector>

namespace DXUtil
{
  bool ReadWholeStorageFile(Storage::IStorage *storage, const char *name, std::vector<BYTE> &data);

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
    *texture = NULL;
    std::vector<BYTE> data;
    if (!ReadWholeStorageFile(Storage::GetMainStorage(), name, data) || data.empty())
      return E_FAIL;
    if (!CheckImageFile(data.data(), data.size(), name))
      return D3DXERR_INVALIDDATA;
    return GetStateManager()->CreateTextureFromFileInMemory(data.data(), (UINT)data.size(), texture);
  }

  HRESULT LoadCubeTextureFromStorage(const char *name, IDirect3DCubeTexture9 **texture)
  {
    *texture = NULL;
    std::vector<BYTE> data;
    if (!ReadWholeStorageFile(Storage::GetMainStorage(), name, data) || data.empty())
      return E_FAIL;
    if (!CheckImageFile(data.data(), data.size(), name))
      return D3DXERR_INVALIDDATA;
    return GetStateManager()->CreateCubeTextureFromFileInMemory(data.data(), (UINT)data.size(), texture);
  }
}
