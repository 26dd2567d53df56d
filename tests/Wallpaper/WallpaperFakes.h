// WallpaperFakes.h: stand-ins for the machine's desktop in the wallpaper
// tests: a DirectDraw 7 with overlay surfaces in memory, a desktop whose
// colour and wallpaper are fields, the test's own registry keys.
#pragma once

#include "support/GTest.h"
#include "support/MessageBoxReader.h"

#include <ddraw.h>

#include <set>
#include <string>
#include <vector>

#include "Framework/OverlayRenderer.h"
#include "Engine/Framework/RenderToDesktop.h"
#include "Engine/Screensaver/TrayIcon.h"
#include "Engine/Screensaver/WallpaperMode.h"

class CFakeDirectDraw;

// A DirectDraw surface: memory for overlay back buffers, a record of the
// calls the renderer makes.
class CFakeSurface final : public IDirectDrawSurface7
{
public:
  // Only the constructor's declaration is visible here. Width, height and FourCC end up in the
  // three fields below, where tests read them back.
  CFakeSurface(CFakeDirectDraw *owner, DWORD width, DWORD height, DWORD fourCC);

  DWORD m_nWidth, m_nHeight, m_dwFourCC;
  // Row stride in bytes that Lock hands out as lPitch. The renderer must step rows by this value,
  // not by width times pixel size.
  LONG m_nPitch;
  // Backing store that Lock exposes. When it is empty, Lock fails with DDERR_GENERIC.
  std::vector<BYTE> m_Memory;
  // The one surface GetAttachedSurface returns, whatever caps are asked for. It is null when
  // nothing is attached.
  CFakeSurface *m_pAttached = nullptr;
  CFakeDirectDraw *m_pOwner;
  bool m_bLost = false;
  // The result that the next Restore returns. A test sets a failure code here to keep the surface
  // lost after Restore.
  HRESULT m_hRestoreResult = DD_OK;
  int m_nRestores = 0;
  int m_nFlips = 0;
  int m_nFills = 0;
  int m_nUpdates = 0;
  DWORD m_dwLastUpdateFlags = 0;
  DWORD m_dwLastKey = 0;
  IDirectDrawSurface7 *m_pLastUpdateTarget = nullptr;
  // Starts at 1 for the creator's reference. AddRef and Release only count, and Release never
  // deletes, so a test can check the count after the renderer lets go.
  LONG m_nRefs = 1;

