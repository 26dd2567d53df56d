// TrayIcon.h
//
// The wallpaper's notification-area icon and its right-click menu.
// CTrayIcon owns the icon record (filled once, reused for every later
// change), the balloon and the re-add after an Explorer restart
// ("TaskbarCreated"). TrayMenuThread builds and tracks the popup menu on a
// short-lived thread of its own and posts the chosen command as WM_COMMAND
// to the window that received the right click; every action runs on the
// main thread.
//
// ITrayShell is the seam to the shell (Shell_NotifyIconA, the cursor and
// foreground switch, TrackPopupMenu); tests put in their own.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

const UINT kTrayIconId = 15;
const UINT kTrayCallbackMessage = 2024;
const WORD kTrayIconResource = 100;

// Menu commands.
enum ETrayCommand
{
  kTrayCommandNone = 0,
  kTrayCommandExit = 1001,
  kTrayCommandStart = 1002,
  kTrayCommandStop = 1003,
  kTrayCommandSettings = 1004,
  kTrayCommandAutorun = 1006,
  kTrayCommandRestart = 1007,
  kTrayCommandSounds = 1008,
  kTrayCommandMusic = 1009,
};

class ITrayShell
{
public:
  virtual ~ITrayShell() {}
  virtual BOOL NotifyIcon(DWORD message, NOTIFYICONDATAA *data) = 0;
  // GetCursorPos and SetForegroundWindow(owner); false when either fails.
  virtual bool PrepareMenu(HWND owner, POINT *cursor) = 0;
  // TrackPopupMenu with TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN.
  virtual int TrackMenu(HMENU menu, POINT cursor, HWND owner) = 0;
};

ITrayShell *GetTrayShell();
void SetTrayShell(ITrayShell *shell);

class CTrayIcon
{
public:
  CTrayIcon();

  // Fills the record (owner window, id 15, message + icon + tip, callback
  // 2024, icon resource 100 at the small-icon size, tip cut to 127
  // characters, timeout 3) and adds the icon; registers "TaskbarCreated".
  void Add(HWND owner, HINSTANCE instance, const std::string &tip);
  // A balloon on a copy of the record: the title (at most 63 characters),
  // the text (at most 255), shown for the given seconds.
  void ShowBalloon(const std::string &title, const std::string &text, float seconds);
  // After an Explorer restart: modify, and add when that fails.
  void OnTaskbarCreated();
  void Remove();

  const NOTIFYICONDATAA &GetRecord() const { return m_TrayIcon; }
  UINT GetTaskbarCreatedMessage() const { return m_nTaskbarCreatedMessage; }
  bool IsAdded() const { return m_bAdded; }

  // The window that received the last right click; the menu's command goes
  // there.
  HWND GetTrayOwner() const { return m_hTrayOwner; }
  void SetTrayOwner(HWND owner) { m_hTrayOwner = owner; }

private:
  NOTIFYICONDATAA m_TrayIcon;
  UINT m_nTaskbarCreatedMessage;
  volatile HWND m_hTrayOwner;
  bool m_bAdded;
};

// What the menu shows when it opens.
struct TTrayMenuState
{
  bool bRunning;  // the wallpaper's active flag
  bool bSounds;   // SoundsInWallpaper above 0
  bool bMusic;    // MusicInWallpaper above 0
  bool bAutorun;
};

// One entry of the menu: separators have id 0 and an empty text.
struct TTrayMenuItem
{
  const char *strTextKey;
  UINT nId;
  UINT nFlags;  // MF_* of AppendMenuA
};

// The menu's entries in order, with their state.
std::vector<TTrayMenuItem> BuildTrayMenuItems(const TTrayMenuState &state);

// What the menu thread asks of the application.
class ITrayMenuSource
{
public:
  virtual ~ITrayMenuSource() {}
  virtual TTrayMenuState GetTrayMenuState() = 0;
  virtual std::string TranslateMenuText(const std::string &key) = 0;
  virtual HWND GetTrayOwner() = 0;
};

// The menu thread: its parameter is the ITrayMenuSource; returns 0.
DWORD WINAPI TrayMenuThread(LPVOID source);
