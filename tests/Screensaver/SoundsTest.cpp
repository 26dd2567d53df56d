// The layer's sounds on the test run's DirectSound device (the ALSA file
// device of the test runner): which kinds start, the listener's scale from
// the two reference objects, the reader a file name chooses, the silent
// priming of the first sound, the listener following the camera, the
// volumes set by the monitor-power message, and how long sound loading
// redraws the loading screen.
#include "ScreensaverFixtures.h"

#include <math.h>

#include "Engine/Scene/Camera.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/Scene.h"
#include "support/FakeDevice.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/PictureFade.h"
#include "Engine/Graphics/RenderToTexture.h"

namespace
{
  void Put32(std::string &out, unsigned value)
  {
    for (int i = 0; i < 4; ++i)
      out += (char)((value >> (8 * i)) & 0xFF);
  }
  void Put16(std::string &out, unsigned value)
  {
    out += (char)(value & 0xFF);
    out += (char)((value >> 8) & 0xFF);
  }

  // A RIFF WAVE image of a short 16-bit mono tone at 22050 Hz.
  std::string MakeToneWave()
  {
    const unsigned rate = 22050, samples = 2205;
    std::string pcm;
    for (unsigned i = 0; i < samples; ++i)
      Put16(pcm, (unsigned)(short)(8000.0 * sin(2.0 * M_PI * 440.0 * i / rate)) & 0xFFFF);
    std::string wave = "RIFF";
    Put32(wave, 36 + (unsigned)pcm.size());
    wave += "WAVEfmt ";
    Put32(wave, 16);
    Put16(wave, 1);  // PCM
    Put16(wave, 1);  // mono
    Put32(wave, rate);
    Put32(wave, rate * 2);
    Put16(wave, 2);
    Put16(wave, 16);
    wave += "data";
    Put32(wave, (unsigned)pcm.size());
    return wave + pcm;
  }

  class SoundsTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // Every test opens the device itself.
      ReleaseDirectSound();
      m_hWindow = CreateWindowExA(0, "STATIC", "sounds", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
    }
    void TearDown() override
    {
      ReleaseDirectSound();
      DestroyWindow(m_hWindow);
    }
    // Settings from the test's registry; both kinds wanted.
    void Prepare(CTestScreensaver &app)
    {
      app.SetMainWindow(m_hWindow);
      app.ReadSettings();
      app.GetSound().SetWanted(true, true);
    }

    HWND m_hWindow = nullptr;
  };
}

