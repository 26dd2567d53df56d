// MusicPlayerTest.cpp: the command queue, the play sequences, fades, volume
// and mute of the music player, driven through a BASS library of the test's
// own (the library is bound through the loader's module calls).
#include "support/FakeClock.h"
#include "support/GTest.h"
#include "support/LogCapture.h"
#include "support/ScopedRestore.h"
#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Utils/Log.h"
#include "Engine/Sound/MusicPlayer.h"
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
    std::set<std::string> silent; // opened, but their channels never start
    std::map<DWORD, std::string> names;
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
    g_Fake.names[handle] = name;
    g_Fake.playing[handle] = false;
    return handle;
  }
  BOOL WINAPI FakeStreamFree(DWORD handle) { g_Fake.playing.erase(handle); return TRUE; }
  BOOL WINAPI FakeChannelPlay(DWORD handle, BOOL)
  {
    g_Fake.started.push_back(handle);
    if (g_Fake.silent.count(g_Fake.names[handle]))
      return FALSE;
    g_Fake.playing[handle] = true;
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

  class MusicPlayerTest : public ::testing::Test
  {
  protected:
    void SetUp() override { g_Fake = TFakeBass(); }

    TestSupport::CScopedRestore m_bass{SetBassModuleCalls, &kFakeCalls, NULL};

    // Adds tracks "t0", "t1" ... with the given range.
    void AddTracks(CMusicPlayer &player, int count, int min = 0, int max = 100)
    {
      for (int i = 0; i < count; ++i)
        ASSERT_TRUE(player.AddTrack(("t" + std::to_string(i)).c_str(), 2, min, max));
    }
    // A track's BASS channel; 0 while the track is not open.
    DWORD Handle(CMusicPlayer &player, int track) { return player.GetTrack(track)->m_hBassStream; }
    void EndChannel(CMusicPlayer &player, int track) { g_Fake.playing[Handle(player, track)] = false; }
    // Channels that exist and play.
    int PlayingChannels()
    {
      int count = 0;
      for (const auto &channel : g_Fake.playing)
        count += channel.second ? 1 : 0;
      return count;
    }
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
  TestSupport::CLogMark mark;
  CMusicPlayer player("orvane-no-such-bass.dll");
  EXPECT_FALSE(player.IsBassUsable());
  EXPECT_NE(std::string::npos, mark.Text().find("Loading bass library FAILED!"));
  // Without BASS and without the file a stream track cannot be built: it is
  // kept until its turn, then left out, and the music stops.
  // The name comes from a playlist: the line that leaves it out holds it
  // escaped, its backslashes as they are.
  EXPECT_TRUE(player.AddTrack("Z:\\no\\such.ogg", 1, 0, 100));
  EXPECT_TRUE(player.AddTrack("Z:\\no\\x\r\n12:00:00:0000 - forged.ogg", 1, 0, 100));
  EXPECT_EQ(2, player.GetTrackCount());
  player.Play(true, false);
  EXPECT_EQ(-1, player.GetCurrentIndex());
  EXPECT_EQ(1, mark.Count("Music track 0 cannot be played and is left out: Z:\\no\\such.ogg\n")) << mark.Text();
  EXPECT_EQ(1, mark.Count("Music track 1 cannot be played and is left out: Z:\\no\\x<U+000D><U+000A>12:00:00:0000 - "
                          "forged.ogg\n"))
    << mark.Text();
  EXPECT_EQ(0, mark.Count(" - 12:00:00:0000 - forged")) << mark.Text();
}

TEST_F(MusicPlayerTest, LibraryLoadingFailures)
{
  {
    g_Fake.missing.insert("BASS_ChannelFlags");
    TestSupport::CLogMark mark;
    CMusicPlayer player("fakebass.dll");
    EXPECT_FALSE(player.IsBassUsable());
    EXPECT_NE(std::string::npos, mark.Text().find("Can't use bass library 2040000"));
  }
  EXPECT_TRUE(g_Fake.closed) << "the library is unloaded with the player";
  {
    g_Fake = TFakeBass();
    g_Fake.initOk = false;
    TestSupport::CLogMark mark;
    CMusicPlayer player("fakebass.dll");
    EXPECT_FALSE(player.IsBassUsable());
    EXPECT_NE(std::string::npos, mark.Text().find("Bass init FAILED with error: 2!"));
    EXPECT_FALSE(g_Fake.freed);
  }
  {
    // Optional functions may be missing.
    g_Fake = TFakeBass();
    g_Fake.missing.insert("BASS_PluginLoad");
    TestSupport::CLogMark mark;
    CMusicPlayer player("fakebass.dll");
    EXPECT_TRUE(player.IsBassUsable());
    EXPECT_NE(std::string::npos, mark.Text().find("Bass: no BASS_PluginLoad function found!"));
  }
  EXPECT_TRUE(g_Fake.freed);
}

TEST_F(MusicPlayerTest, LoadsPluginsAndLogsTheirFailures)
{
  TestSupport::CLogMark mark;
  CMusicPlayer player("fakebass.dll");
  ASSERT_TRUE(player.IsBassUsable());
  // By full path in the program's folder: the library would search for bare
  // names the way Windows searches for DLLs.
  std::vector<std::string> expected;
  for (const char *plugin : {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"})
    expected.push_back(ProgramLibraryPath(plugin));
  EXPECT_EQ(expected, g_Fake.plugins);
  EXPECT_NE(std::string::npos,
            mark.Text().find("Bass: FAILED to load bassflac.dll with error: 2!"));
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
    EXPECT_TRUE(g_Fake.playing[Handle(player, current)]);
    EXPECT_FALSE(g_Fake.looping[Handle(player, current)]);
    EXPECT_EQ(10000u, g_Fake.volume) << "started low, then set to the normal volume";
    player.Update();
    EXPECT_EQ(current, player.GetCurrentIndex()) << "waits while the track plays";
    EndChannel(player, current);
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
  EXPECT_TRUE(g_Fake.looping[Handle(player, 0)]);
  EXPECT_EQ(MC_IDLE, player.GetCurrentCommand());
  player.Stop(true);
  player.Update();
  EXPECT_TRUE(g_Fake.playing[Handle(player, 0)]);
  EXPECT_EQ(0, player.GetCurrentIndex());
}

TEST_F(MusicPlayerTest, FadeInRisesPerFrameThenStopFadesOut)
{
  TestSupport::CFakeClock clock;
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
  EXPECT_FALSE(g_Fake.playing[Handle(player, 0)]);
  clock.m_fTime += 5.0;
  player.Update();
  EXPECT_EQ(-1, player.GetCurrentIndex()) << "nothing further plays after a stop";
}

TEST_F(MusicPlayerTest, WaitForFadePointEndsNearTheEnd)
{
  // The fake reports a position of 1 s; a duration that cannot be read is 0.
  g_Fake.length = (BASS_QWORD)-1;
  TestSupport::CFakeClock clock;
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
  EXPECT_EQ(20, player.GetTrack(0)->GetVolume()) << "a new track starts at its lowest volume";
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
  TestSupport::CLogMark mark;
  CMusicPlayer player("fakebass.dll");
  EXPECT_TRUE(player.AddTrack("Z:\\missing.mp3", 2, 0, 100));
  player.Play(false, false);
  EXPECT_NE(std::string::npos,
            mark.Text().find("BASS_StreamCreateFile FAILED with error: 2!"));
  EXPECT_NE(std::string::npos, mark.Text().find("RenderFile FAILED"));
  EXPECT_EQ(-1, player.GetCurrentIndex());
  CoUninitialize();
}

TEST_F(MusicPlayerTest, LongPlaylistOpensOnlyTheTrackThatPlays)
{
  CMusicPlayer player("fakebass.dll");
  const int kEntries = 20000;
  for (int i = 0; i < kEntries; ++i)
    ASSERT_TRUE(player.AddTrack(("C:\\music\\track" + std::to_string(i) + ".mp3").c_str(), 2, 0, 100));
  EXPECT_EQ(kEntries, player.GetTrackCount());
  EXPECT_TRUE(g_Fake.opened.empty()) << "nothing is opened before the music starts";

  player.Play(false, false);
  EXPECT_EQ((std::vector<std::string>{"C:\\music\\track0.mp3"}), g_Fake.opened);
  for (int round = 1; round <= 3; ++round)
  {
    EndChannel(player, player.GetCurrentIndex());
    player.Update();
    player.Update();
    EXPECT_EQ(round, player.GetCurrentIndex());
    EXPECT_EQ((size_t)round + 1, g_Fake.opened.size());
    EXPECT_EQ(1u, g_Fake.playing.size()) << "the track played before was closed";
    EXPECT_EQ(0u, Handle(player, round - 1));
  }
}

// Next from the last track goes to the first, and the next track after an
// ending one likewise, in every mode; tracks that cannot be opened when their
// turn comes are left out, and neither index ever passes the end.
TEST_F(MusicPlayerTest, CycleWrapsAtTheEndInEveryModeAndSkipsTracksThatCannotOpen)
{
  enum TStep
  {
    kNext,  // Next (loop, fade)
    kEnds,  // the playing track ends by itself (play-once modes)
  };
  struct
  {
    const char *layout; // one letter per track: 'o' opens, 'x' cannot be opened
    std::vector<int> visited; // the playing track after the start and after each step
  } layouts[] = {
    {"ooo", {0, 1, 2, 0, 1}},
    {"oox", {0, 1, 0, 1, 0}},
    {"oxo", {0, 2, 0, 2, 0}},
    {"xox", {1, 1, 1, 1, 1}},
    {"xxx", {-1, -1, -1, -1, -1}},
  };
  const struct
  {
    bool loop, fade;
    TStep step;
  } modes[] = {
    {false, false, kNext}, {false, true, kNext}, {true, false, kNext}, {true, true, kNext},
    {false, false, kEnds}, {false, true, kEnds},
  };
  for (const auto &mode : modes)
    for (const auto &layout : layouts)
    {
      SCOPED_TRACE(std::string("layout ") + layout.layout + (mode.loop ? " looped" : " once") +
                   (mode.fade ? " faded" : "") + (mode.step == kNext ? " by Next" : " by ending"));
      g_Fake = TFakeBass();
      TestSupport::CLogMark mark;
      TestSupport::CFakeClock clock;
      CMusicPlayer player("fakebass.dll", &clock);
      player.SetFadeInTime(0.5f);
      player.SetFadeOutTime(0.5f);
      const int count = (int)strlen(layout.layout);
      for (int i = 0; i < count; ++i)
      {
        std::string name = "t" + std::to_string(i) + ".ogg";
        if (layout.layout[i] == 'x')
          g_Fake.unopenable.insert(name);
        ASSERT_TRUE(player.AddTrack(name.c_str(), 1, 0, 100));
      }
      // Frames of a quarter second until the sequence waits on a playing
      // track (or has nothing left to do); both indexes stay in the list.
      auto settle = [&]() {
        for (int frame = 0; frame < 40; ++frame)
        {
          clock.m_fTime += 0.25;
          player.Update();
          EXPECT_GE(player.GetNextIndex(), 0);
          EXPECT_LT(player.GetNextIndex(), count);
          EXPECT_GE(player.GetCurrentIndex(), -1);
          EXPECT_LT(player.GetCurrentIndex(), count);
        }
      };
      std::vector<int> visited;
      auto record = [&]() {
        int current = player.GetCurrentIndex();
        visited.push_back(current);
        if (current >= 0)
        {
          EXPECT_TRUE(g_Fake.playing[Handle(player, current)]) << "track " << current;
        }
        EXPECT_LE(PlayingChannels(), 1) << "one track plays at a time";
      };
      player.Play(mode.loop, mode.fade);
      settle();
      record();
      for (size_t step = 1; step < layout.visited.size(); ++step)
      {
        if (mode.step == kNext)
          player.Next(mode.loop, mode.fade);
        else if (player.GetCurrentIndex() >= 0)
          EndChannel(player, player.GetCurrentIndex());
        settle();
        record();
      }
      EXPECT_EQ(layout.visited, visited);

      // Each track that cannot be opened is tried once and named once; when
      // none can be, every request ends at once with one line, and the
      // player rests instead of cycling frame after frame.
      const std::string log = mark.Text();
      const bool noneOpens = strchr(layout.layout, 'o') == NULL;
      const int requests = mode.step == kNext ? (int)visited.size() : 1;
      EXPECT_EQ(noneOpens ? requests : 0,
                TestSupport::CountLogged(log, "No music track can be played; the music stops\n"));
      if (noneOpens)
      {
        EXPECT_TRUE(player.GetQueue().IsEmpty());
        EXPECT_EQ(MC_IDLE, player.GetCurrentCommand());
      }
      for (int i = 0; i < count; ++i)
      {
        std::string line = "Music track " + std::to_string(i) + " cannot be played and is left out: t" +
                           std::to_string(i) + ".ogg\n";
        size_t first = log.find(line);
        EXPECT_EQ(layout.layout[i] == 'x', first != std::string::npos) << line;
        if (first != std::string::npos)
        {
          EXPECT_EQ(std::string::npos, log.find(line, first + 1)) << line;
        }
      }
    }
}

// Tracks that open but never start: each frame tries the next one once and
// returns, in every mode (the play-once sequence used to start the next
// track from inside its own update, without end).
TEST_F(MusicPlayerTest, TracksThatNeverStartAreTriedOncePerFrame)
{
  for (bool fade : {false, true})
  {
    SCOPED_TRACE(fade ? "faded" : "not faded");
    g_Fake = TFakeBass();
    g_Fake.silent = {"t0", "t1"};
    TestSupport::CFakeClock clock;
    CMusicPlayer player("fakebass.dll", &clock);
    AddTracks(player, 2);
    player.Play(false, fade);
    EXPECT_EQ(1u, g_Fake.started.size());
    for (int frame = 1; frame <= 40; ++frame)
    {
      clock.m_fTime += 0.25;
      player.Update();
      EXPECT_LE(g_Fake.started.size(), (size_t)frame + 1);
    }
    // Without fades a try a frame; with them each try takes its fade-in and fade-out.
    EXPECT_GE(g_Fake.started.size(), fade ? 3u : 40u) << "the cycle goes on, one try at a time";
  }
}
