// CrashReportTest.cpp: the crash dump, the report mail and the crash flow
// with a child program that really crashes.
#include "ReportingFixture.h"
#include "support/LogCapture.h"
#include "Engine/Reporting/CrashHandler.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Reporting/CrashReport.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/SafeLogFile.h"
#include "TlsEndpoint.h"

#include <algorithm>


namespace
{
  std::string Base64Decode(const std::string &text)
  {
    static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string result;
    unsigned int bits = 0;
    int count = 0;
    for (char c : text)
    {
      size_t value = kAlphabet.find(c);
      if (value == std::string::npos)
        continue; // line ends and padding
      bits = (bits << 6) | (unsigned int)value;
      count += 6;
      if (count >= 8)
      {
        count -= 8;
        result += (char)((bits >> count) & 0xFF);
      }
    }
    return result;
  }

  // The parts of a multipart mail: {file name, decoded content}.
  std::vector<std::pair<std::string, std::string>> MailParts(const std::string &mail)
  {
    std::vector<std::pair<std::string, std::string>> parts;
    const std::string delimiter = "--==cd42448edf10bca4640bc7d6365e1961==";
    size_t position = mail.find(delimiter + "\r\n");
    while (position != std::string::npos)
    {
      size_t start = position + delimiter.size() + 2;
      size_t end = mail.find(delimiter, start);
      if (end == std::string::npos)
        break;
      std::string part = mail.substr(start, end - start);
      size_t nameAt = part.find("filename=\"") + 10;
      std::string name = part.substr(nameAt, part.find('"', nameAt) - nameAt);
      parts.push_back({ name, Base64Decode(part.substr(part.find("\r\n\r\n") + 4)) });
      position = mail.compare(end, delimiter.size() + 2, delimiter + "\r\n") == 0 ? end : std::string::npos;
    }
    return parts;
  }

  int g_nSentCalls = 0;
  void CountSent() { ++g_nSentCalls; }
}

namespace
{
  UINT s_Message;
  WPARAM s_WParam;
  RECT s_Rect;
  char s_Text[256];

  // The dialog procedure under test, answered as soon as the dialog is up.
  INT_PTR CALLBACK AnsweringDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
  {
    INT_PTR handled = CrashReportDlgProc(dialog, message, wParam, lParam);
    if (message == WM_INITDIALOG)
    {
      GetWindowRect(dialog, &s_Rect);
      GetDlgItemTextA(dialog, IDC_CRASHREPORT_SEND, s_Text, sizeof(s_Text));
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(9999, BN_CLICKED), 0); // ignored
      PostMessageA(dialog, s_Message, s_WParam, 0);
    }
    return handled;
  }
}

class CrashReportTest : public ReportingTest
{
protected:
  void SetUp() override
  {
    ReportingTest::SetUp();
    GetReportingConfig().strReportRecipient = "reports@example.test";
    GetReportingConfig().strSenderDomain = "example.test";
    g_nSentCalls = 0;
  }

  TestSupport::CScopedRestore m_beforeSend{SetBeforeCrashReportSendCallback, CountSent, NULL};

  std::string TempFile(const std::string &name, const std::string &data)
  {
    TestSupport::WriteFileBytes(TestSupport::TempDirUnix() + "/" + name, data);
    return TestSupport::TempDir() + name;
  }

  void ChildEnvironment(unsigned short smtpPort)
  {
    char port[16];
    snprintf(port, sizeof(port), "%u", smtpPort);
    SetEnvironmentVariableA("ORVANE_CHILD_SMTP_PORT", port);
    SetEnvironmentVariableA("ORVANE_CHILD_MAIL_CA", GetReportingConfig().strMailCaFile.c_str());
    SetEnvironmentVariableA("ORVANE_CHILD_MAKER_KEY", m_strMakerKey.c_str());
  }
};

