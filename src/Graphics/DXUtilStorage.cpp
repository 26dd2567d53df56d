// DXUtilStorage.cpp: textures from a storage.
#include "Engine/Graphics/DXUtil.h"

#include "Engine/Graphics/DeviceMemory.h"
#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"

#include <vector>

namespace DXUtil
{
  // The whole file, or false when the storage does not have it.
  bool ReadWholeStorageFile(Storage::IStorage *storage, const char *name, std::vector<BYTE> &data)
  {
    if (!storage || !name)
      return false;
    Storage::IStorageFile *file = storage->OpenFile(name);
    if (!file)
      return false;
    const int size = file->GetSize();
    if (size > 0)
    {
      data.resize((size_t)size);
      file->Read(data.data(), size);
    }
    storage->CloseFile(file);
    return true;
  }
}

namespace DXUtil
{
  IDirect3DTexture9 *CreateTextureFromStorage(Storage::IStorage *storage, const char *name, uint32_t width,
                                              uint32_t height, D3DFORMAT format, D3DXIMAGE_INFO *imageInfo)
  {
    std::vector<BYTE> data;
    if (!ReadWholeStorageFile(storage, name, data) || data.empty() || !CheckImageFile(data.data(), data.size(), name))
      return NULL;
    IDirect3DTexture9 *texture = NULL;
    const HRESULT hr = GetStateManager()->CreateTextureFromFileInMemoryEx(
      data.data(), (UINT)data.size(), width, height, 1, format, D3DX_DEFAULT, D3DX_DEFAULT, imageInfo, &texture);
    return SUCCEEDED(hr) ? texture : NULL;
  }
}
