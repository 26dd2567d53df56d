// MusicPlayerTest.cpp: the command queue, the play sequences, fades, volume
// and mute of the music player, driven through a BASS library of the test's
// own (the library is bound through the loader's module calls).
#include "support/GTest.h"
#include "Engine/LibraryLoading.h"
#include "Engine/Log.h"
#include "Engine/MusicPlayer.h"
#include "Sound/BassLibrary.h"

#include <objbase.h>
#include <map>
#include <string.h>
#include <set>
#include <string>

namespace
{
  // The test's BASS: channels that play until the test ends them.
  struct TFakeBass
  {
    std::map<DWORD, bool> playing;
    std::map<DWORD, bool> looping;
    std::vector<std::string> opened;
    std::vector<DWORD> started;
    DWORD volume = 10000;
    DWORD nextHandle = 100;
    BASS_QWORD length = 176400ull * 60;
    bool initOk = true;
    bool freed = false;
    bool closed = false;
    std::set<std::string> missing;
    std::set<std::string> unopenable;
    std::vector<std::string> plugins;
  } g_Fake;

  BOOL WINAPI FakeInit(int, DWORD, DWORD, HWND, const void *) { return g_Fake.initOk; }
  BOOL WINAPI FakeFree() { g_Fake.freed = true; return TRUE; }
  BOOL WINAPI FakeSetConfig(DWORD option, DWORD value)
  {
    if (option == BASS_CONFIG_GVOL_STREAM)
      g_Fake.volume = value;
    return TRUE;
  }
  DWORD WINAPI FakeGetConfig(DWORD option) { return option == BASS_CONFIG_GVOL_STREAM ? g_Fake.volume : 0; }
  DWORD WINAPI FakeGetVersion() { return 0x2040000; }
  DWORD WINAPI FakeStreamCreateFile(BOOL memory, const void *file, BASS_QWORD, BASS_QWORD, DWORD)
  {
    if (memory)
      return 0;
    std::string name = (const char *)file;
    if (g_Fake.unopenable.count(name))
      return 0;
    g_Fake.opened.push_back(name);
    DWORD handle = g_Fake.nextHandle++;
    g_Fake.playing[handle] = false;
    return handle;
  }
  BOOL WINAPI FakeStreamFree(DWORD handle) { g_Fake.playing.erase(handle); return TRUE; }
  BOOL WINAPI FakeChannelPlay(DWORD handle, BOOL)
  {
    g_Fake.playing[handle] = true;
    g_Fake.started.push_back(handle);
    return TRUE;
  }
  BOOL WINAPI FakeChannelStop(DWORD handle) { g_Fake.playing[handle] = false; return TRUE; }
  int WINAPI FakeErrorGetCode() { return 2; }
  DWORD WINAPI FakeChannelIsActive(DWORD handle) { return g_Fake.playing[handle] ? 1 : 0; }
  DWORD WINAPI FakeChannelFlags(DWORD handle, DWORD flags, DWORD mask)
  {
    g_Fake.looping[handle] = (flags & mask & BASS_SAMPLE_LOOP) != 0;
    return flags;
  }
  DWORD WINAPI FakePluginLoad(const char *file, DWORD)
  {
    g_Fake.plugins.push_back(file);
    return 0;
  }
  BASS_QWORD WINAPI FakeGetPosition(DWORD, DWORD) { return 44100 * 4; }
  double WINAPI FakeBytes2Seconds(DWORD, BASS_QWORD bytes) { return bytes / 176400.0; }
  BASS_QWORD WINAPI FakeGetLength(DWORD, DWORD) { return g_Fake.length; }

