// Tests of the main log: stamps, the line limit, the file and concurrent writers.
#include "support/GTest.h"

#include <regex>
#include <sstream>

#include "Engine/Utils/Log.h"

namespace
{
  // The concurrent test expects kThreads × kLines lines (4 × 500 = 2000); its pattern reads the
  // thread index as one digit, so kThreads above 10 would fail it.
  const int kThreads = 4, kLines = 500;

  // Only the time of day is set; 7, 5, 3 and 42 give the stamp 07:05:03:0042, four digits for the
  // milliseconds.
  SYSTEMTIME MakeTime(WORD h, WORD m, WORD s, WORD ms)
  {
    SYSTEMTIME t = {};
    t.wHour = h;
    t.wMinute = m;
    t.wSecond = s;
    t.wMilliseconds = ms;
    return t;
  }

  // atLineStart is the state passed in; flagAfter is the return, true only when the text ends in a
  // line feed, so the next text starts a line.
  struct StampCase
  {
    const char *text;
    bool atLineStart;
    const char *expected;
    bool flagAfter;
  };

  // A log of its own per test, so the global one is left alone.
  class TestLog : public CLogFile
  {
  };
}

TEST(LogStampLines, StampsEveryLineStartButNotAfterTheLastLineFeed)
{
  const SYSTEMTIME t = MakeTime(7, 5, 3, 42);
  // At a line start even empty text gets its stamp, and the flag turns false because that stamped
  // line is now open.
  const StampCase cases[] = {
    {"a\nb", true, "07:05:03:0042 - a\n07:05:03:0042 - b", false},
    {"c\n", false, "c\n", true},
    {"\n\n", true, "07:05:03:0042 - \n07:05:03:0042 - \n", true},
    {"", true, "07:05:03:0042 - ", false},
    {"", false, "", false},
    {"x", false, "x", false},
    {"one\ntwo\n", true, "07:05:03:0042 - one\n07:05:03:0042 - two\n", true},
  };
  for (const StampCase &c : cases)
  {
    std::string result;
    bool flag = LogStampLines(c.text, c.atLineStart, t, result);
    EXPECT_EQ(c.expected, result) << "text: " << c.text;
    EXPECT_EQ(c.flagAfter, flag) << "text: " << c.text;
  }
}

TEST(LogPrintf, ContinuesAnUnfinishedLineWithoutStamp)
{
  TestLog log;
  LogPrintf(log, "a\nb");
  // The first call leaves the line open after b, so c continues it without a stamp.
  LogPrintf(log, "c\n");
  std::regex form("\\d\\d:\\d\\d:\\d\\d:0\\d\\d\\d - a\n\\d\\d:\\d\\d:\\d\\d:0\\d\\d\\d - bc\n");
  EXPECT_TRUE(std::regex_match(log.GetText(), form)) << log.GetText();
  EXPECT_TRUE(log.m_bAtLineStart);
  EXPECT_EQ("", log.GetPath());
}

