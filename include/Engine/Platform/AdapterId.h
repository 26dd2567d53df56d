// AdapterId.h
//
// Identification of the display adapter that drives a monitor: its Plug and
// Play device id, by which other system inventories (WMI's
// Win32_VideoController, the DxDiag provider) are searched.
#pragma once

#include <windows.h>
#include <vector>

// S_OK with the adapter's device id in output (wide, NUL-terminated, at most
// 512 characters); E_FAIL when the monitor or its adapter is unknown, and
// then output is left as it was.
HRESULT GetAdapterDeviceId(HMONITOR monitor, WCHAR *output);

// S_OK with the adapter's display memory in bytes (from DxDiag); E_FAIL
// otherwise. output is set to 0 first.
HRESULT GetVideoMemoryViaDxDiag(HMONITOR monitor, DWORD &output);

// The index of the first display device that is attached to the desktop, is
// no mirroring driver and whose DeviceName equals name (ignoring case); -1
// when none is.
int SelectDisplayDevice(const std::vector<DISPLAY_DEVICEA> &devices, const char *name);
