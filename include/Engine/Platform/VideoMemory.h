// VideoMemory.h
//
// The video memory of the adapter that drives a monitor, from WMI's
// Win32_VideoController: the engine's framework and the screensaver module
// both ask it.
#pragma once

#include <windows.h>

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
