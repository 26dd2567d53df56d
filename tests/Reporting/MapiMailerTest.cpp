// MapiMailerTest.cpp: mail through Simple MAPI, with a recording MAPISendMail
// in place of the mail program's; the library itself is really loaded.
#include "ReportingFixture.h"
#include "Engine/Reporting/CrashHandler.h"
#include "Engine/Reporting/CrashReport.h"
#include "Reporting/MapiMailer.h"

namespace
{
  struct TSentRecipient
  {
    ULONG recipClass;
    std::string name;
    bool hasAddress;
  };

  struct TSentFile
  {
    std::string path, name;
    ULONG position;
  };

  // What the recording MAPISendMail saw.
  struct TSentMail
  {
    int calls = 0;
    LHANDLE session = 99;
    ULONG_PTR window = 99;
    FLAGS flags = 99;
    ULONG reserved = 99;
    std::string subject, note;
    std::vector<TSentRecipient> recipients;
    std::vector<TSentFile> files;
  };

  TSentMail g_Sent;
  ULONG g_nAnswer = SUCCESS_SUCCESS;

  std::string Text(const char *text) { return text ? text : "<null>"; }

  ULONG WINAPI RecordSendMail(LHANDLE session, ULONG_PTR window, lpMapiMessage message, FLAGS flags,
                              ULONG reserved)
  {
    ++g_Sent.calls;
    g_Sent.session = session;
    g_Sent.window = window;
    g_Sent.flags = flags;
    g_Sent.reserved = reserved;
    g_Sent.subject = Text(message->lpszSubject);
    g_Sent.note = Text(message->lpszNoteText);
    g_Sent.recipients.clear();
    for (ULONG i = 0; i < message->nRecipCount; ++i)
    {
      const MapiRecipDesc &r = message->lpRecips[i];
      g_Sent.recipients.push_back({ r.ulRecipClass, Text(r.lpszName), r.lpszAddress != NULL });
    }
    g_Sent.files.clear();
    for (ULONG i = 0; i < message->nFileCount; ++i)
    {
      const MapiFileDesc &f = message->lpFiles[i];
      g_Sent.files.push_back({ Text(f.lpszPathName), Text(f.lpszFileName), f.nPosition });
    }
    return g_nAnswer;
  }

  int g_nMailerSends = 0;
  void CountMailerSend() { ++g_nMailerSends; }
}

class MapiMailerTest : public ReportingTest
{
protected:
  void SetUp() override
  {
    ReportingTest::SetUp();
    GetReportingConfig().strReportRecipient = "reports@example.test";
    GetMapiBinding().pfnSendMail = RecordSendMail;
    g_Sent = TSentMail();
    g_nAnswer = SUCCESS_SUCCESS;
    g_nMailerSends = 0;
  }

  // Writes the profile's MAPI entry back as it is now (or removes it).
  static std::function<void()> KeepMailEntry()
  {
    char value[64];
    const bool had = GetProfileStringA("MAIL", "MAPI", "\x01", value, sizeof(value)) != 1 ||
                     value[0] != '\x01';
    const std::string entry = value;
    return [had, entry] { WriteProfileStringA("MAIL", "MAPI", had ? entry.c_str() : NULL); };
  }

  TestSupport::CScopedRestore m_binding{GetMapiBinding()};
  TestSupport::CScopedRestore m_beforeSend{SetBeforeCrashReportSendCallback, CountMailerSend, NULL};
  TestSupport::CScopedRestore m_mailEntry{KeepMailEntry()};
};

// The library is looked up for real: a missing library, one without
// MAPISendMail, and the platform's own. Reading the code clears it, and a
// mailer that could not load sends nothing.
TEST_F(MapiMailerTest, LoadErrors)
{
  struct
  {
    const char *library;
    int error;
  } cases[] = {
    { "ORVANE_NO_SUCH_MAPI.DLL", MapiMailer::kErrorNoLibrary },
    { "KERNEL32.DLL", MapiMailer::kErrorNoSendMail },
    { "MAPI32.DLL", MapiMailer::kErrorNone },
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.library);
    GetMapiBinding().strLibrary = c.library;
    g_Sent.calls = 0;
    MapiMailer mailer;
    EXPECT_EQ(c.error, mailer.GetError());
    EXPECT_EQ(MapiMailer::kErrorNone, mailer.GetError());
    mailer.AddRecipient("someone@example.test");
    EXPECT_EQ(c.error == MapiMailer::kErrorNone, mailer.Send());
    EXPECT_EQ(c.error == MapiMailer::kErrorNone ? 1 : 0, g_Sent.calls);
  }
}