TEST_F(CrashReportTest, Base64MatchesTheStandardVectors)
{
  struct
  {
    std::string in, out;
  } cases[] = {
    { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foobar", "Zm9vYmFy" },
    { std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8=" },
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.out, Base64Encode(c.in));
}

TEST_F(CrashReportTest, AttachmentNames)
{
  struct
  {
    const char *path, *name;
  } cases[] = {
    { "C:\\windows\\system32\\Orvane Clock.log", "Orvane Clock.txt" },
    { "C:\\temp\\minidump.dmp", "minidump.dmp" },
    { "plain.log", "plain.txt" },
    { "C:\\x\\archive.log.gz", "archive.log.gz" },
    { "C:\\x\\noextension", "noextension" },
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.name, CrashAttachmentName(c.path));
}

TEST_F(CrashReportTest, MailLayoutByAttachmentCount)
{
  std::string hundred(100, 'x');
  std::string a = TempFile("a.bin", hundred);
  std::string b = TempFile("b.bin", "");

  MailMessage none;
  none.SetSubject("S");
  none.Build();
  ASSERT_EQ(4u, none.GetLines().size());
  EXPECT_EQ("MIME-Version: 1.0\r\n", none.GetLines()[1]);
  EXPECT_EQ(0u, none.GetLines()[2].find("Date: "));
  EXPECT_EQ(0u, none.GetLines()[3].find("Message-ID: <"));

  MailMessage one;
  EXPECT_TRUE(one.AddAttachment(a, ""));
  EXPECT_FALSE(one.AddAttachment(TestSupport::TempDir() + "missing.bin", "missing.bin"));
  ASSERT_EQ(1u, one.GetAttachments().size());
  EXPECT_EQ("a.bin", one.GetAttachments().front().strName);
  const std::vector<std::string> &pieces = one.GetAttachments().front().Lines;
  ASSERT_EQ(2u, pieces.size());
  EXPECT_EQ(74u, pieces[0].size());
  EXPECT_EQ(66u, pieces[1].size());
  one.Build();
  std::vector<std::string> tail(one.GetLines().begin() + 3, one.GetLines().end());
  std::vector<std::string> expected = {
    "Content-Type: application/x-msdownload; name=\"a.bin\"\r\n",
    "Content-Transfer-Encoding: base64\r\n",
    "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\n",
    pieces[0], pieces[1], "\r\n\r\n",
  };
  EXPECT_EQ(expected, tail);

  MailMessage two;
  two.AddAttachment(a, "first.bin");
  two.AddAttachment(b, "second.bin");
  two.Build();
  std::string text;
  for (const std::string &line : two.GetLines())
    text += line;
  EXPECT_NE(std::string::npos,
            text.find("Content-Type: multipart/mixed; boundary=\"==cd42448edf10bca4640bc7d6365e1961==\"\r\n\r\n"
                      "--==cd42448edf10bca4640bc7d6365e1961==\r\n"));
  auto parts = MailParts(text);
  ASSERT_EQ(2u, parts.size());
  EXPECT_EQ("first.bin", parts[0].first);
  EXPECT_EQ(hundred, parts[0].second);
  EXPECT_EQ("second.bin", parts[1].first);
  EXPECT_EQ("", parts[1].second);
  EXPECT_EQ(text.size() - 42, text.rfind("--==cd42448edf10bca4640bc7d6365e1961==--\r\n"));
}

// The attachment's name comes from the log's path: no character of it can
// end a header line or start a header of its own; quotes and backslashes
// are quoted, and a name outside ASCII is sent in the extended form.
TEST_F(CrashReportTest, AttachmentNamesCannotBreakTheirHeaders)
{
  std::string file = TempFile("h.bin", "x");
  struct
  {
    std::string name;
    const char *parameter;
  } cases[] = {
      {"a.log", "=\"a.log\""},
      {"x.log\r\nBcc: victim@example.test\r\n", "=\"x.log__Bcc: victim@example.test__\""},
      {"q\"uote\\d.log", "=\"q\\\"uote\\\\d.log\""},
      {"t\tab\x7f.log", "=\"t_ab_.log\""},
      // Non-ASCII with a line break: encoded, the break gone.
      {std::string("\xe9t\xe9\r\nBcc: v@example.test.log"), "*=UTF-8''%C3%A9t%C3%A9__Bcc%3A%20v%40example.test.log"},
      // A soft hyphen shows nothing: it goes as the controls do.
      {std::string("a\xad.log"), "=\"a_.log\""},
  };
  for (const auto &c : cases)
  {
    // The non-ASCII cases are written in code page 1252.
    const bool ascii = std::all_of(c.name.begin(), c.name.end(), [](char ch) { return (unsigned char)ch < 0x80; });
    if (!ascii && GetACP() != 1252)
      continue;
    MailMessage mail;
    ASSERT_TRUE(mail.AddAttachment(file, c.name));
    mail.Build();
    std::vector<std::string> lines = mail.GetLines();
    ASSERT_EQ(8u, lines.size()) << c.parameter;
    EXPECT_EQ(std::string("Content-Type: application/x-msdownload; name") + c.parameter + "\r\n", lines[3]);
    EXPECT_EQ(std::string("Content-Disposition: attachment; filename") + c.parameter + "\r\n\r\n", lines[5]);
    for (size_t i = 0; i < 6; ++i)
    {
      const std::string &line = lines[i];
      size_t end = line.find("\r\n");
      EXPECT_TRUE(end == line.size() - 2 || (i == 5 && end == line.size() - 4)) << line;
      for (char ch : line.substr(0, end))
        EXPECT_TRUE((unsigned char)ch >= 0x20 && (unsigned char)ch < 0x7F) << line;
    }
  }
}

// A file that cannot be read is named on its log line escaped: a name with
// a line break writes no line of its own.
TEST_F(CrashReportTest, AnUnreadableAttachmentIsLoggedOnItsLine)
{
  const std::string folder = TestSupport::TempDir();
  TestSupport::CLogMark mark;
  MailMessage mail;
  EXPECT_FALSE(mail.AddAttachment(folder + "gone\r\nBcc: victim@example.test\r\n.dmp", ""));
  EXPECT_EQ(1, mark.Count("ERROR: Can't read crash report file " + folder +
                          "gone<U+000D><U+000A>Bcc: victim@example.test<U+000D><U+000A>.dmp\n"))
    << mark.Text();
  // Unescaped, the break would start a stamped line "... - Bcc: ...".
  EXPECT_EQ(0, mark.Count(" - Bcc:")) << mark.Text();
}

// libcurl's buffer may be smaller than a line: the line goes in pieces.
TEST_F(CrashReportTest, ReadCallbackRespectsTheBufferSize)
{
  MailMessage mail;
  mail.SetRecipient("someone@example.test");
  mail.SetSubject(std::string(300, 's'));
  mail.AddAttachment(TempFile("c.bin", std::string(500, 'c')), "c.bin");
  std::string whole;
  for (const std::string &line : std::vector<std::string>{ "To: <someone@example.test>\r\n",
                                                           "Subject: " + std::string(300, 's') + "\r\n" })
    whole += line;
  std::string streamed;
  char buffer[17];
  for (int calls = 0; calls < 10000; ++calls)
  {
    memset(buffer, '#', sizeof(buffer));
    size_t got = MailMessage::ReadCallback(buffer, 1, 16, &mail);
    EXPECT_EQ('#', buffer[16]);
    if (got == 0)
      break;
    ASSERT_LE(got, 16u);
    streamed.append(buffer, got);
  }
  std::string built;
  for (const std::string &line : mail.GetLines())
    built += line;
  EXPECT_EQ(built, streamed);
  EXPECT_EQ(0u, streamed.find(whole));
  EXPECT_EQ(0u, MailMessage::ReadCallback(buffer, 0, 16, &mail));
}

// The report mail as it is handed to libcurl, line by line.
TEST_F(CrashReportTest, ReportMailCarriesTheFilesAsParts)
{
  std::string log = TempFile("Orvane Clock.log", "line one\r\nline two\r\n");
  std::string dump = TempFile("minidump.dmp", std::string("MDMP\0\1\2\3", 8));
  MailMessage built;
  BuildCrashReportMail(built, { log, TestSupport::TempDir() + "gone.dmp", dump }, "Test User");
  std::string mail;
  char buffer[1024];
  size_t got;
  while ((got = MailMessage::ReadCallback(buffer, 1, sizeof(buffer), &built)) > 0)
    mail.append(buffer, got);

  EXPECT_EQ(0u, mail.find("To: <reports@example.test>\r\n"
                          "From: Test_User <Test_User@example.test>\r\n"
                          "Subject: Crash report data\r\n"
                          "MIME-Version: 1.0\r\nDate: "));
  EXPECT_NE(std::string::npos, mail.find("\r\nMessage-ID: <"));
  auto parts = MailParts(mail);
  ASSERT_EQ(2u, parts.size());
  EXPECT_EQ("Orvane Clock.txt", parts[0].first);
  EXPECT_EQ("line one\r\nline two\r\n", parts[0].second);
  EXPECT_EQ("minidump.dmp", parts[1].first);
  EXPECT_EQ(std::string("MDMP\0\1\2\3", 8), parts[1].second);
}

// Over STARTTLS, to an exchanger whose certificate chains to the configured
// file, the report arrives whole; to one whose certificate does not, nothing
// of it leaves and the send fails.
TEST_F(CrashReportTest, ReportMailReachesOnlyATrustedExchanger)
{
  if (!CTlsEndpoint::Available())
    GTEST_SKIP() << "no TLS for the loopback exchanger in this build";
  const std::string trusted = CTlsEndpoint::TrustedCertificateFile();
  ASSERT_FALSE(trusted.empty());
  std::string log = TempFile("Orvane Clock.log", "line one\r\nline two\r\n");
  std::string dump = TempFile("minidump.dmp", std::string("MDMP\0\1\2\3", 8));
  struct
  {
    const char *name;
    std::string caFile; // empty: the system's roots, which do not hold the test's
    bool delivered;
  } cases[] = {
    { "trusted", trusted, true },
    { "untrusted", "", false },
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    CLoopbackServer sink;
    ASSERT_TRUE(sink.Start(CLoopbackServer::kSmtpTlsSink));
    GetReportingConfig().nMailPort = sink.Port();
    GetReportingConfig().strMailCaFile = c.caFile;
    TestSupport::CLogMark logMark;
    EXPECT_EQ(c.delivered, MailCrashReport({ log, TestSupport::TempDir() + "gone.dmp", dump }, "Test User"));
    if (!c.delivered)
    {
      sink.Stop();
      EXPECT_NE(std::string::npos, logMark.Text().find("FAILED to send the crash report: "));
      EXPECT_TRUE(sink.Envelope().empty());
      EXPECT_TRUE(sink.Received().empty());
      EXPECT_EQ(std::string::npos, sink.Raw().find("Subject"));
      continue;
    }
    // The before-send callback belongs to the dialog's answer, not to the mail.
    EXPECT_EQ(0, g_nSentCalls);
    ASSERT_TRUE(sink.WaitForReceived(1, 10000));
    std::vector<std::string> commands = sink.Heads();
    ASSERT_LE(2u, commands.size());
    EXPECT_EQ(0u, commands[1].find("STARTTLS")); // before anything of the mail
    std::string mail = sink.Received()[0];
    std::vector<std::string> envelope = sink.Envelope();
    ASSERT_EQ(2u, envelope.size());
    EXPECT_NE(std::string::npos, envelope[0].find("<reports@example.test>"));
    EXPECT_NE(std::string::npos, envelope[1].find("<reports@example.test>"));
    EXPECT_EQ(0u, mail.find("To: <reports@example.test>\r\n"
                            "From: Test_User <Test_User@example.test>\r\n"
                            "Subject: Crash report data\r\n"
                            "MIME-Version: 1.0\r\nDate: "));
    auto parts = MailParts(mail);
    ASSERT_EQ(2u, parts.size());
    EXPECT_EQ("Orvane Clock.txt", parts[0].first);
    EXPECT_EQ("line one\r\nline two\r\n", parts[0].second);
    EXPECT_EQ("minidump.dmp", parts[1].first);
    EXPECT_EQ(std::string("MDMP\0\1\2\3", 8), parts[1].second);
  }
}

// A mail exchanger that offers no STARTTLS (or a path that strips the offer)
// gets nothing past the greeting: no envelope, no header, no byte of the
// files; the send fails with a line that says why.
TEST_F(CrashReportTest, ExchangerWithoutEncryptionGetsNoReport)
{
  CLoopbackServer sink;
  ASSERT_TRUE(sink.Start(CLoopbackServer::kSmtpSink));
  GetReportingConfig().nMailPort = sink.Port();
  const std::string logText = "secret log line\r\n";
  std::string log = TempFile("Orvane Clock.log", logText);
  const std::string dumpText("MDMP\0\1\2\3 dump bytes", 19);
  std::string dump = TempFile("minidump.dmp", dumpText);
  TestSupport::CLogMark logMark;

  EXPECT_FALSE(MailCrashReport({ log, dump }, "Test User"));
  EXPECT_NE(std::string::npos,
            logMark.Text().find("FAILED to send the crash report: the mail exchanger 127.0.0.1:" +
                                std::to_string(sink.Port()) +
                                " offers no encryption (STARTTLS); the report is never sent "
                                "unencrypted\n"));
  sink.Stop();
  std::vector<std::string> commands = sink.Heads();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(0u, commands[0].find("EHLO "));
  for (const std::string &command : commands)
    EXPECT_TRUE(command.compare(0, 4, "EHLO") == 0 || command.compare(0, 4, "QUIT") == 0) << command;
  EXPECT_TRUE(sink.Envelope().empty());
  EXPECT_TRUE(sink.Received().empty());
  std::string raw = sink.Raw();
  for (const std::string &part : { std::string("reports@example.test"), std::string("Subject"),
                                   std::string("Test_User"), Base64Encode(logText).substr(0, 16),
                                   Base64Encode(dumpText).substr(0, 16) })
    EXPECT_EQ(std::string::npos, raw.find(part)) << part;
}

TEST_F(CrashReportTest, RefusedConnectionIsNoSentReportAndIsLogged)
{
  GetReportingConfig().nMailPort = CLoopbackServer::ClosedPort();
  TestSupport::CLogMark logMark;
  EXPECT_FALSE(MailCrashReport({ TempFile("x.log", "x") }, ""));
  EXPECT_EQ(0, g_nSentCalls);
  EXPECT_NE(std::string::npos, logMark.Text().find("FAILED to send the crash report: "));
}

TEST_F(CrashReportTest, DumpReplacesAStaleOneAndReturnsItsResult)
{
  TestSupport::CScopedRestore tmp(
      TestSupport::ChangeEnvironmentVariable("TMP", TestSupport::TempDir().c_str()));
  EXPECT_EQ(TestSupport::TempDir() + "minidump.dmp", GetCrashDumpPath());
  std::string unixDump = TestSupport::TempDirUnix() + "/minidump.dmp";
  TestSupport::WriteFileBytes(unixDump, "stale dump of an earlier crash");

  CONTEXT context;
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = (void *)context.Rip;
  EXCEPTION_POINTERS pointers = { &record, &context };

  static int s_nAfterDump = 0;
  s_nAfterDump = 0;
  SetAfterCrashDumpCallback(NULL);
  EXPECT_EQ(EXCEPTION_EXECUTE_HANDLER, WriteCrashDump(&pointers));
  EXPECT_EQ(0u, TestSupport::ReadFileBytes(unixDump).find("MDMP"));
  TestSupport::CScopedRestore afterDump(SetAfterCrashDumpCallback, [] { ++s_nAfterDump; }, NULL);
  EXPECT_EQ(EXCEPTION_EXECUTE_HANDLER, WriteCrashDump(&pointers));
  EXPECT_EQ(1, s_nAfterDump);
}

TEST_F(CrashReportTest, ExceptionLogStopsAtTheEndOfTheStack)
{
  CONTEXT context;
  RtlCaptureContext(&context);
  // Three words below the top of this thread's stack. (GCC takes the
  // segment-relative read in NtCurrentTeb for a read through a null pointer.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  ULONG_PTR top = (ULONG_PTR)((NT_TIB *)NtCurrentTeb())->StackBase;
#pragma GCC diagnostic pop
  context.Rsp = top - 3 * sizeof(ULONG_PTR);
  context.Rax = 0x1122334455667788ull;
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = 0xC0000005;
  record.ExceptionAddress = (void *)0x7654321012ull;
  EXCEPTION_POINTERS pointers = { &record, &context };
  SetAfterCrashDumpCallback(NULL);

  TestSupport::CLogMark mark;
  EXPECT_EQ(1, LogExceptionInfo(&pointers));
  std::string text = mark.Text();
  EXPECT_NE(std::string::npos, text.find("Exception Address: <0x7654321012>"));
  EXPECT_NE(std::string::npos, text.find("Exception Code: c0000005"));
  EXPECT_NE(std::string::npos, text.find("RAX: 0x1122334455667788\tRBX: "));
  EXPECT_NE(std::string::npos, text.find("SegCS: 0x"));
  size_t stack = text.find("Stack:");
  size_t registers = text.find("Registers:");
  ASSERT_NE(std::string::npos, stack);
  std::string words = text.substr(stack, registers - stack);
  size_t count = 0;
  for (size_t at = words.find("0x"); at != std::string::npos; at = words.find("0x", at + 1))
    ++count;
  EXPECT_EQ(3u, count);
}

TEST_F(CrashReportTest, ReportDayAndLastErrorReportTime)
{
  SYSTEMTIME date = {};
  date.wYear = 2024;
  date.wMonth = 3;
  date.wDay = 7;
  EXPECT_EQ("070324", FormatReportDay(&date));
  EXPECT_FALSE(WasCrashReportSentToday());
  EXPECT_TRUE(WriteLastErrorReportTime("07.03.2024"));
  EXPECT_FALSE(WasCrashReportSentToday());
  EXPECT_TRUE(WriteLastErrorReportTime(FormatReportDay()));
  EXPECT_TRUE(WasCrashReportSentToday());
  EXPECT_EQ(FormatReportDay(),
            MakerString("Orvane Clock 3D Screensaver", "LastErrorReportTime"));
}

TEST_F(CrashReportTest, LogPathFollowsLogsRootDir)
{
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof(system));
  char user[256] = "";
  DWORD length = sizeof(user);
  ASSERT_TRUE(GetUserNameA(user, &length));
  bool userFolder = true;
  EXPECT_EQ(std::string(system) + "\\Orvane Clock.log", GetCrashReportLogPath("Orvane Clock", &userFolder));
  EXPECT_FALSE(userFolder);
  // Each user's log in a folder of the user's own in the shared one.
  for (const char *root : { "D:\\logs", "D:\\logs\\" })
  {
    SCOPED_TRACE(root);
    SetMakerString("LogsRootDir", root);
    EXPECT_EQ(std::string("D:\\logs\\") + user + "\\Orvane Clock.log",
              GetCrashReportLogPath("Orvane Clock", &userFolder));
    EXPECT_TRUE(userFolder);
  }
}

// A user's name becomes the folder of their logs in the shared one when it
// can name a folder there. The characters decide, not the bytes: on code page
// 932 the second byte of many letters is 0x5C or 0x7C ("\u30bd" is 0x83 0x5C),
// and such users got no log in the shared folder.
TEST(UserLogFolderName, PathCharactersAreCharactersNotBytesOfTheCodePage)
{
  const TAnsiConversion japanese = { 932, WideCharToMultiByte };
  const TAnsiConversion western = { 1252, WideCharToMultiByte };
  const struct
  {
    const char16_t *user;
    const TAnsiConversion &how;
    const char *folder; // empty: refused
  } cases[] = {
      {u"\u30bd\u30d5\u30a3\u30a2", japanese, "\x83\x5C\x83\x74\x83\x42\x83\x41"},
      {u"\u30dd\u30fc\u30eb", japanese, "\x83\x7C\x81\x5B\x83\x8B"},
      {u"\u8868", japanese, "\x95\x5C"},
      {u"\u80fd\u767b", japanese, "\x94\x5C\x93\x6F"},
      {u"Jos\u00e9", western, "Jos\xE9"},
      {u"a.b", western, "a.b"},
      {u"...", western, "..."},
      // Names that cannot be a folder there, on either code page.
      {u"a\\b", japanese, ""},
      {u"a/b", japanese, ""},
      {u"a:b", western, ""},
      {u"a|b", japanese, ""},
      {u"a*b?\"<>", western, ""},
      {u".", japanese, ""},
      {u"..", western, ""},
      {u"", western, ""},
      // A letter the code page lacks.
      {u"\u30bd", western, ""},
      {u"\u0141ukasz", japanese, ""},
  };
  for (const auto &c : cases)
  {
    const std::u16string user(c.user);
    // The case by its user's name (the folder is empty for every refusal).
    char shown[64] = "";
    WideCharToMultiByte(CP_UTF8, 0, (LPCWCH)user.c_str(), (int)user.size(), shown, sizeof(shown) - 1, NULL, NULL);
    SCOPED_TRACE(testing::Message() << "user \"" << shown << "\" on code page " << c.how.codePage);
    EXPECT_EQ(c.folder, UserLogFolderName((const WCHAR *)user.c_str(), (int)user.size(), c.how));
  }
}

// On code page 932 the last letter of a user's name may end in a 0x5C byte
// ("\u8868" is 0x95 0x5C): the user still gets a folder of their own name
// in the shared one, and the log in it, also when the program's name ends so.
class CodePage932LogFolder : public ReportingTest
{
};

TEST_F(CodePage932LogFolder, EveryUserGetsAFolderOfTheirWholeName)
{
  if (!TestSupport::RunsOnCodePage(932))
    GTEST_SKIP() << "runs on code page 932 only";
  const struct
  {
    const char *shown;
    const char16_t *user;
    const char *folder; // the name on code page 932
  } cases[] = {
      {u8"\u8868", u"\u8868", "\x95\x5C"},
      {u8"\u30bd", u"\u30bd", "\x83\x5C"},
      {u8"\u80fd\u767b", u"\u80fd\u767b", "\x94\x5C\x93\x6F"},
      {u8"\u5341", u"\u5341", "\x8F\x5C"},
      {u8"\u30dd", u"\u30dd", "\x83\x7C"},
      {"Jose", u"Jose", "Jose"},
  };
  const std::string shared = TestSupport::TempDir() + "shared";
  ASSERT_TRUE(TestSupport::MakeDirectory(shared));
  SetMakerString("LogsRootDir", shared);
  const std::string userLog = GetUserLogFolder() + "\\Orvane Clock.log";
  WCHAR before[256] = {};
  const bool hadName = GetEnvironmentVariableW(L"WINEUSERNAME", before, 256) > 0;
  for (const auto &c : cases)
  {
    // The program's own name, and one that ends as the user's does.
    for (const std::string &app : {std::string("Orvane Clock"), std::string("Clock ") + c.folder})
    {
      SCOPED_TRACE(std::string("user ") + c.shown + ", program " + EscapeAnsiText(app));
      const std::u16string user(c.user);
      SetEnvironmentVariableW(L"WINEUSERNAME", (LPCWSTR)user.c_str());
      bool userFolder = false;
      const std::string path = GetCrashReportLogPath(app, &userFolder);
      EXPECT_TRUE(userFolder);
      EXPECT_EQ(shared + "\\" + c.folder + "\\" + app + ".log", path);

      DeleteFileA(userLog.c_str());
      MainLog.Close();
      ASSERT_TRUE(OpenMainLog(path.c_str(), userFolder, app + ".log"));
      LogPrintf(MainLog, "a line of this run\n");
      const std::string opened = MainLog.GetPath();
      MainLog.Close();
      EXPECT_EQ(path, opened);
      const std::string text = TestSupport::ReadFileBytes(path);
      EXPECT_NE(std::string::npos, text.find("a line of this run")) << text;
      // Nothing was made beside the user's folder.
      WIN32_FIND_DATAA found;
      HANDLE search = FindFirstFileA((shared + "\\*").c_str(), &found);
      ASSERT_NE(INVALID_HANDLE_VALUE, search);
      std::vector<std::string> names;
      do
        if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
          names.push_back(found.cFileName);
      while (FindNextFileA(search, &found));
      FindClose(search);
      EXPECT_EQ(std::vector<std::string>{c.folder}, names);
      DeleteFileA(path.c_str());
      RemoveDirectoryA((shared + "\\" + c.folder).c_str());
    }
  }
  SetEnvironmentVariableW(L"WINEUSERNAME", hadName ? before : NULL);
  DeleteFileA(userLog.c_str());
}

// The report carries the log the crashed run really wrote: its restart
// names it; a report started otherwise carries the log where it would be.
TEST_F(CrashReportTest, ReportCarriesTheLogTheRestartNames)
{
  SetMakerString("LogsRootDir", "D:\\logs");
  std::string planned = GetCrashReportLogPath("Orvane Clock");
  const std::string own = "C:\\users\\x y\\AppData\\Local\\Brantwick\\Logs\\Orvane Clock.log";
  struct
  {
    std::string commandLine, log;
  } cases[] = {
    { MakeCrashRestartCommandLine("C:\\a b\\engine.exe", own), own },
    { MakeCrashRestartCommandLine("C:\\a b\\engine.exe", ""), planned },
    { "\"engine.exe\" /SHOWEXCEPTION   \"C:\\l.log\"", "C:\\l.log" },
    { "\"engine.exe\" /SHOWEXCEPTION \"C:\\unfinished", planned },
    { "\"engine.exe\" /SHOWEXCEPTION C:\\unquoted.log", planned },
    { "\"engine.exe\" \"C:\\before.log\" /SHOWEXCEPTION", planned },
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.commandLine);
    std::vector<std::string> files = GetCrashReportFiles(c.commandLine, "Orvane Clock");
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ(c.log, files[0]);
    EXPECT_EQ(GetCrashDumpPath(), files[1]);
  }
  EXPECT_EQ("\"C:\\a b\\engine.exe\" /SHOWEXCEPTION \"" + own + "\"",
            MakeCrashRestartCommandLine("C:\\a b\\engine.exe", own));
}