  HMODULE FakeOpen(const char *name)
  {
    return std::string(name) == "fakebass.dll" ? (HMODULE)0x5150 : NULL;
  }
  FARPROC FakeFind(HMODULE, const char *name)
  {
    // A table, not a map: a map's template argument would drop the calling
    // convention FARPROC carries.
    struct TExport
    {
      const char *name;
      FARPROC proc;
    };
    static const TExport table[] = {
      {"BASS_Init", FunctionCast<FARPROC>(FakeInit)},
      {"BASS_Free", FunctionCast<FARPROC>(FakeFree)},
      {"BASS_SetConfig", FunctionCast<FARPROC>(FakeSetConfig)},
      {"BASS_GetConfig", FunctionCast<FARPROC>(FakeGetConfig)},
      {"BASS_GetVersion", FunctionCast<FARPROC>(FakeGetVersion)},
      {"BASS_StreamCreateFile", FunctionCast<FARPROC>(FakeStreamCreateFile)},
      {"BASS_StreamFree", FunctionCast<FARPROC>(FakeStreamFree)},
      {"BASS_ChannelPlay", FunctionCast<FARPROC>(FakeChannelPlay)},
      {"BASS_ChannelStop", FunctionCast<FARPROC>(FakeChannelStop)},
      {"BASS_ErrorGetCode", FunctionCast<FARPROC>(FakeErrorGetCode)},
      {"BASS_ChannelIsActive", FunctionCast<FARPROC>(FakeChannelIsActive)},
      {"BASS_ChannelFlags", FunctionCast<FARPROC>(FakeChannelFlags)},
      {"BASS_PluginLoad", FunctionCast<FARPROC>(FakePluginLoad)},
      {"BASS_ChannelGetPosition", FunctionCast<FARPROC>(FakeGetPosition)},
      {"BASS_ChannelBytes2Seconds", FunctionCast<FARPROC>(FakeBytes2Seconds)},
      {"BASS_ChannelGetLength", FunctionCast<FARPROC>(FakeGetLength)},
    };
    if (g_Fake.missing.count(name))
      return NULL;
    for (const TExport &entry : table)
      if (strcmp(entry.name, name) == 0)
        return entry.proc;
    return NULL;
  }
  void FakeClose(HMODULE) { g_Fake.closed = true; }
  const TBassModuleCalls kFakeCalls = {FakeOpen, FakeFind, FakeClose};

  // A frame clock the test advances by hand.
  class CManualClock : public CTimer
  {
  public:
    double m_fTime = 0.0;
    double GetTime() override { return m_fTime; }
  };

  class MusicPlayerTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      g_Fake = TFakeBass();
      SetBassModuleCalls(&kFakeCalls);
    }
    void TearDown() override { SetBassModuleCalls(NULL); }

    // Adds tracks "t0", "t1" ... with the given range.
    void AddTracks(CMusicPlayer &player, int count, int min = 0, int max = 100)
    {
      for (int i = 0; i < count; ++i)
        ASSERT_TRUE(player.AddTrack(("t" + std::to_string(i)).c_str(), 2, min, max));
    }
    DWORD Handle(int track) { return 100 + track; }
    void EndChannel(int track) { g_Fake.playing[Handle(track)] = false; }
  };
}

TEST(MusicCommandQueueTest, InterruptDropsEarlierEntriesAndSetsPending)
{
  MusicCommandQueue queue;
  queue.Push(MC_LOW_VOLUME, 0);
  queue.Push(MC_PLAY_ONCE, 0);
  EXPECT_FALSE(queue.IsPending());
  queue.Push(MC_IDLE, 1);
  queue.Push(MC_STOP, 0);
  ASSERT_EQ(2u, queue.GetEntries().size());
  EXPECT_TRUE(queue.IsPending());
  EXPECT_EQ(MC_IDLE, queue.Pop());
  EXPECT_FALSE(queue.IsPending());
  EXPECT_EQ(MC_STOP, queue.Pop());
  EXPECT_TRUE(queue.IsEmpty());
  // A second interrupt keeps an earlier one that was not taken yet.
  queue.Push(MC_IDLE, 1);
  queue.Push(MC_STOP, 0);
  queue.Push(MC_IDLE, 1);
  ASSERT_EQ(3u, queue.GetEntries().size());
  EXPECT_EQ(MC_IDLE, queue.Pop());
  EXPECT_FALSE(queue.IsPending());
  EXPECT_EQ(MC_STOP, queue.Pop());
  EXPECT_TRUE(queue.IsPending());
}

TEST(MusicKindTest, PlaylistEntryKinds)
{
  struct
  {
    const char *path;
    int kind;
  } cases[] = {{"C:\\m\\a.ogg", 1}, {"C:\\m\\a.OGG", 1}, {"a.Ogg", 1}, {"C:\\m\\a.mp3", 2},
               {"C:\\m\\a.wma", 2}, {"og", 2},          {"", 2}};
  for (const auto &c : cases)
    EXPECT_EQ(c.kind, CMusicPlayer::KindForPath(c.path)) << c.path;
}

