// WallpaperWatcher.h
//
// CWallpaperWatcher notices when somebody else changes the desktop
// wallpaper while the animated wallpaper runs, so that it stops instead of
// fighting the user's choice. It watches the persisted value "WallPaper" of
// HKEY_CURRENT_USER\Control Panel\Desktop (the key of GetDesktopRegistry)
// through a registry change notification. The wallpaper's own swap never
// persists its bitmap, so it does not count as a change.
#pragma once

#include <windows.h>
#include <string>

class CWallpaperWatcher
{
public:
  CWallpaperWatcher();
  ~CWallpaperWatcher();

  // Remembers the current value and asks for change notifications.
  void Arm();
  // True when a notification came and the value now differs from the last
  // one seen (exact comparison); re-arms the notification.
  bool CheckWallpaperChanged();
  // Closes the event and the key.
  void Close();

  const std::string &GetWallpaperPath() const { return m_strWallpaperPath; }
  HANDLE GetEvent() const { return m_hWallpaperEvent; }
  HKEY GetKey() const { return m_hDesktopKey; }

private:
  CWallpaperWatcher(const CWallpaperWatcher &);
  CWallpaperWatcher &operator=(const CWallpaperWatcher &);

  std::string ReadWallpaperValue();
  void RequestNotification();

  std::string m_strWallpaperPath;
  HANDLE m_hWallpaperEvent;
  HKEY m_hDesktopKey;
};
