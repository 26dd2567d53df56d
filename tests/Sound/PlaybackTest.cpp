// PlaybackTest.cpp: sound that really plays on the test run's ALSA device:
// the DirectSound layer, the streamed Ogg music through the music player,
// the ring, DirectShow playback and static sound objects.
#include "support/GTest.h"
#include "SoundFixtures.h"
#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/SoundObject.h"
#include "Sound/DirectShowObject.h"
#include "Sound/DirectSoundStream.h"
#include "Sound/OggStream.h"

#include <memory>
#include <string.h>

using namespace SoundFixtures;

// The expected values fit 5000·log10(percent/100) in hundredths of a decibel, clamped to
// DirectSound's range of -10000 to 0. For example, 50 gives 5000·(-0.301) = -1505 and 44 gives
// -1783. Inputs of 1 and below all land on -10000, and inputs above 100 land on 0.
TEST(DirectSoundLayerTest, VolumeConversions)
{
  struct
  {
    int percent;
    // DirectSound volume in hundredths of a decibel, where 0 is full level and -10000 is silence.
    int hundredths;
  } to[] = {{100, 0},      {50, -1505},    {10, -5000},     {1, -10000},
             {0, -10000},   {44, -1783},    {-5, -10000},    {101, 0},
             {150, 0},      {100000, 0}},
    from[] = {{100, 0}, {50, -1505}, {10, -5000}, {0, -10000}, {44, -1783}};
  for (const auto &c : to)
    EXPECT_EQ(c.hundredths, VolumeToDirectSound(c.percent)) << c.percent;
  // The reverse direction maps -10000 back to 0 percent, not 1. This is why the round trip below
  // starts at 2.
  for (const auto &c : from)
    EXPECT_EQ(c.percent, VolumeFromDirectSound(c.hundredths)) << c.hundredths;
  // 1 percent is already silence; from 2 on the conversions invert each other.
  for (int percent = 2; percent <= 100; ++percent)
    EXPECT_EQ(percent, VolumeFromDirectSound(VolumeToDirectSound(percent))) << percent;
}

// An arc of 20 degrees adds a second line naming the arc, while an arc of 7 leaves only the stereo
// line and its trailing newline. An unlisted value such as 42 falls back to a fixed text.
TEST(DirectSoundLayerTest, SpeakerConfigTexts)
{
  struct
  {
    DWORD config;
    const char *text;
  } cases[] = {
    {DSSPEAKER_HEADPHONE, "The audio is played through headphones."},
    {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 20),
     "The audio is played through stereo speakers.\nThe speakers are directed over an arc of 20 "
     "degrees."},
    {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 7), "The audio is played through stereo speakers.\n"},
    {DSSPEAKER_5POINT1, "The audio is played through a speaker arrangement of five surround "
                        "speakers with a subwoofer."},
    {42, "unknown speaker config"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.text, SpeakerConfigText(c.config)) << c.config;
}

// Needs a real device, because the listener is an interface that only exists once the device is
// open.
TEST(DirectSoundLayerTest, ListenerTakesSceneAxesWithYAndZExchanged)
{
  ASSERT_TRUE(OpenSoundDevice());
  ASSERT_NE(nullptr, g_pDSListener);
  const float position[3] = {1, 2, 3}, velocity[3] = {0, 0, 0}, front[3] = {0, 0, 1},
              top[3] = {0, 1, 0};
  ASSERT_EQ(S_OK, SetListenerParameters(position, velocity, front, top, 0.0f));
  D3DVECTOR placed;
  ASSERT_EQ(S_OK, g_pDSListener->GetPosition(&placed));
  EXPECT_FLOAT_EQ(1, placed.x);
  // Scene position {1, 2, 3} is stored as DirectSound {1, 3, 2}, with y and z exchanged.
  EXPECT_FLOAT_EQ(3, placed.y);
  EXPECT_FLOAT_EQ(2, placed.z);
  // The scene's front {0, 0, 1} is read back as y = 1.
  EXPECT_FLOAT_EQ(1, GetListenerParameters().vOrientFront.y);
  // Turning the listener keeps where it is.
  const float front2[3] = {0, 1, 0}, top2[3] = {0, 0, 1};
  // The overload without a position only turns the listener, so the y of 3 set above must survive
  // it.
  ASSERT_EQ(S_OK, SetListenerParameters(front2, top2, 0.0f));
  ASSERT_EQ(S_OK, g_pDSListener->GetPosition(&placed));
  EXPECT_FLOAT_EQ(3, placed.y);
  D3DVECTOR orientFront, orientTop;
  ASSERT_EQ(S_OK, g_pDSListener->GetOrientation(&orientFront, &orientTop));
  // Front {0, 1, 0} and top {0, 0, 1} arrive with y and z exchanged: front.z = 1 and top.y = 1.
  EXPECT_FLOAT_EQ(1, orientFront.z);
  EXPECT_FLOAT_EQ(1, orientTop.y);
  EXPECT_EQ(S_OK, SetListenerDistanceFactor(0.5f));
  EXPECT_FLOAT_EQ(0.5f, GetListenerDistanceFactor());
}

