// UsageReportTest.cpp: maker-key usage values and the start-up usage report.
#include "ReportingFixture.h"
#include "Engine/Reporting/GoogleAnalytics4.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Reporting/UsageReport.h"

#include <regex>

class UsageReportTest : public ReportingTest
{
protected:
  // Three monitors give 1024x768, 1280x1024 (2304-1024 by 1024-0) and 800x600 (0-(-800) by 600),
  // which are the screen_size properties expected below; AppTime is fixed at 2.5 s.
  TUsageReportInfo Info(bool wallpaper)
  {
    TUsageReportInfo info;
    // The tail "10" after the underscore makes the reported version 1.2.10.
    info.strBuildHash = "orvaneclock_10";
    info.strAppName = "Orvane Clock";
    info.strVersion = "1.2";
    info.nBackBufferWidth = 1024;
    info.nBackBufferHeight = 768;
    info.strLanguageTag = "en-US";
    info.bWallpaper = wallpaper;
    info.Monitors = { { 0, 0, 1024, 768 }, { 1024, 0, 2304, 1024 }, { -800, 0, 0, 600 } };
    info.AppTime = [] { return 2.5f; };
    return info;
  }
};

// A DWORD value does not disable analytics, but any string value does, even an empty one.
TEST_F(UsageReportTest, DisableAnalyticsIsAnyReadableText)
{
  EXPECT_FALSE(IsAnalyticsDisabled());
  SetMakerDword("DisableAnalytics", 1);
  EXPECT_FALSE(IsAnalyticsDisabled());
  SetMakerString("DisableAnalytics", "");
  EXPECT_TRUE(IsAnalyticsDisabled());
}

// The first call makes an uppercase GUID and stores it as ClientGuid; the second call reads it
// back and is not a new client.
TEST_F(UsageReportTest, ClientGuidIsCreatedOnceAndKept)
{
  TClientGuid first = GetClientGuid();
  EXPECT_TRUE(first.bNewClient);
  EXPECT_TRUE(std::regex_match(first.strClientId,
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
    << first.strClientId;
  EXPECT_EQ(first.strClientId, MakerString("", "ClientGuid"));
  TClientGuid second = GetClientGuid();
  EXPECT_FALSE(second.bNewClient);
  EXPECT_EQ(first.strClientId, second.strClientId);
  EXPECT_NE(NewGuidString(), NewGuidString());

  // A stored empty string is taken as the client id as it is, not replaced with a new GUID.
  SetMakerString("ClientGuid", "");
  TClientGuid empty = GetClientGuid();
  EXPECT_FALSE(empty.bNewClient);
  EXPECT_EQ("", empty.strClientId);
}

TEST_F(UsageReportTest, SessionCountCountsOnOrStartsAgain)
{
  struct
  {
    const char *stored; // null: missing
    int expected;
  } cases[] = {
    { NULL, 1 }, { "41", 42 }, { "4x", 1 }, { "", 1 }, { "-3", 1 }, { "2147483647", 1 },
    { "99999999999", 1 },
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.stored ? c.stored : "missing");
    // Each case starts with an empty maker key.
    TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, m_strMakerKey);
    if (c.stored)
      SetMakerString("SessionCount", c.stored);
    // Missing, non-numeric, empty and negative values restart at 1, as does 2147483647 (the int
    // maximum, so adding one would overflow) and any value beyond int range; the result is written
    // back in decimal.
    EXPECT_EQ(c.expected, IncrementSessionCount());
    EXPECT_EQ(std::to_string(c.expected), MakerString("", "SessionCount"));
  }
}

TEST_F(UsageReportTest, ReportVersionTakesTheBuildHashTail)
{
  // The version gets the part of the hash after the underscore, or the whole hash when it has
  // none.
  EXPECT_EQ("1.2.10", MakeReportVersion("1.2", "orvaneclock_10"));
  EXPECT_EQ("1.2.abc", MakeReportVersion("1.2", "abc"));
  EXPECT_EQ("1.2.", MakeReportVersion("1.2", ""));
  EXPECT_EQ("1.2.", MakeReportVersion("1.2", "trailing_"));
}

