// RenderToDesktop.cpp: the swap of the user's desktop for the overlay's key
// colour, and its undoing.
#include "Engine/Framework/RenderToDesktop.h"
#include "Engine/Utils/LibraryLoading.h"

#include "Framework/OverlayRenderer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/PathSeparators.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Utils/Registry.h"

#include <dwmapi.h>
#include <stdio.h>
#include <string.h>

namespace
{
  class CMachineDesktop : public IDesktopSystem
  {
  public:
    COLORREF GetBackgroundColour() override { return GetSysColor(COLOR_BACKGROUND); }
    bool SetBackgroundColour(COLORREF colour) override
    {
      INT element = COLOR_BACKGROUND;
      // Changes the colour for this session only; nothing is written to the registry here.
      return SetSysColors(1, &element, &colour) != FALSE;
    }
    std::string GetWallpaper() override
    {
      char path[MAX_PATH + 1];
      memset(path, 0, sizeof(path));
      // Any failure gives an empty path.
      if (!SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0))
        return std::string();
      return path;
    }
    void SetWallpaper(const std::string &path) override
    {
      SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, (void *)path.c_str(), SPIF_SENDWININICHANGE);
    }
    void RepaintAll() override { InvalidateRect(nullptr, nullptr, TRUE); }
    int GetCompositionState() override
    {
      BOOL enabled = FALSE;
      // A failed query counts as composition off.
      if (FAILED(DwmIsCompositionEnabled(&enabled)))
        return 0;
      return enabled;
    }
    void EnableComposition(bool on) override
    {
      HMODULE dwm = LoadSystemLibrary("dwmapi.dll");
      if (!dwm)
        return;
      typedef HRESULT(WINAPI * TEnableComposition)(UINT);
      // The export is taken by ordinal 102; if it is missing, nothing is changed.
      TEnableComposition enable = FunctionCast<TEnableComposition>(GetProcAddress(dwm, MAKEINTRESOURCEA(102)));
      if (enable)
        enable(on ? 1 : 0);
      FreeLibrary(dwm);
    }
    std::string GetModulePath(DWORD size) override
    {
      std::string path(size + 1, '\0');
      DWORD length = GetModuleFileNameA(nullptr, &path[0], size);
      // A full buffer means the path was cut: no usable path.
      if (length == 0 || length >= size)
        return std::string();
      path.resize(length);
      return path;
    }
  };

  CMachineDesktop s_MachineDesktop;
  IDesktopSystem *s_pDesktopSystem = &s_MachineDesktop;
  TDesktopRegistry s_DesktopRegistry;

  const char *const kStyleValue = "WallpaperStyle";
  const char *const kStretchStyle = "2";
}

IDesktopSystem *GetDesktopSystem()
{
  return s_pDesktopSystem;
}

void SetDesktopSystem(IDesktopSystem *system)
{
  // Null puts the machine desktop back, so callers never see a null system.
  s_pDesktopSystem = system ? system : &s_MachineDesktop;
}

const TDesktopRegistry &GetDesktopRegistry()
{
  return s_DesktopRegistry;
}

void SetDesktopRegistry(const TDesktopRegistry &registry)
{
  s_DesktopRegistry = registry;
}

void TurnDesktopCompositionOff()
{
  // Called only when the state differs, so a machine already in that state is not touched.
  if (GetDesktopSystem()->GetCompositionState() != 0)
    GetDesktopSystem()->EnableComposition(false);
}

void TurnDesktopCompositionOn()
{
  if (GetDesktopSystem()->GetCompositionState() != 1)
    GetDesktopSystem()->EnableComposition(true);
}

// "R G B" of the persisted desktop colour.
static bool ReadPersistedColour(COLORREF &colour)
{
  std::string text;
  const TDesktopRegistry &registry = GetDesktopRegistry();
  if (FAILED(ReadRegistryString(registry.Root, registry.strColoursKey.c_str(), "Background", text, false)))
    return false;
  int r, g, b;
  char rest;
  // The extra %c rejects trailing text: "0 128 255" gives 3 and is accepted, "0 128 255 x" gives 4
  // and is refused.
  if (sscanf(text.c_str(), "%d %d %d %c", &r, &g, &b, &rest) != 3)
    return false;
  // Each channel must fit in a byte, or the stored value is ignored.
  if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
    return false;
  colour = RGB(r, g, b);
  return true;
}

RenderToDesktop::RenderToDesktop()
  : m_bReady(false), m_pActiveRenderer(nullptr), m_pOverlayRenderer(nullptr), m_bSaved(false), m_SavedColour(0),
    m_KeyColour(0), m_bManageColour(false), m_bSwapped(false)
{
  std::string module = GetDesktopSystem()->GetModulePath(MAX_PATH);
  size_t slash = FindLastPathSeparator(module);
  // The bitmap sits beside the executable: dir\prog.exe gives dir\Background.bmp; with no
  // separator, or an empty module path, it is the bare name.
  m_strBackgroundPath = (slash == std::string::npos ? module : module.substr(0, slash + 1)) + "Background.bmp";
}

RenderToDesktop::~RenderToDesktop()
{
  // A swap still on the desktop (the program ends without its teardown, or
  // the device is created again) is undone here, so the user's desktop is
  // never left in the key colour.
  if (m_bSwapped)
    RestoreDesktop();
  ReleaseRenderers();
}

