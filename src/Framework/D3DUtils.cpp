// D3DUtils.cpp: the device cursor.
#include "Engine/Framework/D3DUtils.h"

void ConvertCursorPixels(const DWORD *mask, const DWORD *colour, UINT width, UINT cursorHeight, DWORD *out,
                         UINT pitch)
{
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
      const DWORD *xorRow = mask + (size_t)(cursorHeight - 1 - y) * width;
      for (UINT x = 0; x < width; ++x)
        row[x] = andRow[x] ? 0 : (xorRow[x] | 0xFF000000);
    }
  }
}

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
    UINT height = monochrome ? maskHeight / 2 : maskHeight;
    if (!width || !height)
      break;

    hr = device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
    if (FAILED(hr))
      break;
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
    ConvertCursorPixels(maskBits, colourBits, width, height, (DWORD *)locked.pBits, (UINT)(locked.Pitch / 4));
    surface->UnlockRect();

    hr = device->SetCursorProperties(iconInfo.xHotspot, iconInfo.yHotspot, surface);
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
