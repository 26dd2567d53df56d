// RenderToDesktop.h
//
// RenderToDesktop: the desktop side of the wallpaper's overlay mode. It
// swaps the user's desktop wallpaper, WallpaperStyle and desktop colour for
// the key colour the overlay is keyed to, puts them back when the wallpaper
// stops or the program ends, and owns the desktop renderer that receives the
// frames.
//
// The user's desktop is what matters here: what was saved is written back
// unless the user changed it meanwhile, a swap still in place when the
// object goes is undone, and a desktop left swapped by an earlier run that
// did not end cleanly is not taken for the user's own.
//
// IDesktopSystem is the seam to the machine's desktop (colours, wallpaper,
// composition); tests put in their own.
#pragma once

#include <windows.h>
#include <string>

class DesktopRenderer;
class OverlayRenderer;

// The colour the overlay shows through: red 16, green 0, blue 16. It reads
// the same as a COLORREF and as an X8R8G8B8 pixel.
const COLORREF WallpaperKeyColour = 0x100010;

class IDesktopSystem
{
public:
  virtual ~IDesktopSystem() {}
  virtual COLORREF GetBackgroundColour() = 0;
  virtual bool SetBackgroundColour(COLORREF colour) = 0;
  // SPI_GETDESKWALLPAPER (empty when the call fails).
  virtual std::string GetWallpaper() = 0;
  // SPI_SETDESKWALLPAPER with SPIF_SENDWININICHANGE: announced, not persisted.
  virtual void SetWallpaper(const std::string &path) = 0;
  // Repaints every window.
  virtual void RepaintAll() = 0;
  // DwmIsCompositionEnabled's answer (0 when the call fails).
  virtual int GetCompositionState() = 0;
  // dwmapi's ordinal 102 with 0 (off) or 1 (on).
  virtual void EnableComposition(bool on) = 0;
  // The running program's path (GetModuleFileNameA); empty when it does not
  // fit in size characters.
  virtual std::string GetModulePath(DWORD size) = 0;
};

// The desktop system in use: the machine's unless a test put one in
// (null puts the machine's back).
IDesktopSystem *GetDesktopSystem();
void SetDesktopSystem(IDesktopSystem *system);

// Composition off when DwmIsCompositionEnabled reports non-zero; on when it
// does not report exactly 1.
void TurnDesktopCompositionOff();
void TurnDesktopCompositionOn();

// Where the desktop values live in the registry (the user's key by default;
// tests point it at keys of their own).
struct TDesktopRegistry
{
  HKEY Root = HKEY_CURRENT_USER;
  std::string strDesktopKey = "Control Panel\\Desktop";
  std::string strColoursKey = "Control Panel\\Colors";
};
const TDesktopRegistry &GetDesktopRegistry();
void SetDesktopRegistry(const TDesktopRegistry &registry);

class RenderToDesktop
{
public:
  RenderToDesktop();
  ~RenderToDesktop();

  // Remembers the desktop colour, WallpaperStyle and wallpaper; returns 0.
  HRESULT SaveDesktop();
  // WallpaperStyle "2" and the key-coloured background bitmap; returns 0.
  HRESULT ApplyWallpaper();
  // Shows the overlay keyed to WallpaperKeyColour and, when the colour is
  // managed, makes it the desktop colour.
  HRESULT SetKeyColour();
  // Puts back what SaveDesktop saved, leaving alone what the user changed.
  HRESULT RestoreDesktop();
  // false only while WallpaperStyle is exactly "2".
  bool IsStyleChanged();
  // Releases the overlay's DirectDraw objects; both renderer pointers null.
  void ReleaseRenderers();

  // The renderer set-up (CD3DApplication::InitWallpaperRendering).
  void SetOverlayRenderer(OverlayRenderer *renderer);
  void SetActiveRenderer(DesktopRenderer *renderer) { m_pActiveRenderer = renderer; }
  void SetReady(bool ready) { m_bReady = ready; }
  void SetManageColour(bool manage) { m_bManageColour = manage; }

  bool IsReady() const { return m_bReady; }
  DesktopRenderer *GetActiveRenderer() const { return m_pActiveRenderer; }
  OverlayRenderer *GetOverlayRenderer() const { return m_pOverlayRenderer; }
  bool IsSaved() const { return m_bSaved; }
  bool IsSwapped() const { return m_bSwapped; }
  COLORREF GetSavedColour() const { return m_SavedColour; }
  const std::string &GetSavedWallpaper() const { return m_strSavedWallpaper; }
  const std::string &GetSavedStyle() const { return m_strSavedStyle; }
  const std::string &GetBackgroundPath() const { return m_strBackgroundPath; }
  COLORREF GetKeyColour() const { return m_KeyColour; }

private:
  RenderToDesktop(const RenderToDesktop &);
  RenderToDesktop &operator=(const RenderToDesktop &);

  bool ReadStyle(std::string &style);
  void WriteStyle(const std::string &style);

  bool m_bReady;
  DesktopRenderer *m_pActiveRenderer;
  OverlayRenderer *m_pOverlayRenderer;
  bool m_bSaved;
  COLORREF m_SavedColour;
  std::string m_strSavedWallpaper;
  std::string m_strBackgroundPath;
  std::string m_strSavedStyle;
  COLORREF m_KeyColour;
  bool m_bManageColour;
  // The desktop holds (part of) the swap: set by ApplyWallpaper and
  // SetKeyColour, cleared by RestoreDesktop.
  bool m_bSwapped;
};
