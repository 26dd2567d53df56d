// PictureCheck.cpp: pictures decoded and written through D3DX on scratch
// surfaces, and compared sample by sample.
#include "support/PictureCheck.h"
#include "support/GTest.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace TestSupport
{
  namespace
  {
    // One small windowed device for every picture of the test program,
    // made at first use and kept (each device made under Wine costs a
    // fraction of a second).
    IDirect3DDevice9 *PictureDevice()
    {
      // A static local, so the device is made once, on the first call. A failed creation stays
      // NULL, and every scratch surface after it then fails.
      static IDirect3DDevice9 *device = CreateTestDevice(64, 64, WS_POPUP, "picture-check");
      return device;
    }

    IDirect3DSurface9 *CreateScratchSurface(UINT width, UINT height)
    {
      IDirect3DDevice9 *device = PictureDevice();
      IDirect3DSurface9 *surface = NULL;
      // A scratch surface lives in system memory and is not bound by the device's limits, so D3DX
      // can load into it and the CPU can lock it.
      if (!device || FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH,
                                                                &surface, NULL)))
        return NULL;
      return surface;
    }

    BYTE Clamp(int value) { return (BYTE)(value < 0 ? 0 : value > 255 ? 255 : value); }
  }

  bool LoadPicture(const std::string &path, TPicture *picture)
  {
    D3DXIMAGE_INFO info;
    if (FAILED(D3DXGetImageInfoFromFileA(path.c_str(), &info)))
      return false;
    IDirect3DSurface9 *surface = CreateScratchSurface(info.Width, info.Height);
    if (!surface)
      return false;
    bool ok = false;
    D3DLOCKED_RECT locked;
    // With D3DX_FILTER_NONE and a surface of the file's own size, the pixels are converted to
    // X8R8G8B8 without resampling.
    if (SUCCEEDED(D3DXLoadSurfaceFromFileA(surface, NULL, NULL, path.c_str(), NULL, D3DX_FILTER_NONE, 0, NULL)) &&
        SUCCEEDED(surface->LockRect(&locked, NULL, D3DLOCK_READONLY)))
    {
      picture->width = info.Width;
      picture->height = info.Height;
      picture->pixels.resize((size_t)info.Width * info.Height);
      for (UINT y = 0; y < info.Height; ++y)
        memcpy(&picture->pixels[(size_t)y * info.Width], (BYTE *)locked.pBits + y * locked.Pitch, info.Width * 4);
      surface->UnlockRect();
      ok = true;
    }
    surface->Release();
    return ok;
  }

  bool SavePicturePng(const std::string &path, const TPicture &picture)
  {
    // An empty picture writes nothing and returns false.
    IDirect3DSurface9 *surface = picture.pixels.empty() ? NULL : CreateScratchSurface(picture.width, picture.height);
    if (!surface)
      return false;
    bool ok = false;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(surface->LockRect(&locked, NULL, 0)))
    {
      for (UINT y = 0; y < picture.height; ++y)
      {
        DWORD *row = (DWORD *)((BYTE *)locked.pBits + y * locked.Pitch);
        for (UINT x = 0; x < picture.width; ++x)
          row[x] = picture.pixels[(size_t)y * picture.width + x] | 0xFF000000;
      }
      surface->UnlockRect();
      ok = SUCCEEDED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, surface, NULL, NULL));
    }
    surface->Release();
    return ok;
  }

  TPictureDifference ComparePictures(const TPicture &picture, const TPicture &reference, int level,
                                     TPicture *difference)
  {
    TPictureDifference result;
    // When the sizes differ or the picture is empty, every other figure stays at zero and the
    // difference picture is left untouched.
    result.sameSize = picture.width == reference.width && picture.height == reference.height &&
                      picture.pixels.size() == reference.pixels.size() && !picture.pixels.empty();
    if (!result.sameSize)
      return result;
    if (difference)
    {
      difference->width = picture.width;
      difference->height = picture.height;
      difference->pixels.assign(picture.pixels.size(), 0);
    }
    unsigned long long sum = 0;
    // The bounds start inverted (left at width, right at 0) so the first pixel over the level sets
    // them. They are copied out only when such a pixel exists.
    LONG left = (LONG)picture.width, top = (LONG)picture.height, right = 0, bottom = 0;
    for (UINT y = 0; y < picture.height; ++y)
    {
      for (UINT x = 0; x < picture.width; ++x)
      {
        size_t k = (size_t)y * picture.width + x;
        DWORD a = picture.pixels[k], b = reference.pixels[k];
        int dr = abs(Red(a) - Red(b)), dg = abs(Green(a) - Green(b)), db = abs(Blue(a) - Blue(b));
        sum += dr + dg + db;
        // The largest of the three channel differences decides both largest and whether the pixel
        // is over. A pixel counts as over only when it is strictly above the level.
        int most = dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
        if (most > result.largest)
          result.largest = most;
        bool over = most > level;
        if (over)
        {
          ++result.pixelsOver;
          if ((LONG)x < left)
            left = x;
          if ((LONG)y < top)
            top = y;
          // right and bottom are exclusive: a single pixel over at (5, 3) gives the bounds 5, 3,
          // 6, 4.
          if ((LONG)x >= right)
            right = x + 1;
          if ((LONG)y >= bottom)
            bottom = y + 1;
        }
        if (difference)
        {
          // The reference's channel sum divided by 12 is its mean grey at a quarter: white (765)
          // gives 63, and a channel differing by 10 adds 80, clamped at 255.
          int grey = (Red(b) + Green(b) + Blue(b)) / 12;
          difference->pixels[k] = over ? 0xFFFF0000
                                       : 0xFF000000 | (Clamp(grey + dr * 8) << 16) | (Clamp(grey + dg * 8) << 8) |
                                             Clamp(grey + db * 8);
        }
      }
    }
    size_t count = picture.pixels.size();
    // There are three samples per pixel. A 2 x 2 picture with one channel off by 12 has a mean of
    // 12 / 12 = 1.0 level.
    result.meanAbsolute = (double)sum / (double)(count * 3);
    result.shareOver = (double)result.pixelsOver / (double)count;
    if (result.pixelsOver)
      result.boundsOver = {left, top, right, bottom};
    return result;
  }

  bool WithinTolerance(const TPictureDifference &measured, const TPictureTolerance &tolerance)
  {
    // The share must be strictly below maxShareOver, so a maximum of 0 allows no pixel over the
    // level, while the mean may equal its bound.
    return measured.sameSize && measured.meanAbsolute <= tolerance.maxMeanAbsolute &&
           measured.shareOver < tolerance.maxShareOver;
  }

  std::string DescribeDifference(const TPictureDifference &measured, const TPictureTolerance &tolerance)
  {
    if (!measured.sameSize)
      return "size: differs from the reference\n";
    // snprintf cuts any longer text to the buffer.
    char text[512];
    snprintf(text, sizeof(text),
             "mean absolute difference: %.3f levels (at most %.3f)\n"
             "pixels over %d levels: %lu = %.4f %% (below %.4f %%)\n"
             "largest difference: %d levels\n",
             measured.meanAbsolute, tolerance.maxMeanAbsolute, tolerance.level, (unsigned long)measured.pixelsOver,
             measured.shareOver * 100.0, tolerance.maxShareOver * 100.0, measured.largest);
    std::string result = text;
    if (measured.pixelsOver)
    {
      // The bounds are printed inclusive, hence right - 1 and bottom - 1.
      snprintf(text, sizeof(text), "pixels over %d levels lie in: x %ld..%ld, y %ld..%ld\n", tolerance.level,
               (long)measured.boundsOver.left, (long)measured.boundsOver.right - 1, (long)measured.boundsOver.top,
               (long)measured.boundsOver.bottom - 1);
      result += text;
    }
    return result;
  }

  bool WriteTextFile(const std::string &path, const std::string &text)
  {
    // CREATE_ALWAYS truncates an existing file, and share mode 0 keeps others from opening it
    // while it is written.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL);
    CloseHandle(file);
    // A short write counts as a failure too.
    return ok && written == text.size();
  }
}