// The version numbers of the registry win over the CurrentVersion text (which
// stays "6.3" on later Windows); without them the text is used.
TEST_F(UsageReportTest, WindowsVersionComesFromTheNumbersElseTheText)
{
  const char *key = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  std::string text;
  ASSERT_EQ(S_OK, ReadRegistryString(HKEY_LOCAL_MACHINE, key, "CurrentVersion", text, true));
  DWORD major = 0;
  bool numbered = SUCCEEDED(ReadRegistryDword(key, "CurrentMajorVersionNumber", major));
  if (!numbered)
  {
    // This platform's registry has the text only: it is the version.
    EXPECT_EQ(text, GetWindowsVersionString());
    // With the numbers written (as Windows 10 has them), they are used.
    HKEY handle;
    // The values are written in the 64-bit registry view and deleted before the expectation is
    // checked, so a failing check still leaves the registry as it was found.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &handle));
    DWORD ten = 10, zero = 0;
    RegSetValueExA(handle, "CurrentMajorVersionNumber", 0, REG_DWORD, (const BYTE *)&ten, sizeof(ten));
    RegSetValueExA(handle, "CurrentMinorVersionNumber", 0, REG_DWORD, (const BYTE *)&zero, sizeof(zero));
    std::string version = GetWindowsVersionString();
    RegDeleteValueA(handle, "CurrentMajorVersionNumber");
    RegDeleteValueA(handle, "CurrentMinorVersionNumber");
    RegCloseKey(handle);
    EXPECT_EQ("10.0", version);
  }
  else
  {
    DWORD minor = 0;
    ASSERT_EQ(S_OK, ReadRegistryDword(key, "CurrentMinorVersionNumber", minor));
    // When the numbers exist, the result is "major.minor".
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor), GetWindowsVersionString());
  }
}

