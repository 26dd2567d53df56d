// SettingsDevices.cpp: display adapters, monitors and video modes of the
// settings dialog, and the video-memory probe of its defaults.
#include "SettingsDlg.h"
#include "ProductKey.h"
#include "SettingsUsageReport.h"

#include "Engine/Platform/VideoMemory.h"
#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

#include <ddraw.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string>

// Asks the Direct3D 9 runtime for an object made for the SDK version the module was built with.
static IDirect3D9 *DefaultDirect3DCreator() { return Direct3DCreate9(D3D_SDK_VERSION); }
// The creator CreateModuleDirect3D calls; it starts at the default.
static TDirect3DCreator g_Direct3DCreator = DefaultDirect3DCreator;

// Every Direct3D object used in this file comes from here. The caller owns the returned object and
// releases it. The result is null only when the creator returns none.
IDirect3D9 *CreateModuleDirect3D() { return g_Direct3DCreator ? g_Direct3DCreator() : NULL; }
void SetModuleDirect3DCreator(TDirect3DCreator creator)
{
  // Passing null puts the default back, so the pointer is never left null by this setter.
  g_Direct3DCreator = creator ? creator : DefaultDirect3DCreator;
}

// GetVideoMemory asks this query first and falls back to DirectDraw only when it fails or reports
// zero bytes.
static TVideoMemoryQuery g_VideoMemoryQuery = GetVideoMemoryViaWmi;

void SetModuleVideoMemoryQuery(TVideoMemoryQuery query)
{
  // Passing null puts the WMI query back.
  g_VideoMemoryQuery = query ? query : GetVideoMemoryViaWmi;
}

// ---------------------------------------------------------------------------
// Modes

int CSettingsDlg::CompareDisplayModes(const D3DDISPLAYMODE &a, const D3DDISPLAYMODE &b)
{
  // Orders modes largest first: the wider first, then the taller, then the higher format number. A
  // negative result means a goes before b. For example, 1920x1080 against 1280x1024 gives -1 at
  // the width test.
  if (a.Width != b.Width)
    return a.Width > b.Width ? -1 : 1;
  if (a.Height != b.Height)
    return a.Height > b.Height ? -1 : 1;
  if (a.Format != b.Format)
    return a.Format > b.Format ? -1 : 1;
  return 0;
}

// Fills modes with the distinct width, height and format triples of at least 640x480. Fills
// formats with the desktop format first, then each new format found among the modes.
// CollectDeviceModes uses both lists, indexing its per-format results by position in formats.
void CSettingsDlg::CollectDisplayModes(IDirect3D9 *d3d, UINT adapter, const D3DDISPLAYMODE &desktop,
                                       std::vector<D3DDISPLAYMODE> &modes, std::vector<D3DFORMAT> &formats)
{
  modes.clear();
  formats.clear();
  // The desktop format is always entry 0, even when no listed mode uses it.
  formats.push_back(desktop.Format);
  static const D3DFORMAT kFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
  for (D3DFORMAT format : kFormats)
  {
    // R5G6B5 is tried only when X8R8G8B8 gave no usable mode; once one format has modes, the
    // search stops.
    if (!modes.empty())
      break;
    UINT count = d3d->GetAdapterModeCount(adapter, format);
    for (UINT index = 0; index < count; ++index)
    {
      D3DDISPLAYMODE mode;
      if (FAILED(d3d->EnumAdapterModes(adapter, format, index, &mode)))
        continue;
      if (mode.Width < 640 || mode.Height < 480)
        continue;
      // The linear scan drops modes that differ only in refresh rate, because they are equal in
      // the three fields compared.
      bool known = false;
      for (const D3DDISPLAYMODE &collected : modes)
        if (collected.Width == mode.Width && collected.Height == mode.Height && collected.Format == mode.Format)
          known = true;
      if (known)
        continue;
      // Refresh rates are not kept: each stored mode has 0, and FindModeIndex ignores its rate
      // argument.
      mode.RefreshRate = 0;
      modes.push_back(mode);
      if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
        formats.push_back(mode.Format);
    }
  }
  // Largest first; CollectDeviceModes relies on this order when a device's table fills up.
  std::stable_sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE &a, const D3DDISPLAYMODE &b) {
    return CompareDisplayModes(a, b) < 0;
  });
}

