// LostAndFailingBufferTest.cpp: the paths that a working sound device never
// takes, through a buffer of the test's own in front of the real one: fills
// of an Ogg stream that keep failing (ten in a row stop the stream; a looping
// track that had played starts over), and a static sound whose buffer was
// lost.
#include "support/GTest.h"
#include "support/LogCapture.h"
#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Sound/SoundObject.h"
#include "Sound/OggStream.h"
#include "SoundFixtures.h"

using namespace SoundFixtures;

namespace
{
  // Forwards every call to the real buffer, except where told to fail: the
  // next failingLocks locks fail, the status reports a lost buffer
  // lostStatus times, Restore answers restoreAnswers in order first.
  class CSeamBuffer : public IDirectSoundBuffer
  {
  public:
    explicit CSeamBuffer(IDirectSoundBuffer *real) : m_pReal(real) {}

    volatile LONG failingLocks = 0;
    volatile LONG locks = 0;
    volatile LONG plays = 0;
    int lostStatus = 0;
    std::vector<HRESULT> restoreAnswers;
    int restores = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
      return m_pReal->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override { return m_pReal->GetCaps(caps); }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
      return m_pReal->GetCurrentPosition(play, write);
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override
    {
      return m_pReal->GetFormat(format, size, written);
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override { return m_pReal->GetVolume(volume); }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override { return m_pReal->GetPan(pan); }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override
    {
      return m_pReal->GetFrequency(frequency);
    }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override
    {
      if (lostStatus > 0)
      {
        --lostStatus;
        *status = DSBSTATUS_BUFFERLOST;
        return DS_OK;
      }
      return m_pReal->GetStatus(status);
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND device, LPCDSBUFFERDESC desc) override
    {
      return m_pReal->Initialize(device, desc);
    }
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID *p1, LPDWORD b1, LPVOID *p2, LPDWORD b2,
                                   DWORD flags) override
    {
      InterlockedIncrement(&locks);
      if (failingLocks > 0)
      {
        InterlockedDecrement(&failingLocks);
        return DSERR_INVALIDCALL;
      }
      return m_pReal->Lock(offset, bytes, p1, b1, p2, b2, flags);
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD r1, DWORD r2, DWORD flags) override
    {
      InterlockedIncrement(&plays);
      return m_pReal->Play(r1, r2, flags);
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override
    {
      return m_pReal->SetCurrentPosition(position);
    }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override { return m_pReal->SetFormat(format); }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override { return m_pReal->SetVolume(volume); }
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override { return m_pReal->SetPan(pan); }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override
    {
      return m_pReal->SetFrequency(frequency);
    }
    HRESULT STDMETHODCALLTYPE Stop() override { return m_pReal->Stop(); }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID p1, DWORD b1, LPVOID p2, DWORD b2) override
    {
      return m_pReal->Unlock(p1, b1, p2, b2);
    }
    HRESULT STDMETHODCALLTYPE Restore() override
    {
      HRESULT answer = restores < (int)restoreAnswers.size() ? restoreAnswers[restores] : m_pReal->Restore();
      ++restores;
      return answer;
    }

  private:
    IDirectSoundBuffer *m_pReal;
  };

  int Count(const std::string &text, const std::string &what)
  {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++count;
    return count;
  }

  class LostAndFailingBufferTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      ASSERT_TRUE(OpenSoundDevice());
      static std::string path;
      if (path.empty())
        path = WriteTempFile("long-music.ogg", MakeOggTone(20.0));
      m_strTrack = path;
    }
    std::string m_strTrack;
  };
}

// Ten fills in a row that fail stop a play-once stream for good (it waits
// for the next Play); a looping stream that had filled its ring starts over
// and plays on.
TEST_F(LostAndFailingBufferTest, TenFailedFillsStopTheStreamAndRestartALoopingOne)
{
  struct
  {
    bool loop;
    int restarts;
    bool playingAfter;
  } cases[] = {{false, 0, false}, {true, 1, true}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.loop ? "looping" : "once");
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, m_strTrack.c_str()));
    DirectSoundStream *ring = stream.GetRing();
    IDirectSoundBuffer *real = ring->m_pSoundBuffer;
    CSeamBuffer seam(real);
    ring->m_pSoundBuffer = &seam;
    TestSupport::CLogMark logMark;

    ASSERT_TRUE(stream.Play(c.loop));
    // The streaming thread fills the ring before the failures begin.
    ASSERT_TRUE(RunUntil(5.0, [&] { return seam.locks > 4; }));
    LONG playsBefore = seam.plays;
    seam.failingLocks = (int)COggStream::kMaxFails;
    ASSERT_TRUE(RunUntil(10.0, [&] {
      return Count(logMark.Text(), "OggStream::Run NumFails >= 10\n") == 1 &&
             seam.failingLocks == 0 && (c.loop ? stream.GetState() == OGG_LOOPING : !stream.IsPlaying());
    }));
    Sleep(300);
    std::string log = logMark.Text();
    char lockFailed[64];
    snprintf(lockFailed, sizeof(lockFailed), "m_pSoundBuffer->Lock FAILED: %x\n", (unsigned)DSERR_INVALIDCALL);
    EXPECT_EQ((int)COggStream::kMaxFails, TestSupport::CountLogged(log, lockFailed));
    EXPECT_EQ(1, Count(log, "OggStream::Run NumFails >= 10\n"));
    EXPECT_EQ(c.playingAfter, stream.IsPlaying());
    EXPECT_EQ(c.playingAfter, ring->IsPlaying());
    EXPECT_EQ(playsBefore + c.restarts, seam.plays) << "the ring is started again only for a loop";

    stream.Stop();
    ring->m_pSoundBuffer = real;
  }
}

// A lost static buffer: Restore is asked again while it answers that the
// buffer is still lost, then the data is filled in again. The reader was
// closed after loading, so the refill fails and playing reports it instead
// of playing an empty buffer; a buffer that is not lost is left alone.
TEST_F(LostAndFailingBufferTest, LostStaticBufferIsRestoredAndItsRefillFailureReported)
{
  std::string wave = WriteTempFile("lost.wav", MakeWave(MakePcmTone(0.5, 22050, 1, 440.0), 22050, 1, 16));
  SoundObject sound;
  ASSERT_EQ(S_OK, sound.Create(0, wave.c_str(), 0, false, false));
  IDirectSoundBuffer *real = sound.m_pDSBuffer;
  CSeamBuffer seam(real);
  sound.m_pDSBuffer = &seam;

  EXPECT_EQ(S_OK, sound.RestoreBuffers());
  EXPECT_EQ(0, seam.restores);

  seam.lostStatus = 1;
  seam.restoreAnswers = {DSERR_BUFFERLOST, DSERR_BUFFERLOST, DS_OK};
  HRESULT restored = sound.RestoreBuffers();
  EXPECT_EQ(3, seam.restores);
  EXPECT_TRUE(FAILED(restored)) << "no data to fill in after loading";

  seam.lostStatus = 1;
  seam.restores = 0;
  seam.restoreAnswers = {DS_OK};
  EXPECT_EQ(restored, sound.PlayBuffer(false));
  EXPECT_EQ(0, seam.plays);
  EXPECT_FALSE(sound.IsPlaying());

  // A restore that keeps failing otherwise gives up and returns its error.
  seam.lostStatus = 1;
  seam.restores = 0;
  seam.restoreAnswers.assign(1000, DSERR_GENERIC);
  EXPECT_EQ(DSERR_GENERIC, sound.RestoreBuffers());
  EXPECT_LT(seam.restores, 1000);
  sound.m_pDSBuffer = real;
}
