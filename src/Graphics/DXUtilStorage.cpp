// DXUtilStorage.cpp: textures from a storage.
#include "Engine/Graphics/DXUtil.h"

#include "Engine/Graphics/DeviceMemory.h"
#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Graphics/TextureBudget.h"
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
    return CreateTextureFromStorage(storage, name, width, height, [format](D3DFORMAT) { return format; },
                                    imageInfo);
  }

  IDirect3DTexture9 *CreateTextureFromStorage(Storage::IStorage *storage, const char *name, uint32_t width,
                                              uint32_t height, const FormatChoice &choose, D3DXIMAGE_INFO *imageInfo)
  {
    std::vector<BYTE> data;
    if (!ReadWholeStorageFile(storage, name, data) || data.empty() || !CheckImageFile(data.data(), data.size(), name))
      return NULL;
    CStateManager *cache = GetStateManager();
    IDirect3DDevice9 *device = cache->GetDevice();
    // Charged to the texture budget like a scene's textures, at the size and
    // in the format D3DX makes of the request.
    D3DXIMAGE_INFO file;
    D3DFORMAT format = choose(SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data.data(), (UINT)data.size(), &file))
                                  ? file.Format
                                  : D3DFMT_UNKNOWN);
    TTexturePlan plan;
    if (device && PlanPictureTexture(device, data.data(), (uint32_t)data.size(), width, height, 1, format, 1, &plan))
    {
      if (!FitTextureBudget(device, name, &plan))
        return NULL;
      width = plan.width;
      height = plan.height;
      format = plan.format;
    }
    IDirect3DTexture9 *texture = NULL;
    const HRESULT hr = cache->CreateTextureFromFileInMemoryEx(data.data(), (UINT)data.size(), width, height, 1, format,
                                                              D3DX_DEFAULT, D3DX_DEFAULT, imageInfo, &texture);
    if (FAILED(hr) || !texture)
      return NULL;
    cache->GetTextureBudget().Hold(texture, MadeTextureBytes(texture));
    return texture;
  }
}