// Tries depth formats from deepest to shallowest. It takes the first one that the adapter can
// create as a depth-stencil surface and that matches the adapter format used as the render target.
// On false, depthFormat is left unchanged.
bool CSettingsDlg::FindDepthStencilFormat(IDirect3D9 *d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                          D3DFORMAT &depthFormat)
{
  static const D3DFORMAT kCandidates[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};
  for (D3DFORMAT candidate : kCandidates)
  {
    if (FAILED(d3d->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                      candidate)))
      continue;
    if (FAILED(d3d->CheckDepthStencilMatch(adapter, type, adapterFormat, adapterFormat, candidate)))
      continue;
    depthFormat = candidate;
    return true;
  }
  return false;
}

// Searches every device of the monitor's adapter, in order, for the first exact width, height and
// format match. It returns that mode's index within the device where the match was found. Returns
// 0, the largest mode, when nothing matches or the device tables are empty.
UINT CSettingsDlg::FindModeIndex(UINT monitor, UINT width, UINT height, UINT, D3DFORMAT format)
{
  // An index outside the table (a stored monitor that is gone) has no modes.
  if (monitor >= kMaxAdapters)
    return 0;
  const TAdapter &adapter = m_Adapters[monitor];
  for (UINT d = 0; d < adapter.DeviceCount && d < kMaxDevices; ++d)
  {
    const TDevice &device = adapter.Devices[d];
    for (UINT i = 0; i < device.ModeCount && i < kMaxModes; ++i)
      if (device.Modes[i].Width == width && device.Modes[i].Height == height && device.Modes[i].Format == format)
        return i;
  }
  return 0;
}

// The lists and handlers of this file work only with device 0. The result is null for an index
// past the table or for an adapter with no device.
CSettingsDlg::TDevice *CSettingsDlg::GetDevice0(UINT monitor)
{
  if (monitor >= kMaxAdapters || m_Adapters[monitor].DeviceCount == 0)
    return NULL;
  return &m_Adapters[monitor].Devices[0];
}

// ---------------------------------------------------------------------------
// Monitor names

static std::u16string Widen(const char *text)
{
  // The length counts the terminating zero; 0 (failure) or 1 (empty text) gives an empty result.
  int length = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
  if (length <= 1)
    return std::u16string();
  std::u16string wide((size_t)length, u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, (LPWSTR)&wide[0], length);
  // Drops the terminating zero written by the conversion.
  wide.resize((size_t)length - 1);
  return wide;
}

// Splits the text at backslashes, ignoring empty pieces, and returns the second piece. For
// example, "one\\two\\three" and "\\\\one\\two" both give "two". Text with fewer than two pieces
// gives an empty string.
std::u16string GetDeviceModelId(const std::u16string &text)
{
  std::vector<std::u16string> pieces;
  std::u16string piece;
  for (char16_t c : text)
  {
    if (c == u'\\')
    {
      if (!piece.empty())
        pieces.push_back(piece);
      piece.clear();
    }
    else
      piece += c;
  }
  if (!piece.empty())
    pieces.push_back(piece);
  return pieces.size() >= 2 ? pieces[1] : std::u16string();
}

static std::u16string FromBstr(BSTR text)
{
  if (!text)
    return std::u16string();
  // Copies by the stored length, so embedded zeros are kept; a null string gives an empty result.
  return std::u16string((const char16_t *)text, SysStringLen(text));
}

