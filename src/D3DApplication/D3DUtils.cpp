// D3DUtils.cpp: video memory from WMI and the device cursor.
#include "Engine/D3DUtils.h"
#include "Engine/LibraryLoading.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "Engine/Log.h"
#include "Engine/AdapterId.h"
#include "Engine/DXErrorText.h"
#include "Engine/DXUtil.h"
#include "Engine/StateManager.h"

namespace
{
  // Converts to the ANSI code page. The first call, with no buffer and length -1, returns the size
  // including the terminator, and 0 or 1 yields an empty string. For "ABC" the size is 4: the
  // buffer is sized to 4, filled, then trimmed to 3 so the string excludes the terminator.
  std::string Narrow(const WCHAR *text)
  {
    std::string result;
    if (!text)
      return result;
    int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
      return result;
    result.resize(length);
    WideCharToMultiByte(CP_ACP, 0, text, -1, &result[0], length, nullptr, nullptr);
    result.resize(length - 1);
    return result;
  }

  // The pointer is taken by reference and nulled after release, so a second call on the same
  // variable does nothing.
  template <class T> void ReleaseCom(T *&object)
  {
    if (object)
      object->Release();
    object = nullptr;
  }
}

// The first controller whose PNP id contains deviceId as a substring decides the result. If that
// controller lacks AdapterRAM, the function returns false without trying later matches. *bytes is
// written only on success.
bool SelectVideoControllerMemory(const std::vector<TVideoControllerInfo> &controllers, const std::string &deviceId,
                                 UINT32 *bytes)
{
  for (const TVideoControllerInfo &controller : controllers)
  {
    if (!controller.bHasPnpDeviceId || controller.strPnpDeviceId.find(deviceId) == std::string::npos)
      continue;
    if (!controller.bHasAdapterRam)
      return false;
    *bytes = controller.nAdapterRam;
    return true;
  }
  return false;
}

// Resolves the monitor's adapter device id, enumerates Win32_VideoController through WMI and picks
// the matching controller's AdapterRAM. *bytes is zeroed on entry and again on any failure, so
// callers see 0 whenever E_FAIL is returned; a null pointer gives E_POINTER.
HRESULT QueryVideoMemoryWmi(HMONITOR monitor, UINT32 *bytes)
{
  if (!bytes)
    return E_POINTER;
  *bytes = 0;
  WCHAR deviceIdWide[512];
  memset(deviceIdWide, 0, sizeof(deviceIdWide));
  if (FAILED(GetAdapterDeviceId(monitor, deviceIdWide)))
    return E_FAIL;
  // Forces a terminator in case the id filled the whole buffer.
  deviceIdWide[511] = 0;
  std::string deviceId = Narrow(deviceIdWide);

  // Both S_OK and S_FALSE count as success and must be balanced by CoUninitialize at the end. A
  // failed call is not balanced.
  HRESULT initialised = CoInitialize(nullptr);
  IWbemLocator *locator = nullptr;
  IWbemServices *services = nullptr;
  IEnumWbemClassObject *enumerator = nullptr;
  BSTR nameSpace = SysAllocString(L"\\\\.\\root\\cimv2");
  BSTR className = SysAllocString(L"Win32_VideoController");
  bool found = false;

  HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                (void **)&locator);
  if (SUCCEEDED(hr) && locator)
    hr = locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
  else
    hr = E_FAIL;
  if (SUCCEEDED(hr) && services)
  {
    // CoSetProxyBlanket is resolved at run time to set call-level authentication and impersonation
    // on the services proxy before enumerating. If it cannot be found, the query goes ahead
    // without it.
    HMODULE ole = LoadSystemLibrary("ole32.dll");
    if (ole)
    {
      typedef HRESULT(WINAPI * TCoSetProxyBlanket)(IUnknown *, DWORD, DWORD, OLECHAR *, DWORD, DWORD, void *,
                                                   DWORD);
      TCoSetProxyBlanket setBlanket = FunctionCast<TCoSetProxyBlanket>(GetProcAddress(ole, "CoSetProxyBlanket"));
      if (setBlanket)
        setBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
      FreeLibrary(ole);
    }
    hr = services->CreateInstanceEnum(className, 0, nullptr, &enumerator);
  }
  else
    hr = E_FAIL;

  if (SUCCEEDED(hr) && enumerator)
  {
    enumerator->Reset();
    // A single Next call, with a 5000 ms time-out, reads at most ten controllers; any beyond that
    // are not fetched. The count is clamped to the array size.
    IWbemClassObject *objects[10] = {};
    ULONG returned = 0;
    enumerator->Next(5000, 10, objects, &returned);
    if (returned > 10)
      returned = 10;
    std::vector<TVideoControllerInfo> controllers;
    for (ULONG i = 0; i < returned; ++i)
    {
      TVideoControllerInfo info = {false, std::string(), false, 0};
      if (objects[i])
      {
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(objects[i]->Get(L"PNPDeviceID", 0, &value, nullptr, nullptr)) && V_VT(&value) == VT_BSTR)
        {
          info.bHasPnpDeviceId = true;
          info.strPnpDeviceId = Narrow(V_BSTR(&value));
        }
        VariantClear(&value);
        // AdapterRAM is read only for controllers whose id matches, so the others keep
        // bHasAdapterRam false. SelectVideoControllerMemory repeats the same substring test.
        if (info.bHasPnpDeviceId && info.strPnpDeviceId.find(deviceId) != std::string::npos)
        {
          VariantInit(&value);
          if (SUCCEEDED(objects[i]->Get(L"AdapterRAM", 0, &value, nullptr, nullptr)) &&
              (V_VT(&value) == VT_I4 || V_VT(&value) == VT_UI4))
          {
            info.bHasAdapterRam = true;
            // VT_I4 and VT_UI4 are both accepted and read as unsigned.
            info.nAdapterRam = (UINT32)V_UI4(&value);
          }
          VariantClear(&value);
        }
      }
      controllers.push_back(info);
    }
    // Every object returned is released, the matching one as well.
    for (ULONG i = 0; i < returned; ++i)
      ReleaseCom(objects[i]);
    // The objects are already released at this point; the controllers vector holds only copied
    // strings and numbers.
    found = SelectVideoControllerMemory(controllers, deviceId, bytes);
  }

  ReleaseCom(enumerator);
  ReleaseCom(services);
  ReleaseCom(locator);
  SysFreeString(nameSpace);
  SysFreeString(className);
  if (SUCCEEDED(initialised))
    CoUninitialize();
  if (!found)
    *bytes = 0;
  return found ? S_OK : E_FAIL;
}

