// GoogleAnalytics4Test.cpp: the collection requests of the usage-report client.
#include "ReportingFixture.h"
#include "Engine/Reporting/GoogleAnalytics4.h"
#include "Engine/Reporting/HttpClient.h"
#include "Engine/Utils/LibraryLoading.h"

#include <map>
#include <memory>
#include <set>

namespace
{
  std::string Value(const std::string &requestLine, const std::string &key)
  {
    for (const auto &pair : QueryPairs("POST " + requestLine + " HTTP/1.1"))
      if (pair.first == key)
        return pair.second;
    return "<none>";
  }

  // Uses the same wrapping as Value. The expected strings in these tests show volatile values such
  // as _et, _p and sid as "*", and the keys after the base query in sorted order.
  std::string Stable(const std::string &object)
  {
    return StableQuery("POST " + object + " HTTP/1.1");
  }

  // SessionIdDiffersBetweenRuns starts this helper as a separate process, so each run builds a
  // fresh client and draws its own session id.
  std::string ChildPath()
  {
    return TestSupport::BuiltProgram("tests/reporting_crash_child");
  }

  // Turns each "%XY" with two hex digits into its byte and copies everything else unchanged,
  // including a lone "%", a short escape and "+". For example "a%20b" becomes "a b", and a
  // trailing "%4" stays "%4".
  std::string PercentDecode(const std::string &text)
  {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i)
    {
      // The check i + 2 < size makes sure both digits exist before they are read.
      if (text[i] == '%' && i + 2 < text.size() && isxdigit((unsigned char)text[i + 1]) &&
          isxdigit((unsigned char)text[i + 2]))
      {
        result += (char)strtol(text.substr(i + 1, 2).c_str(), NULL, 16);
        // Skips the two digits just decoded; the loop's own ++i then moves past the escape.
        i += 2;
      }
      else
        result += text[i];
    }
    return result;
  }

  // The decoded value of every key of a request line, or of one of them.
  std::multimap<std::string, std::string> DecodedPairs(const std::string &requestLine)
  {
    std::multimap<std::string, std::string> pairs;
    for (const auto &pair : QueryPairs(requestLine))
      pairs.insert({ PercentDecode(pair.first), PercentDecode(pair.second) });
    return pairs;
  }

  // Removes only trailing ' ' characters, not tabs or line breaks, so expected header lines can be
  // compared with what actually arrives.
  std::string TrimEnd(std::string text)
  {
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
    return text;
  }

  // A clock the test moves by hand.
  unsigned int g_nNow = 0;
  // The engagement-time test passes this as the client's millisecond clock and sets g_nNow before
  // each hit, so every _et value is exact.
  unsigned int TestClock() { return g_nNow; }

  typedef HRESULT(WINAPI *UrlMkSetSessionOptionProc)(DWORD, LPVOID, DWORD, DWORD);
  typedef HRESULT(WINAPI *ObtainUserAgentStringProc)(DWORD, LPSTR, DWORD *);

  // Sets the process's user agent, which ObtainUserAgentString reports
  // from then on; false when the system offers no way to.
  bool SetProcessUserAgent(const std::string &agent)
  {
    HMODULE urlmon = LoadLibraryA("urlmon.dll");
    UrlMkSetSessionOptionProc set =
      urlmon ? FunctionCast<UrlMkSetSessionOptionProc>(GetProcAddress(urlmon, "UrlMkSetSessionOption")) : NULL;
    const DWORD kUserAgentOption = 0x10000001; // URLMON_OPTION_USERAGENT
    // The length is passed without a terminator. The agent changes for the whole process, which is
    // why the hostile-field test saves it first and puts it back afterwards.
    return set && SUCCEEDED(set(kUserAgentOption, (LPVOID)agent.c_str(), (DWORD)agent.size(), 0));
  }

  std::string ProcessUserAgent()
  {
    HMODULE urlmon = LoadLibraryA("urlmon.dll");
    ObtainUserAgentStringProc obtain =
      urlmon ? FunctionCast<ObtainUserAgentStringProc>(GetProcAddress(urlmon, "ObtainUserAgentString")) : NULL;
    char buffer[1024] = {};
    DWORD size = sizeof(buffer);
    // If urlmon, the export or the call is unavailable, this returns an empty string.
    if (!obtain || FAILED(obtain(0, buffer, &size)))
      return std::string();
    return buffer;
  }
}