TEST_F(SoundsTest, SwitchesChooseWhatStartsAndEachStartsOnce)
{
  struct
  {
    const char *disableSound, *disableMusic;
    bool sounds, music;
  } cases[] = {
    // Sounds off, music on: the device opens for the music alone.
    {"2: 1", "2: 0", false, true},
    {"2: 0", "2: 1", true, false},
    {"2: 1", "2: 1", false, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(std::string(c.disableSound) + " / " + c.disableMusic);
    ReleaseDirectSound();
    CTestRegistry registry("Switches");
    registry.SetProduct("DisableSound", c.disableSound);
    registry.SetProduct("DisableMusic", c.disableMusic);
    CTestScreensaver app;
    Prepare(app);
    app.InitSound();
    EXPECT_EQ(c.sounds, app.GetSound().AreSoundsActive());
    EXPECT_EQ(c.music, app.GetSound().IsMusicActive());
    EXPECT_EQ(c.sounds || c.music, GetDirectSound() != nullptr);
    // The player is made whatever DisableMusic holds.
    EXPECT_TRUE(app.HasMusicPlayer());
    EXPECT_FALSE(app.GetSound().IsSoundsWanted());
    EXPECT_FALSE(app.GetSound().IsMusicWanted());

    // Without active sounds a loaded sound is an empty object, kept all the same.
    if (!c.sounds)
    {
      SoundObject *sound = app.LoadSound("anything.wav", false, false);
      ASSERT_NE(nullptr, sound);
      EXPECT_EQ(nullptr, sound->m_pDSBuffer);
      ASSERT_EQ(1u, app.GetSound().GetSounds().size());
      EXPECT_EQ(sound, app.GetSound().GetSounds()[0]);
    }

    // A second call starts nothing again.
    CMusicPlayer *player = app.GetSound().GetMusicPlayer();
    app.InitSound();
    EXPECT_EQ(player, app.GetSound().GetMusicPlayer());
    app.ReleaseSounds();
  }
}

TEST_F(SoundsTest, ReferenceObjectsScaleTheListenerOnlyWhenBothExist)
{
  CTestRegistry registry("Reference");
  TestSupport::FakeDevice device;
  // Each application holds the scene while it runs and hands it back.
  std::unique_ptr<Scene> held(new Scene(&device));
  Scene &scene = *held;
  // The scene owns the objects; the second joins it later.
  Object *first = new Object("Dummy_meter01");
  std::unique_ptr<Object> second(new Object("Dummy_meter02"));
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
  first->SetWorldMatrix(world);
  D3DXMatrixTranslation(&world, 1.0f, 2.0f, 7.0f);
  second->SetWorldMatrix(world);
  scene.AddObject(first);

  // Only the first: the device opens, nothing about the scale is set or logged.
  {
    CTestScreensaver app;
    Prepare(app);
    app.SetMainScene(std::move(held));
    TestSupport::CLogMark before;
    app.InitSound();
    EXPECT_TRUE(app.GetSound().AreSoundsActive());
    EXPECT_TRUE(app.GetSound().IsMusicActive());
    EXPECT_EQ(std::string::npos, before.Text().find("SetDistanceFactor"));
    EXPECT_FLOAT_EQ(1.0f, GetListenerDistanceFactor());
    held = app.TakeMainScene();
    app.ReleaseSounds();
  }
  ReleaseDirectSound();

  // Both, four units apart: a quarter of a metre per unit.
  scene.AddObject(second.release());
  {
    CTestScreensaver app;
    Prepare(app);
    app.SetMainScene(std::move(held));
    TestSupport::CLogMark before;
    app.InitSound();
    EXPECT_TRUE(app.GetSound().AreSoundsActive());
    EXPECT_NE(std::string::npos, before.Text().find(" SetDistanceFactor: 0.250000\n"));
    EXPECT_FLOAT_EQ(0.25f, GetListenerDistanceFactor());
    held = app.TakeMainScene();
    app.ReleaseSounds();
  }
}

TEST_F(SoundsTest, OnlyDotWavInLowerOrUpperCaseIsReadAsWave)
{
  CTestRegistry registry("Readers");
  registry.SetProduct("SoundsVolumePercentage", "2: 40");
  CTestScreensaver app;
  Prepare(app);
  app.InitSound();
  ASSERT_TRUE(app.GetSound().AreSoundsActive());

  const std::string wave = MakeToneWave();
  struct
  {
    const char *name;
    bool wave;
  } cases[] = {
    {"tone.wav", true}, {"TONE.WAV", true}, {"tone.Wav", false}, {"tone.wave", false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string path = TestSupport::TempDir() + c.name;
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, wave));
    TestSupport::CLogMark before;
    SoundObject *sound = app.LoadSound(path, true, false);
    ASSERT_NE(nullptr, sound);
    EXPECT_EQ(sound, app.GetSound().GetSounds().back());
    std::string log = before.Text();
    EXPECT_NE(std::string::npos, log.find("Loading sound " + EscapeControlCharacters(path) + "\n"));
    if (c.wave)
    {
      // Read, with a 3D buffer, at the configured volume.
      ASSERT_NE(nullptr, sound->m_pDSBuffer);
      EXPECT_TRUE(sound->Has3DBuffer());
      EXPECT_EQ(40u, sound->GetVolume());
      EXPECT_EQ(std::string::npos, log.find("Error in "));
    }
    else
    {
      // The Ogg reader refuses the wave bytes: an empty sound, kept.
      EXPECT_EQ(nullptr, sound->m_pDSBuffer);
      EXPECT_NE(std::string::npos, log.find("CCOggSoundRead::Open error: ov_open returned"));
      EXPECT_NE(std::string::npos, log.find("Error in "));
    }
  }
  EXPECT_EQ(4u, app.GetSound().GetSounds().size());
  app.ReleaseSounds();
}

