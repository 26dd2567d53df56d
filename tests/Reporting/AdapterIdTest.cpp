// AdapterIdTest.cpp: the display adapter of a monitor.
#include "support/GTest.h"
#include "Engine/AdapterId.h"

namespace
{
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

TEST(AdapterIdTest, PrimaryMonitorHasAnAdapterId)
{
  POINT origin = { 0, 0 };
  HMONITOR primary = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
  WCHAR output[512] = {};
  HRESULT result = GetAdapterDeviceId(primary, output);
  if (result == E_FAIL)
    GTEST_SKIP() << "this display driver lists no DirectDraw device for the primary monitor";
  EXPECT_EQ(S_OK, result);
  EXPECT_NE(0, output[0]);
}