namespace
{
  // Each test opens the sound device and plays the same 2 s Ogg tone written to a temporary file.
  class MusicPlaybackTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      ASSERT_TRUE(OpenSoundDevice());
      // Static, so the tone is encoded and written only once per test run and then shared by every
      // test of the fixture.
      static std::string path;
      if (path.empty())
        path = WriteTempFile("music.ogg", MakeOggTone(2.0));
      m_strTrack = path;
    }
    std::string m_strTrack;
  };

  // Runs the player until its first pass through the track has ended.
  bool PlayToTheEnd(CMusicPlayer &player, double timeout)
  {
    bool waited = false;
    return RunUntil(timeout, [&] {
      player.Update();
      if (player.GetCurrentCommand() == MC_WAIT_STOPPED)
        waited = true;
      else if (waited)
        return true;
      return false;
    });
  }
}

TEST_F(MusicPlaybackTest, OggTrackIsHeard)
{
  CAlsaCapture capture;
  {
    // An empty library name leaves the player without BASS, so the Ogg track plays through the
    // player's own stream.
    CMusicPlayer player("");
    ASSERT_TRUE(player.AddTrack(m_strTrack.c_str(), 1, 0, 100));
    player.SetVolume(80);
    player.Play(false, false);
    EXPECT_TRUE(PlayToTheEnd(player, 15.0)) << "the end of the track is seen";
  }
  double sound, gap;
  capture.Measure(sound, gap);
  // The tone is 2.0 s long. The bounds leave room for device timing but rule out a second full
  // pass.
  EXPECT_GE(sound, 1.5);
  EXPECT_LT(sound, 2.8) << "played once (and the replay cut short)";
}

TEST_F(MusicPlaybackTest, VolumeZeroAndMuteAreSilent)
{
  {
    CAlsaCapture capture;
    {
      CMusicPlayer player("");
      ASSERT_TRUE(player.AddTrack(m_strTrack.c_str(), 1, 0, 100));
      player.SetVolume(0);
      player.Play(false, false);
      EXPECT_TRUE(PlayToTheEnd(player, 15.0));
    }
    double sound, gap;
    capture.Measure(sound, gap);
    EXPECT_EQ(0.0, sound) << "volume 0";
  }
  // One player is kept across the next two captures, so the unmute acts on the track the muted
  // play started.
  CMusicPlayer player("");
  ASSERT_TRUE(player.AddTrack(m_strTrack.c_str(), 1, 0, 100));
  // Muting before Play shows that a track started while muted stays silent.
  player.ToggleMute();
  {
    CAlsaCapture capture;
    player.Play(true, false);
    RunFor(1.0, [&] { player.Update(); });
    double sound, gap;
    capture.Measure(sound, gap);
    EXPECT_EQ(0.0, sound) << "muted";
  }
  CAlsaCapture capture;
  player.ToggleMute();
  // After the unmute the track plays at the player's own volume, which was never set here.
  RunFor(1.0, [&] { player.Update(); });
  double sound, gap;
  capture.Measure(sound, gap);
  EXPECT_GT(sound, 0.5) << "unmuted at the player's volume";
}