HRESULT GetVideoMemoryViaWmi(HMONITOR monitor, UINT32 *bytes)
{
  return QueryVideoMemoryWmi(monitor, bytes);
}

// ---------------------------------------------------------------------------

void ConvertCursorPixels(const DWORD *mask, const DWORD *colour, UINT width, UINT cursorHeight, DWORD *out,
                         UINT pitch)
{
  // GDI rows are bottom-up, so output row y reads source row cursorHeight-1-y; with height 32,
  // output row 0 reads row 31. A nonzero mask pixel becomes 0, which is fully transparent. Any
  // other pixel keeps its colour with alpha forced to 0xFF. pitch counts DWORDs, not bytes.
  for (UINT y = 0; y < cursorHeight; ++y)
  {
    DWORD *row = out + (size_t)y * pitch;
    if (colour)
    {
      const DWORD *maskRow = mask + (size_t)(cursorHeight - 1 - y) * width;
      const DWORD *colourRow = colour + (size_t)(cursorHeight - 1 - y) * width;
      for (UINT x = 0; x < width; ++x)
        row[x] = maskRow[x] ? 0 : (colourRow[x] | 0xFF000000);
    }
    else
    {
      // Bottom-up rows of a mask twice the cursor height: the AND mask is the
      // upper half of the picture, the XOR mask the lower half.
      const DWORD *andRow = mask + (size_t)(2 * cursorHeight - 1 - y) * width;
      // With cursorHeight 32 and y 0, the AND row is 63 and the XOR row is 31.
      const DWORD *xorRow = mask + (size_t)(cursorHeight - 1 - y) * width;
      for (UINT x = 0; x < width; ++x)
        row[x] = andRow[x] ? 0 : (xorRow[x] | 0xFF000000);
    }
  }
}