bool RenderToDesktop::ReadStyle(std::string &style)
{
  const TDesktopRegistry &registry = GetDesktopRegistry();
  style.clear();
  // The string is cleared first, so a failed read leaves it empty.
  return SUCCEEDED(ReadRegistryString(registry.Root, registry.strDesktopKey.c_str(), kStyleValue, style, false));
}

void RenderToDesktop::WriteStyle(const std::string &style)
{
  const TDesktopRegistry &registry = GetDesktopRegistry();
  HKEY key;
  // Creates the key when it is missing; on failure the style is left as it was.
  if (RegCreateKeyExA(registry.Root, registry.strDesktopKey.c_str(), 0, (LPSTR) "", REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  // The size includes the terminating null that REG_SZ needs.
  if (RegSetValueExA(key, kStyleValue, 0, REG_SZ, (const BYTE *)style.c_str(), (DWORD)style.size() + 1) ==
      ERROR_SUCCESS)
    RegFlushKey(key);
  RegCloseKey(key);
}

HRESULT RenderToDesktop::SaveDesktop()
{
  IDesktopSystem *desktop = GetDesktopSystem();
  // Cleared first, so a restore is refused until every saved value has been read again.
  m_bSaved = false;
  m_SavedColour = desktop->GetBackgroundColour();
  ReadStyle(m_strSavedStyle);
  m_strSavedWallpaper = desktop->GetWallpaper();

  // A desktop that still shows our own swap (an earlier run did not get to
  // put it back) does not hold the user's choice: the persisted values do,
  // since the swap never writes them.
  if (!m_strSavedWallpaper.empty() && lstrcmpiA(m_strSavedWallpaper.c_str(), m_strBackgroundPath.c_str()) == 0)
  {
    std::string persisted;
    const TDesktopRegistry &registry = GetDesktopRegistry();
    ReadRegistryString(registry.Root, registry.strDesktopKey.c_str(), "WallPaper", persisted, false);
    LogPrintf(MainLog, "Desktop wallpaper is still the wallpaper background, saving \"%s\" instead\n",
              EscapeAnsiText(persisted).c_str());
    m_strSavedWallpaper = persisted;
  }
  // The live colour is already the key colour, so the stored colour is used when it can be read;
  // otherwise the key colour itself is saved.
  if (m_SavedColour == WallpaperKeyColour)
  {
    COLORREF persisted;
    if (ReadPersistedColour(persisted))
      m_SavedColour = persisted;
  }
  m_bSaved = true;
  return 0;
}

HRESULT RenderToDesktop::ApplyWallpaper()
{
  WriteStyle(kStretchStyle);
  // Marked before the change, so the destructor undoes even a swap that fails halfway.
  m_bSwapped = true;
  GetDesktopSystem()->SetWallpaper(m_strBackgroundPath);
  GetDesktopSystem()->RepaintAll();
  return 0;
}

HRESULT RenderToDesktop::SetKeyColour()
{
  if (!m_pActiveRenderer || !m_bReady)
    return E_FAIL;
  m_KeyColour = WallpaperKeyColour;
  // The overlay gets the key before the desktop is painted with it.
  HRESULT hr = m_pActiveRenderer->Update(WallpaperKeyColour);
  if (hr != 0)
    return hr;
  if (m_bManageColour)
  {
    // Marked swapped before the colour is set, for the same reason as in ApplyWallpaper.
    m_bSwapped = true;
    if (!GetDesktopSystem()->SetBackgroundColour(WallpaperKeyColour))
      return E_FAIL;
  }
  return 0;
}

bool RenderToDesktop::IsStyleChanged()
{
  std::string style;
  // An unreadable style counts as changed, so the restore leaves it alone.
  if (!ReadStyle(style))
    return true;
  return style != kStretchStyle;
}

HRESULT RenderToDesktop::RestoreDesktop()
{
  // Only runs after SaveDesktop has saved the user's values.
  if (!m_bSaved)
    return E_FAIL;
  IDesktopSystem *desktop = GetDesktopSystem();
  m_bSwapped = false;

  // The saved style is written back only while our stretch style is still in place; a style the
  // user chose meanwhile is kept.
  if (!IsStyleChanged())
    WriteStyle(m_strSavedStyle);

  // Windows compares paths without regard to case; the shell may hand the
  // path back in another case than it was given.
  std::string current = desktop->GetWallpaper();
  if (lstrcmpiA(current.c_str(), m_strBackgroundPath.c_str()) == 0)
    desktop->SetWallpaper(m_strSavedWallpaper);
  else if (!IsStyleChanged())
    desktop->SetWallpaper(desktop->GetWallpaper());

  // The colour is put back only if the desktop still shows the key colour this object set.
  if (m_bManageColour && desktop->GetBackgroundColour() == m_KeyColour && m_KeyColour == WallpaperKeyColour)
  {
    if (!desktop->SetBackgroundColour(m_SavedColour))
      return E_FAIL;
  }
  return 0;
}

void RenderToDesktop::SetOverlayRenderer(OverlayRenderer *renderer)
{
  m_pOverlayRenderer = renderer;
}

void RenderToDesktop::ReleaseRenderers()
{
  if (m_pOverlayRenderer)
  {
    m_pOverlayRenderer->ReleaseSurfaces();
    // This object owns the overlay renderer: its surfaces are released, then it is deleted.
    delete m_pOverlayRenderer;
  }
  m_pOverlayRenderer = nullptr;
  m_pActiveRenderer = nullptr;
  m_bReady = false;
}
