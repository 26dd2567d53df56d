// WallpaperWatcher.cpp: change notifications of the desktop key.
#include "Engine/Screensaver/WallpaperWatcher.h"

#include "Engine/Utils/Registry.h"
#include "Engine/Framework/RenderToDesktop.h"

CWallpaperWatcher::CWallpaperWatcher() : m_hWallpaperEvent(nullptr), m_hDesktopKey(nullptr)
{
}

CWallpaperWatcher::~CWallpaperWatcher()
{
  Close();
}

std::string CWallpaperWatcher::ReadWallpaperValue()
{
  const TDesktopRegistry &registry = GetDesktopRegistry();
  std::string value;
  if (FAILED(ReadRegistryString(registry.Root, registry.strDesktopKey.c_str(), "WallPaper", value, false)))
    value.clear();
  return value;
}

void CWallpaperWatcher::RequestNotification()
{
  if (m_hDesktopKey && m_hWallpaperEvent)
    RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperEvent, TRUE);
}

void CWallpaperWatcher::Arm()
{
  Close();
  m_strWallpaperPath = ReadWallpaperValue();
  m_hWallpaperEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const TDesktopRegistry &registry = GetDesktopRegistry();
  if (RegOpenKeyExA(registry.Root, registry.strDesktopKey.c_str(), 0, KEY_NOTIFY, &m_hDesktopKey) !=
      ERROR_SUCCESS)
    m_hDesktopKey = nullptr;
  RequestNotification();
}

bool CWallpaperWatcher::CheckWallpaperChanged()
{
  if (!m_hWallpaperEvent || WaitForSingleObject(m_hWallpaperEvent, 0) != WAIT_OBJECT_0)
    return false;
  RequestNotification();
  std::string value = ReadWallpaperValue();
  bool changed = value != m_strWallpaperPath;
  m_strWallpaperPath = value;
  return changed;
}

void CWallpaperWatcher::Close()
{
  if (m_hWallpaperEvent)
    CloseHandle(m_hWallpaperEvent);
  m_hWallpaperEvent = nullptr;
  if (m_hDesktopKey)
    RegCloseKey(m_hDesktopKey);
  m_hDesktopKey = nullptr;
}
