// Screenshot.cpp
#include "Engine/Graphics/Screenshot.h"
#include "Engine/Utils/Log.h"

#include <shlobj.h>
#include <d3dx9.h>
#include <stdio.h>
#include <stdexcept>

namespace
{
  // Only the first "%s" is replaced, so "The file \"%s\" could not be created." with "a.jpg" names
  // that file; text without one comes back unchanged.
  std::string FormatMessageText(const char *format, const std::string &name)
  {
    std::string text(format);
    size_t at = text.find("%s");
    if (at != std::string::npos)
      text.replace(at, 2, name);
    return text;
  }

  void TakeScreenshot(uint32_t index, bool useIndexAsSwapChain, IDirect3DDevice9 *device,
                      const std::string &fileName)
  {
    // The size comes from the adapter's display mode; if GetDirect3D or GetAdapterDisplayMode
    // fails, width and height stay 0 and the surface is requested with that size.
    UINT width = 0, height = 0;
    IDirect3D9 *d3d = NULL;
    if (SUCCEEDED(device->GetDirect3D(&d3d)) && d3d)
    {
      D3DDISPLAYMODE mode;
      if (SUCCEEDED(d3d->GetAdapterDisplayMode(index, &mode)))
      {
        width = mode.Width;
        height = mode.Height;
      }
      d3d->Release();
    }

    IDirect3DSurface9 *surface = NULL;
    if (FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                   &surface, NULL)) || !surface)
      throw std::runtime_error(
        "Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");

    // The surface is released before any failure is thrown, so neither error path leaves it held.
    const char *failure = NULL;
    if (FAILED(device->GetFrontBufferData(useIndexAsSwapChain ? index : 0, surface)))
      failure = "Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.";
    else if (FAILED(D3DXSaveSurfaceToFileA(fileName.c_str(), D3DXIFF_JPG, surface, NULL, NULL)))
      failure = "Function \"Screenshot\": The file \"%s\" could not be created.";
    surface->Release();
    if (failure)
      throw std::runtime_error(FormatMessageText(failure, fileName));
  }
}

std::string GetScreenshotFileName(const char *prefix)
{
  std::string folder;
  char path[MAX_PATH + 1] = {0};
  if (SHGetSpecialFolderPathA(NULL, path, CSIDL_MYPICTURES, FALSE))
    folder = std::string(path) + "\\";
  else
    folder = "C:\\";
  const std::string start = folder + (prefix ? prefix : "");

  std::string candidate;
  // Tries " Screenshot 01.jpg" up to " Screenshot 999.jpg" after folder and prefix and stops at
  // the first name not found; with prefix "Game" and 01 and 02 present, the result ends in "Game
  // Screenshot 03.jpg". If all exist, the 999 name is returned.
  for (int n = 1; n <= 999; ++n)
  {
    char ending[32];
    snprintf(ending, sizeof(ending), " Screenshot %02i.jpg", n);
    candidate = start + ending;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(candidate.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
      break;
    FindClose(search);
  }
  return candidate;
}

HRESULT Screenshot(uint32_t index, bool useIndexAsSwapChain, IDirect3DDevice9 *device,
                   const char *prefix, const char *fileName)
{
  // The steps keep their failure texts; the failure is logged here and the
  // caller (a key press, the testing mode) goes on.
  try
  {
    // Errors from here and from TakeScreenshot become one log line and E_FAIL, and success returns
    // 0; a given fileName skips the search for a free name.
    if (!device)
      throw std::invalid_argument("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    TakeScreenshot(index, useIndexAsSwapChain, device,
                   fileName ? std::string(fileName) : GetScreenshotFileName(prefix));
    return 0;
  }
  catch (const std::exception &error)
  {
    LogPrintf(MainLog, "ERROR: %s\n", error.what());
    return E_FAIL;
  }
}
