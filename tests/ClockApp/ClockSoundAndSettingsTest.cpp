// Tests of the clock's music rules (tracks, start-up volume) and of its
// hardware-dependent setting defaults.
#include "support/GTest.h"

#include <math.h>

#include "ClockSound.h"
#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Sound/OggStream.h"
#include "OrvaneClockApp.h"
#include "Engine/Framework/PictureFade.h"

namespace
{
  // The clock, with the release of its sounds the test drives itself.
  class CSoundClockApp : public COrvaneClockApp
  {
  public:
    using COrvaneClockApp::COrvaneClockApp;
    using CScreensaverApp::ReleaseSounds;
  };

  std::string WriteTempFile(const std::string &name, const std::string &bytes)
  {
    std::string path = TestSupport::TempDir() + "\\" + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
    return path;
  }
}

TEST(ClockMusic, StartupVolumeRampReachesTheFullSetting)
{
  struct
  {
    double seconds;
    int volume;
  } cases[] = {{0.0, 0}, {1.5, 56}, {2.99, 79}, {3.0, 80}, {10.0, 80}};
  for (const auto &c : cases)
    EXPECT_EQ(StartupMusicVolume(c.seconds, 80), c.volume) << c.seconds;
  EXPECT_EQ(StartupMusicFactor(0.0), 0.0f);
  EXPECT_LT(StartupMusicFactor(2.99), 1.0f);
  EXPECT_EQ(StartupMusicFactor(3.0), 1.0f);
}

TEST(ClockMusic, TracksOfTheBuiltInTrackAndOfAPlaylist)
{
  // The playlist: an Ogg file, a file in capitals, a missing file, a
  // comment; the files need not be playable for the kinds to show.
  std::string ogg = WriteTempFile("one.ogg", "not really ogg");
  std::string mp3 = WriteTempFile("two.mp3", "not really mp3");
  std::string upper = WriteTempFile("THREE.OGG", "not really ogg");
  std::string text = "# my music\n" + ogg + "\n" + mp3 + "\n" + TestSupport::TempDir() + "\\missing.ogg\n\n" + upper + "\n";

  // The kind of every playlist entry: Ogg stream for "ogg" in any case.
  EXPECT_EQ(CMusicPlayer::KindForPath(ogg), 1);
  EXPECT_EQ(CMusicPlayer::KindForPath(mp3), 2);
  EXPECT_EQ(CMusicPlayer::KindForPath(upper), 1);

  // A player that holds tracks already is left as it is (a second call of
  // the sound set-up adds nothing twice).
  CMusicPlayer player(NULL);
  int first = AddClockMusicTracks(player, true, text);
  EXPECT_EQ(AddClockMusicTracks(player, false, ""), first);
  EXPECT_EQ(player.GetTrackCount(), first);

  // An empty playlist adds nothing and does not fail.
  CMusicPlayer empty(NULL);
  EXPECT_EQ(AddClockMusicTracks(empty, true, ""), 0);
}

