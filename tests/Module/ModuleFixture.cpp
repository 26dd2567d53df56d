// ModuleFixture.cpp: shared set-up of the module tests and the fake Direct3D.
#include "ModuleFixture.h"

#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "SettingsDlg.h"

#include <string.h>

namespace ModuleTest
{
  // Loads the module's language resource once per process; a failed load leaves loaded false, so
  // the next call tries again. Every call resets the language to English and selects the dialog's
  // text block, so a test that switched language does not affect the next one.
  void UseModuleLanguages()
  {
    static bool loaded = false;
    if (!loaded)
    {
      loaded = LoadLanguages("", kModuleLanguageResource);
    }
    SetLanguage("en");
    SetTextBlock("Screensaver Settings Dialog");
  }

  // With ms 0 the queue is drained once. Otherwise the loop drains, sleeps 5 ms and repeats until
  // ms have passed. The unsigned subtraction of GetTickCount values stays correct across the
  // counter's wrap.
  void PumpMessages(DWORD ms)
  {
    DWORD start = GetTickCount();
    do
    {
      MSG message;
      while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
      {
        // WM_QUIT is discarded, and draining continues with the next message.
        if (message.message == WM_QUIT)
          continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      if (ms)
        Sleep(5);
    } while (GetTickCount() - start < ms);
  }

  D3DDISPLAYMODE Mode(UINT width, UINT height, D3DFORMAT format, UINT refresh)
  {
    // The brace order follows D3DDISPLAYMODE: width, height, refresh rate, format.
    D3DDISPLAYMODE mode = {width, height, refresh, format};
    return mode;
  }

  // Each adapter reports a 60 Hz X8R8G8B8 desktop of the given size, vendor 0x10DE, pixel shader
  // 2.0, full-screen gamma and one adapter per group, until a test changes the fields.
  TFakeAdapter Adapter(std::vector<D3DDISPLAYMODE> modes, UINT desktopWidth, UINT desktopHeight)
  {
    TFakeAdapter adapter;
    adapter.modes = modes;
    adapter.desktop = Mode(desktopWidth, desktopHeight, D3DFMT_X8R8G8B8, 60);
    adapter.vendorId = 0x10DE;
    adapter.pixelShaderVersion = D3DPS_VERSION(2, 0);
    adapter.caps2 = D3DCAPS2_FULLSCREENGAMMA;
    adapter.adaptersInGroup = 1;
    adapter.description = "Fake Adapter";
    return adapter;
  }

  static std::vector<TFakeAdapter> g_Adapters;
  // (UINT)-1 marks that no GetAdapterMonitor call has happened since the last read.
  static UINT g_nLastMonitorAdapter = (UINT)-1;

  // Returns the adapter of the latest GetAdapterMonitor call and resets the marker, so each read
  // sees only the calls made since the previous one.
  UINT LastMonitorAdapter()
  {
    UINT adapter = g_nLastMonitorAdapter;
    g_nLastMonitorAdapter = (UINT)-1;
    return adapter;
  }

  // The fake reads this table on every call, so replacing it also affects Direct3D objects already
  // created.
  void SetFakeAdapters(const std::vector<TFakeAdapter> &adapters) { g_Adapters = adapters; }

  // Only what the module asks of Direct3D; everything else fails.
  class FakeDirect3D final : public IDirect3D9
  {
  public:
    // Starts with one reference, owned by whoever got the object from the creator.
    FakeDirect3D() : m_nRefs(1) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
      *out = NULL;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }
    // Deletes the object when the count reaches zero; the count to return is taken first, so no
    // member is read after deletion.
    ULONG STDMETHODCALLTYPE Release() override
    {
      ULONG refs = --m_nRefs;
      if (!refs)
        delete this;
      return refs;
    }
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void *) override { return E_NOTIMPL; }
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return (UINT)g_Adapters.size(); }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9 *id) override
    {
      if (adapter >= g_Adapters.size())
        return D3DERR_INVALIDCALL;
      memset(id, 0, sizeof(*id));
      // lstrcpynA truncates the description to the buffer and always terminates it.
      lstrcpynA(id->Description, g_Adapters[adapter].description, sizeof(id->Description));
      id->VendorId = g_Adapters[adapter].vendorId;
      return D3D_OK;
    }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
    {
      return (UINT)ModesOf(adapter, format).size();
    }
    // index counts only the modes of the requested format, in table order.
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index,
                                               D3DDISPLAYMODE *mode) override
    {
      std::vector<D3DDISPLAYMODE> modes = ModesOf(adapter, format);
      if (index >= modes.size())
        return D3DERR_INVALIDCALL;
      *mode = modes[index];
      return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode) override
    {
      if (adapter >= g_Adapters.size())
        return D3DERR_INVALIDCALL;
      *mode = g_Adapters[adapter].desktop;
      return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT, BOOL) override
    {
      // Only the hardware device type is reported as available, whatever the formats.
      return adapter < g_Adapters.size() && type == D3DDEVTYPE_HAL ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE,
                                                D3DFORMAT format) override
    {
      // Only D24S8 passes, so a caller probing depth formats finds that one alone.
      return format == D3DFMT_D24S8 ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE,
                                                         DWORD *) override
    {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override
    {
      return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override
    {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9 *caps) override
    {
      // The caps are zeroed before the adapter check, so an out-of-range adapter gets zeroed caps
      // along with the error.
      memset(caps, 0, sizeof(*caps));
      if (adapter >= g_Adapters.size())
        return D3DERR_INVALIDCALL;
      caps->PixelShaderVersion = g_Adapters[adapter].pixelShaderVersion;
      caps->Caps2 = g_Adapters[adapter].caps2;
      caps->NumberOfAdaptersInGroup = g_Adapters[adapter].adaptersInGroup;
      caps->MaxSimultaneousTextures = 8;
      caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
      return D3D_OK;
    }
    // Records the adapter for LastMonitorAdapter and answers with the primary monitor for every
    // adapter.
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override
    {
      g_nLastMonitorAdapter = adapter;
      POINT origin = {0, 0};
      return MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS *,
                                           IDirect3DDevice9 **) override
    {
      return E_NOTIMPL;
    }

  private:
    // Returns a copy of the adapter's modes in one format. An unknown adapter gives an empty list,
    // so its count is 0 and enumeration fails.
    static std::vector<D3DDISPLAYMODE> ModesOf(UINT adapter, D3DFORMAT format)
    {
      std::vector<D3DDISPLAYMODE> modes;
      if (adapter < g_Adapters.size())
        for (const D3DDISPLAYMODE &mode : g_Adapters[adapter].modes)
          if (mode.Format == format)
            modes.push_back(mode);
      return modes;
    }
    ULONG m_nRefs;
  };

  static IDirect3D9 *CreateFake() { return new FakeDirect3D; }

  // Installing NULL removes the fake creator.
  void UseFakeDirect3D(bool use) { SetModuleDirect3DCreator(use ? CreateFake : NULL); }
}