TEST_F(SoundsTest, FirstSoundIsPrimedSilentlyAndKeepsItsVolume)
{
  CTestRegistry registry("Priming");
  registry.SetProduct("SoundsVolumePercentage", "2: 70");
  CTestScreensaver app;
  Prepare(app);
  app.InitSound();
  ASSERT_TRUE(app.GetSound().AreSoundsActive());
  std::string path = TestSupport::TempDir() + "first.wav";
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, MakeToneWave()));

  SoundObject *first = app.LoadSound(path, false, false);
  ASSERT_NE(nullptr, first->m_pDSBuffer);
  // Played once and stopped again: rewound and not playing, its volume back.
  EXPECT_FALSE(first->IsPlaying());
  EXPECT_FLOAT_EQ(0.0f, first->GetPlayPosition());
  EXPECT_EQ(70u, first->GetVolume());
  LONG volume = 1;
  ASSERT_EQ(DS_OK, first->m_pDSBuffer->GetVolume(&volume));
  EXPECT_EQ(VolumeToDirectSound(70), (int)volume);

  // A later sound is not played at all.
  SoundObject *second = app.LoadSound(path, false, false);
  ASSERT_NE(nullptr, second->m_pDSBuffer);
  EXPECT_FALSE(second->IsPlaying());
  EXPECT_EQ(70u, second->GetVolume());
  app.ReleaseSounds();
}

TEST_F(SoundsTest, ListenerTakesTheCamerasOrientationButNotItsPlace)
{
  CTestRegistry registry("Listener");
  CTestScreensaver app;
  Prepare(app);
  app.InitSound();
  ASSERT_TRUE(app.GetSound().AreSoundsActive());
  const float position[3] = {5.0f, 6.0f, 7.0f}, velocity[3] = {0.0f, 0.0f, 0.0f};
  const float front[3] = {0.0f, 1.0f, 0.0f}, top[3] = {0.0f, 0.0f, 1.0f};
  SetListenerParameters(position, velocity, front, top, 1.0f);

  TestSupport::FakeDevice device;
  app.SetMainScene(std::make_unique<Scene>(&device));
  Scene &scene = *app.GetMainScene();
  Camera camera("Camera01");
  // Turned a quarter about y: the camera looks along -x of the scene.
  D3DXMATRIX world;
  D3DXMatrixRotationY(&world, (float)M_PI / 2.0f);
  world._41 = 30.0f;
  camera.SetWorldMatrix(world);
  scene.SetActiveCamera(&camera);

  // Listener axes are the scene's with y and z exchanged; a camera that
  // exchanges them itself gives the other pair.
  struct
  {
    bool exchange;
    D3DVECTOR front, top;
  } cases[] = {
    {false, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {true, {-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.exchange ? "exchanged" : "plain");
    camera.SetExchangeYZ(c.exchange);
    app.UpdateSounds();
    const DS3DLISTENER &listener = GetListenerParameters();
    EXPECT_NEAR(c.front.x, listener.vOrientFront.x, 1e-5f);
    EXPECT_NEAR(c.front.y, listener.vOrientFront.y, 1e-5f);
    EXPECT_NEAR(c.front.z, listener.vOrientFront.z, 1e-5f);
    EXPECT_NEAR(c.top.x, listener.vOrientTop.x, 1e-5f);
    EXPECT_NEAR(c.top.y, listener.vOrientTop.y, 1e-5f);
    EXPECT_NEAR(c.top.z, listener.vOrientTop.z, 1e-5f);
    EXPECT_FLOAT_EQ(0.0f, listener.flDopplerFactor);
    EXPECT_FLOAT_EQ(5.0f, listener.vPosition.x);
    EXPECT_FLOAT_EQ(7.0f, listener.vPosition.y);
    EXPECT_FLOAT_EQ(6.0f, listener.vPosition.z);
    // The device got the same.
    DS3DLISTENER stored = {};
    stored.dwSize = sizeof(stored);
    ASSERT_EQ(DS_OK, g_pDSListener->GetAllParameters(&stored));
    EXPECT_NEAR(c.front.x, stored.vOrientFront.x, 1e-5f);
    EXPECT_NEAR(c.top.z, stored.vOrientTop.z, 1e-5f);
  }

  // No active camera: the listener stays as it was.
  scene.SetActiveCamera(nullptr);
  camera.SetExchangeYZ(false);
  app.UpdateSounds();
  EXPECT_NEAR(1.0f, GetListenerParameters().vOrientTop.y, 1e-5f);
  app.SetMainScene(nullptr);
  app.ReleaseSounds();
}

TEST_F(SoundsTest, MonitorPowerMessageSilencesAndRestoresTheSounds)
{
  CTestRegistry registry("Volumes");
  registry.SetProduct("SoundsVolumePercentage", "2: 60");
  registry.SetProduct("MusicVolumePercentage", "2: 30");
  CTestScreensaver app;
  Prepare(app);
  app.InitSound();
  ASSERT_TRUE(app.GetSound().AreSoundsActive());
  std::string path = TestSupport::TempDir() + "volume.wav";
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, MakeToneWave()));
  SoundObject *flat = app.LoadSound(path, false, false);
  SoundObject *positional = app.LoadSound(path, true, false);
  ASSERT_NE(nullptr, flat->m_pDSBuffer);
  ASSERT_NE(nullptr, positional->m_pDSBuffer);

  // A level scales the configured percentage; only positional sounds when asked.
  app.ApplySoundsVolume(50, true);
  EXPECT_EQ(60u, flat->GetVolume());
  EXPECT_EQ(30u, positional->GetVolume());
  app.ApplySoundsVolume(50, false);
  EXPECT_EQ(30u, flat->GetVolume());

  // The monitor going off (WM_USER with 1) silences everything, back on
  // (0) restores the configured volumes, the music player's included.
  TestSupport::FakeDevice device;
  app.Device().UseDevice(&device);
  app.MsgProc(m_hWindow, WM_USER, 1, 0);
  EXPECT_EQ(0u, flat->GetVolume());
  EXPECT_EQ(0u, positional->GetVolume());
  EXPECT_EQ(0, app.GetSound().GetMusicPlayer()->GetVolume());
  app.MsgProc(m_hWindow, WM_USER, 0, 0);
  EXPECT_EQ(60u, flat->GetVolume());
  EXPECT_EQ(60u, positional->GetVolume());
  EXPECT_EQ(30, app.GetSound().GetMusicPlayer()->GetVolume());
  app.ReleaseSounds();
}

