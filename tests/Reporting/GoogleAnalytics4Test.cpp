// GoogleAnalytics4Test.cpp: the collection requests of the usage-report client.
#include "ReportingFixture.h"
#include "Engine/GoogleAnalytics4.h"
#include "Engine/HttpClient.h"

#include <memory>

namespace
{
  std::string Value(const std::string &requestLine, const std::string &key)
  {
    for (const auto &pair : QueryPairs("POST " + requestLine + " HTTP/1.1"))
      if (pair.first == key)
        return pair.second;
    return "<none>";
  }

  std::string Stable(const std::string &object)
  {
    return StableQuery("POST " + object + " HTTP/1.1");
  }

  std::string ChildPath()
  {
    return TestSupport::BuiltProgram("tests/reporting_crash_child");
  }
}

class GoogleAnalytics4Test : public ReportingTest
{
protected:
  void SetUp() override
  {
    ReportingTest::SetUp();
    GetReportingConfig().strMeasurementId = "G-TEST";
  }

  std::unique_ptr<GoogleAnalytics4> MakeClient(bool newClient, int sessionCount = 7)
  {
    GoogleAnalytics4::TClientInfo info = { sessionCount, newClient, "CID-1" };
    return std::unique_ptr<GoogleAnalytics4>(new GoogleAnalytics4(info));
  }
};

TEST_F(GoogleAnalytics4Test, FirstVisitSessionStartAndHitCounter)
{
  std::unique_ptr<GoogleAnalytics4> client = MakeClient(true);
  EXPECT_EQ("/g/collect?v=2&tid=G-TEST&cid=CID-1&seg=1&_et=*&_fv=1&_p=*&_s=1&_ss=1&en=tick&sct=7&sid=*",
            "/g/collect?" + Stable(client->BuildRequestObject("tick", TReportParameters())));
  EXPECT_EQ("v=2&tid=G-TEST&cid=CID-1&seg=1&_et=*&_p=*&_s=2&en=tick&sct=7&sid=*",
            Stable(client->BuildRequestObject("tick", TReportParameters())));

  std::unique_ptr<GoogleAnalytics4> known = MakeClient(false);
  std::string first = known->BuildRequestObject("tick", TReportParameters());
  EXPECT_EQ("<none>", Value(first, "_fv"));
  EXPECT_EQ("1", Value(first, "_ss"));
  EXPECT_EQ(Value(first, "sid"), std::to_string(known->GetSessionId()));
}

TEST_F(GoogleAnalytics4Test, ParametersBecomeKeysByKind)
{
  std::unique_ptr<GoogleAnalytics4> client = MakeClient(false);
  client->BuildRequestObject("warm-up", TReportParameters());
  TReportParameters parameters;
  parameters["count"] = "12";
  parameters["label"] = "12a";
  parameters["empty"] = "";
  parameters["debug_mode"] = "0";
  parameters["session_id"] = "caller's";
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

TEST_F(GoogleAnalytics4Test, BaseQueryGrowsWithEverySetter)
{
  std::unique_ptr<GoogleAnalytics4> client = MakeClient(false);
  client->SetScreenResolution("800x600");
  client->SetScreenResolution("1024x768");
  client->SetUserLanguage("en-US");
  EXPECT_EQ("v=2&tid=G-TEST&cid=CID-1&seg=1&sr=800x600&sr=1024x768&ul=en-US", client->GetBaseQuery());
}

TEST_F(GoogleAnalytics4Test, UrlEncodeKeepsOnlyUnreservedCharacters)
{
  struct
  {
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
  GetReportingConfig().strOrigin = "https://example.test";
  std::unique_ptr<GoogleAnalytics4> client = MakeClient(false);
  client->SetAppName("Orvane_Clock");
  std::string agent = client->GetUserAgent();
  EXPECT_FALSE(agent.empty());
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
    std::unique_ptr<GoogleAnalytics4> client = MakeClient(false, 3);
    client->ScreenView("Home Page");
    client->SendEvent("supportSession");
    client->Timing(1234);
  } // "end"
  ASSERT_TRUE(server.WaitForReceived(5, 10000));
  std::vector<std::string> received = server.Received();
  ASSERT_EQ(5u, received.size());
  // Requests may arrive out of order: sort them by their hit number.
  std::sort(received.begin(), received.end(), [](const std::string &a, const std::string &b) {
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