// The music of the frame on the test run's sound device, with the built-in
// track the build makes: playback starts once, looping, in the first frame;
// the volume follows the start-up ramp every frame and is set to the full
// setting once after it.
TEST(ClockMusic, UpdateSoundStartsTheLoopOnceAndRampsTheVolume)
{
  HWND window = CreateWindowExA(0, "STATIC", "music", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
  ASSERT_TRUE(SUCCEEDED(InitDirectSound(window)));
  std::string track = TestSupport::WindowsPath(TestSupport::BuildDir() + "/generated/orvaneclock.ogg");

  struct
  {
    bool musicFromTheStart;
    double firstFrame;
  } runs[] = {{true, 0.0}, {false, 4.0}};
  for (const auto &run : runs)
  {
    SCOPED_TRACE(run.musicFromTheStart ? "music from the start" : "music after the ramp");
    CSoundClockApp app("");
    app.SetSetting("MusicVolumePercentage", NodeValue(80));
    app.SetSetting("UsePlaylist", NodeValue(0));
    app.GetSound().UseMusicPlayer(new CMusicPlayer(NULL));
    ASSERT_TRUE(app.GetSound().GetMusicPlayer()->AddTrack(track.c_str(), 1, 0, 100)) << track;
    MusicTrack *current = app.GetSound().GetMusicPlayer()->GetFirstTrack();

    // No music yet: nothing is opened, the fade still follows the ramp.
    app.GetStatsTimer().SetTime(0.75f);
    app.UpdateSound();
    EXPECT_EQ(nullptr, current->m_pOggStream);
    EXPECT_NEAR(sinf(0.25f * 3.1415927f * 0.5f), app.Fade().GetFade(), 1e-6f);

    ASSERT_TRUE(app.GetSound().StartMusic(window));
    app.GetStatsTimer().SetTime((float)run.firstFrame);
    app.UpdateSound();
    COggStream *stream = current->m_pOggStream;
    ASSERT_NE(nullptr, stream) << "the track is opened when it starts";
    EXPECT_EQ(OGG_LOOPING, stream->GetState());
    EXPECT_EQ(run.musicFromTheStart ? 0u : 80u, app.GetSound().GetMusicPlayer()->GetVolume());
    EXPECT_EQ(run.musicFromTheStart ? 0 : 80, current->GetVolume());

    // Playback is never started again: a stopped track stays stopped.
    stream->Stop();
    struct
    {
      float time;
      int volume;
    } frames[] = {{1.5f, 56}, {2.99f, 79}, {3.5f, 80}};
    for (const auto &frame : frames)
    {
      if (!run.musicFromTheStart && frame.time < 3.0f)
        continue;
      SCOPED_TRACE(frame.time);
      app.GetStatsTimer().SetTime(frame.time);
      app.UpdateSound();
      EXPECT_FALSE(stream->IsPlaying());
      EXPECT_EQ((unsigned)frame.volume, app.GetSound().GetMusicPlayer()->GetVolume());
      EXPECT_EQ(frame.volume, current->GetVolume());
    }

    // Once the full volume is set, later changes come from elsewhere.
    app.GetSound().GetMusicPlayer()->SetVolume(30);
    app.GetStatsTimer().SetTime(5.0f);
    app.UpdateSound();
    EXPECT_EQ(30u, app.GetSound().GetMusicPlayer()->GetVolume());
    app.ReleaseSounds();
  }
  ReleaseDirectSound();
  DestroyWindow(window);
}

TEST(ClockSettings, HardwareTiers)
{
  struct
  {
    unsigned memory;
    int ps;
    DWORD vendor;
    DWORD textures;
    TClockSettingDefaults expected;
  } cases[] = {
      {128, 14, 0x10DE, 4, {1, 1, 800, 600, 22, 1}},   // NVIDIA, ps 1.4: high
      {128, 13, 0x10DE, 4, {1, 1, 1024, 768, 22, 0}},  // ps 1.3: middle
      {128, 20, 0x8086, 8, {1, 1, 1024, 768, 22, 0}},  // unknown vendor, ps 2.0: middle
      {128, 30, 0x8086, 8, {1, 1, 800, 600, 22, 1}},   // ps 3.0: high
      {128, 10, 0x1002, 8, {1, 0, 800, 600, 22, 0}},   // ps 1.0: low
      {8, 14, 0x1002, 2, {0, 1, 800, 600, 23, 1}},     // 8 MiB: 16-bit format
      {64, 20, 0, 4, {0, 1, 1024, 768, 22, 0}},        // exactly 64 MiB: small textures
      {65, 20, 0, 4, {1, 1, 1024, 768, 22, 0}},
      {65, 20, 0, 3, {0, 1, 1024, 768, 22, 0}},
  };
  for (const auto &c : cases)
  {
    TClockSettingDefaults d = ClockSettingDefaults(c.memory, c.ps, c.vendor, c.textures);
    SCOPED_TRACE(testing::Message() << c.memory << " MiB, ps " << c.ps << ", vendor " << c.vendor);
    EXPECT_EQ(d.nHighQualityTextures, c.expected.nHighQualityTextures);
    EXPECT_EQ(d.nEnableShaders, c.expected.nEnableShaders);
    EXPECT_EQ(d.nModeWidth, c.expected.nModeWidth);
    EXPECT_EQ(d.nModeHeight, c.expected.nModeHeight);
    EXPECT_EQ(d.nModeFormat, c.expected.nModeFormat);
    EXPECT_EQ(d.nUseDesktopRes, c.expected.nUseDesktopRes);
  }
}

// The clock's texture quality is its HighQualityTextures setting alone: a
// GraphicsQuality that the screensaver layer's rule would prefer changes
// nothing.
TEST(ClockSettings, TextureQualityFollowsHighQualityTexturesAlone)
{
  struct
  {
    int graphicsQuality;  // -1: not set
    int highQuality;
    bool fullSize;
  } cases[] = {{3, 0, false}, {0, 1, true}, {-1, 0, false}, {-1, 1, true}};
  for (const auto &c : cases)
  {
    COrvaneClockApp app("");
    if (c.graphicsQuality >= 0)
      app.SetSetting("GraphicsQuality", NodeValue(c.graphicsQuality));
    app.SetSetting("HighQualityTextures", NodeValue(c.highQuality));
    EXPECT_EQ(app.ChooseFullSizeTextures(), c.fullSize) << c.graphicsQuality << " " << c.highQuality;
  }
}
