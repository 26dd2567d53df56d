// MessageBoxReader.cpp: reads and answers a message box of this process.
#include "support/MessageBoxReader.h"

namespace TestSupport
{
  // The first call only measures. With length -1 the count includes the terminator, so a count of
  // 1 or less means empty text or a failed call, and the final resize drops the terminator.
  std::string WideToUtf8(const WCHAR *text)
  {
    int count = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 1)
      return std::string();
    std::string result(count, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], count, nullptr, nullptr);
    result.resize(count - 1);
    return result;
  }

  // The watching thread starts at once. If it cannot be made, Wait returns false and the
  // destructor has nothing to join.
  CMessageBoxReader::CMessageBoxReader(HWND ignore)
    : m_hIgnore(ignore), m_hBox(nullptr), m_hThread(nullptr), m_nStop(0), m_bFound(false)
  {
    m_hThread = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
  }

  CMessageBoxReader::~CMessageBoxReader()
  {
    InterlockedExchange(&m_nStop, 1);
    if (m_hThread)
    {
      WaitForSingleObject(m_hThread, INFINITE);
      CloseHandle(m_hThread);
    }
  }

  // On timeout it sets the stop flag and still waits for the thread, so m_bFound and both strings
  // are settled before anyone reads them.
  bool CMessageBoxReader::Wait(DWORD timeoutMs)
  {
    if (!m_hThread)
      return false;
    if (WaitForSingleObject(m_hThread, timeoutMs) != WAIT_OBJECT_0)
      InterlockedExchange(&m_nStop, 1);
    WaitForSingleObject(m_hThread, INFINITE);
    return m_bFound;
  }

  BOOL CALLBACK CMessageBoxReader::FindBox(HWND window, LPARAM param)
  {
    CMessageBoxReader *self = (CMessageBoxReader *)param;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    char className[32] = "";
    GetClassNameA(window, className, sizeof(className));
    // Skips windows of other processes, the ignored window, other classes, hidden windows and
    // dialogs without a control of id 0xFFFF, whose text Watch reads. Returning FALSE ends the
    // enumeration at the first match.
    if (processId != GetCurrentProcessId() || window == self->m_hIgnore || lstrcmpA(className, "#32770") != 0 ||
        !IsWindowVisible(window) || !GetDlgItem(window, 0xFFFF))
      return TRUE;
    self->m_hBox = window;
    return FALSE;
  }

  DWORD WINAPI CMessageBoxReader::Watch(LPVOID param)
  {
    CMessageBoxReader *self = (CMessageBoxReader *)param;
    // Up to a minute, or until the owner stops waiting.
    for (int i = 0; i < 6000 && !self->m_nStop; ++i)
    {
      EnumWindows(FindBox, (LPARAM)self);
      if (self->m_hBox)
        break;
      Sleep(10);
    }
    if (!self->m_hBox)
      return 0;
    WCHAR text[2048] = {0};
    GetWindowTextW(self->m_hBox, text, 2048);
    self->m_strCaption = WideToUtf8(text);
    text[0] = 0;
    GetDlgItemTextW(self->m_hBox, 0xFFFF, text, 2048);
    self->m_strText = WideToUtf8(text);
    self->m_bFound = true;
    // Posted rather than sent, so this thread does not block on the box's own thread; IDOK closes
    // the box.
    PostMessageW(self->m_hBox, WM_COMMAND, IDOK, 0);
    return 0;
  }
}