// Sound loading redraws the loading screen while the device objects live:
// from InitDeviceObjects, which registers the product for it, to
// DeleteDeviceObjects, which ends that registration. A sound read after that
// reaches no loading screen of a product whose device objects are gone.
TEST_F(SoundsTest, SoundLoadingReportsToTheProductUntilDeleteDeviceObjects)
{
  class CCountingScreensaver : public CTestScreensaver
  {
  public:
    using CScreensaverApp::OnProgress;
    void OnProgress(DWORD, DWORD) override { ++m_nSoundSteps; }
    int m_nSoundSteps = 0;
  };
  CTestRegistry registry("SoundProgress");
  CTestDevice device(64, 64);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  std::string path = TestSupport::TempDir() + "progress.wav";
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, MakeToneWave()));

  CCountingScreensaver app;
  device.Attach(app);
  app.ReadSettings();
  app.GetSound().SetWanted(true, false);
  app.InitDeviceObjects();
  delete app.Fade().GetSplashTarget();
  app.Fade().SetSplashTarget(nullptr);
  ASSERT_TRUE(app.GetSound().AreSoundsActive());
  ASSERT_NE(nullptr, app.LoadSound(path, false, false)->m_pDSBuffer);
  EXPECT_GT(app.m_nSoundSteps, 0);

  app.DeleteDeviceObjects();
  app.m_nSoundSteps = 0;
  app.GetSound().SetWanted(true, false);
  app.InitSound();
  ASSERT_TRUE(app.GetSound().AreSoundsActive());
  ASSERT_NE(nullptr, app.LoadSound(path, false, false)->m_pDSBuffer);
  EXPECT_EQ(0, app.m_nSoundSteps);
  app.ReleaseSounds();
}
