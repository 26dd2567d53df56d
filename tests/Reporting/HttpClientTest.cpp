// HttpClientTest.cpp: the asynchronous HTTP client against loopback endpoints.
#include "ReportingFixture.h"
#include "Engine/Reporting/HttpClient.h"

namespace
{
  bool WaitForNoLiveRequests(DWORD timeoutMs)
  {
    DWORD start = GetTickCount();
    while (HttpClient::LiveRequestCount() != 0)
    {
      if (GetTickCount() - start > timeoutMs)
        return false;
      Sleep(20);
    }
    return true;
  }

  std::string HttpChildPath()
  {
    return TestSupport::BuiltProgram("tests/reporting_crash_child");
  }
}

class HttpClientTest : public ReportingTest
{
};

TEST_F(HttpClientTest, FlagsAndPortFollowTheSecureMode)
{
  HttpClient client("agent");
  client.SetSecure(true);
  client.SetPort(0);
  // Secure requests check the certificate's name: no INTERNET_FLAG_IGNORE_CERT_CN_INVALID.
  EXPECT_EQ(0x80C80000u, client.GetRequestFlags());
  EXPECT_EQ(443, client.GetPort());
  client.SetSecure(false);
  EXPECT_EQ(0x80480000u, client.GetRequestFlags());
  EXPECT_EQ(80, client.GetPort());
  client.SetPort(8123);
  EXPECT_EQ(8123, client.GetPort());
}

TEST_F(HttpClientTest, DefaultsComeFromTheConfiguration)
{
  GetReportingConfig() = CReportingConfig();
  HttpClient client("agent/1");
  EXPECT_TRUE(client.IsSecure());
  EXPECT_EQ(443, client.GetPort());
  EXPECT_STREQ("www.google-analytics.com", client.GetHost());
  EXPECT_STREQ("Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8",
               client.GetHeaders());
  EXPECT_EQ(NULL, client.GetSession());
  EXPECT_EQ(0u, client.GetLastError());
}

TEST_F(HttpClientTest, RequestsArriveAndEveryContextIsFreedOnce)
{
  CLoopbackServer server;
  StartCollection(server, CLoopbackServer::kHttpOk);
  HttpClient client("agent");

  EXPECT_FALSE(client.Post("/g/collect?first=1"));
  EXPECT_EQ((DWORD)ERROR_IO_PENDING, client.GetLastError());
  HINTERNET session = client.GetSession();
  HINTERNET connection = client.GetConnection();
  ASSERT_NE((HINTERNET)NULL, session);
  ASSERT_NE((HINTERNET)NULL, connection);

  client.Post("/g/collect?second=2");
  client.Get("/nothing", NULL);
  EXPECT_EQ(session, client.GetSession());
  EXPECT_EQ(connection, client.GetConnection());
  EXPECT_NE((HINTERNET)NULL, client.GetLatestRequest());

  ASSERT_TRUE(server.WaitForReceived(3, 10000));
  std::vector<std::string> received = server.Received();
  std::sort(received.begin(), received.end());
  EXPECT_EQ("GET /nothing HTTP/1.1", received[0]);
  EXPECT_EQ("POST /g/collect?first=1 HTTP/1.1", received[1]);
  EXPECT_EQ("POST /g/collect?second=2 HTTP/1.1", received[2]);
  EXPECT_TRUE(WaitForNoLiveRequests(10000));
}

// Endpoints that are down, never answer or answer garbage: the caller never
// waits, and nothing is left behind once the client is closed.
TEST_F(HttpClientTest, SurvivesBrokenEndpoints)
{
  struct Case
  {
    const char *name;
    bool listening;
    CLoopbackServer::Mode mode;
  } cases[] = {
    { "down", false, CLoopbackServer::kHttpOk },
    { "silent", true, CLoopbackServer::kHttpSilent },
    { "garbage", true, CLoopbackServer::kHttpGarbage },
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    CLoopbackServer server;
    if (c.listening)
      StartCollection(server, c.mode);
    {
      HttpClient client("agent");
      DWORD start = GetTickCount();
      for (int i = 0; i < 5; ++i)
        client.Post("/g/collect?n=1");
      EXPECT_LT(GetTickCount() - start, 2000u);
      if (c.listening)
      {
        EXPECT_TRUE(server.WaitForReceived(1, 10000));
      }
      if (c.mode != CLoopbackServer::kHttpSilent)
      {
        EXPECT_TRUE(WaitForNoLiveRequests(15000));
      }
    }
    server.Stop();
    EXPECT_TRUE(WaitForNoLiveRequests(15000));
  }
}

// A collection endpoint whose reply never ends, in its headers or in its
// body: the client reads none of it and hangs up soon after its request is
// out, so the server gets no further than what the socket buffers hold
// (a few megabytes) instead of streaming into the process without end.
TEST_F(HttpClientTest, EndlessRepliesAreNotRead)
{
  struct
  {
    const char *name;
    CLoopbackServer::Mode mode;
  } cases[] = {
    { "endless headers", CLoopbackServer::kHttpEndlessHeaders },
    { "endless body", CLoopbackServer::kHttpEndlessBody },
  };
  const unsigned long long kSocketBuffers = 64ull << 20;
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    CLoopbackServer server;
    StartCollection(server, c.mode);
    HttpClient client("agent");
    DWORD start = GetTickCount();
    client.Post("/g/collect?n=1");
    EXPECT_LT(GetTickCount() - start, 2000u);
    ASSERT_TRUE(server.WaitForReceived(1, 10000));
    EXPECT_TRUE(server.WaitForStreamEnd(HttpClient::kReplyGraceMs + 10000));
    EXPECT_TRUE(server.ClientHungUp());
    EXPECT_LT(server.StreamedBytes(), kSocketBuffers);
    EXPECT_TRUE(WaitForNoLiveRequests(10000));
  }
}

// A program whose hits are still in flight at a silent endpoint ends on time.
TEST_F(HttpClientTest, ProgramExitsWithRequestsInFlight)
{
  CLoopbackServer server;
  ASSERT_TRUE(server.Start(CLoopbackServer::kHttpSilent));
  char port[16];
  snprintf(port, sizeof(port), "%u", server.Port());
  TestSupport::CScopedRestore childPort(
      TestSupport::ChangeEnvironmentVariable("ORVANE_CHILD_HTTP_PORT", port));

  std::string commandLine = "\"" + HttpChildPath() + "\" post-and-exit";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessA(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                             &process));
  DWORD wait = WaitForSingleObject(process.hProcess, 20000);
  if (wait != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, 99);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ((DWORD)WAIT_OBJECT_0, wait);
  EXPECT_EQ(0u, code);
}
