// CrashProbe.cpp: a test program that crashes on purpose while sound plays,
// on its main thread, on a thread of its own, or past the test kit's filter
// (--gtest_filter chooses). tests/support/expect-crash.sh runs it to show
// that a crashed program is ended at once and its crash named; DirectSound's
// mixing and timer threads are alive when it crashes, as in a test of the
// music.
#include "support/GTest.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <stdio.h>

namespace
{
  // A looping second of silence through DirectSound, playing while it lives.
  class CPlayingSound
  {
  public:
    CPlayingSound()
    {
      if (FAILED(DirectSoundCreate8(NULL, &m_sound, NULL)) ||
          FAILED(m_sound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY)))
        return;
      WAVEFORMATEX format = {};
      format.wFormatTag = WAVE_FORMAT_PCM;
      format.nChannels = 2;
      format.nSamplesPerSec = 44100;
      format.wBitsPerSample = 16;
      format.nBlockAlign = 4;
      format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
      DSBUFFERDESC description = {};
      description.dwSize = sizeof(description);
      description.dwFlags = DSBCAPS_GLOBALFOCUS;
      description.dwBufferBytes = format.nAvgBytesPerSec;
      description.lpwfxFormat = &format;
      if (SUCCEEDED(m_sound->CreateSoundBuffer(&description, &m_buffer, NULL)))
        m_playing = SUCCEEDED(m_buffer->Play(0, 0, DSBPLAY_LOOPING));
    }
    // Never reached: the program crashes while the sound plays.
    ~CPlayingSound()
    {
      if (m_buffer)
        m_buffer->Release();
      if (m_sound)
        m_sound->Release();
    }
    bool IsPlaying() const { return m_playing; }

  private:
    IDirectSound8 *m_sound = NULL;
    IDirectSoundBuffer *m_buffer = NULL;
    bool m_playing = false;
  };

  // Says when, in seconds since 1970 (the clock the script reads too).
  void SayWhen()
  {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULONGLONG ticks = ((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime;
    printf("crash-probe: crashing at %.3f\n", (double)(ticks - 116444736000000000ull) / 1e7);
    fflush(stdout);
  }

  // Writes through a null pointer.
  DWORD WINAPI Crash(void *)
  {
    SayWhen();
    volatile int *nowhere = NULL;
    *nowhere = 1;
    return 0;
  }
}

TEST(CrashProbe, CrashesOnTheMainThreadWhileSoundPlays)
{
  CPlayingSound sound;
  ASSERT_TRUE(sound.IsPlaying());
  Sleep(300);
  Crash(NULL);
}

TEST(CrashProbe, CrashesOnAWorkerThreadWhileSoundPlays)
{
  CPlayingSound sound;
  ASSERT_TRUE(sound.IsPlaying());
  Sleep(300);
  HANDLE thread = CreateThread(NULL, 0, Crash, NULL, 0, NULL);
  ASSERT_NE((HANDLE)NULL, thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

// A fault inside a Windows library (wsprintfA writing through a bad
// pointer), on the main thread.
TEST(CrashProbe, CrashesInAWindowsLibraryWhileSoundPlays)
{
  CPlayingSound sound;
  ASSERT_TRUE(sound.IsPlaying());
  Sleep(300);
  SayWhen();
  wsprintfA((LPSTR)16, "%s", "a fault inside the library");
}

// What no filter of the program sees: a fault on a thread that runs nothing
// of the program's (its start is the C runtime's strlen, handed a null
// pointer), with the process's filter gone, as after a test that installed
// the engine's crash filter and removed it. Wine then starts its debugger,
// and tests/wine-run.sh ends the run.
TEST(CrashProbe, CrashesPastTheKitsFilterWhileSoundPlays)
{
  CPlayingSound sound;
  ASSERT_TRUE(sound.IsPlaying());
  Sleep(300);
  FARPROC strlenOfTheSystem = GetProcAddress(LoadLibraryA("msvcrt.dll"), "strlen");
  ASSERT_NE((FARPROC)NULL, strlenOfTheSystem);
  SetUnhandledExceptionFilter(NULL);
  SayWhen();
  HANDLE thread = CreateThread(NULL, 0, (LPTHREAD_START_ROUTINE)(void *)strlenOfTheSystem, NULL, 0, NULL);
  ASSERT_NE((HANDLE)NULL, thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}
