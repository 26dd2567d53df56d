// AdapterIdTest.cpp: the display adapter of a monitor.
#include "support/GTest.h"
#include "Engine/Platform/AdapterId.h"
#include "Engine/Utils/LibraryLoading.h"

#include <ddraw.h>
#include <string>

namespace
{
  // Builds one display device entry. lstrcpynA cuts name and id to their buffers and always ends
  // them with a terminator.
  DISPLAY_DEVICEA Device(const char *name, DWORD flags, const char *id)
  {
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof(device);
    lstrcpynA(device.DeviceName, name, sizeof(device.DeviceName));
    lstrcpynA(device.DeviceID, id, sizeof(device.DeviceID));
    device.StateFlags = flags;
    return device;
  }
}

// Mirroring and detached entries are skipped, and names match without regard to case. The first
// match that qualifies wins: index 3, the entry with "REAL", comes before "LATER". A name with no
// entry gives -1.
TEST(AdapterIdTest, MirrorsAndDetachedDevicesArePassedOver)
{
  const DWORD attached = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  std::vector<DISPLAY_DEVICEA> devices = {
    Device("\\\\.\\DISPLAY1", attached | DISPLAY_DEVICE_MIRRORING_DRIVER, "MIRROR"),
    Device("\\\\.\\DISPLAY1", 0, "DETACHED"),
    Device("\\\\.\\DISPLAY2", attached, "OTHER"),
    Device("\\\\.\\display1", attached | DISPLAY_DEVICE_PRIMARY_DEVICE, "REAL"),
    Device("\\\\.\\DISPLAY1", attached, "LATER"),
  };
  EXPECT_EQ(3, SelectDisplayDevice(devices, "\\\\.\\DISPLAY1"));
  EXPECT_EQ(2, SelectDisplayDevice(devices, "\\\\.\\DISPLAY2"));
  EXPECT_EQ(-1, SelectDisplayDevice(devices, "\\\\.\\DISPLAY3"));
}

// A handle that names no monitor gives E_FAIL with the output untouched, and the memory figure is
// set to 0.
TEST(AdapterIdTest, UnknownMonitorLeavesTheOutputAlone)
{
  WCHAR output[512];
  output[0] = 'x';
  output[1] = 0;
  EXPECT_EQ(E_FAIL, GetAdapterDeviceId((HMONITOR)(ULONG_PTR)0x7ffff123, output));
  EXPECT_EQ('x', output[0]);
  DWORD memory = 5;
  EXPECT_EQ(E_FAIL, GetVideoMemoryViaDxDiag((HMONITOR)(ULONG_PTR)0x7ffff123, memory));
  EXPECT_EQ(0u, memory);
}

namespace
{
  struct TListedDevice
  {
    HMONITOR monitor;
    std::string driverName;
  };

  // Records each listed monitor with its driver name, using empty text for a null name. Returning
  // TRUE keeps the enumeration going.
  BOOL CALLBACK CollectDevice(GUID *, char *, char *driverName, void *context, HMONITOR monitor)
  {
    ((std::vector<TListedDevice> *)context)->push_back({monitor, driverName ? driverName : ""});
    return TRUE;
  }
}

// Every monitor that DirectDraw lists here: the adapter id is the DeviceID of
// the desktop's display device of the name DirectDraw gives for it (the last
// listing of a monitor counts), and E_FAIL with the output untouched when the
// desktop has no such device.
TEST(AdapterIdTest, EveryListedMonitorGetsTheIdOfItsDisplayDevice)
{
  HMODULE ddraw = LoadLibraryA("ddraw.dll");
  ASSERT_NE((HMODULE)NULL, ddraw);
  LPDIRECTDRAWENUMERATEEXA enumerate = FunctionCast<LPDIRECTDRAWENUMERATEEXA>(GetProcAddress(ddraw, "DirectDrawEnumerateExA"));
  ASSERT_NE((LPDIRECTDRAWENUMERATEEXA)NULL, enumerate);
  std::vector<TListedDevice> listed;
  // DDENUM_ATTACHEDSECONDARYDEVICES adds the other monitors to the primary device.
  enumerate(CollectDevice, &listed, DDENUM_ATTACHEDSECONDARYDEVICES);
  FreeLibrary(ddraw);
  ASSERT_FALSE(listed.empty()) << "DirectDraw lists at least the primary device";

  std::vector<DISPLAY_DEVICEA> displays;
  DISPLAY_DEVICEA display = {};
  display.cb = sizeof(display);
  // The same structure is refilled at each index, so cb stays set, and each result is copied into
  // the vector.
  for (DWORD index = 0; EnumDisplayDevicesA(NULL, index, &display, 0); ++index)
    displays.push_back(display);

  for (size_t i = 0; i < listed.size(); ++i)
  {
    // The last listing of the same monitor decides.
    std::string name = listed[i].driverName;
    for (size_t j = i + 1; j < listed.size(); ++j)
      if (listed[j].monitor == listed[i].monitor)
        name = listed[j].driverName;
    int chosen = SelectDisplayDevice(displays, name.c_str());
    WCHAR output[512];
    output[0] = 'x';
    output[1] = 0;
    HRESULT result = GetAdapterDeviceId(listed[i].monitor, output);
    SCOPED_TRACE(name);
    if (chosen < 0)
    {
      EXPECT_EQ(E_FAIL, result);
      EXPECT_EQ('x', output[0]);
      continue;
    }
    EXPECT_EQ(S_OK, result);
    char id[1024] = "";
    // Converted to ANSI so it can be compared with the DeviceID of the chosen display device.
    WideCharToMultiByte(CP_ACP, 0, output, -1, id, sizeof(id), NULL, NULL);
    EXPECT_STREQ(displays[chosen].DeviceID, id);
  }
}

TEST(AdapterIdTest, PrimaryMonitorHasAnAdapterId)
{
  POINT origin = { 0, 0 };
  HMONITOR primary = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
  WCHAR output[512] = {};
  HRESULT result = GetAdapterDeviceId(primary, output);
  // Some drivers list no DirectDraw device for the primary monitor, and on those the test is
  // skipped rather than failed.
  if (result == E_FAIL)
    GTEST_SKIP() << "this display driver lists no DirectDraw device for the primary monitor";
  EXPECT_EQ(S_OK, result);
  EXPECT_NE(0, output[0]);
}