// Compares the model piece of the device ID with the model piece of each WmiMonitorID instance
// name. From every match it reads UserFriendlyName, so the last matching instance with a name
// wins. The result is empty whenever a COM or WMI step fails, including when COM is not
// initialized on the calling thread.
std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA &device)
{
  std::string name;
  std::u16string model = GetDeviceModelId(Widen(device.DeviceID));

  IWbemLocator *locator = NULL;
  IWbemServices *services = NULL;
  IEnumWbemClassObject *objects = NULL;
  BSTR nameSpace = SysAllocString(L"ROOT\\WMI");
  BSTR language = SysAllocString(L"WQL");
  BSTR query = SysAllocString(L"SELECT * FROM WmiMonitorID");
  // The one-pass loop lets any failed step break out to the shared release code below.
  do
  {
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, NULL, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                (void **)&locator)) ||
        !locator)
      break;
    if (FAILED(locator->ConnectServer(nameSpace, NULL, NULL, NULL, 0, NULL, NULL, &services)) || !services)
      break;
    // Sets the proxy to impersonate the caller, as the WMI query calls expect.
    if (FAILED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, NULL, RPC_C_AUTHN_LEVEL_CALL,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, NULL, EOAC_NONE)))
      break;
    if (FAILED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, NULL,
                                   &objects)) ||
        !objects)
      break;
    for (;;)
    {
      IWbemClassObject *object = NULL;
      ULONG returned = 0;
      // Objects are taken one at a time until the enumerator reports none or fails.
      if (FAILED(objects->Next(WBEM_INFINITE, 1, &object, &returned)) || returned == 0 || !object)
        break;
      VARIANT value;
      VariantInit(&value);
      if (SUCCEEDED(object->Get(L"InstanceName", 0, &value, NULL, NULL)) && V_VT(&value) == VT_BSTR &&
          GetDeviceModelId(FromBstr(V_BSTR(&value))) == model)
      {
        // The VARIANT is cleared before it is reused for the next property.
        VariantClear(&value);
        LONG length = 0;
        // The length may arrive as any numeric VARIANT type; converting it to VT_I4 accepts each
        // of them. It stays 0 when the value is null or cannot be converted.
        if (SUCCEEDED(object->Get(L"UserFriendlyNameLength", 0, &value, NULL, NULL)) && V_VT(&value) != VT_NULL)
        {
          VARIANT number;
          VariantInit(&number);
          if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4)))
            length = V_I4(&number);
          VariantClear(&number);
        }
        VariantClear(&value);
        if (length > 0 && SUCCEEDED(object->Get(L"UserFriendlyName", 0, &value, NULL, NULL)) &&
            (V_VT(&value) & VT_ARRAY) && V_ARRAY(&value))
        {
          SAFEARRAY *array = V_ARRAY(&value);
          // With these starting bounds, a failed bound query gives zero available elements, so
          // nothing is read.
          LONG lower = 0, upper = -1;
          SafeArrayGetLBound(array, 1, &lower);
          SafeArrayGetUBound(array, 1, &upper);
          UINT elementSize = SafeArrayGetElemsize(array);
          void *data = NULL;
          // Only 2- and 4-byte elements are handled; any other element size leaves the name
          // unchanged.
          if ((elementSize == 4 || elementSize == 2) && SUCCEEDED(SafeArrayAccessData(array, &data)))
          {
            LONG available = upper - lower + 1;
            // Reads at most the stated length, the array's element count and 64, whichever is
            // least. For example, a stated length of 13 in a 64-element array reads 13 characters.
            LONG count = std::min(std::min(length, available), (LONG)64);
            std::string text;
            for (LONG i = 0; i < count; ++i)
            {
              unsigned element = elementSize == 4 ? (unsigned)((const LONG *)data)[i]
                                                  : (unsigned)((const USHORT *)data)[i];
              // Only the low byte of each element becomes a character.
              text += (char)(element & 0xFF);
            }
            SafeArrayUnaccessData(array);
            // Overwrites any earlier match's name.
            name = text;
          }
        }
      }
      VariantClear(&value);
      object->Release();
    }
  } while (false);
  if (objects)
    objects->Release();
  if (services)
    services->Release();
  if (locator)
    locator->Release();
  SysFreeString(nameSpace);
  SysFreeString(language);
  SysFreeString(query);
  // Names never carry their terminating zeros.
  name = name.c_str();
  return name;
}