TEST_F(MusicPlayerTest, WithoutTheLibraryBassIsUnusable)
{
  std::string before = MainLog.GetText();
  CMusicPlayer player("orvane-no-such-bass.dll");
  EXPECT_FALSE(player.IsBassUsable());
  EXPECT_NE(std::string::npos, MainLog.GetText().find("Loading bass library FAILED!", before.size()));
  // Without BASS and without DirectSound a stream track cannot be built.
  EXPECT_FALSE(player.AddTrack("Z:\\no\\such.ogg", 1, 0, 100));
  EXPECT_EQ(0, player.GetTrackCount());
  player.Play(true, false);
  EXPECT_EQ(-1, player.GetCurrentIndex());
}

TEST_F(MusicPlayerTest, LibraryLoadingFailures)
{
  {
    g_Fake.missing.insert("BASS_ChannelFlags");
    std::string before = MainLog.GetText();
    CMusicPlayer player("fakebass.dll");
    EXPECT_FALSE(player.IsBassUsable());
    EXPECT_NE(std::string::npos, MainLog.GetText().find("Can't use bass library 2040000", before.size()));
  }
  EXPECT_TRUE(g_Fake.closed) << "the library is unloaded with the player";
  {
    g_Fake = TFakeBass();
    g_Fake.initOk = false;
    std::string before = MainLog.GetText();
    CMusicPlayer player("fakebass.dll");
    EXPECT_FALSE(player.IsBassUsable());
    EXPECT_NE(std::string::npos, MainLog.GetText().find("Bass init FAILED with error: 2!", before.size()));
    EXPECT_FALSE(g_Fake.freed);
  }
  {
    // Optional functions may be missing.
    g_Fake = TFakeBass();
    g_Fake.missing.insert("BASS_PluginLoad");
    std::string before = MainLog.GetText();
    CMusicPlayer player("fakebass.dll");
    EXPECT_TRUE(player.IsBassUsable());
    EXPECT_NE(std::string::npos, MainLog.GetText().find("Bass: no BASS_PluginLoad function found!", before.size()));
  }
  EXPECT_TRUE(g_Fake.freed);
}