// Builds a scratch A8R8G8B8 surface from the icon's bitmaps and hands it to SetCursorProperties
// with the icon's hotspot. Each step breaks out of the do/while(false) into one shared cleanup,
// which frees whatever was created, including the two bitmaps GetIconInfo returns. GDI failures
// report E_FAIL; Direct3D failures report their own code.
HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9 *device, HICON icon)
{
  if (!device)
    return E_POINTER;
  ICONINFO iconInfo;
  memset(&iconInfo, 0, sizeof(iconInfo));
  BITMAP maskBitmap;
  memset(&maskBitmap, 0, sizeof(maskBitmap));
  HDC screen = nullptr, maskDC = nullptr, colourDC = nullptr;
  DWORD *maskBits = nullptr, *colourBits = nullptr;
  IDirect3DSurface9 *surface = nullptr;
  HRESULT hr = E_FAIL;

  do
  {
    if (!GetIconInfo(icon, &iconInfo))
      break;
    if (!iconInfo.hbmMask || !GetObjectA(iconInfo.hbmMask, sizeof(maskBitmap), &maskBitmap))
      break;
    bool monochrome = iconInfo.hbmColor == nullptr;
    UINT width = (UINT)maskBitmap.bmWidth;
    UINT maskHeight = (UINT)maskBitmap.bmHeight;
    // A monochrome icon has no colour bitmap; its AND and XOR halves are stacked in the mask, so a
    // 32x64 mask gives a 32x32 cursor.
    UINT height = monochrome ? maskHeight / 2 : maskHeight;
    if (!width || !height)
      break;

    hr = device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
    if (FAILED(hr))
      break;
    // Reset so that a later GDI failure that breaks out does not report the surface creation's
    // success.
    hr = E_FAIL;

    // The mask is read whole: for a monochrome cursor it is twice the
    // cursor height.
    maskBits = new DWORD[(size_t)width * maskHeight];
    if (!monochrome)
      colourBits = new DWORD[(size_t)width * height];

    screen = GetDC(nullptr);
    maskDC = CreateCompatibleDC(screen);
    if (!maskDC)
      break;
    if (!monochrome)
    {
      colourDC = CreateCompatibleDC(screen);
      if (!colourDC)
        break;
    }

    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = (LONG)width;
    // A positive height requests bottom-up rows, which ConvertCursorPixels flips. 32-bit BI_RGB
    // makes each pixel one DWORD.
    info.bmiHeader.biHeight = (LONG)maskHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HGDIOBJ oldMask = SelectObject(maskDC, iconInfo.hbmMask);
    int maskRows = GetDIBits(maskDC, iconInfo.hbmMask, 0, maskHeight, maskBits, &info, DIB_RGB_COLORS);
    SelectObject(maskDC, oldMask);
    if (maskRows <= 0)
      break;
    if (!monochrome)
    {
      // The same header is reused, with the height changed to the colour bitmap's.
      info.bmiHeader.biHeight = (LONG)height;
      HGDIOBJ oldColour = SelectObject(colourDC, iconInfo.hbmColor);
      int colourRows = GetDIBits(colourDC, iconInfo.hbmColor, 0, height, colourBits, &info, DIB_RGB_COLORS);
      SelectObject(colourDC, oldColour);
      if (colourRows <= 0)
        break;
    }

    D3DLOCKED_RECT locked;
    hr = surface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr))
      break;
    // Pitch is in bytes; dividing by 4 gives DWORDs per row, matching the 32-bit format.
    ConvertCursorPixels(maskBits, colourBits, width, height, (DWORD *)locked.pBits, (UINT)(locked.Pitch / 4));
    surface->UnlockRect();

    hr = device->SetCursorProperties(iconInfo.xHotspot, iconInfo.yHotspot, surface);
    // Any success code from SetCursorProperties is returned as S_OK.
    if (SUCCEEDED(hr))
      hr = S_OK;
  } while (false);

  if (iconInfo.hbmMask)
    DeleteObject(iconInfo.hbmMask);
  if (iconInfo.hbmColor)
    DeleteObject(iconInfo.hbmColor);
  if (screen)
    ReleaseDC(nullptr, screen);
  if (maskDC)
    DeleteDC(maskDC);
  if (colourDC)
    DeleteDC(colourDC);
  delete[] maskBits;
  delete[] colourBits;
  if (surface)
    surface->Release();
  return hr;
}
