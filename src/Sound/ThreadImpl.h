// ThreadImpl.h
//
// The worker-thread wrappers of the audio back ends. CThreadT owns a thread
// handle; CThreadImpl<T> creates the thread suspended, and the thread runs
// T::Run. A thread waits for its owner through the wake event (WaitForWake),
// never by suspending itself, so a wake-up that comes between its look at the
// state and its wait is not lost; the owner wakes it with Wake (which also
// starts it the first time). EndThread asks the thread to finish and waits
// for it: threads end cooperatively, never in the middle of their work.
#pragma once

#include <windows.h>
#include <atomic>

template <int N>
class CThreadT
{
public:
  CThreadT() : m_hThread(NULL), m_dwThreadId(0), m_bStarted(false), m_bEnding(false)
  {
    m_hWake = CreateEventA(NULL, FALSE, FALSE, NULL);
  }

  virtual ~CThreadT()
  {
    if (m_hThread)
      CloseHandle(m_hThread);
    if (m_hWake)
      CloseHandle(m_hWake);
  }

  virtual HANDLE GetThreadHandle() { return m_hThread; }

  DWORD GetThreadId() const { return m_dwThreadId; }
  // Raw thread control; the audio code itself uses Wake and EndThread.
  BOOL Terminate() { return m_hThread ? TerminateThread(m_hThread, 0) : FALSE; }
  DWORD Suspend() { return m_hThread ? SuspendThread(m_hThread) : (DWORD)-1; }
  DWORD Resume() { return m_hThread ? ResumeThread(m_hThread) : (DWORD)-1; }

  // Starts the thread the first time, then wakes it from WaitForWake.
  void Wake()
  {
    if (!m_bStarted.exchange(true) && m_hThread)
      ResumeThread(m_hThread);
    if (m_hWake)
      SetEvent(m_hWake);
  }

  // On the thread: waits until woken or the time passes; false when the
  // thread is to end.
  bool WaitForWake(DWORD milliseconds)
  {
    if (m_bEnding)
      return false;
    WaitForSingleObject(m_hWake, milliseconds);
    return !m_bEnding;
  }

  bool IsEnding() const { return m_bEnding; }

  // Asks the thread to end and waits until it has. The handle stays open.
  void EndThread()
  {
    if (!m_hThread)
      return;
    m_bEnding = true;
    if (GetCurrentThreadId() == m_dwThreadId)
      return;
    Wake();
    WaitForSingleObject(m_hThread, INFINITE);
  }

  bool HasEnded() const
  {
    return !m_hThread || WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0;
  }

protected:
  HANDLE m_hThread;
  DWORD m_dwThreadId;
  HANDLE m_hWake;
  std::atomic<bool> m_bStarted;
  std::atomic<bool> m_bEnding;
};

template <class T, class TBase = CThreadT<1>>
class CThreadImpl : public TBase
{
public:
  CThreadImpl()
  {
    this->m_hThread = CreateThread(NULL, 0, ThreadProc, this, CREATE_SUSPENDED, &this->m_dwThreadId);
  }

private:
  static DWORD WINAPI ThreadProc(LPVOID parameter)
  {
    CThreadImpl *self = (CThreadImpl *)parameter;
    return static_cast<T *>(self)->Run();
  }
};
