// The log file in a folder others can reach: nothing in the log's place (a
// link, a link to nowhere, a folder, a hard link) is followed, emptied or
// made; the log then goes to the user's own folder, which says why first.
#include "support/GTest.h"
#include "support/ScopedRestore.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/SafeLogFile.h"
#include "Engine/Utils/TextFormat.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
  const char kVictimText[] = "another file, not a log";

  enum TPlace
  {
    kNothing,       // the log is made new
    kOwnOldLog,     // an earlier run's log of the user: emptied and written
    kFolderLink,    // the user's folder is a link to another folder
    kLogLink,       // the log is a link to another file
    kLogLinkNowhere,// the log is a link to a file that does not exist
    kLogFolder,     // a folder named like the log
    kLogHardLink,   // the log is a second name of another file
  };

  struct TPlaceCase
  {
    const char *name;
    TPlace place;
    bool userFolder;    // OpenMainLog's userFolder
    const char *refusal;// part of the reason given; null: opened
  };

  class SafeLogFileTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      MainLog.Close();
      m_strUserLog = GetUserLogFolder() + "\\Orvane Clock.log";
      // A copy of a prefix shares its files with the original (hard links):
      // the user's own log of another run is not this test's.
      DeleteFileA(m_strUserLog.c_str());
    }

    void TearDown() override
    {
      MainLog.Close();
      DeleteFileA(m_strUserLog.c_str());
    }

    // The folders of one case: shared\user\ for the log, elsewhere\ for what
    // a link leads to.
    void MakeCase(const TPlaceCase &c, int index)
    {
      std::string base = TestSupport::TempDir() + "case" + std::to_string(index) + "\\";
      m_strShared = base + "shared\\";
      m_strFolder = m_strShared + "user";
      m_strLog = m_strFolder + "\\Orvane Clock.log";
      m_strElsewhere = base + "elsewhere";
      m_strVictim = m_strElsewhere + "\\victim.txt";
      ASSERT_TRUE(TestSupport::MakeDirectory(base));
      ASSERT_TRUE(TestSupport::MakeDirectory(m_strShared));
      ASSERT_TRUE(TestSupport::MakeDirectory(m_strElsewhere));
      ASSERT_TRUE(TestSupport::WriteFileBytes(m_strVictim, kVictimText));
      if (c.place == kFolderLink)
      {
        ASSERT_TRUE(TestSupport::MakeSymbolicLink(m_strFolder, m_strElsewhere));
      }
      else
      {
        ASSERT_TRUE(TestSupport::MakeDirectory(m_strFolder));
      }
      switch (c.place)
      {
        case kOwnOldLog:
        {
          // Longer than what this run writes: a log opened without being
          // emptied keeps the old tail.
          std::string old;
          for (int line = 0; old.size() < 8192; ++line)
            old += "an earlier run's log, line " + std::to_string(line) + "\r\n";
          ASSERT_TRUE(TestSupport::WriteFileBytes(m_strLog, old));
          break;
        }
        case kLogLink:
          ASSERT_TRUE(TestSupport::MakeSymbolicLink(m_strLog, m_strVictim));
          break;
        case kLogLinkNowhere:
          ASSERT_TRUE(TestSupport::MakeSymbolicLink(m_strLog, m_strElsewhere + "\\made.txt"));
          break;
        case kLogFolder:
          ASSERT_TRUE(TestSupport::MakeDirectory(m_strLog));
          break;
        case kLogHardLink:
          ASSERT_TRUE(CreateHardLinkA(m_strLog.c_str(), m_strVictim.c_str(), NULL));
          break;
        default:
          break;
      }
    }

    std::string m_strUserLog, m_strShared, m_strFolder, m_strLog, m_strElsewhere, m_strVictim;
  };
}