// The library stays loaded while any mailer holds it and goes with the last.
// Wine's own MAPI32.DLL never unloads, so a small library without
// MAPISendMail stands in for it (such a mailer still holds the library).
TEST_F(MapiMailerTest, LibrarySharedUntilTheLastMailerGoes)
{
  const char *library = "MSIMG32.DLL";
  GetMapiBinding().strLibrary = library;
  ASSERT_EQ((HMODULE)NULL, GetModuleHandleA(library));
  MapiMailer *first = new MapiMailer;
  MapiMailer *second = new MapiMailer;
  EXPECT_EQ(MapiMailer::kErrorNoSendMail, first->GetError());
  ASSERT_NE((HMODULE)NULL, GetModuleHandleA(library));
  delete first;
  EXPECT_NE((HMODULE)NULL, GetModuleHandleA(library));
  delete second;
  EXPECT_EQ((HMODULE)NULL, GetModuleHandleA(library));

  // A mailer that failed to load (its code already read) takes nothing from
  // one that loaded later.
  GetMapiBinding().strLibrary = "ORVANE_NO_SUCH_MAPI.DLL";
  MapiMailer *failed = new MapiMailer;
  EXPECT_EQ(MapiMailer::kErrorNoLibrary, failed->GetError());
  GetMapiBinding().strLibrary = library;
  MapiMailer *holder = new MapiMailer;
  delete failed;
  EXPECT_NE((HMODULE)NULL, GetModuleHandleA(library));
  delete holder;
  EXPECT_EQ((HMODULE)NULL, GetModuleHandleA(library));
}

// Subject, note with one blank per file, file positions after the note's old
// length, "to" recipients before "cc" ones by name, and the call's arguments.
TEST_F(MapiMailerTest, MessageLayout)
{
  MapiMailer mailer;
  mailer.SetSubject("Subject line");
  mailer.SetNote("Hello");
  mailer.AddRecipient("to1@example.test");
  mailer.AddCcRecipient("cc@example.test");
  mailer.AddRecipient("to2@example.test");
  mailer.AddFile("C:\\temp\\a.log", "a.txt");
  mailer.AddFile("C:\\temp\\minidump.dmp");
  ASSERT_TRUE(mailer.Send());
  EXPECT_EQ(MapiMailer::kErrorNone, mailer.GetError());

  ASSERT_EQ(1, g_Sent.calls);
  EXPECT_EQ(0u, g_Sent.session);
  EXPECT_EQ(0u, g_Sent.window);
  EXPECT_EQ((FLAGS)MAPI_LOGON_UI, g_Sent.flags);
  EXPECT_EQ(0u, g_Sent.reserved);
  EXPECT_EQ("Subject line", g_Sent.subject);
  EXPECT_EQ("Hello  ", g_Sent.note);

  ASSERT_EQ(3u, g_Sent.recipients.size());
  const char *names[] = { "to1@example.test", "to2@example.test", "cc@example.test" };
  ULONG classes[] = { MAPI_TO, MAPI_TO, MAPI_CC };
  for (size_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(names[i], g_Sent.recipients[i].name);
    EXPECT_EQ(classes[i], g_Sent.recipients[i].recipClass);
    EXPECT_FALSE(g_Sent.recipients[i].hasAddress);
  }

  ASSERT_EQ(2u, g_Sent.files.size());
  EXPECT_EQ("C:\\temp\\a.log", g_Sent.files[0].path);
  EXPECT_EQ("a.txt", g_Sent.files[0].name);
  EXPECT_EQ(5u, g_Sent.files[0].position);
  EXPECT_EQ("C:\\temp\\minidump.dmp", g_Sent.files[1].path);
  EXPECT_EQ("<null>", g_Sent.files[1].name);
  EXPECT_EQ(6u, g_Sent.files[1].position);
}

