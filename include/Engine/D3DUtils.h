// D3DUtils.h
//
// Small Direct3D helpers of the framework: the video memory of the adapter
// that drives a monitor (from WMI's Win32_VideoController), and a Windows
// cursor or icon turned into the device's hardware cursor.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <string>
#include <vector>

// The memory of the video controller whose PNPDeviceID holds the device id
// of the adapter that drives the monitor. *bytes is 0 unless S_OK.
HRESULT QueryVideoMemoryWmi(HMONITOR monitor, UINT32 *bytes);
// The same query under the name the screensaver module uses.
HRESULT GetVideoMemoryViaWmi(HMONITOR monitor, UINT32 *bytes);

// What the query reads of one Win32_VideoController.
struct TVideoControllerInfo
{
  bool bHasPnpDeviceId;
  std::string strPnpDeviceId;
  bool bHasAdapterRam;
  UINT32 nAdapterRam;
};

// The first controller whose PNPDeviceID contains the id (case-sensitive)
// decides: true with its AdapterRAM when that could be read, else false; the
// search ends there either way. *bytes is set only on success.
bool SelectVideoControllerMemory(const std::vector<TVideoControllerInfo> &controllers,
                                 const std::string &deviceId, UINT32 *bytes);

// Makes the device's cursor from a cursor or icon handle (hot spot kept).
HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9 *device, HICON icon);

// The pixels of a cursor from its bitmaps read as 32-bit bottom-up DIBs:
// mask is width x maskHeight words, colour (null for a monochrome cursor)
// width x cursorHeight. A monochrome mask holds the AND mask above the XOR
// mask, so it is twice the cursor height. Rows of out are top to bottom,
// pitch words apart; transparent pixels are 0, the others get alpha 0xFF.
void ConvertCursorPixels(const DWORD *mask, const DWORD *colour, UINT width, UINT cursorHeight, DWORD *out,
                         UINT pitch);