// Each test gets its own unique key under HKEY_CURRENT_USER. The key becomes the reporting
// config's maker key, so the module's product key lies below it, and analytics is switched off
// there.
void ModuleRegistryTest::SetUp()
{
  ModuleTest::UseModuleLanguages();
  CReportingConfig &config = GetReportingConfig();
  m_strMakerKey = TestSupport::UniqueRegistryKey("module");
  config.hMakerRoot = HKEY_CURRENT_USER;
  config.strMakerKey = m_strMakerKey;
  EnableAnalytics(false);
}

// The queue is drained so that pending window messages are handled while the key still exists; the
// whole tree is deleted afterwards.
void ModuleRegistryTest::TearDown()
{
  ModuleTest::UseFakeDirect3D(false);
  ModuleTest::PumpMessages();
  TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, m_strMakerKey);
}

std::string ModuleRegistryTest::ProductKey() const { return GetReportingConfig().ProductKey(); }

void ModuleRegistryTest::WriteValue(const char *name, const std::string &text)
{
  // An ASSERT in a void helper returns from the helper only; the calling test records the failure
  // and carries on.
  ASSERT_EQ(S_OK, WriteRegistryString(HKEY_CURRENT_USER, ProductKey().c_str(), name, text, true));
}

// Returns "<missing>" when the key or value is absent or is not REG_SZ.
std::string ModuleRegistryTest::ReadValue(const char *name) const
{
  HKEY key = NULL;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, ProductKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return "<missing>";
  char buffer[4096];
  DWORD type = 0, size = sizeof(buffer);
  LONG result = RegQueryValueExA(key, name, NULL, &type, (BYTE *)buffer, &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ)
    return "<missing>";
  // size counts the stored terminator; going through c_str() cuts the copy at the first NUL, which
  // drops it.
  std::string text(buffer, size);
  return text.c_str();
}

void ModuleRegistryTest::EnableAnalytics(bool enable)
{
  // Enabling deletes the DisableAnalytics value; disabling writes it as "1".
  if (enable)
    RegDeleteKeyValueA(HKEY_CURRENT_USER, m_strMakerKey.c_str(), "DisableAnalytics");
  else
    WriteRegistryString(HKEY_CURRENT_USER, m_strMakerKey.c_str(), "DisableAnalytics", "1", true);
}