TEST(LogPrintf, CutsLongMessagesAndStampsThemWithoutAFixedBuffer)
{
  TestLog log;
  // 14997 line feeds: the stamped text is far longer than 15000 bytes.
  std::string lines(20000, '\n');
  LogPrintf(log, "%s", lines.c_str());
  std::string text = log.GetText();
  // Each line feed becomes an empty stamped line of 16 stamp characters plus the feed, so the
  // message is cut to kLogMaxMessage bytes and totals kLogMaxMessage × 17; equal lines inside one
  // message are not folded into a count.
  EXPECT_EQ(kLogMaxMessage, (size_t)std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ(kLogMaxMessage * 17, text.size());
}

TEST(CLogFile, LineLimitHoldsTheLastTenPiecesAndReleasesThem)
{
  TestLog log;
  log.SetMaxLines(3);
  // These pieces hold no line feeds, yet the limit of 3 stops the fourth; the held pieces wait
  // behind a warning written once.
  for (int i = 0; i < 15; ++i)
    log.Write(("p" + std::to_string(i) + ";").c_str());
  EXPECT_EQ(std::string("p0;p1;p2;") + CLogFile::kSuspendedWarning, log.GetText());
  EXPECT_EQ(65u, strlen(CLogFile::kSuspendedWarning));

  // The release writes the held pieces in order but keeps only the last ten: of p3 to p14, p3 and
  // p4 are dropped.
  log.SetMaxLines(-1);
  std::string expected = std::string("p0;p1;p2;") + CLogFile::kSuspendedWarning;
  for (int i = 5; i < 15; ++i)
    expected += "p" + std::to_string(i) + ";";
  EXPECT_EQ(expected, log.GetText());

  log.Write("after");
  EXPECT_EQ(expected + "after", log.GetText());
}

TEST(CLogFile, ZeroSuspendsAtOnceWithoutWarning)
{
  TestLog log;
  // With 0 even the first piece is held and no warning is written; the release still writes it.
  log.SetMaxLines(0);
  log.Write("held");
  EXPECT_EQ("", log.GetText());
  log.SetMaxLines(-1);
  EXPECT_EQ("held", log.GetText());
}

TEST(CLogFile, FileGetsCrLfLinesAndTextSurvivesClose)
{
  TestLog log;
  std::string path = TestSupport::TempDir() + "log\\test.log";
  CreateDirectoryA((TestSupport::TempDir() + "log").c_str(), NULL);
  ASSERT_TRUE(log.Open(path.c_str()));
  EXPECT_TRUE(log.m_bOpen);
  EXPECT_EQ(path, log.GetPath());
  LogPrintf(log, "first\nsecond\n");
  // After Close the text stays in memory, so the next line reaches GetText but not the file, as
  // the whole-content match shows.
  log.Close();
  EXPECT_FALSE(log.m_bOpen);
  LogPrintf(log, "memory only\n");

  const std::string content = TestSupport::ReadFileBytes(TestSupport::TempDirUnix() + "/log/test.log");
  // The file gets CR LF line ends; the in-memory text keeps bare line feeds.
  std::regex form("\\d\\d:\\d\\d:\\d\\d:0\\d\\d\\d - first\r\n\\d\\d:\\d\\d:\\d\\d:0\\d\\d\\d - second\r\n");
  EXPECT_TRUE(std::regex_match(content, form)) << content;
  EXPECT_NE(std::string::npos, log.GetText().find("memory only\n"));
}

TEST(CLogFile, OpenFailsForAMissingFolder)
{
  TestLog log;
  // A failed Open leaves the log writing to memory, and LogPrintf still reports success.
  EXPECT_FALSE(log.Open((TestSupport::TempDir() + "no\\such\\folder\\x.log").c_str()));
  EXPECT_FALSE(log.m_bOpen);
  EXPECT_TRUE(LogPrintf(log, "still logs\n"));
  EXPECT_NE(std::string::npos, log.GetText().find("still logs"));
}

TEST(CLogFile, InMemoryTextKeepsABoundedTail)
{
  TestLog log;
  std::string line(999, 'x');
  line += '\n';
  // 3000 lines of 1000 bytes; the kept tail stays between kMaxTextBytes and twice that, starts at
  // a line start and ends with the last write.
  for (int i = 0; i < 3000; ++i)
    log.Write(line.c_str());
  log.Write("last\n");
  std::string text = log.GetText();
  EXPECT_LE(text.size(), 2 * CLogFile::kMaxTextBytes);
  EXPECT_GE(text.size(), CLogFile::kMaxTextBytes);
  EXPECT_EQ("last\n", text.substr(text.size() - 5));
  EXPECT_EQ('x', text[0]) << "the tail starts at a line start";
}

TEST(LogPrintf, ConcurrentWritersKeepWholeStampedLines)
{
  // Win32 threads: a Winelib program may call Windows only from threads
  // that Wine created.
  struct Writer
  {
    TestLog *log;
    int index;
    // Every line differs, so none is folded into a repeat count, and each call must land as one
    // whole stamped line.
    static DWORD WINAPI Run(void *param)
    {
      Writer *writer = (Writer *)param;
      for (int i = 0; i < kLines; ++i)
        LogPrintf(*writer->log, "thread %d line %d\n", writer->index, i);
      return 0;
    }
  };
  TestLog log;
  Writer writers[kThreads];
  HANDLE threads[kThreads];
  for (int t = 0; t < kThreads; ++t)
  {
    writers[t] = {&log, t};
    threads[t] = CreateThread(NULL, 0, Writer::Run, &writers[t], 0, NULL);
    ASSERT_TRUE(threads[t] != NULL);
  }
  WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
  for (HANDLE thread : threads)
    CloseHandle(thread);

  std::istringstream lines(log.GetText());
  std::string line;
  std::regex form("\\d\\d:\\d\\d:\\d\\d:0\\d\\d\\d - thread \\d line \\d+");
  int count = 0;
  while (std::getline(lines, line))
  {
    // A line broken by another thread's text fails the pattern; the count shows none was lost.
    EXPECT_TRUE(std::regex_match(line, form)) << line;
    ++count;
  }
  EXPECT_EQ(kThreads * kLines, count);
}

TEST(CExternLog, PrintsTheTextIntoTheLogItStandsFor)
{
  TestLog target;
  CExternLog extern_(&target);
  // The text arrives stamped in the target; the forwarding log keeps none.
  extern_.Print(1, "module", 10, "hello\n");
  EXPECT_NE(std::string::npos, target.GetText().find(" - hello\n"));
  EXPECT_EQ("", extern_.GetText());
}

TEST(FormatTempString, RotatesTenBuffers)
{
  // Results come from ten buffers in turn: the eleventh call reuses the first, so that pointer now
  // reads 11.
  const char *first = FormatTempString("%d", 1);
  for (int i = 2; i <= 10; ++i)
    EXPECT_NE(first, FormatTempString("%d", i));
  EXPECT_EQ(first, FormatTempString("%d", 11));
  EXPECT_STREQ("11", first);
}

namespace
{
  // The text with the 16-character stamp taken off every line start that has one.
  std::string WithoutStamps(const std::string &text)
  {
    // A line such as 07:05:03:0042 - A loses its 16-character stamp; raw lines from Write stay
    // whole.
    static const std::regex stamp("\\d\\d:\\d\\d:\\d\\d:0\\d\\d\\d - ");
    std::string result;
    size_t start = 0;
    while (start < text.size())
    {
      size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end + 1;
      std::string line = text.substr(start, end - start);
      if (line.size() >= 16 && std::regex_match(line.substr(0, 16), stamp))
        line.erase(0, 16);
      result += line;
      start = end;
    }
    return result;
  }
}

TEST(LogPrintf, RepeatedLinesAreCountedNotWritten)
{
  // Pieces starting with '!' are written raw through Write, the others through LogPrintf.
  struct
  {
    std::vector<std::string> pieces;
    const char *expected;
  } cases[] = {
    {{"A\n", "A\n", "A\n", "A\n", "A\n"}, "A\n(the previous line repeated 4 more times)\n"},
    {{"A\n", "A\n", "B\n"}, "A\n(the previous line repeated 1 more time)\nB\n"},
    {{"A\n", "B\n", "A\n", "B\n", "B\n", "C\n"},
     "A\nB\nA\nB\n(the previous line repeated 1 more time)\nC\n"},
    // Parts of a line are never taken for repeats.
    {{"x", "x", "\n", "x", "x", "\n"}, "xx\nxx\n"},
    {{"A\n", "A", "\n"}, "A\nA\n"},
    // A raw text between two equal lines separates them; after a counted
    // repeat it comes after the count.
    {{"A\n", "!raw\n", "A\n"}, "A\nraw\nA\n"},
    {{"A\n", "A\n", "!raw\n", "A\n"}, "A\n(the previous line repeated 1 more time)\nraw\nA\n"},
    {{"one\ntwo\n", "one\ntwo\n", "one\ntwo\n"}, "one\ntwo\n(the previous line repeated 2 more times)\n"},
  };
  // The note says time for one repeat and times for more; a piece of several lines is compared
  // whole, and a pending count is written once the text is read.
  for (const auto &c : cases)
  {
    TestLog log;
    std::string trace;
    for (const std::string &piece : c.pieces)
    {
      if (piece[0] == '!')
        log.Write(piece.c_str() + 1);
      else
        LogPrintf(log, "%s", piece.c_str());
      trace += "[" + piece + "]";
    }
    EXPECT_EQ(c.expected, WithoutStamps(log.GetText())) << trace;
    EXPECT_TRUE(log.m_bAtLineStart) << trace;
    // The note was written once: reading again adds nothing.
    EXPECT_EQ(c.expected, WithoutStamps(log.GetText())) << trace;
  }
}

TEST(CLogFile, AFloodOfOneLineLeavesTwoLinesInTheFile)
{
  // The count reaches the file when the log is closed and when the
  // application releases it at clean-up, whichever comes first.
  for (bool close : {true, false})
  {
    SCOPED_TRACE(close ? "closed" : "released at clean-up");
    TestLog log;
    CreateDirectoryA((TestSupport::TempDir() + "log").c_str(), NULL);
    // Open starts the file empty: each run expects only its own lines at the same path.
    ASSERT_TRUE(log.Open((TestSupport::TempDir() + "log\\flood.log").c_str()));
    LogPrintf(log, "before\n");
    // The first of these 23844 equal lines is written; the other 23843 are only counted.
    for (int i = 0; i < 23844; ++i)
      LogPrintf(log, "AddSoundData: %s\n", "the ring cannot take the block");
    if (close)
      log.Close();
    else
      log.SetMaxLines(-1);
    const std::string content =
      TestSupport::ReadFileBytes(TestSupport::TempDirUnix() + "/log/flood.log");
    EXPECT_EQ("before\r\nAddSoundData: the ring cannot take the block\r\n"
              "(the previous line repeated 23843 more times)\r\n",
              WithoutStamps(content));
    log.Close();
  }
}