class GoogleAnalytics4Test : public ReportingTest
{
protected:
  void SetUp() override
  {
    ReportingTest::SetUp();
    // Clients read their measurement id from the shared configuration, which is why every expected
    // query carries tid=G-TEST.
    GetReportingConfig().strMeasurementId = "G-TEST";
  }

  // The clock is passed through unchanged and is NULL unless a test supplies one. newClient
  // decides whether the first hit carries _fv=1.
  std::unique_ptr<GoogleAnalytics4> MakeClient(bool newClient, int sessionCount = 7,
                                               GoogleAnalytics4::TMillisecondClock clock = NULL)
  {
    // The aggregate order is session count, new-client flag, then client id, as the expected sct=7
    // and cid=CID-1 confirm.
    GoogleAnalytics4::TClientInfo info = { sessionCount, newClient, "CID-1" };
    return std::unique_ptr<GoogleAnalytics4>(new GoogleAnalytics4(info, clock));
  }
};

TEST_F(GoogleAnalytics4Test, FirstVisitSessionStartAndHitCounter)
{
  std::unique_ptr<GoogleAnalytics4> client = MakeClient(true);
  // A new client's first hit is marked as a first visit (_fv=1) and a session start (_ss=1), with
  // hit number _s=1. The second hit drops both and counts _s=2.
  EXPECT_EQ("/g/collect?v=2&tid=G-TEST&cid=CID-1&seg=1&_et=*&_fv=1&_p=*&_s=1&_ss=1&en=tick&sct=7&sid=*",
            "/g/collect?" + Stable(client->BuildRequestObject("tick", TReportParameters())));
  EXPECT_EQ("v=2&tid=G-TEST&cid=CID-1&seg=1&_et=*&_p=*&_s=2&en=tick&sct=7&sid=*",
            Stable(client->BuildRequestObject("tick", TReportParameters())));

  // A returning client still starts a session on its first hit, but that hit has no _fv. The sid
  // it sends equals GetSessionId().
  std::unique_ptr<GoogleAnalytics4> known = MakeClient(false);
  std::string first = known->BuildRequestObject("tick", TReportParameters());
  EXPECT_EQ("<none>", Value(first, "_fv"));
  EXPECT_EQ("1", Value(first, "_ss"));
  EXPECT_EQ(Value(first, "sid"), std::to_string(known->GetSessionId()));
}

TEST_F(GoogleAnalytics4Test, ParametersBecomeKeysByKind)
{
  std::unique_ptr<GoogleAnalytics4> client = MakeClient(false);
  // The warm-up hit uses up the session-start hit, so the hit checked below is _s=2 and has no
  // _ss.
  client->BuildRequestObject("warm-up", TReportParameters());
  TReportParameters parameters;
  // A parameter value that is all digits goes out as epn.<name>, while any other value, even "12a"
  // or an empty one, goes out as ep.<name>.
  parameters["count"] = "12";
  parameters["label"] = "12a";
  parameters["empty"] = "";
  // debug_mode appears only as _dbg=1, even with the value "0". session_id appears under no ep.
  // key at all.
  parameters["debug_mode"] = "0";
  parameters["session_id"] = "caller's";
  // User properties follow the same split (upn. for numeric values, up. for the rest), and their
  // values are URL-encoded, so "Wall paper" becomes Wall%20paper.
  client->SetUserProperty("screens", "3");
  client->SetUserProperty("mode", "Wall paper");
  client->SetUserProperty("blank", "");
  EXPECT_EQ("v=2&tid=G-TEST&cid=CID-1&seg=1&_dbg=1&_et=*&_p=*&_s=2&en=ev&ep.empty=&ep.label=12a&"
            "epn.count=12&sct=7&sid=*&up.blank=&up.mode=Wall%20paper&upn.screens=3",
            Stable(client->BuildRequestObject("ev", parameters)));
  // The session id is the client's own, whatever the caller passed.
  EXPECT_EQ(std::to_string(client->GetSessionId()),
            Value(client->BuildRequestObject("ev", parameters), "sid"));
}