TEST_F(MusicPlayerTest, LoadsPluginsAndLogsTheirFailures)
{
  std::string before = MainLog.GetText();
  CMusicPlayer player("fakebass.dll");
  ASSERT_TRUE(player.IsBassUsable());
  // By full path in the program's folder: the library would search for bare
  // names the way Windows searches for DLLs.
  std::vector<std::string> expected;
  for (const char *plugin : {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"})
    expected.push_back(ProgramLibraryPath(plugin));
  EXPECT_EQ(expected, g_Fake.plugins);
  EXPECT_NE(std::string::npos,
            MainLog.GetText().find("Bass: FAILED to load bassflac.dll with error: 2!", before.size()));
}

TEST_F(MusicPlayerTest, PlayOnceCyclesThroughTheTracks)
{
  CMusicPlayer player("fakebass.dll");
  player.Play(false, false);
  EXPECT_EQ(-1, player.GetCurrentIndex()) << "no tracks: nothing plays";
  AddTracks(player, 3);
  player.Play(false, false);
  std::vector<int> order;
  for (int round = 0; round < 4; ++round)
  {
    int current = player.GetCurrentIndex();
    ASSERT_GE(current, 0);
    order.push_back(current);
    EXPECT_TRUE(g_Fake.playing[Handle(current)]);
    EXPECT_FALSE(g_Fake.looping[Handle(current)]);
    EXPECT_EQ(10000u, g_Fake.volume) << "started low, then set to the normal volume";
    player.Update();
    EXPECT_EQ(current, player.GetCurrentIndex()) << "waits while the track plays";
    EndChannel(current);
    player.Update();
    player.Update();
  }
  EXPECT_EQ((std::vector<int>{0, 1, 2, 0}), order);
}

TEST_F(MusicPlayerTest, LoopedTrackKeepsPlayingAndStopLeavesIt)
{
  CMusicPlayer player("fakebass.dll");
  AddTracks(player, 2);
  player.Play(true, false);
  EXPECT_EQ(0, player.GetCurrentIndex());
  EXPECT_TRUE(g_Fake.looping[Handle(0)]);
  EXPECT_EQ(MC_IDLE, player.GetCurrentCommand());
  player.Stop(true);
  player.Update();
  EXPECT_TRUE(g_Fake.playing[Handle(0)]);
  EXPECT_EQ(0, player.GetCurrentIndex());
}

TEST_F(MusicPlayerTest, FadeInRisesPerFrameThenStopFadesOut)
{
  CManualClock clock;
  CMusicPlayer player("fakebass.dll", &clock);
  AddTracks(player, 1);
  player.SetFadeInTime(1.0f);
  player.SetFadeOutTime(2.0f);
  player.Play(false, true);
  EXPECT_EQ(MC_FADE_IN, player.GetCurrentCommand());
  std::vector<DWORD> volumes;
  for (int frame = 1; frame <= 4; ++frame)
  {
    clock.m_fTime = frame * 0.25;
    player.Update();
    volumes.push_back(g_Fake.volume);
  }
  EXPECT_EQ((std::vector<DWORD>{2500, 5000, 7500, 7500}), volumes)
    << "the fade sets 25, 50, 75 percent; at its end the command finishes";
  player.Update();
  EXPECT_EQ(10000u, g_Fake.volume) << "the normal volume follows the fade";
  EXPECT_EQ(MC_WAIT_FADE_POINT, player.GetCurrentCommand());

  player.Stop(true);
  EXPECT_EQ(MC_FADE_OUT, player.GetCurrentCommand());
  clock.m_fTime += 1.0;
  player.Update();
  EXPECT_EQ(5000u, g_Fake.volume);
  clock.m_fTime += 1.0;
  player.Update();
  player.Update();
  EXPECT_EQ(0u, g_Fake.volume);
  EXPECT_EQ(-1, player.GetCurrentIndex());
  EXPECT_FALSE(g_Fake.playing[Handle(0)]);
  clock.m_fTime += 5.0;
  player.Update();
  EXPECT_EQ(-1, player.GetCurrentIndex()) << "nothing further plays after a stop";
}

TEST_F(MusicPlayerTest, WaitForFadePointEndsNearTheEnd)
{
  // The fake reports a position of 1 s; a duration that cannot be read is 0.
  g_Fake.length = (BASS_QWORD)-1;
  CManualClock clock;
  CMusicPlayer player("fakebass.dll", &clock);
  AddTracks(player, 2);
  player.SetFadeInTime(0.5f);
  player.Play(false, true);
  clock.m_fTime = 1.0;
  player.Update(); // the fade-in ends
  player.Update(); // normal volume; the wait ends at once
  player.Update();
  EXPECT_EQ(MC_FADE_OUT, player.GetCurrentCommand()) << "1 s > 0 s - 2 s: the fade-out starts";
}

TEST_F(MusicPlayerTest, VolumeIsMappedThroughTheTrackRange)
{
  CMusicPlayer player("fakebass.dll");
  AddTracks(player, 1, 20, 80);
  EXPECT_EQ(2000u, g_Fake.volume) << "a new track starts at its lowest volume";
  player.Play(true, false);
  player.SetVolume(40);
  EXPECT_EQ(44, player.GetCurrentTrack()->GetVolume());
  EXPECT_EQ(4400u, g_Fake.volume);
}

TEST_F(MusicPlayerTest, MuteOfSeveralBassTracksRestoresTheVolume)
{
  CMusicPlayer player("fakebass.dll");
  AddTracks(player, 3);
  player.Play(true, false);
  player.SetVolume(70);
  ASSERT_EQ(7000u, g_Fake.volume);
  player.ToggleMute();
  EXPECT_EQ(0u, g_Fake.volume);
  player.SetVolume(60);
  EXPECT_EQ(0u, g_Fake.volume) << "a volume set while muted waits for the unmute";
  player.ToggleMute();
  EXPECT_EQ(6000u, g_Fake.volume);
  // One track muted on its own, twice: back to where it was.
  player.GetTrack(1)->ToggleMute();
  player.GetTrack(1)->ToggleMute();
  EXPECT_EQ(6000u, g_Fake.volume);
}

TEST_F(MusicPlayerTest, TrackThatBassCannotOpenFallsBackToItsKind)
{
  g_Fake.unopenable.insert("Z:\\missing.mp3");
  CoInitialize(NULL);
  std::string before = MainLog.GetText();
  CMusicPlayer player("fakebass.dll");
  EXPECT_FALSE(player.AddTrack("Z:\\missing.mp3", 2, 0, 100));
  EXPECT_NE(std::string::npos,
            MainLog.GetText().find("BASS_StreamCreateFile FAILED with error: 2!", before.size()));
  EXPECT_NE(std::string::npos, MainLog.GetText().find("RenderFile FAILED", before.size()));
  EXPECT_EQ(0, player.GetTrackCount());
  CoUninitialize();
}
