// DXUtilStorage.cpp: textures from a storage.
#include "Engine/Graphics/DXUtil.h"

#include "Engine/Graphics/DeviceMemory.h"
#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Graphics/PictureTexture.h"
#include "Engine/Storage/Storage.h"

#include <vector>

namespace DXUtil
{
  // The whole file, or false when the storage does not have it.
  bool ReadWholeStorageFile(Storage::IStorage *storage, const char *name, std::vector<BYTE> &data)
  {
    // A file of zero or negative size still returns true with data untouched; the callers here
    // pass an empty vector and treat empty data as failure. An opened file is closed on every
    // path.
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
    // A fixed format becomes a chooser that ignores the file's format.
    return CreateTextureFromStorage(storage, name, width, height, [format](D3DFORMAT) { return format; },
                                    imageInfo);
  }

  IDirect3DTexture9 *CreateTextureFromStorage(Storage::IStorage *storage, const char *name, uint32_t width,
                                              uint32_t height, const FormatChoice &choose, D3DXIMAGE_INFO *imageInfo)
  {
    std::vector<BYTE> data;
    // A missing or empty file gives NULL.
    if (!ReadWholeStorageFile(storage, name, data) || data.empty())
      return NULL;
    CStateManager *cache = GetStateManager();
    // The format chosen for the file's own, as its header gives it (D3DX
    // is not asked: it would decode the whole picture to say).
    TImageFileInfo file;
    TTextureOrder order;
    order.name = name;
    order.width = width;
    order.height = height;
    // The chooser gets D3DFMT_UNKNOWN when the header cannot be read.
    order.format = choose(ReadImageFileInfo(data.data(), data.size(), &file) ? file.format : D3DFMT_UNKNOWN);
    // The maker ignores its device argument and creates through the state manager's D3DX wrapper
    // with the plan's width, height, levels and format; imageInfo goes straight to that call.
    order.maker = [cache, imageInfo](IDirect3DDevice9 *, const void *bytes, uint32_t size, const TTexturePlan &plan,
                                     IDirect3DBaseTexture9 **made) {
      IDirect3DTexture9 *texture = NULL;
      const HRESULT hr = cache->CreateTextureFromFileInMemoryEx(bytes, size, plan.width, plan.height, plan.levels,
                                                                plan.MakeFormat(), D3DX_DEFAULT, D3DX_DEFAULT,
                                                                imageInfo, &texture);
      *made = texture;
      return hr;
    };
    // NULL from the maker passes through the cast unchanged.
    return static_cast<IDirect3DTexture9 *>(
        MakePictureTexture(cache->GetDevice(), order, data.data(), (uint32_t)data.size()));
  }
}