// The engine's start-up sequence as the collection endpoint sees it.
TEST_F(UsageReportTest, StartUpSequenceArrives)
{
  CLoopbackServer server;
  StartCollection(server, CLoopbackServer::kHttpOk);
  GetReportingConfig().strMeasurementId = "G-TEST";
  // SessionCount 41 becomes 42 at start-up, which is the sct=42 expected in every hit.
  SetMakerString("SessionCount", "41");

  TUsageReportState state;
  ASSERT_TRUE(StartUsageReport(Info(false), state));
  ASSERT_TRUE(state.pUsageReport);
  EXPECT_EQ("Orvane_Clock/Screensaver", state.strScreenName);
  EXPECT_EQ(2.5f, state.fLastUsageReport);
  EXPECT_EQ("42", MakerString("", "SessionCount"));

  // The start-up sends three hits (timing, page_view, ScreenView) that may arrive in any order, so
  // they are sorted by their _s sequence number: 1, then 2, then 3.
  ASSERT_TRUE(server.WaitForReceived(3, 10000));
  std::vector<std::string> received = server.Received();
  std::sort(received.begin(), received.end(), [](const std::string &a, const std::string &b) {
    return a.find("&_s=1&") != std::string::npos ||
           (a.find("&_s=2&") != std::string::npos && b.find("&_s=3&") != std::string::npos);
  });
  // The cid is read back from the registry because the GUID is random.
  std::string base =
    "v=2&tid=G-TEST&cid=" + MakerString("", "ClientGuid") + "&seg=1&sr=1024x768&ul=en-US&";
  // User properties in byte order of their keys ("up." before "upn.").
  std::string properties = "up.app_name=Orvane_Clock&up.app_version=1.2.10&up.country=*&up.is_wallpaper=False&"
               "up.language=en-US&up.os_language=*&up.os_version=*&up.screen_size=1024x768&"
               "up.screen_size2=1280x1024&up.screen_size3=800x600&upn.screen_count=3";
  std::vector<std::string> stable;
  for (const std::string &line : received)
  {
    // StableQuery replaces values that vary from run to run with "*".
    std::string query = StableQuery(line);
    // Properties the machine may not report are left out of the comparison.
    for (const char *optional : { "up.country=*&", "up.os_language=*&", "up.os_version=*&" })
      if (query.find(optional) == std::string::npos)
        properties.replace(properties.find(optional), strlen(optional), "");
    stable.push_back(query);
  }
  // Only the first hit carries _fv=1 and _ss=1; epn.value 2500 is AppTime's 2.5 s in milliseconds.
  EXPECT_EQ(base + "_et=*&_fv=1&_p=*&_s=1&_ss=1&en=timing&epn.value=2500&sct=42&sid=*&" + properties,
            stable[0]);
  // The page_view hit has no _et and no sid, and its slash is encoded as %2F.
  EXPECT_EQ(base + "_p=*&_s=2&dl=Orvane_Clock%2FScreensaver&dt=Orvane_Clock%2FScreensaver&"
                   "en=page_view&sct=42&" + properties,
            stable[1]);
  EXPECT_EQ(base + "_et=*&_p=*&_s=3&dl=Orvane_Clock%2FScreensaver&dt=Orvane_Clock%2FScreensaver&"
                   "en=ScreenView&ep.page_location=Orvane_Clock%2FScreensaver&"
                   "ep.page_title=Orvane_Clock%2FScreensaver&sct=42&sid=*&" + properties,
            stable[2]);

  // The keep-alive: nothing within 300 s, a support event after, a screen
  // view after 1800 s.
  EXPECT_FALSE(KeepUsageReportAlive(state, 302.0f));
  // 302 is only 299.5 s after the last report at 2.5, so nothing is sent; 303 is 300.5 s after, so
  // a hit is sent and the time of the last report becomes 303.
  EXPECT_TRUE(KeepUsageReportAlive(state, 303.0f));
  EXPECT_EQ(303.0f, state.fLastUsageReport);
  // 2200 is 1897 s after 303, past 1800, so a screen view goes out as well; counted from the
  // fourth hit on, both calls together give two page_view hits and one ScreenView.
  EXPECT_TRUE(KeepUsageReportAlive(state, 2200.0f));
  ASSERT_TRUE(server.WaitForReceived(6, 10000));
  received = server.Received();
  int pageViews = 0, screenViews = 0;
  for (size_t i = 3; i < received.size(); ++i)
  {
    pageViews += received[i].find("&en=page_view&") != std::string::npos;
    screenViews += received[i].find("&en=ScreenView&") != std::string::npos;
  }
  EXPECT_EQ(2, pageViews);
  EXPECT_EQ(1, screenViews);
}

TEST_F(UsageReportTest, WallpaperPageName)
{
  TUsageReportState state;
  // No server is started here, so the collection port stays closed, yet the start still succeeds
  // and sets the page name.
  ASSERT_TRUE(StartUsageReport(Info(true), state));
  EXPECT_EQ("Orvane_Clock/Wallpaper", state.strScreenName);
}

TEST_F(UsageReportTest, NothingIsSentWhenDisabled)
{
  CLoopbackServer server;
  StartCollection(server, CLoopbackServer::kHttpOk);
  SetMakerString("DisableAnalytics", "");
  SetMakerString("SessionCount", "5");
  TUsageReportState state;
  // When analytics are disabled, the start fails before any state is set: SessionCount stays at 5
  // and no ClientGuid is created.
  EXPECT_FALSE(StartUsageReport(Info(false), state));
  EXPECT_FALSE(state.pUsageReport);
  EXPECT_FALSE(KeepUsageReportAlive(state, 5000.0f));
  // The pause gives any stray request time to arrive before the server is checked for being empty.
  Sleep(500);
  EXPECT_TRUE(server.Received().empty());
  EXPECT_EQ("5", MakerString("", "SessionCount"));
  EXPECT_EQ("<missing>", MakerString("", "ClientGuid"));
}