// Each hit's engagement time is the time since the hit before it (the first
// hit: since the client was made), an unsigned 32-bit difference of the
// millisecond clock; page views carry none but still restart it.
TEST_F(GoogleAnalytics4Test, EngagementTimeIsTheTimeSinceThePreviousHit)
{
  // Wrap example: the previous hit is at 0xFFFFFF00 and now is 0x100. Unsigned 32-bit subtraction
  // gives 0x100 - 0xFFFFFF00 = 0x200, which is 512.
  struct
  {
    const char *what;
    unsigned int now;
    const char *event;
    std::string expected; // "_et", "<none>" for a page view
  } steps[] = {
    { "first hit: since the client was made", 1500, "tick", "500" },
    { "since the first hit, not since made", 1700, "tick", "200" },
    { "no time passed", 1700, "tick", "0" },
    { "a page view carries none", 9000, "page_view", "<none>" },
    { "but restarts the count", 9250, "tick", "250" },
    { "just before the clock wraps", 0xFFFFFF00u, "tick", std::to_string(0xFFFFFF00u - 9250) },
    { "across the wrap of the clock", 0x100u, "tick", "512" },
  };
  // This is set before construction, so the first hit's 500 is measured from this 1000.
  g_nNow = 1000;
  std::unique_ptr<GoogleAnalytics4> client = MakeClient(false, 7, TestClock);
  // All steps share one client in order, so each expected value depends on the step before it.
  for (const auto &step : steps)
  {
    SCOPED_TRACE(step.what);
    g_nNow = step.now;
    EXPECT_EQ(step.expected, Value(client->BuildRequestObject(step.event, TReportParameters()), "_et"));
  }
}

TEST_F(GoogleAnalytics4Test, BaseQueryGrowsWithEverySetter)
{
  std::unique_ptr<GoogleAnalytics4> client = MakeClient(false);
  client->SetScreenResolution("800x600");
  client->SetScreenResolution("1024x768");
  client->SetUserLanguage("en-US");
  // Each setter appends its pair instead of replacing one, so sr appears twice, in call order,
  // after the fixed v, tid, cid, seg prefix.
  EXPECT_EQ("v=2&tid=G-TEST&cid=CID-1&seg=1&sr=800x600&sr=1024x768&ul=en-US", client->GetBaseQuery());
}

TEST_F(GoogleAnalytics4Test, UrlEncodeKeepsOnlyUnreservedCharacters)
{
  struct
  {
    // Only letters, digits and -._~ stay literal. Every other byte, including NUL, "%" and UTF-8
    // bytes, becomes %XX in uppercase hex. The last case is built with an explicit length so that
    // its NUL is kept.
    std::string in, out;
  } cases[] = {
    { "", "" },
    { "AZaz09-._~", "AZaz09-._~" },
    { "a b", "a%20b" },
    { "\xC3\xA9/&=+%", "%C3%A9%2F%26%3D%2B%25" },
    { std::string("\x00\x7F\xFF", 3), "%00%7F%FF" },
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.out, UrlEncode(c.in)) << c.in;
}

TEST_F(GoogleAnalytics4Test, HeadersCarryAgentAndOrigin)
{
  // The Origin header takes its value from the configuration, not from the client.
  GetReportingConfig().strOrigin = "https://example.test";
  std::unique_ptr<GoogleAnalytics4> client = MakeClient(false);
  client->SetAppName("Orvane_Clock");
  std::string agent = client->GetUserAgent();
  EXPECT_FALSE(agent.empty());
  // Header lines end with "\n", the last one included. Content-Length is 0 because the hit travels
  // in the query string.
  EXPECT_EQ("User-Agent: " + agent +
              "\nContent-Length: 0\nContent-Type: text/plain; charset=utf-8\n"
              "Origin: https://example.test\nsec-fetch-site: cross-site\nsec-fetch-mode: no-cors\n"
              "sec-fetch-dest: empty\nConnection: close\n",
            std::string(client->GetHttpClient()->GetHeaders()));
}