TEST_F(MusicPlaybackTest, LoopedTrackPlaysOnWithoutGaps)
{
  CAlsaCapture capture;
  {
    CMusicPlayer player("");
    ASSERT_TRUE(player.AddTrack(m_strTrack.c_str(), 1, 0, 100));
    player.SetVolume(100);
    player.Play(true, false);
    // Past the end of the 2 s data and of the 3 s ring (the test device may
    // also run faster than real time). The ring's own counts tell whether
    // the stream kept ahead of the play cursor through every seam, whatever
    // the machine's load does to the device's mixer.
    bool stopped = false;
    // -1 marks that no sample has been taken yet.
    long long leastAhead = -1;
    unsigned written = 0;
    RunFor(4.5, [&] {
      player.Update();
      MusicTrack *track = player.GetCurrentTrack();
      DirectSoundStream *ring =
        track && track->m_pOggStream ? track->m_pOggStream->GetRing() : nullptr;
      if (!ring)
        return;
      if (!ring->IsPlaying())
        stopped = true;
      written = ring->GetBytesWritten();
      // Signed, so a ring whose play cursor overtook the written bytes shows up as zero or less
      // rather than wrapping.
      long long ahead = (long long)written - (long long)ring->GetBytesPlayed();
      if (leastAhead < 0 || ahead < leastAhead)
        leastAhead = ahead;
    });
    EXPECT_TRUE(player.GetCurrentTrack() && player.GetCurrentTrack()->IsPlaying());
    EXPECT_FALSE(stopped) << "the ring never stopped to start over";
    EXPECT_GT(leastAhead, 0) << "the ring never ran dry";
    // 176400 bytes per second is 44100 Hz, stereo, 16-bit, so the 2 s track is 352800 bytes.
    // Queuing more than twice that proves the loop went round at least twice.
    EXPECT_GT(written, 2u * 2 * 176400) << "the 2 s track was queued more than twice";
  }
  double sound, gap;
  capture.Measure(sound, gap);
  EXPECT_GT(sound, 3.5);
  // A stream that waits at its seam leaves a gap of the track's restart
  // (the pre-fill, then the device's start); the device's mixer alone may
  // fall a few hundred milliseconds behind on a loaded machine.
  EXPECT_LT(gap, 1.0) << "no gap at the seams";
}

TEST_F(MusicPlaybackTest, StreamStartsOverAfterStopAndEndsByItself)
{
  COggStream stream;
  ASSERT_TRUE(stream.Init());
  ASSERT_TRUE(stream.Open(0, m_strTrack.c_str()));
  ASSERT_NE(nullptr, stream.GetRing());
  // 529200 = 3 s × 176400 bytes.
  EXPECT_EQ(529200u, stream.GetRing()->GetSize());
  EXPECT_EQ(OGG_STOPPED, stream.GetState());
  ASSERT_TRUE(stream.Play(false));
  // The stream thread may already have added a block by now (the test
  // device can run faster than real time).
  EXPECT_GE(stream.GetRing()->GetBytesWritten(), 2u * COggStream::kFillBlock)
    << "two blocks are queued before the ring starts";
  // Lets the stream play and fill for a while, so the Stop below has something to reset the
  // position and ring from.
  Sleep(300);
  ASSERT_TRUE(stream.Stop());
  EXPECT_EQ(OGG_STOPPED, stream.GetState());
  EXPECT_EQ(0.0f, stream.GetPosition());
  ASSERT_TRUE(stream.Play(false));
  {
    // The ring starts again with the first bytes of the data.
    COggSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, m_strTrack.c_str()));
    std::vector<char> first(COggStream::kFillBlock);
    unsigned got = 0;
    ASSERT_EQ(S_OK, reader.Read(COggStream::kFillBlock, first.data(), &got));
    void *p1, *p2;
    DWORD b1, b2;
    DirectSoundStream *ring = stream.GetRing();
    // Locking from offset 0 for a block shorter than the ring keeps the whole block in the first
    // pointer.
    ASSERT_EQ(DS_OK, ring->m_pSoundBuffer->Lock(0, COggStream::kFillBlock, &p1, &b1, &p2, &b2, 0));
    EXPECT_EQ(0, memcmp(p1, first.data(), COggStream::kFillBlock));
    ring->m_pSoundBuffer->Unlock(p1, b1, p2, b2);
  }
  DWORD start = GetTickCount();
  // The stream must stop by itself at the end of the data; 15 s is only an upper bound on the
  // wait.
  while (stream.IsPlaying() && GetTickCount() - start < 15000)
    Sleep(20);
  EXPECT_FALSE(stream.IsPlaying()) << "the end of the data stops the stream";
  EXPECT_TRUE(stream.GetRing()->IsEnded());
  // And it plays again afterwards.
  ASSERT_TRUE(stream.Play(true));
  Sleep(100);
  EXPECT_TRUE(stream.IsPlaying());
}

