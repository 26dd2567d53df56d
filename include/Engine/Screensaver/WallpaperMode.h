// WallpaperMode.h
//
// CWallpaperMode: the life of the animated wallpaper ("/w") as the user
// sees it. It runs, stops and starts the wallpaper, pauses it while a
// screensaver engine runs, restarts or exits the engine, owns the tray icon
// and menu, the start-with-Windows entry and the watcher of the desktop
// wallpaper, and starts the settings module.
//
// The screensaver layer holds one object and forwards to it; what the
// wallpaper needs of that layer (sounds, music and their settings) comes
// through IWallpaperHost. The framework object gives the active flag
// (m_bAppActive: the wallpaper's "running" state), the main window, the
// composition mode and the desktop object of the overlay mode.
//
// IWallpaperSystem is the seam to process starts and the file system; tests
// put in their own.
#pragma once

#include <windows.h>

#include <string>

#include "Engine/Screensaver/Autorun.h"
#include "Engine/Screensaver/TrayIcon.h"
#include "Engine/Screensaver/WallpaperWatcher.h"

class CD3DApplication;

// What the wallpaper needs of the screensaver layer.
class IWallpaperHost
{
public:
  virtual ~IWallpaperHost() {}
  // SoundsInWallpaper, MusicInWallpaper above 0. Also read by the menu thread.
  virtual bool SoundsInWallpaperEnabled() = 0;
  virtual bool MusicInWallpaperEnabled() = 0;
  // DirectSound sounds running; a music player exists.
  virtual bool AreSoundsActive() = 0;
  virtual bool HasMusicPlayer() = 0;
  virtual void ToggleMuteAllSounds() = 0;
  // MusicTrack::ToggleMute on every track of the player (start).
  virtual void ToggleMuteMusicTracks() = 0;
  // CMusicPlayer::ToggleMute (pause and resume).
  virtual void ToggleMuteMusicPlayer() = 0;
  // The muted-by-wallpaper marks (the sound toggles set and clear them too).
  virtual bool IsSoundsMutedByWallpaper() = 0;
  virtual void SetSoundsMutedByWallpaper(bool muted) = 0;
  virtual bool IsMusicMutedByWallpaper() = 0;
  virtual void SetMusicMutedByWallpaper(bool muted) = 0;
  // The menu's sound and music toggles (commands 1008, 1009).
  virtual void ToggleSoundsInWallpaper() = 0;
  virtual void ToggleMusicInWallpaper() = 0;
};

class IWallpaperSystem
{
public:
  virtual ~IWallpaperSystem() {}
  // CreateProcessA of a command line, shown normally; the handles are
  // closed. false with the error code when it failed.
  virtual bool StartProcess(const std::string &commandLine, DWORD *error) = 0;
  // ShellExecuteA(desktop window, "open", file, parameters); true when it
  // reported success.
  virtual bool ShellOpen(const std::string &file, const std::string &parameters) = 0;
  // The file system name of a root ("C:\\"), empty when unknown.
  virtual std::string GetFileSystemName(const char *root) = 0;
  virtual std::string GetSystemFolder() = 0;
  virtual bool FileExists(const std::string &path) = 0;
  virtual DWORD GetMilliseconds() = 0;
  // OpenMutexA(SYNCHRONIZE) of a name: true while that mutex exists.
  virtual bool MutexExists(const char *name) = 0;
  // Closes the main log so that a new engine can open it.
  virtual void CloseLog() = 0;
};

IWallpaperSystem *GetWallpaperSystem();
void SetWallpaperSystem(IWallpaperSystem *system);

// The mutex of a running screensaver engine.
extern const char *const kScreensaverMutexName;
// The only balloon of the wallpaper.
extern const char *const kWallpaperStoppedText;

// The settings module's path: on NTFS the name with "_" for every blank
// when that file exists in the system folder, else the name itself.
std::string FindSettingsModule(IWallpaperSystem &system, const std::string &moduleName);

class CWallpaperMode : public ITrayMenuSource
{
public:
  CWallpaperMode(CD3DApplication &application, IWallpaperHost &host);
  ~CWallpaperMode() override;

  // The wallpaper's name (tooltip and balloon title) and the settings
  // module's file name ("Orvane Clock 3D Screensaver.scr").
  void SetNames(const std::string &wallpaperName, const std::string &settingsModule);

  // Device objects, in wallpaper mode with the output ready: the swap on the
  // desktop, the autorun state, the tray icon and the wallpaper watcher.
  void InitDeviceObjects(HINSTANCE instance);
  // MsgProc's wallpaper part, before anything else: true when MsgProc must
  // return 0 at once.
  bool HandleMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // 0: handled; -1: MsgProc goes on.
  int HandleWallpaperMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // A tray-menu command (0 or an unknown number does nothing).
  void HandleMenuCommand(WORD command);
  // The settings-reload message: the autorun entry is read again.
  void OnSettingsReloaded();
  // End of every frame in wallpaper mode.
  void OnFrameRendered();
  // Every idle pass: the quit event (every mode), and in wallpaper mode at
  // most once a second the resume and pause checks.
  void PollEvents(HANDLE quitEvent, HANDLE pauseEvent);
  // After the main loop: autorun, tray icon, the user's desktop and
  // composition back.
  void Shutdown();
  // The overlay's part of Shutdown: when its renderer was set up, the
  // user's desktop back, the renderers released, composition on.
  void RestoreDesktop();
  // Device objects deleted: the watcher's event and key are closed.
  void Close();

  void StartWallpaper();
  void StopWallpaper();
  // False when no new engine could be started (this one then stays).
  bool RestartWallpaper();
  void ExitWallpaper();
  void ShowBalloon(const std::string &text, float seconds);
  void OpenSettingsDialog();

  bool IsPaused() const { return m_bPaused; }
  CAutorun &GetAutorun() { return m_Autorun; }
  const CAutorun &GetAutorun() const { return m_Autorun; }
  CTrayIcon &GetTrayIcon() { return m_TrayIcon; }
  const CTrayIcon &GetTrayIcon() const { return m_TrayIcon; }
  CWallpaperWatcher &GetWatcher() { return m_Watcher; }

  // ITrayMenuSource (the menu thread).
  TTrayMenuState GetTrayMenuState() override;
  std::string TranslateMenuText(const std::string &key) override;
  HWND GetTrayOwner() override { return m_TrayIcon.GetTrayOwner(); }

private:
  bool IsActive() const;
  void SetActive(bool active);
  void RebaseClock();
  void UnmuteAfterStop(bool wholePlayer);
  void MuteForStop(bool wholePlayer);
  void CloseMainWindow();

  CD3DApplication &m_App;
  IWallpaperHost &m_Host;
  CAutorun m_Autorun;
  CTrayIcon m_TrayIcon;
  CWallpaperWatcher m_Watcher;
  std::string m_strWallpaperName;
  std::string m_strSettingsModule;
  bool m_bPaused;
  bool m_bPollTimeTaken;
  DWORD m_dwLastPoll;
};