TEST_F(SafeLogFileTest, NothingInTheLogsPlaceIsFollowedOrEmptied)
{
  const TPlaceCase cases[] = {
    {"made new", kNothing, true, nullptr},
    {"own old log", kOwnOldLog, true, nullptr},
    {"own old log, shared folder", kOwnOldLog, false, nullptr},
    {"folder is a link", kFolderLink, true, "leads to"},
    {"log is a link", kLogLink, true, "leads to"},
    {"log is a link, shared folder", kLogLink, false, "leads to"},
    {"log is a link to nowhere", kLogLinkNowhere, true, "the name is taken"},
    {"folder named like the log", kLogFolder, true, "it is a folder"},
    {"log is a hard link", kLogHardLink, true, "it has 2 names"},
  };
  int index = 0;
  for (const TPlaceCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(MakeCase(c, ++index));
    LogPrintf(MainLog, "run line %d\n", index);
    bool opened = OpenMainLog(m_strLog.c_str(), c.userFolder);
    LogPrintf(MainLog, "after the open %d\n", index);
    std::string path = MainLog.GetPath();
    MainLog.Close();

    // Nothing another file holds is touched, nothing is made where a link leads.
    EXPECT_EQ(kVictimText, TestSupport::ReadFileBytes(m_strVictim));
    EXPECT_EQ(-1, TestSupport::FileSize(m_strElsewhere + "\\made.txt"));
    EXPECT_EQ(-1, TestSupport::FileSize(m_strElsewhere + "\\Orvane Clock.log"));
    if (c.place == kLogFolder)
    {
      EXPECT_EQ((DWORD)FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(m_strLog.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    }

    std::string log = TestSupport::ReadFileBytes(path);
    EXPECT_TRUE(opened);
    EXPECT_EQ(std::string::npos, log.find("run line"));
    EXPECT_NE(std::string::npos, log.find("after the open")) << log;
    if (!c.refusal)
    {
      EXPECT_EQ(m_strLog, path);
      EXPECT_EQ(std::string::npos, log.find("earlier run")) << log;
      continue;
    }
    // The user's own log, whose first line says what was refused and why.
    EXPECT_EQ(m_strUserLog, path);
    std::string first = log.substr(0, log.find("\r\n"));
    EXPECT_NE(std::string::npos, first.find("The log cannot be written at " + EscapeAnsiText(m_strLog) + " (")) << first;
    EXPECT_NE(std::string::npos, first.find(c.refusal)) << first;
    EXPECT_NE(std::string::npos, first.find("this is the user's own log instead")) << first;
    DeleteFileA(m_strUserLog.c_str());
  }
}

// Without a folder of the user's own the file is the only one checked; no
// second folder is made for it.
TEST_F(SafeLogFileTest, FolderOfTheUsersOwnIsMadeOnlyWhenAsked)
{
  std::string folder = TestSupport::TempDir() + "own";
  std::string refusal;
  HANDLE handle = OpenUserLogFolder(folder + "\\one", refusal);
  EXPECT_EQ(INVALID_HANDLE_VALUE, handle);
  EXPECT_NE(std::string::npos, refusal.find("cannot be made")) << refusal;

  ASSERT_TRUE(TestSupport::MakeDirectory(folder));
  handle = OpenUserLogFolder(folder + "\\one", refusal);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  CloseHandle(handle);
  EXPECT_EQ((DWORD)FILE_ATTRIBUTE_DIRECTORY,
            GetFileAttributesA((folder + "\\one").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  // Found again, it is taken as it is.
  handle = OpenUserLogFolder(folder + "\\one", refusal);
  EXPECT_NE(INVALID_HANDLE_VALUE, handle);
  CloseHandle(handle);

  // A file in the folder's place is no folder.
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder + "\\file", "x"));
  EXPECT_EQ(INVALID_HANDLE_VALUE, OpenUserLogFolder(folder + "\\file", refusal));
  EXPECT_NE(std::string::npos, refusal.find("it is not a folder")) << refusal;

  // Only the user, Administrators and SYSTEM, nothing inherited.
  std::string security = UserLogFolderSecurity();
  EXPECT_EQ(0u, security.find("O:S-1-5-")) << security;
  EXPECT_NE(std::string::npos, security.find("D:P(A;OICI;FA;;;S-1-5-")) << security;
  EXPECT_NE(std::string::npos, security.find(")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)")) << security;
}

// When the user's own folder cannot take the log either, the engine goes on
// with the log in memory, which names both refusals.
TEST_F(SafeLogFileTest, NoFileAnywhereLeavesTheLogInMemory)
{
  std::string userLogs = GetUserLogFolder();
  ASSERT_FALSE(userLogs.empty());
  // A file where the user's log folder goes (moved aside when it exists).
  std::string aside = userLogs + ".aside";
  bool moved = MoveFileA(userLogs.c_str(), aside.c_str()) != FALSE;
  ASSERT_TRUE(TestSupport::WriteFileBytes(userLogs, "not a folder"));

  std::string missing = TestSupport::TempDir() + "missing\\user\\Orvane Clock.log";
  EXPECT_FALSE(OpenMainLog(missing.c_str(), true));
  EXPECT_FALSE(MainLog.m_bOpen);
  std::string text = MainLog.GetText();
  // The paths as Windows writes them, to be pasted into Explorer.
  EXPECT_NE(std::string::npos, text.find("The log cannot be written at " + missing + " (the folder ")) << text;
  EXPECT_NE(std::string::npos, text.find("The log cannot be written at " + m_strUserLog + " (the folder ")) << text;

  DeleteFileA(userLogs.c_str());
  if (moved)
    MoveFileA(aside.c_str(), userLogs.c_str());
}

// Runs of one user at once (a wallpaper run beside a screensaver run): the
// first run's log is neither emptied nor written into by the next; each
// later run writes a log of its own beside it, and when every name beside it
// is taken too, the user's own log.
TEST_F(SafeLogFileTest, ASecondRunWritesALogOfItsOwn)
{
  std::string folder = TestSupport::TempDir() + "runs";
  std::string log = folder + "\\Orvane Clock.log";
  ASSERT_TRUE(TestSupport::MakeDirectory(folder));
  std::string refusal;
  CLogFile first;
  ASSERT_TRUE(first.Open(log.c_str(), &refusal)) << refusal;
  for (int line = 1; line <= 20; ++line)
    LogPrintf(first, "first run, line %d\n", line);

  ASSERT_TRUE(OpenMainLog(log.c_str(), true));
  std::string second = folder + "\\Orvane Clock (2).log";
  EXPECT_EQ(second, MainLog.GetPath());
  LogPrintf(MainLog, "second run line\n");
  LogPrintf(first, "first run, line 21\n");
  MainLog.Close();
  first.Close();

  std::string text = TestSupport::ReadFileBytes(log);
  EXPECT_EQ(std::string::npos, text.find('\0'));
  EXPECT_EQ(std::string::npos, text.find("second run"));
  for (int line = 1; line <= 21; ++line)
    EXPECT_NE(std::string::npos, text.find("first run, line " + std::to_string(line) + "\r\n")) << line;
  std::string own = TestSupport::ReadFileBytes(second);
  std::string firstLine = own.substr(0, own.find("\r\n"));
  EXPECT_NE(std::string::npos, firstLine.find(" - Another run writes the log " + EscapeAnsiText(log) + "; this is this run's own log."))
    << own;
  EXPECT_NE(std::string::npos, own.find("second run line")) << own;

  // Every name but the last held: the run takes the last.
  auto numbered = [&](int number) {
    return number == 1 ? log : folder + "\\Orvane Clock (" + std::to_string(number) + ").log";
  };
  std::vector<std::unique_ptr<CLogFile>> runs;
  for (int number = 1; number < kMaxRunLogs; ++number)
  {
    runs.emplace_back(new CLogFile);
    ASSERT_TRUE(runs.back()->Open(numbered(number).c_str(), &refusal)) << numbered(number) << ": " << refusal;
  }
  ASSERT_TRUE(OpenMainLog(log.c_str(), true));
  EXPECT_EQ(numbered(kMaxRunLogs), MainLog.GetPath());
  MainLog.Close();

  // Every name beside it held as well: the user's own log says so first.
  runs.emplace_back(new CLogFile);
  ASSERT_TRUE(runs.back()->Open(numbered(kMaxRunLogs).c_str(), &refusal)) << refusal;
  ASSERT_TRUE(OpenMainLog(log.c_str(), true));
  EXPECT_EQ(m_strUserLog, MainLog.GetPath());
  MainLog.Close();
  std::string userLog = TestSupport::ReadFileBytes(m_strUserLog);
  EXPECT_NE(std::string::npos, userLog.find("The log cannot be written at " + EscapeAnsiText(log) + " (other runs write it")) << userLog;
  EXPECT_EQ(-1, TestSupport::FileSize(folder + "\\Orvane Clock (" + std::to_string(kMaxRunLogs + 1) + ").log"));
}

namespace
{
  // One run of several that start at once: opens the log as the main log
  // does (in a folder of the user's own: relative to that folder's handle).
  struct TStartingRun
  {
    HANDLE start;
    std::string folder, log;
    bool userFolder;
    CLogFile file;
    bool opened, held;
    std::string refusal;

    static DWORD WINAPI Run(void *context)
    {
      TStartingRun *run = static_cast<TStartingRun *>(context);
      HANDLE folder = INVALID_HANDLE_VALUE;
      if (run->userFolder)
        folder = OpenUserLogFolder(run->folder, run->refusal);
      WaitForSingleObject(run->start, INFINITE);
      run->held = false;
      run->opened = (!run->userFolder || folder != INVALID_HANDLE_VALUE) &&
                    run->file.Open(run->log.c_str(), &run->refusal, folder, &run->held);
      if (folder != INVALID_HANDLE_VALUE)
        CloseHandle(folder);
      return 0;
    }
  };
}

// Runs that make the log at the same moment: one makes it, every other one
// finds it held (and so writes a numbered log of its own), none is refused
// as if a link were in its place.
TEST_F(SafeLogFileTest, RunsStartingAtOnceFindTheLogHeld)
{
  const int kRuns = 8, kRounds = 40;
  for (bool userFolder : { true, false })
  {
    SCOPED_TRACE(userFolder ? "in a folder of the user's own" : "in a shared folder");
    int opened = 0, held = 0;
    for (int round = 0; round < kRounds; ++round)
    {
      std::string folder = TestSupport::TempDir() + "at-once-" + std::to_string(userFolder) + "-" +
                           std::to_string(round);
      if (!userFolder)
      {
        ASSERT_TRUE(TestSupport::MakeDirectory(folder));
      }
      HANDLE start = CreateEventA(NULL, TRUE, FALSE, NULL);
      ASSERT_TRUE(start != NULL);
      std::vector<std::unique_ptr<TStartingRun>> runs;
      HANDLE threads[kRuns];
      for (int i = 0; i < kRuns; ++i)
      {
        runs.emplace_back(new TStartingRun);
        TStartingRun &run = *runs.back();
        run.start = start;
        run.folder = folder;
        run.log = folder + "\\Orvane Clock.log";
        run.userFolder = userFolder;
        threads[i] = CreateThread(NULL, 0, TStartingRun::Run, &run, 0, NULL);
        ASSERT_TRUE(threads[i] != NULL);
      }
      // Every run has its folder before any opens the log.
      Sleep(20);
      SetEvent(start);
      WaitForMultipleObjects(kRuns, threads, TRUE, INFINITE);
      for (int i = 0; i < kRuns; ++i)
      {
        CloseHandle(threads[i]);
        const TStartingRun &run = *runs[i];
        opened += run.opened;
        held += !run.opened && run.held;
        EXPECT_TRUE(run.opened || run.held) << "round " << round << ": " << run.refusal;
      }
      CloseHandle(start);
    }
    EXPECT_EQ(kRounds, opened);
    EXPECT_EQ(kRounds * (kRuns - 1), held);
  }
}

namespace
{
  const char kEarlierLog[] = "an earlier run's log\r\n";

  // The shell's steps that put a link in the place of the user's folder or of
  // the log in it, run in a case's folder with $to naming where the link
  // leads: "elsewhere" (which holds another file under the log's name: what a
  // link there would empty) or "empty" (where a log would be made). Wine's own
  // calls would see the folder held, a Unix shell does not.
  const char kFolderToLink[] = "mv -T user aside && ln -sT $to user";
  const char kLogToLink[] = "mv -T 'user/Orvane Clock.log' aside.log && "
                            "ln -sT \"$PWD/$to/Orvane Clock.log\" 'user/Orvane Clock.log'";

  std::vector<std::string> FolderNames(const std::string &folder)
  {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
      return names;
    do
      names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Starts a Unix shell on a script in folder (a Windows path ending in a
  // backslash; unixFolder the same as a Unix path). Wine gives no handle to
  // wait on for a Unix program: a caller that must wait has the script leave
  // a mark. False when there is no Unix shell (not under Wine).
  bool StartShell(const std::string &folder, const std::string &unixFolder, const std::string &name,
                  const std::string &script)
  {
    if (!TestSupport::WriteFileBytes(folder + name, "cd \"$(dirname \"$0\")\" || exit 1\n" + script))
      return false;
    return TestSupport::StartProgram("Z:\\bin\\sh \"" + unixFolder + "/" + name + "\"");
  }

  // Runs steps to their end; false when they did not succeed within 10 s.
  bool RunShell(const std::string &folder, const std::string &unixFolder, const std::string &steps)
  {
    DeleteFileA((folder + "ran").c_str());
    DeleteFileA((folder + "failed").c_str());
    if (!StartShell(folder, unixFolder, "steps.sh", "if " + steps + "; then touch ran; else touch failed; fi\n"))
      return false;
    for (int i = 0; i < 500; ++i)
    {
      if (TestSupport::FileSize(folder + "ran") >= 0)
        return true;
      if (TestSupport::FileSize(folder + "failed") >= 0)
        return false;
      Sleep(20);
    }
    return false;
  }

  // A case's folder: user\ with an earlier run's log, elsewhere\ with another
  // file under the log's name, empty\.
  class CSwapFolder
  {
  public:
    bool Make(const std::string &name)
    {
      m_strBase = TestSupport::TempDir() + name + "\\";
      m_strUnixBase = TestSupport::TempDirUnix() + "/" + name;
      m_strLog = m_strBase + "user\\Orvane Clock.log";
      m_strVictim = m_strBase + "elsewhere\\Orvane Clock.log";
      return m_strUnixBase.find_first_of("'\" $") == std::string::npos && TestSupport::MakeDirectory(m_strBase) &&
             TestSupport::MakeDirectory(m_strBase + "user") && TestSupport::MakeDirectory(m_strBase + "elsewhere") &&
             TestSupport::MakeDirectory(m_strBase + "empty") && TestSupport::WriteFileBytes(m_strVictim, kVictimText) &&
             TestSupport::WriteFileBytes(m_strLog, kEarlierLog);
    }

    // Whatever the runs did, nothing reached through a link: the other file
    // is as it was and nothing was made beside it or in the empty folder.
    void ExpectNothingThrough() const
    {
      EXPECT_EQ(kVictimText, TestSupport::ReadFileBytes(m_strVictim));
      EXPECT_EQ((std::vector<std::string>{ ".", "..", "Orvane Clock.log" }), FolderNames(m_strBase + "elsewhere"));
      EXPECT_EQ((std::vector<std::string>{ ".", ".." }), FolderNames(m_strBase + "empty"));
    }

    std::string m_strBase, m_strUnixBase, m_strLog, m_strVictim;
  };
}

// A link put in the place of the user's folder once its checks have passed
// (the log is then opened relative to the folder as checked), or in the
// place of the log (opened without following it, checked before it is
// emptied), leads nowhere: nothing where it leads is emptied, written or
// made, the earlier log it displaced is left as it was, and the run writes
// its line into a log. Under Wine (where the link is followed and the
// handle named by its path again) the checks refuse the place, and the run
// writes the user's own log.
TEST_F(SafeLogFileTest, ALinkSwappedInAfterTheFolderChecksLeadsNowhere)
{
  struct TPlaceCase
  {
    const char *name;
    const char *steps;
    const char *to;
    const char *displaced; // where the steps put the earlier log
  };
  const TPlaceCase cases[] = {
    {"folder to a link to another file of the log's name", kFolderToLink, "elsewhere", "aside\\Orvane Clock.log"},
    {"folder to a link to an empty folder", kFolderToLink, "empty", "aside\\Orvane Clock.log"},
    {"log to a link to another file", kLogToLink, "elsewhere", "aside.log"},
    {"log to a link to nowhere", kLogToLink, "empty", "aside.log"},
  };
  int index = 0;
  for (const TPlaceCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    CSwapFolder folder;
    ASSERT_TRUE(folder.Make("checked" + std::to_string(++index)));
    int swaps = 0;
    bool swapped = false;
    TestSupport::CScopedRestore hook(SetUserLogFolderCheckedHook, [&](const std::string &checked) {
      if (checked != folder.m_strBase + "user" || swaps++ > 0)
        return;
      swapped = RunShell(folder.m_strBase, folder.m_strUnixBase, std::string("to=") + c.to + "; " + c.steps);
    });
    if (!StartShell(folder.m_strBase, folder.m_strUnixBase, "probe.sh", "exit 0\n"))
      GTEST_SKIP() << "No Unix shell to swap with (" << GetLastError() << "): this test runs under Wine";

    std::string line = "checked run " + std::to_string(index) + "\r\n";
    bool opened = OpenMainLog(folder.m_strLog.c_str(), true);
    LogPrintf(MainLog, "checked run %d\n", index);
    std::string path = MainLog.GetPath();
    MainLog.Close();
    ASSERT_TRUE(swapped) << "the link was not put in place";

    folder.ExpectNothingThrough();
    EXPECT_EQ(kEarlierLog, TestSupport::ReadFileBytes(folder.m_strBase + c.displaced, "(missing)"));
    EXPECT_TRUE(opened);
    EXPECT_EQ(m_strUserLog, path);
    std::string log = TestSupport::ReadFileBytes(path);
    EXPECT_NE(std::string::npos, log.find(line)) << log;
    std::string first = log.substr(0, log.find("\r\n"));
    EXPECT_NE(std::string::npos, first.find("The log cannot be written at " + EscapeAnsiText(folder.m_strLog)))
      << first;
    DeleteFileA(m_strUserLog.c_str());
  }
}

namespace
{
  struct TSwap
  {
    const char *name;
    const char *place;  // in the case's folder
    const char *aside;  // where the place waits while the link stands in it
    const char *inside; // what the link leads to in elsewhere\ or empty\ (none: the folder itself)
  };

  const TSwap kSwaps[] = {
    {"the folder swapped for a link", "user", "aside", ""},
    {"the log swapped for a link", "user/Orvane Clock.log", "aside.log", "/Orvane Clock.log"},
  };

  // The swapper, in the case's folder, until told to stop: for each $to
  // (elsewhere, then empty) the place swapped for a link to $to and back.
  // The link is made first under a name of its own, and the place is gone
  // only between two renames of this one process: the runs make the folder
  // and the log again when they find them missing, and a gap as long as a
  // program's start (a shell's mv, then ln) let them do so before the link
  // came on a busy machine, so that the swap met no run at all. Between the
  // marks "a" and "b" the link is surely in place. The link goes a tenth of
  // a second before the place comes back: under Wine, where a link is
  // followed and the handle named by a second lookup of its path, a run
  // that opened through the link sees it refused unless both the link went
  // and the place came back between those two lookups inside Wine's server,
  // which the pause keeps from happening.
  const char kSwapper[] = R"(use strict; use warnings;
use Cwd qw(getcwd); use File::Path qw(rmtree);
my ($place, $aside, $inside) = @ARGV;
sub pause { select(undef, undef, undef, $_[0]); }
sub mark { open(my $f, '>>', $_[0]) or die "$_[0]: $!"; print $f $_[1]; close($f); }
mark('started', '');
until (-e 'stop') {
  for my $to ('elsewhere', 'empty') {
    unlink('link');
    symlink(getcwd() . "/$to$inside", 'link') or die "link: $!";
    next unless rename($place, $aside);
    if (rename('link', $place)) { mark('marks', 'a'); pause(0.003); mark('marks', 'b'); unlink($place); }
    pause(0.1);
    # A run may have made the place again meanwhile: what it made goes.
    for (my $tries = 0; !rename($aside, $place); ++$tries) {
      die "$aside back to $place: $!" if $tries > 1000;
      (-d $place && !-l $place) ? rmtree($place) : unlink($place);
    }
  }
}
unlink('link');
mark('stopped', '');
)";
}

// The user's folder, or the log in it, swapped for a link and back over and
// over while runs open their logs. The swap must be seen to meet runs: the
// shell marks the time its link is surely in place, and a run that saw a
// mark come or go met it. Nothing is ever written through the link: on
// Windows because the folder is held open (it cannot be renamed) and the
// file relative to it is opened without following a reparse point; under
// Wine (which follows the link) because the checks see where the handle
// leads before anything is emptied or written. Every run gets a log; one
// the checks refused is the user's own log, which the swap never touches, so
// its line is there. (A log in the swapped folder can be lost to the swapper,
// which moves and removes there as any user who may rename there can.)
TEST_F(SafeLogFileTest, ASwapForALinkIsNeverWrittenThrough)
{
  int index = 0;
  for (const TSwap &swap : kSwaps)
  {
    SCOPED_TRACE(swap.name);
    CSwapFolder folder;
    ASSERT_TRUE(folder.Make("swap" + std::to_string(++index)));
    const std::string &base = folder.m_strBase;
    ASSERT_TRUE(TestSupport::WriteFileBytes(base + "swap.pl", kSwapper));
    if (!StartShell(base, folder.m_strUnixBase, "swap.sh",
                    std::string("exec perl swap.pl '") + swap.place + "' '" + swap.aside + "' '" + swap.inside +
                      "' 2>swap.err\n"))
      GTEST_SKIP() << "No Unix shell to swap with (" << GetLastError() << "): this test runs under Wine";
    for (int i = 0; i < 500 && TestSupport::FileSize(base + "started") < 0; ++i)
      Sleep(20);
    ASSERT_LE(0, TestSupport::FileSize(base + "started")) << TestSupport::ReadFileBytes(base + "swap.err");

    // The swap meets a few runs in a hundred, fewer on a quiet machine:
    // the runs go on past 400 until enough have met it, within a bound.
    const int kLeastRuns = 400, kMostRuns = 4000, kLeastMet = 20;
    int met = 0, refused = 0, through = -1, lost = 0, runs = 0;
    for (int run = 0; run < kMostRuns && (run < kLeastRuns || met < kLeastMet); ++run)
    {
      runs = run + 1;
      long long before = std::max(0LL, TestSupport::FileSize(base + "marks"));
      ASSERT_TRUE(OpenMainLog(folder.m_strLog.c_str(), true)) << run;
      long long after = std::max(0LL, TestSupport::FileSize(base + "marks"));
      std::string line = "swap run " + std::to_string(run) + "\r\n";
      LogPrintf(MainLog, "swap run %d\n", run);
      bool own = MainLog.GetPath() != folder.m_strLog;
      MainLog.Close();
      met += (before % 2 == 1 || after % 2 == 1 || after - before >= 2);
      refused += own;
      // Written through: the other file emptied or written, or a log made
      // beside it or in the empty folder. Said at the first such run, and
      // left there for the checks at the end.
      bool wentThrough = TestSupport::ReadFileBytes(folder.m_strVictim) != kVictimText ||
                         FolderNames(base + "elsewhere").size() != 3 || FolderNames(base + "empty").size() != 2;
      if (wentThrough && through < 0)
      {
        through = run;
        ADD_FAILURE() << "run " << run << " was written through the link";
      }
      if (own)
      {
        std::string text = TestSupport::ReadFileBytes(m_strUserLog);
        EXPECT_NE(std::string::npos, text.find(line)) << "run " << run << ": " << text;
        DeleteFileA(m_strUserLog.c_str());
      }
      else
        lost += TestSupport::ReadFileBytes(folder.m_strLog).find(line) == std::string::npos;
    }
    ASSERT_TRUE(TestSupport::WriteFileBytes(base + "stop", ""));
    for (int i = 0; i < 500 && TestSupport::FileSize(base + "stopped") < 0; ++i)
      Sleep(20);
    ASSERT_LE(0, TestSupport::FileSize(base + "stopped")) << TestSupport::ReadFileBytes(base + "swap.err");
    std::cout << swap.name << ": of " << runs << " runs " << met << " met the swap, " << refused
              << " wrote the user's own log, " << lost << " lost their log in the swapped folder; "
              << (through < 0 ? std::string("none") : "the first at run " + std::to_string(through))
              << " written through the link" << std::endl;

    EXPECT_LT(0, met);
    folder.ExpectNothingThrough();
  }
}