  STDMETHOD_(HRESULT, QueryInterface)(REFIID, void **) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return ++m_nRefs; }
  STDMETHOD_(ULONG, Release)() override { return --m_nRefs; }
  STDMETHOD(AddAttachedSurface)(IDirectDrawSurface7 *) override { return E_NOTIMPL; }
  STDMETHOD(AddOverlayDirtyRect)(LPRECT) override { return E_NOTIMPL; }
  STDMETHOD(Blt)(RECT *, IDirectDrawSurface7 *, RECT *, DWORD flags, DDBLTFX *) override;
  STDMETHOD(BltBatch)(DDBLTBATCH *, DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(BltFast)(DWORD, DWORD, IDirectDrawSurface7 *, RECT *, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(DeleteAttachedSurface)(DWORD, IDirectDrawSurface7 *) override { return E_NOTIMPL; }
  STDMETHOD(EnumAttachedSurfaces)(void *, LPDDENUMSURFACESCALLBACK7) override { return E_NOTIMPL; }
  STDMETHOD(EnumOverlayZOrders)(DWORD, void *, LPDDENUMSURFACESCALLBACK7) override { return E_NOTIMPL; }
  // Only counts the flips. The override surface and flags are ignored, and nothing is swapped in
  // memory.
  STDMETHOD(Flip)(IDirectDrawSurface7 *, DWORD) override
  {
    ++m_nFlips;
    return DD_OK;
  }
  // The attachment gets an AddRef before it is handed out, as COM expects for returned interfaces.
  // With no attachment the out pointer is set to null and DDERR_NOTFOUND is returned.
  STDMETHOD(GetAttachedSurface)(DDSCAPS2 *, IDirectDrawSurface7 **attachment) override
  {
    *attachment = m_pAttached;
    if (m_pAttached)
      m_pAttached->AddRef();
    return m_pAttached ? DD_OK : DDERR_NOTFOUND;
  }
  STDMETHOD(GetBltStatus)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetCaps)(DDSCAPS2 *) override { return E_NOTIMPL; }
  STDMETHOD(GetClipper)(IDirectDrawClipper **) override { return E_NOTIMPL; }
  STDMETHOD(GetColorKey)(DWORD, DDCOLORKEY *) override { return E_NOTIMPL; }
  STDMETHOD(GetDC)(HDC *) override { return E_NOTIMPL; }
  STDMETHOD(GetFlipStatus)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetOverlayPosition)(LPLONG, LPLONG) override { return E_NOTIMPL; }
  STDMETHOD(GetPalette)(IDirectDrawPalette **) override { return E_NOTIMPL; }
  // Always reports 32-bit RGB, whatever m_dwFourCC holds. The struct is zeroed first, so masks and
  // every other field read as 0.
  STDMETHOD(GetPixelFormat)(DDPIXELFORMAT *format) override
  {
    memset(format, 0, sizeof(*format));
    format->dwSize = sizeof(*format);
    format->dwFlags = DDPF_RGB;
    format->dwRGBBitCount = 32;
    return DD_OK;
  }
  STDMETHOD(GetSurfaceDesc)(DDSURFACEDESC2 *) override { return E_NOTIMPL; }
  STDMETHOD(Initialize)(IDirectDraw *, DDSURFACEDESC2 *) override { return E_NOTIMPL; }
  STDMETHOD(IsLost)() override { return m_bLost ? DDERR_SURFACELOST : DD_OK; }
  // The rectangle, flags and event are ignored. The whole buffer is locked every time, and nothing
  // marks it as locked, so repeated Locks all succeed.
  STDMETHOD(Lock)(RECT *, DDSURFACEDESC2 *desc, DWORD, HANDLE) override
  {
    if (m_Memory.empty())
      return DDERR_GENERIC;
    desc->lpSurface = m_Memory.data();
    desc->lPitch = m_nPitch;
    return DD_OK;
  }
  STDMETHOD(ReleaseDC)(HDC) override { return E_NOTIMPL; }
  // Every call is counted, even failing ones. The lost flag clears only when m_hRestoreResult is
  // DD_OK, so a surface set to fail stays lost on every retry.
  STDMETHOD(Restore)() override
  {
    ++m_nRestores;
    if (m_hRestoreResult == DD_OK)
      m_bLost = false;
    return m_hRestoreResult;
  }
  STDMETHOD(SetClipper)(IDirectDrawClipper *) override { return E_NOTIMPL; }
  STDMETHOD(SetColorKey)(DWORD, DDCOLORKEY *) override { return E_NOTIMPL; }
  STDMETHOD(SetOverlayPosition)(LONG, LONG) override { return E_NOTIMPL; }
  STDMETHOD(SetPalette)(IDirectDrawPalette *) override { return E_NOTIMPL; }
  STDMETHOD(Unlock)(LPRECT) override { return DD_OK; }
  // Records the last call so tests can check it. If there is no DDOVERLAYFX, the stored key is 0,
  // not left over from a previous call.
  STDMETHOD(UpdateOverlay)(RECT *, IDirectDrawSurface7 *target, RECT *, DWORD flags, DDOVERLAYFX *fx) override
  {
    ++m_nUpdates;
    m_dwLastUpdateFlags = flags;
    m_pLastUpdateTarget = target;
    m_dwLastKey = fx ? fx->dckDestColorkey.dwColorSpaceLowValue : 0;
    return DD_OK;
  }
  STDMETHOD(UpdateOverlayDisplay)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(UpdateOverlayZOrder)(DWORD, IDirectDrawSurface7 *) override { return E_NOTIMPL; }
  STDMETHOD(GetDDInterface)(void **) override { return E_NOTIMPL; }
  STDMETHOD(PageLock)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(PageUnlock)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(SetSurfaceDesc)(DDSURFACEDESC2 *, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(SetPrivateData)(REFGUID, void *, DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetPrivateData)(REFGUID, void *, DWORD *) override { return E_NOTIMPL; }
  STDMETHOD(FreePrivateData)(REFGUID) override { return E_NOTIMPL; }
  STDMETHOD(GetUniquenessValue)(LPDWORD) override { return E_NOTIMPL; }
  STDMETHOD(ChangeUniquenessValue)() override { return E_NOTIMPL; }
  STDMETHOD(SetPriority)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetPriority)(LPDWORD) override { return E_NOTIMPL; }
  STDMETHOD(SetLOD)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetLOD)(LPDWORD) override { return E_NOTIMPL; }
};