// The dialog's buttons, Escape and closing, and its place on the screen.
TEST_F(CrashReportTest, DialogAnswers)
{
  struct
  {
    UINT message;
    WPARAM wParam;
    INT_PTR result;
  } cases[] = {
    { WM_COMMAND, MAKEWPARAM(IDC_CRASHREPORT_SEND, BN_CLICKED), IDC_CRASHREPORT_SEND },
    { WM_COMMAND, MAKEWPARAM(IDC_CRASHREPORT_DONTSEND, BN_CLICKED), IDC_CRASHREPORT_DONTSEND },
    { WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), IDC_CRASHREPORT_DONTSEND },
    { WM_CLOSE, 0, IDC_CRASHREPORT_DONTSEND },
  };
  for (const auto &c : cases)
  {
    s_Message = c.message;
    s_WParam = c.wParam;
    INT_PTR result = DialogBoxParamA(
      GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_CRASHREPORT), NULL, AnsweringDlgProc, 0);
    EXPECT_EQ(c.result, result);
  }
  EXPECT_STREQ("Send Error Report", s_Text);
  int width = s_Rect.right - s_Rect.left;
  int height = s_Rect.bottom - s_Rect.top;
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2, s_Rect.left);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2, s_Rect.top);
}

// A real crash: the child writes its log, crashes, dumps, restarts itself
// with "/SHOWEXCEPTION"; the restarted program mails the log and the dump
// over STARTTLS.
TEST_F(CrashReportTest, CrashDumpsRestartsAndMailsTheReport)
{
  if (!CTlsEndpoint::Available())
    GTEST_SKIP() << "no TLS for the loopback exchanger in this build";
  GetReportingConfig().strMailCaFile = CTlsEndpoint::TrustedCertificateFile();
  char user[256] = "";
  DWORD length = sizeof(user);
  ASSERT_TRUE(GetUserNameA(user, &length));
  std::string userLog = GetUserLogFolder() + "\\Orvane Clock.log";
  // The user's own log, where the child writes when its log folder in the
  // shared one is refused: the report carries that one.
  struct
  {
    const char *name;
    bool folderIsALink;
  } cases[] = {
    { "log in the shared folder", false },
    { "user's folder there is a link", true },
  };
  int index = 0;
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    CLoopbackServer sink;
    ASSERT_TRUE(sink.Start(CLoopbackServer::kSmtpTlsSink));
    ChildEnvironment(sink.Port());
    std::string shared = TestSupport::TempDir() + "shared" + std::to_string(++index);
    ASSERT_TRUE(TestSupport::MakeDirectory(shared));
    SetMakerString("LogsRootDir", shared);
    std::string log = shared + "\\" + user + "\\Orvane Clock.log";
    std::string elsewhere = TestSupport::TempDir() + "elsewhere" + std::to_string(index);
    if (c.folderIsALink)
    {
      ASSERT_TRUE(TestSupport::MakeDirectory(elsewhere));
      ASSERT_TRUE(TestSupport::MakeSymbolicLink(shared + "\\" + user, elsewhere));
      log = userLog;
    }
    DeleteFileA(userLog.c_str());
    // The child's temporary folder is the prefix's own, as this process's.
    std::string dumpPath = GetCrashDumpPath();
    TestSupport::WriteFileBytes(dumpPath, "stale");
    RegDeleteKeyValueA(HKEY_CURRENT_USER, (m_strMakerKey + "\\Orvane Clock 3D Screensaver").c_str(),
                       "LastErrorReportTime");

    // The crash happens on a thread the child made with CreateThread. Wine
    // writes the dump of a Windows program slowly (and a busy machine slower
    // still): the crash and the mail get two minutes each.
    const DWORD kSlowStep = 120000;
    HANDLE crashed = StartChild("crash thread");
    ASSERT_NE((HANDLE)NULL, crashed);
    EXPECT_EQ(1u, WaitExit(crashed, kSlowStep));
    std::string dump = TestSupport::ReadFileBytes(dumpPath);
    EXPECT_EQ(0u, dump.find("MDMP"));

    HANDLE restarted = AnswerReportDialog(IDC_CRASHREPORT_SEND, 20000);
    ASSERT_NE((HANDLE)NULL, restarted);
    EXPECT_EQ(1u, WaitExit(restarted, kSlowStep));
    ASSERT_TRUE(sink.WaitForReceived(1, 10000));

    auto parts = MailParts(sink.Received()[0]);
    ASSERT_EQ(2u, parts.size());
    EXPECT_EQ("Orvane Clock.txt", parts[0].first);
    std::string written = TestSupport::ReadFileBytes(log);
    EXPECT_NE(std::string::npos, written.find("child log line before the crash"));
    EXPECT_EQ(written, parts[0].second);
    EXPECT_EQ("minidump.dmp", parts[1].first);
    EXPECT_EQ(dump, parts[1].second);
    EXPECT_EQ(FormatReportDay(), MakerString("Orvane Clock 3D Screensaver", "LastErrorReportTime"));
    if (c.folderIsALink)
    {
      EXPECT_NE(std::string::npos, written.find("The log cannot be written at " + shared + "\\" + user)) << written;
      EXPECT_EQ(-1, TestSupport::FileSize(elsewhere + "\\Orvane Clock.log"));
    }
    DeleteFileA(userLog.c_str());
  }
}