TEST_F(MusicPlaybackTest, RingWritesWrapAround)
{
  WAVEFORMATEX format;
  memset(&format, 0, sizeof(format));
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 176400;
  DirectSoundStream ring;
  ASSERT_TRUE(ring.Create(format));
  const unsigned size = ring.GetSize();
  ASSERT_EQ(529200u, size);
  // Equal cursors count as an empty ring, not a full one.
  EXPECT_EQ(size, ring.GetAvailableSize()) << "play and write cursors equal: all free";

  ASSERT_TRUE(ring.AddSilence());
  // AddSilence writes 17640 bytes, that is 0.1 s at 176400 bytes per second.
  EXPECT_EQ(17640u, ring.GetBytesWritten());

  // 529200 - 17640 - 40000 = 471560 bytes, which leaves exactly 40000 bytes free.
  std::vector<char> fill(size - 17640 - 40000, 1);
  ASSERT_TRUE(ring.AddSoundData(fill.data(), (unsigned)fill.size()));
  EXPECT_EQ(40000u, ring.GetAvailableSize());
  EXPECT_FALSE(ring.AddSoundData(fill.data(), 50000)) << "more than is free";
  ASSERT_EQ(DS_OK, ring.m_pSoundBuffer->SetCurrentPosition(100000));
  // With the write cursor at 489200, free space is the 40000 bytes to the end plus the 100000
  // bytes from 0 up to the play cursor, 140000 in all.
  ASSERT_EQ(140000u, ring.GetAvailableSize());

  std::vector<char> data(60000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = (char)(i * 7 + 3);
  ASSERT_TRUE(ring.AddSoundData(data.data(), (unsigned)data.size()));
  // The 60000 bytes split at the end of the buffer: 40000 fill the tail and 20000 wrap to the
  // start, leaving the write cursor at 20000.
  EXPECT_EQ(20000u, ring.GetWriteCursor());
  void *p1, *p2;
  DWORD b1, b2;
  ASSERT_EQ(DS_OK, ring.m_pSoundBuffer->Lock(0, size, &p1, &b1, &p2, &b2, 0));
  const char *bytes = (const char *)p1;
  // The first part of the data sits in the last 40000 bytes and the rest at offset 0.
  EXPECT_EQ(0, memcmp(bytes + size - 40000, data.data(), 40000));
  EXPECT_EQ(0, memcmp(bytes, data.data() + 40000, 20000));
  ring.m_pSoundBuffer->Unlock(p1, b1, p2, b2);
}

TEST_F(MusicPlaybackTest, DirectShowPlaysOnceLoopsAndMutes)
{
  std::string path = WriteTempFile("short.wav", MakeWave(MakePcmTone(0.4, 44100, 2, 440), 44100, 2, 16));
  DirectShowObject player;
  ASSERT_TRUE(player.Init());
  ASSERT_TRUE(player.Open(path.c_str()));
  EXPECT_NEAR(0.4, player.GetDuration(), 0.05);

  ASSERT_TRUE(player.Play(false));
  EXPECT_TRUE(player.IsPlaying());
  DWORD start = GetTickCount();
  while (player.IsPlaying() && GetTickCount() - start < 10000)
    Sleep(20);
  EXPECT_EQ(DirectShowObject::STATE_STOPPED, player.GetState()) << "completion stops it";
  // Completion both stops playback and rewinds to the start.
  EXPECT_NEAR(0.0, player.GetPosition(), 0.01);

  ASSERT_TRUE(player.Play(true));
  // 1.5 s spans several completions of the 0.4 s file.
  Sleep(1500);
  EXPECT_TRUE(player.IsPlaying()) << "looping rewinds at each completion";
  EXPECT_TRUE(player.Stop());
  // A second Stop on a player that is already stopped still reports success.
  EXPECT_TRUE(player.Stop());
  EXPECT_FALSE(player.IsPlaying());

  ASSERT_TRUE(player.SetVolume(50));
  player.ToggleMute();
  LONG volume = 0;
  player.m_pBasicAudio->get_Volume(&volume);
  EXPECT_EQ(-10000, volume);
  // Unlike SoundObject, DirectShowObject accepts a volume while muted and only holds it back until
  // the unmute.
  EXPECT_TRUE(player.SetVolume(30));
  player.m_pBasicAudio->get_Volume(&volume);
  EXPECT_EQ(-10000, volume) << "held while muted";
  player.ToggleMute();
  player.m_pBasicAudio->get_Volume(&volume);
  EXPECT_EQ(VolumeToDirectSound(30), volume);

  EXPECT_FALSE(player.Open("Z:\\no\\such\\file.mp3"));
}

namespace
{
  struct TCountingHandler : public SoundObject::CLoadingProgressHandler
  {
    // Counts progress callbacks; the values passed to each are ignored.
    int calls = 0;
    void OnProgress(DWORD, DWORD) override { ++calls; }
  };
}

TEST_F(MusicPlaybackTest, SoundObjectLoadsInChunksAndMapsItsVolume)
{
  // i % 251 does not repeat at the 100000-byte chunk size, since 100000 mod 251 is 102. A chunk
  // written at the wrong offset therefore fails the memcmp.
  Bytes pcm(250000);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = (unsigned char)(i % 251);
  std::string path = WriteTempFile("effect.wav", MakeWave(pcm, 44100, 1, 16));
  TCountingHandler handler;
  SoundObject sound;
  HRESULT created;
  {
    // The registration is scoped to the Create call alone, so later loads do not report to this
    // handler.
    SoundObject::CLoadingProgressRegistration progress(handler);
    created = sound.Create(0, path.c_str(), 0, false, true);
  }
  ASSERT_EQ(S_OK, created);
  EXPECT_EQ(3, handler.calls) << "100000 + 100000 + 50000 bytes";
  EXPECT_EQ(path, sound.GetName());
  EXPECT_EQ(250000u, sound.GetSize());
  EXPECT_FALSE(sound.Has3DBuffer());

  void *p1, *p2;
  DWORD b1, b2;
  ASSERT_EQ(DS_OK, sound.m_pDSBuffer->Lock(0, 250000, &p1, &b1, &p2, &b2, 0));
  EXPECT_EQ(0, memcmp(p1, pcm.data(), 250000));
  sound.m_pDSBuffer->Unlock(p1, b1, p2, b2);

  sound.SetVolumeRange(20, 80);
  // 40 in the 20..80 range gives 20 + 40·60/100 = 44, and 44 percent converts to -1783.
  EXPECT_EQ(S_OK, sound.SetVolume(40));
  LONG volume = 0;
  sound.m_pDSBuffer->GetVolume(&volume);
  EXPECT_EQ(-1783, volume);
  EXPECT_EQ(44u, sound.GetVolume());

  sound.ToggleMute();
  EXPECT_EQ(E_FAIL, sound.SetVolume(100));
  sound.m_pDSBuffer->GetVolume(&volume);
  EXPECT_EQ(-10000, volume);
  sound.ToggleMute();
  sound.m_pDSBuffer->GetVolume(&volume);
  // 80 is what the refused SetVolume(100) maps to in the 20..80 range. The value set while muted
  // is therefore kept even though the call returned E_FAIL.
  EXPECT_EQ(VolumeToDirectSound(80), volume);

  // A positional sound (3D buffers take mono data).
  SoundObject positional;
  ASSERT_EQ(S_OK, positional.Create(0, path.c_str(), 0, true, false));
  ASSERT_TRUE(positional.Has3DBuffer());
  const float at[3] = {1, 2, 3};
  float back[3];
  ASSERT_EQ(S_OK, positional.SetPosition(at));
  ASSERT_EQ(S_OK, positional.GetPosition(back));
  // Scene y = 2 becomes z, and scene z = 3 is read back as y.
  EXPECT_FLOAT_EQ(3, back[1]) << "the 3D buffer holds DirectSound axes";
}

// Each 1000-byte load makes a single progress call, so each handler's count equals the number of
// loads reported to it.
TEST_F(MusicPlaybackTest, TheLoadingProgressRegistrationEndsWithItsScope)
{
  std::string path = WriteTempFile("short.wav", MakeWave(Bytes(1000, 7), 44100, 1, 16));
  TCountingHandler older, newer;
  {
    SoundObject::CLoadingProgressRegistration outer(older);
    {
      SoundObject::CLoadingProgressRegistration inner(newer);
      SoundObject sound;
      ASSERT_EQ(S_OK, sound.Create(0, path.c_str(), 0, false, true));
    }
    // The replaced registration stays replaced once the newer one ends.
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, path.c_str(), 0, false, true));
  }
  SoundObject sound;
  ASSERT_EQ(S_OK, sound.Create(0, path.c_str(), 0, false, true));
  EXPECT_EQ(1, newer.calls);
  EXPECT_EQ(0, older.calls);

  // Ending a replaced registration leaves the newer one in place.
  {
    // Held by pointer so the first registration can end while the second is still alive.
    std::unique_ptr<SoundObject::CLoadingProgressRegistration> first(new SoundObject::CLoadingProgressRegistration(older));
    SoundObject::CLoadingProgressRegistration second(newer);
    first.reset();
    SoundObject again;
    ASSERT_EQ(S_OK, again.Create(0, path.c_str(), 0, false, true));
  }
  EXPECT_EQ(2, newer.calls);
  EXPECT_EQ(0, older.calls);
}

