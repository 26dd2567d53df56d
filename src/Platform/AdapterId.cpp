// AdapterId.cpp: the display adapter of a monitor and its DxDiag memory.
#include "Engine/Platform/AdapterId.h"

#include <objbase.h>
#include <oleauto.h>
#include <dxdiag.h>
#include <stdlib.h>
#include <string.h>

namespace
{
  // {A65B8071-3BFE-4213-9A5B-491DA4461CA7} and {9C6B4CB0-23F8-49CC-A3ED-45A55000A6D2}
  const GUID kDxDiagProvider = { 0xA65B8071, 0x3BFE, 0x4213,
                                 { 0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7 } };
  const GUID kDxDiagProviderInterface = { 0x9C6B4CB0, 0x23F8, 0x49CC,
                                          { 0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2 } };

  // A wide text property of a container as ANSI text.
  bool GetStringProperty(IDxDiagContainer *container, const WCHAR *name, char *text, int size)
  {
    VARIANT value;
    VariantInit(&value);
    bool found = false;
    if (SUCCEEDED(container->GetProp(name, &value)) && V_VT(&value) == VT_BSTR && V_BSTR(&value))
      found = WideCharToMultiByte(CP_ACP, 0, V_BSTR(&value), -1, text, size, NULL, NULL) > 0;
    VariantClear(&value);
    return found;
  }

  // Wide literals without L"" (wchar_t is 16-bit, but keep to plain arrays).
  void Widen(const char *text, WCHAR *wide, int size)
  {
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, size);
  }
}

int SelectDisplayDevice(const std::vector<DISPLAY_DEVICEA> &devices, const char *name)
{
  for (size_t i = 0; i < devices.size(); ++i)
  {
    const DISPLAY_DEVICEA &device = devices[i];
    if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
      continue;
    if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
      continue;
    if (lstrcmpiA(device.DeviceName, name) != 0)
      continue;
    return (int)i;
  }
  return -1;
}

HRESULT GetAdapterDeviceId(HMONITOR monitor, WCHAR *output)
{
  // The monitor's display device name ("\\.\DISPLAY1") comes from the
  // monitor itself: DirectDraw's device list reports the same name, but
  // listing it sets every display driver up (a GL context per adapter under
  // Wine), which made this lookup cost a large share of the start-up.
  MONITORINFOEXA info;
  ZeroMemory(&info, sizeof(info));
  info.cbSize = sizeof(info);
  // A null monitor or a failed monitor query fails before any display device is enumerated.
  if (!monitor || !GetMonitorInfoA(monitor, (MONITORINFO *)&info))
    return E_FAIL;

  std::vector<DISPLAY_DEVICEA> devices;
  DISPLAY_DEVICEA device;
  ZeroMemory(&device, sizeof(device));
  device.cb = sizeof(device);
  // The loop runs until EnumDisplayDevicesA reports no device at that index; the same struct is
  // refilled each time and copied into the list, and its cb field stays set between calls.
  for (DWORD index = 0; EnumDisplayDevicesA(NULL, index, &device, 0); ++index)
    devices.push_back(device);

  // The match is made against the monitor's own device name, so only the adapter driving this
  // monitor is chosen.
  int chosen = SelectDisplayDevice(devices, info.szDevice);
  if (chosen < 0)
    return E_FAIL;
  // The output buffer must hold 512 WCHARs. If the conversion fails, for example because the
  // DeviceID does not fit, the last slot is terminated and the call still returns S_OK.
  if (MultiByteToWideChar(CP_ACP, 0, devices[chosen].DeviceID, -1, output, 512) == 0)
    output[511] = 0;
  return S_OK;
}

HRESULT GetVideoMemoryViaDxDiag(HMONITOR monitor, DWORD &output)
{
  WCHAR adapterId[512] = {};
  // The result is not checked. On failure adapterId stays all zeros and adapter converts to an
  // empty string, so no container matches below and the function returns E_FAIL with output set to
  // 0.
  GetAdapterDeviceId(monitor, adapterId);
  output = 0;
  char adapter[1024] = {};
  WideCharToMultiByte(CP_ACP, 0, adapterId, -1, adapter, sizeof(adapter), NULL, NULL);

  // Any success code, S_FALSE included, is balanced by the CoUninitialize at the end.
  bool comReady = SUCCEEDED(CoInitialize(NULL));
  bool found = false;
  IDxDiagProvider *provider = NULL;
  IDxDiagContainer *root = NULL;
  IDxDiagContainer *devices = NULL;
  if (SUCCEEDED(CoCreateInstance(kDxDiagProvider, NULL, CLSCTX_INPROC_SERVER,
                                 kDxDiagProviderInterface, (void **)&provider)))
  {
    DXDIAG_INIT_PARAMS parameters;
    ZeroMemory(&parameters, sizeof(parameters));
    parameters.dwSize = sizeof(parameters);
    parameters.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    parameters.bAllowWHQLChecks = FALSE;
    parameters.pReserved = NULL;
    WCHAR displayDevices[64];
    Widen("DxDiag_DisplayDevices", displayDevices, 64);
    DWORD count = 0;
    // Each step runs only when the previous one succeeded. Whatever pointers were obtained are
    // released after the block, in reverse order, on every path.
    if (SUCCEEDED(provider->Initialize(&parameters)) &&
        SUCCEEDED(provider->GetRootContainer(&root)) &&
        SUCCEEDED(root->GetChildContainer(displayDevices, &devices)) &&
        SUCCEEDED(devices->GetNumberOfChildContainers(&count)))
    {
      WCHAR keyDeviceId[32], displayMemory[32];
      Widen("szKeyDeviceID", keyDeviceId, 32);
      Widen("szDisplayMemoryEnglish", displayMemory, 32);
      for (DWORD i = 0; i < count; ++i)
      {
        WCHAR childName[256];
        IDxDiagContainer *child = NULL;
        if (FAILED(devices->EnumChildContainerNames(i, childName, 256)) ||
            FAILED(devices->GetChildContainer(childName, &child)))
          continue;
        char id[1024], memory[256];
        // The DxDiag key id must contain the adapter's DeviceID as a substring. An empty adapter
        // string would be found in any id, so it is excluded.
        if (GetStringProperty(child, keyDeviceId, id, sizeof(id)) && adapter[0] &&
            strstr(id, adapter) && GetStringProperty(child, displayMemory, memory, sizeof(memory)))
        {
          // The leading decimal digits of the memory text are taken as megabytes and shifted into
          // bytes: "512" gives 512 << 20 = 536870912. A later matching container overwrites an
          // earlier one.
          output = (DWORD)(strtoul(memory, NULL, 10) << 20);
          found = true;
        }
        child->Release();
      }
    }
  }
  if (devices)
    devices->Release();
  if (root)
    root->Release();
  if (provider)
    provider->Release();
  if (comReady)
    CoUninitialize();
  return found ? S_OK : E_FAIL;
}