// The day is stored as soon as the user agrees to send, also when the mail
// exchanger cannot be reached (else every crash of the day would show the
// dialog again); not sending stores no day.
TEST_F(CrashReportTest, ReportDayIsStoredWhenTheUserAgrees)
{
  struct
  {
    const char *name;
    int control;
    bool stored;
  } cases[] = {
    { "don't send", IDC_CRASHREPORT_DONTSEND, false },
    { "send, refused", IDC_CRASHREPORT_SEND, true },
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    ChildEnvironment(CLoopbackServer::ClosedPort());
    HANDLE child = StartChild("/SHOWEXCEPTION");
    ASSERT_NE((HANDLE)NULL, child);
    HANDLE shown = AnswerReportDialog(c.control, 20000);
    ASSERT_NE((HANDLE)NULL, shown);
    CloseHandle(shown);
    EXPECT_EQ(1u, WaitExit(child));
    EXPECT_EQ(c.stored ? FormatReportDay() : "<missing>",
              MakerString("Orvane Clock 3D Screensaver", "LastErrorReportTime"));
  }
}

// A user named outside the ANSI code page (the ANSI call reads "??", no
// folder's name) still gets a log: the folder named by the real name where
// the code page holds it, else the user's own log, which says why first.
TEST_F(CrashReportTest, AUserNamedOutsideTheCodePageGetsALog)
{
  const WCHAR kName[] = { 0x540D, 0x524D, 0 };
  // Wine reads the user's name from its environment.
  WCHAR before[256] = {};
  bool hadName = GetEnvironmentVariableW(L"WINEUSERNAME", before, 256) > 0;
  SetEnvironmentVariableW(L"WINEUSERNAME", kName);
  WCHAR name[256] = {};
  DWORD length = 256;
  bool named = GetUserNameW(name, &length) && lstrcmpW(name, kName) == 0;
  std::string shared = TestSupport::TempDir() + "shared";
  ASSERT_TRUE(TestSupport::MakeDirectory(shared));
  SetMakerString("LogsRootDir", shared);
  bool userFolder = false;
  std::string path = GetCrashReportLogPath("Orvane Clock", &userFolder);
  SetEnvironmentVariableW(L"WINEUSERNAME", hadName ? before : NULL);
  if (!named)
    GTEST_SKIP() << "the user's name cannot be set here";
  EXPECT_TRUE(userFolder);
  EXPECT_EQ(std::string::npos, path.find('?')) << path;

  std::string userLog = GetUserLogFolder() + "\\Orvane Clock.log";
  DeleteFileA(userLog.c_str());
  MainLog.Close();
  ASSERT_TRUE(OpenMainLog(path.c_str(), userFolder, "Orvane Clock.log"));
  LogPrintf(MainLog, "a line of this run\n");
  std::string opened = MainLog.GetPath();
  MainLog.Close();
  std::string text = TestSupport::ReadFileBytes(opened);
  EXPECT_NE(std::string::npos, text.find("a line of this run")) << text;
  if (path.empty())
  {
    EXPECT_EQ(userLog, opened);
    std::string first = text.substr(0, text.find("\r\n"));
    EXPECT_NE(std::string::npos, first.find("The log cannot be written at its planned place (no log path: "
                                            "the user's name cannot name a folder there); this is the "
                                            "user's own log instead.")) << first;
  }
  else
  {
    EXPECT_EQ(path, opened);
    EXPECT_EQ(0u, path.find(shared + "\\")) << path;
  }
  DeleteFileA(userLog.c_str());
}