// Only a mail the mail program took counts as sent; the report-sent callback
// follows it alone. The report mail: "Error report", the text, the report
// address as its one recipient, no files.
TEST_F(MapiMailerTest, ReportMailAndSendResults)
{
  struct
  {
    const char *name;
    ULONG answer;
    bool sent;
  } cases[] = {
    { "success", SUCCESS_SUCCESS, true },
    { "user abort", MAPI_USER_ABORT, false },
    { "logon failure", MAPI_E_LOGIN_FAILURE, false },
    { "failure", MAPI_E_FAILURE, false },
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    g_nAnswer = c.answer;
    g_nMailerSends = 0;
    g_Sent = TSentMail();
    EXPECT_EQ(c.sent, MailCrashReportViaMapi("It crashed while loading."));
    // The before-send callback belongs to the dialog's answer, not to the mail.
    EXPECT_EQ(0, g_nMailerSends);

    ASSERT_EQ(1, g_Sent.calls);
    EXPECT_EQ("Error report", g_Sent.subject);
    EXPECT_EQ("It crashed while loading.", g_Sent.note);
    ASSERT_EQ(1u, g_Sent.recipients.size());
    EXPECT_EQ((ULONG)MAPI_TO, g_Sent.recipients[0].recipClass);
    EXPECT_EQ("reports@example.test", g_Sent.recipients[0].name);
    EXPECT_TRUE(g_Sent.files.empty());
  }
}

// The [MAIL] MAPI entry of win.ini and the library on the search path; the
// cached answer does not change afterwards.
TEST_F(MapiMailerTest, Availability)
{
  struct
  {
    const char *entry; // null: no entry
    const char *library;
    bool available;
  } cases[] = {
    { NULL, "MAPI32.DLL", false },
    { "0", "MAPI32.DLL", false },
    { "1", "MAPI32.DLL", true },
    { "1", "ORVANE_NO_SUCH_MAPI.DLL", false },
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(std::string(c.entry ? c.entry : "none") + " " + c.library);
    WriteProfileStringA("MAIL", "MAPI", c.entry);
    GetMapiBinding().strLibrary = c.library;
    EXPECT_EQ(c.available, CheckMapiAvailable());
  }

  GetMapiBinding().strLibrary = "MAPI32.DLL";
  WriteProfileStringA("MAIL", "MAPI", "1");
  bool first = IsMapiAvailable();
  WriteProfileStringA("MAIL", "MAPI", first ? "0" : "1");
  EXPECT_EQ(first, IsMapiAvailable());
}

// The whole way in a child: dialog 199, the mail on "Send Error Report",
// exit code 1 either way; the report day is stored when the user agrees.
TEST_F(MapiMailerTest, ReportDialogInAChild)
{
  struct
  {
    const char *name;
    int control;
    bool sent;
  } cases[] = {
    { "don't send", IDC_CRASHREPORT_DONTSEND, false },
    { "send", IDC_CRASHREPORT_SEND, true },
  };
  std::string out = TestSupport::TempDir() + "mapi-mail.txt";
  TestSupport::CScopedRestore mapiOut(
      TestSupport::ChangeEnvironmentVariable("ORVANE_CHILD_MAPI_OUT", out.c_str()));
  SetEnvironmentVariableA("ORVANE_CHILD_MAKER_KEY", m_strMakerKey.c_str());
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    DeleteFileA(out.c_str());
    HANDLE child = StartChild("mapi-report");
    ASSERT_NE((HANDLE)NULL, child);
    HANDLE shown = AnswerReportDialog(c.control, 20000);
    ASSERT_NE((HANDLE)NULL, shown);
    CloseHandle(shown);
    EXPECT_EQ(1u, WaitExit(child));
    EXPECT_EQ(c.sent ? "Error report\nchild report text\ncrashreports@brantwick.com\n" : "<missing>",
              TestSupport::ReadFileBytes(out, "<missing>"));
    EXPECT_EQ(c.sent ? FormatReportDay() : "<missing>",
              MakerString("Orvane Clock 3D Screensaver", "LastErrorReportTime"));
  }
}
