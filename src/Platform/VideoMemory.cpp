// VideoMemory.cpp: the video memory of a monitor's adapter from WMI.
#include "Engine/Platform/VideoMemory.h"
#include "Engine/Platform/AdapterId.h"
#include "Engine/Utils/LibraryLoading.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>

namespace
{
  // Converts a wide string to the ANSI code page. A null or empty text gives an empty string. The
  // first call measures the text with its terminator counted, so "GPU" gives 4: the buffer is
  // sized 4 for the conversion, then cut to 3 to drop the copied zero.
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

  // Releases a COM pointer when set and always nulls it, so a second call on the same variable
  // does nothing.
  template <class T> void ReleaseCom(T *&object)
  {
    if (object)
      object->Release();
    object = nullptr;
  }
}

// Only the first controller whose PNP id contains the device id decides. If that controller lacks
// AdapterRAM the result is false, even when a later one would match. An empty device id matches
// the first controller that has any PNP id.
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

HRESULT QueryVideoMemoryWmi(HMONITOR monitor, UINT32 *bytes)
{
  if (!bytes)
    return E_POINTER;
  *bytes = 0;
  // The buffer is zeroed so that whatever GetAdapterDeviceId leaves in it is terminated; the last
  // character is also forced to zero once the call returns.
  WCHAR deviceIdWide[512];
  memset(deviceIdWide, 0, sizeof(deviceIdWide));
  if (FAILED(GetAdapterDeviceId(monitor, deviceIdWide)))
    return E_FAIL;
  deviceIdWide[511] = 0;
  std::string deviceId = Narrow(deviceIdWide);

  // CoUninitialize runs at the end only when this call succeeded, S_FALSE included, so the two
  // calls stay balanced.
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
    // CoSetProxyBlanket is looked up in ole32 at run time and sets impersonation on the services
    // proxy before the query is made; without the function the query goes ahead unchanged.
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
    IWbemClassObject *objects[10] = {};
    ULONG returned = 0;
    // A single batch of at most 10 controllers is read, waiting up to 5000 ms; any further
    // controllers are never seen. The count is clamped to the array's size before use.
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
        // AdapterRAM is read only for a controller whose PNP id matches; the others keep
        // bHasAdapterRam false.
        if (info.bHasPnpDeviceId && info.strPnpDeviceId.find(deviceId) != std::string::npos)
        {
          VariantInit(&value);
          if (SUCCEEDED(objects[i]->Get(L"AdapterRAM", 0, &value, nullptr, nullptr)) &&
              (V_VT(&value) == VT_I4 || V_VT(&value) == VT_UI4))
          {
            info.bHasAdapterRam = true;
            // A VT_I4 value is taken as its unsigned 32 bits.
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
    // The selection works on the copied records, which is why it can run after every object has
    // been released.
    found = SelectVideoControllerMemory(controllers, deviceId, bytes);
  }

  ReleaseCom(enumerator);
  ReleaseCom(services);
  ReleaseCom(locator);
  SysFreeString(nameSpace);
  SysFreeString(className);
  if (SUCCEEDED(initialised))
    CoUninitialize();
  // On any failure the caller always sees 0 bytes, whatever an earlier step wrote.
  if (!found)
    *bytes = 0;
  return found ? S_OK : E_FAIL;
}

HRESULT GetVideoMemoryViaWmi(HMONITOR monitor, UINT32 *bytes)
{
  return QueryVideoMemoryWmi(monitor, bytes);
}
