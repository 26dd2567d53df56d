// MessageBoxReader.h: reads the message box a test makes its own process
// show, as a user would see it.
//
// The box's caption and text are read through the wide calls and given as
// UTF-8, so a test sees exactly the characters on the screen, whatever the
// system's ANSI code page: a text shown in the wrong code page reads wrong
// here too. The reader watches from a thread of its own, so the code under
// test may show the box modally on the test's thread; it presses OK.
#pragma once

#include <windows.h>

#include <string>

namespace TestSupport
{
  class CMessageBoxReader
  {
  public:
    // Starts watching for a visible box (dialog class "#32770") of this
    // process; a window given here (a dialog of the test) is not one.
    explicit CMessageBoxReader(HWND ignore = nullptr);
    ~CMessageBoxReader();

    // Waits for the watching to end (a box was read and answered, or
    // timeoutMs passed); true when a box was read.
    bool Wait(DWORD timeoutMs = 20000);
    std::string Caption() const { return m_strCaption; }
    std::string Text() const { return m_strText; }

  private:
    static DWORD WINAPI Watch(LPVOID self);
    static BOOL CALLBACK FindBox(HWND window, LPARAM self);

    HWND m_hIgnore;
    HWND m_hBox;
    HANDLE m_hThread;
    volatile LONG m_nStop;
    bool m_bFound;
    std::string m_strCaption;
    std::string m_strText;
  };

  // UTF-16 text as UTF-8.
  std::string WideToUtf8(const WCHAR *text);
}