// ---------------------------------------------------------------------------
// Tables

void CSettingsDlg::CollectDeviceModes(IDirect3D9 *d3d, UINT adapter, D3DDEVTYPE type, TDevice &device,
                                      const std::vector<D3DDISPLAYMODE> &modes,
                                      const std::vector<D3DFORMAT> &formats)
{
  // Zeroes the device so that ModeCount starts at 0 before caps are read into it.
  memset(&device, 0, sizeof(device));
  device.DeviceType = type;
  d3d->GetDeviceCaps(adapter, type, &device.Caps);

  // These three vectors run parallel to formats: per format, whether it is usable, its vertex
  // processing flag and its depth format.
  std::vector<bool> confirmed(formats.size(), false);
  std::vector<DWORD> behaviors(formats.size(), 0);
  std::vector<D3DFORMAT> depthFormats(formats.size(), D3DFMT_UNKNOWN);
  for (size_t f = 0; f < formats.size(); ++f)
  {
    // Each format is tested as both display and back-buffer format, full screen.
    if (FAILED(d3d->CheckDeviceType(adapter, type, formats[f], formats[f], FALSE)))
      continue;
    bool ok = false;
    // Hardware vertex processing is preferred when the caps offer hardware transform and lighting
    // and ConfirmDevice accepts it; otherwise software processing is tried.
    if (device.Caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
    {
      behaviors[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
      ok = SUCCEEDED(ConfirmDevice(&device.Caps, behaviors[f], formats[f]));
    }
    if (!ok)
    {
      behaviors[f] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
      if (FAILED(ConfirmDevice(&device.Caps, behaviors[f], formats[f])))
        continue;
    }
    // A format counts only when a matching depth-stencil format exists.
    confirmed[f] = FindDepthStencilFormat(d3d, adapter, type, formats[f], depthFormats[f]);
  }

  // The modes are sorted largest first: a device keeps the largest ones
  // when it has more than its table holds.
  for (const D3DDISPLAYMODE &mode : modes)
  {
    // f equals formats.size() when the mode's format is not in the list.
    size_t f = std::find(formats.begin(), formats.end(), mode.Format) - formats.begin();
    // Modes of unusable formats are skipped. So is every mode after the table holds kMaxModes.
    if (f >= formats.size() || !confirmed[f] || device.ModeCount >= kMaxModes)
      continue;
    TMode &entry = device.Modes[device.ModeCount++];
    entry.Width = mode.Width;
    entry.Height = mode.Height;
    entry.Format = mode.Format;
    entry.Behavior = behaviors[f];
    entry.DepthStencilFormat = depthFormats[f];
  }
}

// The monitor's name starts as the GDI device name. It is then replaced by the friendly name, or
// else the device string, of the first active display device attached to it. If GetMonitorInfoA
// fails, the name and rectangle stay zero and the loop is skipped.
void CSettingsDlg::DescribeMonitor(IDirect3D9 *d3d, UINT adapter, const TAdapter &adapterInfo, TMonitor &monitor)
{
  memset(&monitor, 0, sizeof(monitor));
  HMONITOR handle = d3d->GetAdapterMonitor(adapter);
  MONITORINFOEXA info;
  memset(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoA(handle, (MONITORINFO *)&info))
    memset(&info, 0, sizeof(info));
  lstrcpynA(monitor.AdapterDescription, adapterInfo.Identifier.Description, sizeof(monitor.AdapterDescription));
  lstrcpynA(monitor.Name, info.szDevice, sizeof(monitor.Name));
  DISPLAY_DEVICEA display;
  memset(&display, 0, sizeof(display));
  display.cb = sizeof(display);
  // Enumerating with the adapter's device name lists the monitors attached to that adapter.
  for (DWORD i = 0; info.szDevice[0] && EnumDisplayDevicesA(info.szDevice, i, &display, 0); ++i)
  {
    if (display.StateFlags & DISPLAY_DEVICE_ACTIVE)
    {
      std::string name = GetMonitorFriendlyName(display);
      if (name.empty())
        name = display.DeviceString;
      if (!name.empty())
        lstrcpynA(monitor.Name, name.c_str(), sizeof(monitor.Name));
      break;
    }
    // The structure is cleared and its size reset before each enumeration call.
    memset(&display, 0, sizeof(display));
    display.cb = sizeof(display);
  }
  monitor.Monitor = handle;
  monitor.Rect = info.rcMonitor;
}

// Fills m_Adapters and m_Monitors together, so index i in both describes one kept adapter.
// Adapters with no usable device are skipped, so an index is a position among kept adapters, not
// necessarily a Direct3D ordinal. Returns E_FAIL without Direct3D or when no adapter is kept.
HRESULT CSettingsDlg::BuildDeviceList()
{
  IDirect3D9 *d3d = CreateModuleDirect3D();
  if (!d3d)
    return E_FAIL;
  // m_Caps is read from adapter 0's hardware device. Gamma, shader and adapter-group decisions
  // rely on it.
  d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);

  // The stored monitor is read once, before any table is built, and is used for every device's
  // current mode.
  UINT chosen = m_Settings.GetValue("CurMonitor").GetUnsigned();
  UINT adapterCount = d3d->GetAdapterCount();
  std::vector<D3DDISPLAYMODE> modes;
  std::vector<D3DFORMAT> formats;
  for (UINT a = 0; a < adapterCount && m_nMonitorCount < kMaxMonitors && m_nAdapterCount < kMaxAdapters; ++a)
  {
    TAdapter &adapter = m_Adapters[m_nAdapterCount];
    // The slot is cleared each time, so a skipped adapter's partial data is overwritten by the
    // next adapter.
    memset(&adapter, 0, sizeof(adapter));
    d3d->GetAdapterIdentifier(a, 0, &adapter.Identifier);
    d3d->GetAdapterDisplayMode(a, &adapter.DesktopMode);
    CollectDisplayModes(d3d, a, adapter.DesktopMode, modes, formats);

    static const D3DDEVTYPE kTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
    for (D3DDEVTYPE type : kTypes)
    {
      // The hardware device takes the next slot first. The slot is kept only if it has modes;
      // otherwise the reference device reuses it.
      TDevice &device = adapter.Devices[adapter.DeviceCount];
      CollectDeviceModes(d3d, a, type, device, modes, formats);
      if (device.ModeCount > 0)
      {
        ++adapter.DeviceCount;
        // The current mode is FindModeIndex's result for the stored monitor and mode, or 0 when no
        // match is found.
        device.CurrentMode = FindModeIndex(chosen, m_Settings.GetValue("ModeWidth").GetUnsigned(),
                                           m_Settings.GetValue("ModeHeight").GetUnsigned(), 0,
                                           (D3DFORMAT)m_Settings.GetValue("ModeFormat").GetInt());
      }
    }
    if (adapter.DeviceCount == 0)
      continue;
    DescribeMonitor(d3d, a, adapter, m_Monitors[m_nMonitorCount]);
    ++m_nMonitorCount;
    ++m_nAdapterCount;
  }
  d3d->Release();
  if (m_nAdapterCount == 0)
    return E_FAIL;

  // A stored monitor past the kept ones is reset to 0.
  if (chosen >= m_nMonitorCount)
    m_Settings.GetValue("CurMonitor") = 0;

  std::vector<RECT> rects;
  for (UINT i = 0; i < m_nMonitorCount; ++i)
    rects.push_back(m_Monitors[i].Rect);
  SendSettingsPageReport(rects);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Per-monitor values

NodeValue &CSettingsDlg::ReadMonitorValue(const char *baseName, UINT monitor)
{
  // Reads the numbered name first, then the plain one. For example, monitor 2 reads "ModeWidth2",
  // or "ModeWidth" if that is absent. Monitor 0 tries "ModeWidth0" and then finds the plain name
  // that WriteMonitorValue writes.
  return m_Settings.GetValueWithFallback(baseName + std::to_string(monitor), baseName);
}

void CSettingsDlg::WriteMonitorValue(const char *baseName, UINT monitor, int value)
{
  std::string name = baseName;
  // Monitor 0 writes the plain name and others a numbered one: 0 writes "ModeWidth", 2 writes
  // "ModeWidth2".
  if (monitor >= 1)
    name += std::to_string(monitor);
  m_Settings.GetValue(name) = value;
}

// Lists each monitor whose device 0 has modes, with its index as item data. When the multi-monitor
// entries are shown, each listed monitor gets a second entry whose item data is its index plus
// 1000. OnMonitorSelected undoes that offset.
void CSettingsDlg::FillMonitorList()
{
  SendMessageA(m_hMonitorList, CB_RESETCONTENT, 0, 0);
  SendMessageA(m_hBlankScreens, BM_SETCHECK, GetInt("ShowBlackScreens") ? BST_CHECKED : BST_UNCHECKED, 0);
  // With a single monitor, both controls stay disabled.
  EnableWindow(m_hBlankScreens, m_nMonitorCount > 1);
  EnableWindow(m_hMonitorList, m_nMonitorCount > 1);

  // Two monitors of one model have one name: with more than one monitor
  // each entry starts with the monitor's number, which also stays in view
  // when a long name is cut at the list's edge.
  auto entryName = [this](UINT monitor) {
    std::string name = m_Monitors[monitor].Name;
    if (m_nMonitorCount > 1)
      name = std::to_string(monitor + 1) + ". " + name;
    return name;
  };

  UINT chosen = (UINT)GetInt("CurMonitor");
  std::vector<UINT> listed;
  for (UINT i = 0; i < m_nMonitorCount; ++i)
  {
    TDevice *device = GetDevice0(i);
    if (!device || device->ModeCount == 0)
      continue;
    LRESULT index = SendMessageA(m_hMonitorList, CB_ADDSTRING, 0, (LPARAM)entryName(i).c_str());
    SendMessageA(m_hMonitorList, CB_SETITEMDATA, index, i);
    // The stored monitor's plain entry is selected; its multi-monitor entry may take the selection
    // below.
    if (i == chosen)
      SendMessageA(m_hMonitorList, CB_SETCURSEL, index, 0);
    listed.push_back(i);
  }
  // Multi-monitor entries appear only when adapter 0 reports more than one adapter in its group.
  if (m_nMonitorCount > 1 && m_Caps.NumberOfAdaptersInGroup > 1)
  {
    std::string pattern = Translate("Multi-monitor: %s master");
    for (UINT t : listed)
    {
      // The pattern is in the language's code page, the monitor's name in
      // the system's: each is widened from its own.
      std::u16string text = LanguageTextToWide(pattern);
      size_t at = text.find(u"%s");
      if (at != std::u16string::npos)
        text.replace(at, 2, AnsiToWide(entryName(t)));
      LRESULT index = SendMessageW(m_hMonitorList, CB_ADDSTRING, 0, (LPARAM)text.c_str());
      SendMessageA(m_hMonitorList, CB_SETITEMDATA, index, t + 1000);
      if (GetInt("EnableMultiMonitorMode") != 0 && chosen == t)
      {
        SendMessageA(m_hMonitorList, CB_SETCURSEL, index, 0);
        // In multi-monitor mode the blank-screens choice does not apply, so it is disabled.
        EnableWindow(m_hBlankScreens, FALSE);
      }
    }
  }
}

void CSettingsDlg::FillVideoModeList()
{
  SendMessageA(m_hVideoModeList, CB_RESETCONTENT, 0, 0);
  // The wanted mode comes from the adapter's desktop mode when UseDesktopRes is set, otherwise
  // from the stored per-monitor values.
  UINT m = (UINT)GetInt("CurMonitor");
  int useDesktop = ReadMonitorValue("UseDesktopRes", m).GetInt();
  D3DDISPLAYMODE wanted;
  memset(&wanted, 0, sizeof(wanted));
  if (useDesktop)
  {
    IDirect3D9 *d3d = CreateModuleDirect3D();
    if (d3d)
    {
      // On failure the wanted mode stays all zero. FindModeIndex then finds no match and selects
      // index 0.
      if (FAILED(d3d->GetAdapterDisplayMode(m, &wanted)))
        memset(&wanted, 0, sizeof(wanted));
      d3d->Release();
    }
  }
  else
  {
    wanted.Width = ReadMonitorValue("ModeWidth", m).GetUnsigned();
    wanted.Height = ReadMonitorValue("ModeHeight", m).GetUnsigned();
    wanted.Format = (D3DFORMAT)ReadMonitorValue("ModeFormat", m).GetInt();
  }
  UINT selected = FindModeIndex(m, wanted.Width, wanted.Height, wanted.RefreshRate, wanted.Format);

  SendMessageA(m_hUseDesktop, BM_SETCHECK, useDesktop ? BST_CHECKED : BST_UNCHECKED, 0);
  // The list is editable only when the desktop resolution is not used.
  EnableWindow(m_hVideoModeList, useDesktop == 0);

  TDevice *device = GetDevice0(m);
  if (!device)
    return;
  for (UINT i = 0; i < device->ModeCount && i < kMaxModes; ++i)
  {
    char text[64];
    // Entries show only the size, for example "1920 x 1080"; the format is kept in the table, not
    // in the text.
    snprintf(text, sizeof(text), "%ld x %ld", (long)device->Modes[i].Width, (long)device->Modes[i].Height);
    LRESULT index = SendMessageA(m_hVideoModeList, CB_ADDSTRING, 0, (LPARAM)text);
    // The item data is the mode's index in device 0's table, which OnVideoModeSelected reads back.
    SendMessageA(m_hVideoModeList, CB_SETITEMDATA, index, i);
    if (i == selected)
      SendMessageA(m_hVideoModeList, CB_SETCURSEL, index, 0);
  }
}

LRESULT CSettingsDlg::OnUseDesktopSettings()
{
  int checked = IsChecked(IDC_USE_DESKTOP) ? 1 : 0;
  UINT m = (UINT)GetInt("CurMonitor");
  WriteMonitorValue("UseDesktopRes", m, checked);
  EnableWindow(m_hVideoModeList, checked == 0);
  TDevice *device = GetDevice0(m);
  if (!device)
    return 0;
  UINT selected;
  // A checked box selects the desktop mode held in the adapter table; an unchecked box selects the
  // device's current mode.
  if (checked)
  {
    const D3DDISPLAYMODE &desktop = m_Adapters[m].DesktopMode;
    selected = FindModeIndex(m, desktop.Width, desktop.Height, desktop.RefreshRate, desktop.Format);
  }
  else
    selected = device->CurrentMode;
  // The mode index is used directly as the list position.
  SendMessageA(m_hVideoModeList, CB_SETCURSEL, selected, 0);
  return 0;
}

LRESULT CSettingsDlg::OnVideoModeSelected()
{
  LRESULT index = SendMessageA(m_hVideoModeList, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR)
    return 0;
  UINT i = (UINT)SendMessageA(m_hVideoModeList, CB_GETITEMDATA, index, 0);
  UINT m = (UINT)GetInt("CurMonitor");
  TDevice *device = GetDevice0(m);
  // A stale item index past the table is ignored.
  if (!device || i >= device->ModeCount)
    return 0;
  device->CurrentMode = i;
  WriteMonitorValue("ModeWidth", m, (int)device->Modes[i].Width);
  WriteMonitorValue("ModeHeight", m, (int)device->Modes[i].Height);
  WriteMonitorValue("ModeFormat", m, (int)device->Modes[i].Format);
  return 0;
}

LRESULT CSettingsDlg::OnMonitorSelected()
{
  LRESULT index = SendMessageA(m_hMonitorList, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR)
    return 0;
  UINT d = (UINT)SendMessageA(m_hMonitorList, CB_GETITEMDATA, index, 0);
  // Data of 1000 or more marks a multi-monitor entry. For example, 1001 turns multi-monitor mode
  // on for monitor 1.
  if (d >= 1000)
  {
    SetInt("EnableMultiMonitorMode", 1);
    d -= 1000;
  }
  else
    SetInt("EnableMultiMonitorMode", 0);
  SetInt("CurMonitor", (int)d);
  FillVideoModeList();
  EnableWindow(m_hBlankScreens, GetInt("EnableMultiMonitorMode") == 0);
  return 0;
}

// The values follow the aspect-ratio list: 0 and 1 are allowed, 2 and 3 are not, and 4
// (Autodetect) depends on the desktop mode's shape. Any other value is not allowed.
bool CSettingsDlg::IsWidescreenAllowed(int aspectRatio)
{
  switch (aspectRatio)
  {
  case 0:
  case 1:
    return true;
  case 4:
  {
    UINT m = (UINT)GetInt("CurMonitor");
    // Without a desktop mode to measure, the choice stays with the user.
    if (m >= m_nAdapterCount || m_Adapters[m].DesktopMode.Height == 0)
      return true;
    // The desktop's width over height must stay below 1.59. For example, 1280x1024 gives 1.25 and
    // is allowed, 1680x1050 gives 1.6 and is not, and 1920x1080 gives 1.78 and is not.
    return (float)m_Adapters[m].DesktopMode.Width / (float)m_Adapters[m].DesktopMode.Height < 1.59f;
  }
  default:
    return false;
  }
}

// ---------------------------------------------------------------------------
// Video memory

DWORD CSettingsDlg::GetVideoMemory()
{
  IDirect3D9 *d3d = CreateModuleDirect3D();
  if (d3d)
  {
    UINT index = 0;
    std::string raw;
    // The monitor index is read directly from the registry. The text after its first two
    // characters and any spaces is parsed as a decimal number. Text that does not parse, or a
    // value outside 0 to 0xFFFFFFFF, leaves the index at 0.
    if (SUCCEEDED(ReadRegistryString(ProductSettingsRoot(), ProductSettingsKey().c_str(), "CurMonitor", raw, true)) &&
        raw.size() >= 2)
    {
      const char *p = raw.c_str() + 2;
      while (*p == ' ')
        ++p;
      char *end = NULL;
      long long value = strtoll(p, &end, 10);
      if (end != p && value >= 0 && value <= 0xFFFFFFFFLL)
        index = (UINT)value;
    }
    UINT count = d3d->GetAdapterCount();
    // The count check keeps count - 1 from wrapping when there is no adapter.
    if (count == 0 || index > count - 1)
      index = 0;
    UINT32 bytes = 0;
    HMONITOR monitor = d3d->GetAdapterMonitor(index);
    // Only the monitor handle is needed, so the Direct3D object is released before the query.
    d3d->Release();
    // A query that succeeds with zero bytes counts as a failure, and the DirectDraw path is tried.
    if (SUCCEEDED(g_VideoMemoryQuery(monitor, &bytes)) && bytes)
      return bytes;
  }

  // DirectDraw is loaded at run time. Any failure along this path returns 0.
  DWORD total = 0;
  HMODULE ddraw = LoadSystemLibrary("DDRAW.DLL");
  if (!ddraw)
    return 0;
  typedef HRESULT(WINAPI * TDirectDrawCreateEx)(GUID *, void **, REFIID, IUnknown *);
  TDirectDrawCreateEx create = FunctionCast<TDirectDrawCreateEx>(GetProcAddress(ddraw, "DirectDrawCreateEx"));
  IDirectDraw7 *draw = NULL;
  if (create && SUCCEEDED(create(NULL, (void **)&draw, IID_IDirectDraw7, NULL)) && draw)
  {
    DDSCAPS2 caps;
    memset(&caps, 0, sizeof(caps));
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    DWORD available = 0;
    // Only the total video memory is returned; the free amount is discarded.
    if (FAILED(draw->GetAvailableVidMem(&caps, &total, &available)))
      total = 0;
    draw->Release();
  }
  FreeLibrary(ddraw);
  return total;
}