// Screen views, support events, timings and the closing event as they arrive
// at the collection endpoint.
TEST_F(GoogleAnalytics4Test, HitsArriveWithExactQueries)
{
  CLoopbackServer server;
  StartCollection(server, CLoopbackServer::kHttpOk);
  {
    // The session count of 3 shows up as sct=3 on every hit.
    std::unique_ptr<GoogleAnalytics4> client = MakeClient(false, 3);
    // A screen view sends two hits. First comes a page_view with no _et or sid. Then comes a
    // ScreenView event carrying the page as dl, dt and as ep.page_location and ep.page_title.
    client->ScreenView("Home Page");
    // As the third expected request shows, this arrives as a page_view with _s=3, not as an event
    // named supportSession.
    client->SendEvent("supportSession");
    client->Timing(1234);
  } // "end"
  // Five hits are expected: the four from the calls above plus the "end" hit sent when the client
  // is destroyed at the close of the block. Once ScreenView sets dl and dt, they appear on every
  // later hit.
  ASSERT_TRUE(server.WaitForReceived(5, 10000));
  std::vector<std::string> received = server.Received();
  ASSERT_EQ(5u, received.size());
  // Requests may arrive out of order: sort them by their hit number.
  std::sort(received.begin(), received.end(), [](const std::string &a, const std::string &b) {
    // Each received line is "POST <object> HTTP/1.1". substr(5, ...) cuts off "POST " and
    // everything from the last space onward, leaving the object that Value wraps again.
    return std::stoi(Value(a.substr(5, a.rfind(' ') - 5), "_s")) <
           std::stoi(Value(b.substr(5, b.rfind(' ') - 5), "_s"));
  });
  const char *base = "v=2&tid=G-TEST&cid=CID-1&seg=1&";
  EXPECT_EQ(std::string(base) + "_p=*&_s=1&_ss=1&dl=Home%20Page&dt=Home%20Page&en=page_view&sct=3",
            StableQuery(received[0]));
  EXPECT_EQ(std::string(base) + "_et=*&_p=*&_s=2&dl=Home%20Page&dt=Home%20Page&en=ScreenView&"
                                "ep.page_location=Home%20Page&ep.page_title=Home%20Page&sct=3&sid=*",
            StableQuery(received[1]));
  EXPECT_EQ(std::string(base) + "_p=*&_s=3&dl=Home%20Page&dt=Home%20Page&en=page_view&sct=3",
            StableQuery(received[2]));
  EXPECT_EQ(std::string(base) + "_et=*&_p=*&_s=4&dl=Home%20Page&dt=Home%20Page&en=timing&"
                                "epn.value=1234&sct=3&sid=*",
            StableQuery(received[3]));
  EXPECT_EQ(std::string(base) + "_et=*&_p=*&_s=5&dl=Home%20Page&dt=Home%20Page&en=end&sct=3&sid=*",
            StableQuery(received[4]));
  for (const std::string &line : received)
    EXPECT_EQ(0u, line.find("POST /g/collect?v=2&")) << line;
}

// Each run draws a session id of its own.
TEST_F(GoogleAnalytics4Test, SessionIdDiffersBetweenRuns)
{
  // Each child reports its session id as its process exit code.
  DWORD ids[2] = {};
  for (DWORD &id : ids)
  {
    std::string commandLine = "\"" + ChildPath() + "\" session-id";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                               &process));
    ASSERT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 20000));
    GetExitCodeProcess(process.hProcess, &id);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_LE(id, 1000000000u);
  }
  EXPECT_NE(ids[0], ids[1]);
}

