// TrayIcon.cpp: the wallpaper's tray icon, its balloon and its menu thread.
#include "Engine/Screensaver/TrayIcon.h"

#include "Engine/Utils/LanguageTable.h"

#include <string.h>

namespace
{
  class CMachineTray : public ITrayShell
  {
  public:
    BOOL NotifyIcon(DWORD message, NOTIFYICONDATAA *data) override { return Shell_NotifyIconA(message, data); }
    bool PrepareMenu(HWND owner, POINT *cursor) override
    {
      return GetCursorPos(cursor) == 1 && SetForegroundWindow(owner);
    }
    int TrackMenu(HMENU menu, POINT cursor, HWND owner) override
    {
      return TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN, cursor.x, cursor.y, 0, owner,
                            nullptr);
    }
  };

  CMachineTray s_MachineTray;
  ITrayShell *s_pTrayShell = &s_MachineTray;

  // Copies text into a fixed field, cut to the field's size.
  template <size_t N> void CopyField(char (&field)[N], const std::string &text, size_t limit)
  {
    size_t length = text.size();
    if (length > limit)
      length = limit;
    if (length > N - 1)
      length = N - 1;
    memcpy(field, text.data(), length);
    field[length] = '\0';
  }
}

ITrayShell *GetTrayShell()
{
  return s_pTrayShell;
}

void SetTrayShell(ITrayShell *shell)
{
  s_pTrayShell = shell ? shell : &s_MachineTray;
}

CTrayIcon::CTrayIcon() : m_nTaskbarCreatedMessage(0), m_hTrayOwner(nullptr), m_bAdded(false)
{
  memset(&m_TrayIcon, 0, sizeof(m_TrayIcon));
}

void CTrayIcon::Add(HWND owner, HINSTANCE instance, const std::string &tip)
{
  memset(&m_TrayIcon, 0, sizeof(m_TrayIcon));
  m_TrayIcon.cbSize = sizeof(m_TrayIcon);
  m_TrayIcon.hWnd = owner;
  m_TrayIcon.uID = kTrayIconId;
  m_TrayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_TrayIcon.uCallbackMessage = kTrayCallbackMessage;
  m_TrayIcon.hIcon = (HICON)LoadImageA(instance, MAKEINTRESOURCEA(kTrayIconResource), IMAGE_ICON,
                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                       LR_DEFAULTCOLOR);
  CopyField(m_TrayIcon.szTip, tip, 127);
  m_TrayIcon.uTimeout = 3;
  GetTrayShell()->NotifyIcon(NIM_ADD, &m_TrayIcon);
  m_bAdded = true;
  m_nTaskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
}

void CTrayIcon::ShowBalloon(const std::string &title, const std::string &text, float seconds)
{
  if (!m_bAdded)
    return;
  NOTIFYICONDATAA balloon = m_TrayIcon;
  balloon.uFlags = NIF_INFO;
  balloon.dwInfoFlags = NIIF_INFO;
  balloon.uTimeout = (UINT)(seconds * 1000.0f);
  CopyField(balloon.szInfoTitle, title, 63);
  CopyField(balloon.szInfo, text, 255);
  GetTrayShell()->NotifyIcon(NIM_MODIFY, &balloon);
}

void CTrayIcon::OnTaskbarCreated()
{
  if (!m_bAdded)
    return;
  if (!GetTrayShell()->NotifyIcon(NIM_MODIFY, &m_TrayIcon))
    GetTrayShell()->NotifyIcon(NIM_ADD, &m_TrayIcon);
}

void CTrayIcon::Remove()
{
  if (!m_bAdded)
    return;
  GetTrayShell()->NotifyIcon(NIM_DELETE, &m_TrayIcon);
  m_bAdded = false;
  if (m_TrayIcon.hIcon)
    DestroyIcon(m_TrayIcon.hIcon);
  m_TrayIcon.hIcon = nullptr;
}

std::vector<TTrayMenuItem> BuildTrayMenuItems(const TTrayMenuState &state)
{
  const UINT disabled = MF_GRAYED | MF_DISABLED;
  const TTrayMenuItem separator = {"", 0, MF_SEPARATOR};
  return {
    {"Start", kTrayCommandStart, (UINT)(MF_STRING | (state.bRunning ? disabled : 0))},
    {"Stop", kTrayCommandStop, (UINT)(MF_STRING | (state.bRunning ? 0 : disabled))},
    separator,
    {"Restart", kTrayCommandRestart, MF_STRING},
    separator,
    {"Enable sounds", kTrayCommandSounds, (UINT)(MF_STRING | (state.bSounds ? MF_CHECKED : 0))},
    {"Enable music", kTrayCommandMusic, (UINT)(MF_STRING | (state.bMusic ? MF_CHECKED : 0))},
    separator,
    {"Settings...", kTrayCommandSettings, MF_STRING},
    separator,
    {"Run at Windows startup", kTrayCommandAutorun, (UINT)(MF_STRING | (state.bAutorun ? MF_CHECKED : 0))},
    separator,
    {"Exit", kTrayCommandExit, MF_STRING},
  };
}

DWORD WINAPI TrayMenuThread(LPVOID parameter)
{
  ITrayMenuSource *source = (ITrayMenuSource *)parameter;
  HWND owner = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  HMENU menu = CreatePopupMenu();
  if (!menu)
  {
    if (owner)
      DestroyWindow(owner);
    return 0;
  }
  // Everything the thread needs of the application is read before the menu
  // is tracked: the application may be gone by the time the user chooses.
  std::vector<TTrayMenuItem> items = BuildTrayMenuItems(source->GetTrayMenuState());
  for (const TTrayMenuItem &item : items)
  {
    std::string text = item.nId ? source->TranslateMenuText(item.strTextKey) : std::string();
    // Wide: the translation is in the language's code page, not the system's.
    const std::u16string wide = LanguageTextToWide(text);
    AppendMenuW(menu, item.nFlags, item.nId, (LPCWSTR)wide.c_str());
  }
  HWND target = source->GetTrayOwner();

  ITrayShell *shell = GetTrayShell();
  POINT cursor = {0, 0};
  if (shell->PrepareMenu(owner, &cursor))
  {
    int command = shell->TrackMenu(menu, cursor, owner);
    PostMessageA(owner, WM_NULL, 0, 0);
    PostMessageA(target, WM_COMMAND, (WPARAM)(command & 0xFFFF), 0);
  }
  DestroyMenu(menu);
  if (owner)
    DestroyWindow(owner);
  return 0;
}