// A DirectDraw whose overlay capabilities and FourCC codes the test sets.
class CFakeDirectDraw final : public IDirectDraw7
{
public:
  ~CFakeDirectDraw();

  // Default hardware that supports overlays with stretching. A test clears bits here to force the
  // renderer down its no-overlay path.
  DWORD m_dwCaps = DDCAPS_OVERLAY | DDCAPS_OVERLAYSTRETCH;
  // Destination colour keying on overlays. Without this bit the renderer sees no way to key the
  // overlay against the desktop.
  DWORD m_dwCKeyCaps = DDCKEYCAPS_DESTOVERLAY;
  // The FourCC formats this device accepts. Tests can remove entries to make format negotiation
  // fail or fall back.
  std::set<DWORD> m_FourCCs = {MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'U', 'Y', '2')};
  std::vector<DWORD> m_TriedFourCCs;
  std::vector<CFakeSurface *> m_Surfaces;
  CFakeSurface *m_pPrimary = nullptr;
  CFakeSurface *m_pOverlay = nullptr;
  LONG m_nRefs = 1;

  STDMETHOD_(HRESULT, QueryInterface)(REFIID, void **) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return ++m_nRefs; }
  STDMETHOD_(ULONG, Release)() override { return --m_nRefs; }
  STDMETHOD(Compact)() override { return E_NOTIMPL; }
  STDMETHOD(CreateClipper)(DWORD, IDirectDrawClipper **, IUnknown *) override { return E_NOTIMPL; }
  STDMETHOD(CreatePalette)(DWORD, PALETTEENTRY *, IDirectDrawPalette **, IUnknown *) override { return E_NOTIMPL; }
  STDMETHOD(CreateSurface)(DDSURFACEDESC2 *desc, IDirectDrawSurface7 **surface, IUnknown *) override;
  STDMETHOD(DuplicateSurface)(IDirectDrawSurface7 *, IDirectDrawSurface7 **) override { return E_NOTIMPL; }
  STDMETHOD(EnumDisplayModes)(DWORD, DDSURFACEDESC2 *, void *, LPDDENUMMODESCALLBACK2) override
  {
    return E_NOTIMPL;
  }
  STDMETHOD(EnumSurfaces)(DWORD, DDSURFACEDESC2 *, void *, LPDDENUMSURFACESCALLBACK7) override { return E_NOTIMPL; }
  STDMETHOD(FlipToGDISurface)() override { return E_NOTIMPL; }
  // Fills only dwCaps and dwCKeyCaps from the fields above. The emulation caps pointer is ignored,
  // and no other field of caps is written.
  STDMETHOD(GetCaps)(DDCAPS *caps, DDCAPS *) override
  {
    caps->dwCaps = m_dwCaps;
    caps->dwCKeyCaps = m_dwCKeyCaps;
    return DD_OK;
  }
  STDMETHOD(GetDisplayMode)(DDSURFACEDESC2 *) override { return E_NOTIMPL; }
  STDMETHOD(GetFourCCCodes)(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetGDISurface)(IDirectDrawSurface7 **) override { return E_NOTIMPL; }
  STDMETHOD(GetMonitorFrequency)(LPDWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetScanLine)(LPDWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetVerticalBlankStatus)(BOOL *) override { return E_NOTIMPL; }
  STDMETHOD(Initialize)(GUID *) override { return E_NOTIMPL; }
  STDMETHOD(RestoreDisplayMode)() override { return E_NOTIMPL; }
  // Accepts any window and level, so cooperative-level setup never fails here.
  STDMETHOD(SetCooperativeLevel)(HWND, DWORD) override { return DD_OK; }
  STDMETHOD(SetDisplayMode)(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(WaitForVerticalBlank)(DWORD, HANDLE) override { return E_NOTIMPL; }
  STDMETHOD(GetAvailableVidMem)(DDSCAPS2 *, DWORD *, DWORD *) override { return E_NOTIMPL; }
  STDMETHOD(GetSurfaceFromDC)(HDC, IDirectDrawSurface7 **) override { return E_NOTIMPL; }
  STDMETHOD(RestoreAllSurfaces)() override { return E_NOTIMPL; }
  STDMETHOD(TestCooperativeLevel)() override { return DD_OK; }
  STDMETHOD(GetDeviceIdentifier)(DDDEVICEIDENTIFIER2 *, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(StartModeTest)(LPSIZE, DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(EvaluateMode)(DWORD, DWORD *) override { return E_NOTIMPL; }

  // The back buffer is whatever is attached to the overlay surface. It is null until an overlay
  // exists or when nothing is attached to it.
  CFakeSurface *BackBuffer() { return m_pOverlay ? m_pOverlay->m_pAttached : nullptr; }
};

// Puts a fake DirectDraw in front of the renderer for the life of the
// object.
class CDirectDrawScope
{
public:
  CDirectDrawScope();
  ~CDirectDrawScope();
  // Gives the test direct access to the fields of whichever fake is current in s_pCurrent.
  CFakeDirectDraw *operator->() { return s_pCurrent; }
  static CFakeDirectDraw *s_pCurrent;
};

// A desktop of fields.
class CFakeDesktop : public IDesktopSystem
{
public:
  // The starting desktop colour. The overlay test checks that it comes back after a stop.
  COLORREF m_Colour = RGB(58, 110, 165);
  // When false, SetBackgroundColour returns false and leaves m_Colour unchanged.
  bool m_bColourWorks = true;
  std::string m_strWallpaper = "C:\\Users\\me\\lake.jpg";
  int m_nComposition = 0;
  std::string m_strModulePath = "C:\\Program Files\\Orvane\\Orvane Clock 3D Screensaver.exe";
  // Every path passed to SetWallpaper, in order and including repeats, so a test can count
  // restores.
  std::vector<std::string> m_SetWallpapers;
  // Each EnableComposition argument in call order.
  std::vector<bool> m_CompositionCalls;
  int m_nRepaints = 0;

  COLORREF GetBackgroundColour() override { return m_Colour; }
  bool SetBackgroundColour(COLORREF colour) override
  {
    if (m_bColourWorks)
      m_Colour = colour;
    return m_bColourWorks;
  }
  std::string GetWallpaper() override { return m_strWallpaper; }
  void SetWallpaper(const std::string &path) override
  {
    m_SetWallpapers.push_back(path);
    m_strWallpaper = path;
  }
  void RepaintAll() override { ++m_nRepaints; }
  int GetCompositionState() override { return m_nComposition; }
  // Maps the flag to 1 or 0 so that GetCompositionState reads back the last request.
  void EnableComposition(bool on) override
  {
    m_CompositionCalls.push_back(on);
    m_nComposition = on ? 1 : 0;
  }
  // Returns the path only when it fits with its terminating null. A 10-character path needs a size
  // of at least 11; with less, the result is empty.
  std::string GetModulePath(DWORD size) override
  {
    return m_strModulePath.size() < size ? m_strModulePath : std::string();
  }
};

// The fake desktop and a registry key of the test's own in place of the
// user's "Control Panel" keys, for the life of the object.
class CDesktopScope
{
public:
  CDesktopScope();
  ~CDesktopScope();
  CFakeDesktop m_Desktop;
  std::string m_strRoot;
  // Holds the key names the test writes to; the wallpaper test reads strDesktopKey from it.
  TDesktopRegistry m_Registry;

  void WriteValue(const std::string &key, const char *name, const std::string &value);
  void DeleteValue(const std::string &key, const char *name);
  // false when missing.
  bool ReadValue(const std::string &key, const char *name, std::string &value);
};

// A desktop renderer that records what it is given.
class CRecordingRenderer : public DesktopRenderer
{
public:
  // What every Update call returns. A test sets a failing HRESULT to exercise the caller's error
  // path.
  HRESULT m_hUpdateResult = 0;
  std::vector<COLORREF> m_Keys;
  int m_nFrames = 0;
  // Marks the renderer initialised without any device setup, so it can be made active straight
  // away.
  CRecordingRenderer() { m_bInitialized = true; }
  HRESULT RenderFrame(const void *) override
  {
    ++m_nFrames;
    return 0;
  }
  HRESULT Update(COLORREF key) override
  {
    // Each key colour passed in is kept in order, so a test can see which key the desktop code
    // asked for.
    m_Keys.push_back(key);
    return m_hUpdateResult;
  }
};

// Process starts, file system and clock of the wallpaper, as fields.
class CFakeWallpaperSystem : public IWallpaperSystem
{
public:
  // Switches for process start, shell open and the mutex check. The mutex answer is the same for
  // any name.
  bool bStartWorks = true, bShellWorks = true, bMutex = false;
  std::string strFileSystem = "NTFS";
  // FileExists matches paths exactly, case included, against this set.
  std::set<std::string> Files;
  std::vector<std::string> Started, ShellOpened;
  // Milliseconds returned by GetMilliseconds. It changes only when a test adds to it, which is how
  // the pause tests step past the polling interval.
  DWORD nNow = 10000;
  int nLogCloses = 0;

  // Records the command line and always reports error 2, even on success. The restart test then
  // looks for "failed (2)" in the log.
  bool StartProcess(const std::string &commandLine, DWORD *error) override
  {
    Started.push_back(commandLine);
    *error = 2;
    return bStartWorks;
  }
  bool ShellOpen(const std::string &file, const std::string &parameters) override
  {
    // File and parameters are joined with "|", so one string records both, for example
    // "prog.exe|/w".
    ShellOpened.push_back(file + "|" + parameters);
    return bShellWorks;
  }
  // Ignores the root path and reports strFileSystem for every drive.
  std::string GetFileSystemName(const char *) override { return strFileSystem; }
  std::string GetSystemFolder() override { return "C:\\Windows\\system32"; }
  bool FileExists(const std::string &path) override { return Files.count(path) != 0; }
  DWORD GetMilliseconds() override { return nNow; }
  bool MutexExists(const char *) override { return bMutex; }
  void CloseLog() override { ++nLogCloses; }
};

// A shell tray that records the icon calls and shows the menu to the test.
class CFakeTrayShell : public ITrayShell
{
public:
  std::vector<std::pair<DWORD, NOTIFYICONDATAA>> Calls;
  BOOL bModifyWorks = TRUE;
  bool bPrepareWorks = true;
  int nCommand = 0;
  std::vector<std::string> MenuTexts;
  std::vector<std::string> MenuTextsUtf8;  // as the screen shows them
  std::vector<UINT> MenuStates;

  // Keeps a copy of the struct with each message, so later changes by the caller don't alter the
  // record. Only NIM_MODIFY can fail; every other message reports success.
  BOOL NotifyIcon(DWORD message, NOTIFYICONDATAA *data) override
  {
    Calls.push_back({message, *data});
    return message == NIM_MODIFY ? bModifyWorks : TRUE;
  }
  bool PrepareMenu(HWND, POINT *cursor) override
  {
    // Puts the cursor at (5, 5), then reports success or failure as bPrepareWorks says.
    cursor->x = cursor->y = 5;
    return bPrepareWorks;
  }
  // Reads each item by position in both ANSI and wide forms before returning the preset choice.
  // Separators read as empty strings, and text longer than 127 characters is cut off.
  int TrackMenu(HMENU menu, POINT, HWND) override
  {
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
    {
      char text[128] = {};
      GetMenuStringA(menu, i, text, sizeof(text), MF_BYPOSITION);
      MenuTexts.push_back(text);
      WCHAR wide[128] = {};
      GetMenuStringW(menu, i, wide, 128, MF_BYPOSITION);
      // The wide text converted to UTF-8, so a test can compare non-Latin texts without depending
      // on the ANSI code page.
      MenuTextsUtf8.push_back(TestSupport::WideToUtf8(wide));
      MenuStates.push_back(GetMenuState(menu, i, MF_BYPOSITION));
    }
    return nCommand;
  }
};