TEST_F(MusicPlaybackTest, SoundObjectPlaysRepeatedly)
{
  std::string path = WriteTempFile("click.wav", MakeWave(MakePcmTone(0.05, 44100, 2, 440), 44100, 2, 16));
  SoundObject sound;
  ASSERT_EQ(S_OK, sound.Create(0, path.c_str(), 0, false, false));
  // The 0.05 s click is repeated three times. Update advances the countdown, and the 5 ms polls
  // are short enough to see each step.
  ASSERT_EQ(S_OK, sound.PlayRepeated(3));
  std::vector<int> counts = {sound.GetRepeatCount()};
  DWORD start = GetTickCount();
  while (sound.GetRepeatCount() != 0 && GetTickCount() - start < 5000)
  {
    sound.Update();
    if (counts.back() != sound.GetRepeatCount())
      counts.push_back(sound.GetRepeatCount());
    Sleep(5);
  }
  EXPECT_EQ((std::vector<int>{3, 2, 1, 0}), counts);
}

TEST(SoundObjectListTest, ObjectsLeaveTheListWhenDestroyed)
{
  size_t before = SoundObjectList.size();
  // The returned count is the number of objects toggled. The second call undoes the first, so
  // objects that existed before the test keep their mute state.
  EXPECT_EQ((int)before, ToggleMuteAllSounds());
  ToggleMuteAllSounds();
  {
    SoundObject a, b;
    ASSERT_EQ(before + 2, SoundObjectList.size());
    // New objects are appended, so the one constructed last is at the back.
    EXPECT_EQ(&b, SoundObjectList.back());
    EXPECT_EQ((int)before + 2, ToggleMuteAllSounds());
    EXPECT_TRUE(a.IsMuted() && b.IsMuted());
    ToggleMuteAllSounds();
    EXPECT_FALSE(a.IsMuted() || b.IsMuted());
    // A SoundObject that was never created has no buffer to play.
    EXPECT_EQ(E_FAIL, a.PlayBuffer(false)) << "no buffer";
  }
  // Both destructors removed their objects from the global list.
  EXPECT_EQ(before, SoundObjectList.size());
  EXPECT_EQ((int)before, ToggleMuteAllSounds());
  ToggleMuteAllSounds();
}