// Text from outside (the client id from the registry, the names, screen and
// language texts, page and parameter names, the system's user agent) with
// pair separators, line breaks and bytes to escape: every hit arrives as one
// request line whose pairs decode to exactly the texts given, and the header
// lines stay the client's own.
TEST_F(GoogleAnalytics4Test, HostileFieldsTravelEncodedOnOneLine)
{
  // The string holds "&" and "=" to split query pairs, a space to end the request line, CR LF
  // pairs to end or inject headers, a fake second request, "#", an existing escape, a lone UTF-8
  // lead byte and a tab.
  const std::string hostile = "a&x=1 b\r\nX-Injected: 1\r\n\r\nGET /?#%41\xC3\t";
  const std::string savedAgent = ProcessUserAgent();
  // If setting the agent fails, the User-Agent checks below are skipped.
  const bool agentSet = SetProcessUserAgent("Agent/1 " + hostile);
  GetReportingConfig().strOrigin = "https://o.test/" + hostile;
  CLoopbackServer server;
  StartCollection(server, CLoopbackServer::kHttpOk);
  {
    GoogleAnalytics4::TClientInfo info = { 2, true, "CID" + hostile };
    GoogleAnalytics4 client(info);
    client.SetAppName("name" + hostile);
    client.SetAppVersion("1.0" + hostile);
    client.SetScreenResolution("1x1" + hostile);
    client.SetUserLanguage("en" + hostile);
    client.SetUserProperty("prop" + hostile, "value" + hostile);
    client.ScreenView("page" + hostile);
    TReportParameters parameters;
    parameters["param" + hostile] = "v" + hostile;
    client.SendRequest("event" + hostile, parameters);
  } // "end"
  // The agent is restored before any ASSERT below can return early, so a failed check does not
  // leave the hostile agent in place.
  if (agentSet)
    SetProcessUserAgent(savedAgent);
  ASSERT_TRUE(server.WaitForReceived(4, 10000));
  Sleep(200); // a split request would arrive as more than four
  std::vector<std::string> heads = server.Heads();
  // There are four hits: the page_view and the ScreenView event from ScreenView, the SendRequest
  // hit, and the closing "end".
  ASSERT_EQ(4u, heads.size());

  // Every decoded key must be in this set, so a hostile value that splits into an extra pair shows
  // up as an unexpected key.
  const std::set<std::string> keys = {
    "v", "tid", "cid", "seg", "sr", "ul", "_et", "_fv", "_p", "_s", "_ss", "dl", "dt", "en",
    "ep.page_location", "ep.page_title", "ep.param" + hostile, "sct", "sid", "up.app_name",
    "up.app_version", "up.prop" + hostile,
  };
  for (const std::string &head : heads)
  {
    SCOPED_TRACE(head);
    std::string requestLine = head.substr(0, head.find("\r\n"));
    EXPECT_EQ(0u, requestLine.find("POST /g/collect?v=2&"));
    // 9 is the length of " HTTP/1.1". The request line must end there, so no raw space or line
    // break from a field may cut it short.
    EXPECT_EQ(requestLine.size() - 9, requestLine.find(" HTTP/1.1"));
    std::multimap<std::string, std::string> pairs = DecodedPairs(requestLine);
    // Returns "<N values>" unless the key occurs exactly once, so a duplicated or missing key
    // fails the comparison with a readable count.
    auto value = [&pairs](const std::string &key) {
      auto found = pairs.find(key);
      return pairs.count(key) == 1 ? found->second : "<" + std::to_string(pairs.count(key)) + " values>";
    };
    for (const auto &pair : pairs)
      EXPECT_EQ(1u, keys.count(pair.first)) << "unexpected key " << pair.first;
    EXPECT_EQ("CID" + hostile, value("cid"));
    EXPECT_EQ("1x1" + hostile, value("sr"));
    EXPECT_EQ("en" + hostile, value("ul"));
    EXPECT_EQ("name" + hostile, value("up.app_name"));
    EXPECT_EQ("1.0" + hostile, value("up.app_version"));
    EXPECT_EQ("value" + hostile, value("up.prop" + hostile));
    EXPECT_EQ("page" + hostile, value("dl"));
    // Only the SendRequest hit carries the hostile parameter.
    if (value("en") == "event" + hostile)
    {
      EXPECT_EQ("v" + hostile, value("ep.param" + hostile));
    }

    // The header lines: none injected, the agent and the origin each on one.
    size_t position = head.find("\r\n");
    // The server stores the head without its blank line, so the last header line runs to the end
    // of the string.
    while (position != std::string::npos)
    {
      size_t next = head.find("\r\n", position + 2);
      std::string line = head.substr(position + 2, next == std::string::npos ? std::string::npos
                                                                              : next - position - 2);
      position = next;
      // Finding these at position 0 would mean injected text started a line of its own. Every line
      // must still have the "name: value" form.
      EXPECT_NE(0u, line.find("X-Injected")) << line;
      EXPECT_NE(0u, line.find("GET ")) << line;
      EXPECT_NE(std::string::npos, line.find(": ")) << line;
      // (WinINet drops the blanks at the end of a value.)
      if (line.compare(0, 8, "Origin: ") == 0)
      {
        EXPECT_EQ(TrimEnd("Origin: " + HeaderValue("https://o.test/" + hostile)), line);
      }
      if (agentSet && line.compare(0, 12, "User-Agent: ") == 0)
      {
        EXPECT_EQ(TrimEnd("User-Agent: " + HeaderValue("Agent/1 " + hostile)), line);
      }
    }
  }
}

TEST_F(GoogleAnalytics4Test, HeaderValueKeepsOneLine)
{
  struct
  {
    std::string in, out;
  } cases[] = {
    { "", "" },
    { "Mozilla/5.0 (Windows NT 10.0; x64) \xC3\xA9", "Mozilla/5.0 (Windows NT 10.0; x64) \xC3\xA9" },
    { "a\r\nX: 1", "a  X: 1" },
    { "a\nb\rc\td\x7f" "e\x01", "a b c d e " },
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.out, HeaderValue(c.in)) << c.in;
}
