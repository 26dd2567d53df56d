// The framework's end with a usage report: the report's last hit is still
// on its way out on WinINet's threads when the application object goes, and
// the process must not end under it. The loopback endpoint answers late: the
// end waits for the request to be out, not for the answer. An end with
// nothing on its way out does not wait, and one whose request never gets out
// (a port that takes no connection) gives it up at the bound.
#include <winsock2.h>
#include <windows.h>

#include "FrameworkFixtures.h"

#include "Engine/Reporting/GoogleAnalytics4.h"
#include "Engine/Reporting/HttpClient.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "support/ScopedRestore.h"

#include <atomic>
#include <vector>

namespace
{
  // Answers each HTTP request on 127.0.0.1 after a delay.
  class CLateEndpoint
  {
  public:
    explicit CLateEndpoint(DWORD delay) : m_nDelay(delay)
    {
      WSADATA data;
      WSAStartup(MAKEWORD(2, 2), &data);
      m_Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      sockaddr_in address = {};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      int size = sizeof(address);
      if (m_Listener == INVALID_SOCKET || bind(m_Listener, (sockaddr *)&address, sizeof(address)) != 0 ||
          getsockname(m_Listener, (sockaddr *)&address, &size) != 0 || listen(m_Listener, 8) != 0)
        return;
      m_nPort = ntohs(address.sin_port);
      m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    }
    ~CLateEndpoint()
    {
      m_bStop = true;
      closesocket(m_Listener);
      if (m_hThread)
      {
        WaitForSingleObject(m_hThread, 10000);
        CloseHandle(m_hThread);
      }
      WSACleanup();
    }
    unsigned short Port() const { return m_nPort; }
    int Requests() const { return m_nRequests; }

  private:
    static DWORD WINAPI ThreadProc(LPVOID self)
    {
      ((CLateEndpoint *)self)->Run();
      return 0;
    }
    void Run()
    {
      while (!m_bStop)
      {
        SOCKET connection = accept(m_Listener, nullptr, nullptr);
        if (connection == INVALID_SOCKET)
          return;
        std::string request;
        char chunk[4096];
        int got;
        while (request.find("\r\n\r\n") == std::string::npos && (got = recv(connection, chunk, sizeof(chunk), 0)) > 0)
          request.append(chunk, got);
        ++m_nRequests;
        Sleep(m_nDelay);
        const char answer[] = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send(connection, answer, (int)sizeof(answer) - 1, 0);
        closesocket(connection);
      }
    }

    DWORD m_nDelay;
    SOCKET m_Listener = INVALID_SOCKET;
    unsigned short m_nPort = 0;
    HANDLE m_hThread = nullptr;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nRequests{0};
  };

  // A loopback port whose queue of waiting connections is full: the system
  // drops every further attempt to connect, so a request to it never gets
  // out. Closing the port refuses the next attempt.
  class CFullEndpoint
  {
  public:
    CFullEndpoint()
    {
      WSADATA data;
      WSAStartup(MAKEWORD(2, 2), &data);
      m_Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      m_Address.sin_family = AF_INET;
      m_Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      int size = sizeof(m_Address);
      if (m_Listener == INVALID_SOCKET || bind(m_Listener, (sockaddr *)&m_Address, sizeof(m_Address)) != 0 ||
          getsockname(m_Listener, (sockaddr *)&m_Address, &size) != 0 || listen(m_Listener, 1) != 0)
        return;
      // Connections nobody accepts fill the queue; the ones past it stay
      // attempts, without blocking here.
      for (int i = 0; i < 8; ++i)
      {
        SOCKET filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long nonBlocking = 1;
        ioctlsocket(filler, FIONBIO, &nonBlocking);
        connect(filler, (sockaddr *)&m_Address, sizeof(m_Address));
        m_Fillers.push_back(filler);
      }
      Sleep(200);
      m_nPort = ntohs(m_Address.sin_port);
    }
    ~CFullEndpoint()
    {
      Close();
      WSACleanup();
    }
    unsigned short Port() const { return m_nPort; }
    void Close()
    {
      for (SOCKET filler : m_Fillers)
        closesocket(filler);
      m_Fillers.clear();
      if (m_Listener != INVALID_SOCKET)
        closesocket(m_Listener);
      m_Listener = INVALID_SOCKET;
    }

  private:
    SOCKET m_Listener = INVALID_SOCKET;
    sockaddr_in m_Address = {};
    std::vector<SOCKET> m_Fillers;
    unsigned short m_nPort = 0;
  };

  bool WaitForNoRequests(DWORD timeout)
  {
    const DWORD start = GetTickCount();
    while (HttpClient::LiveRequestCount() != 0)
    {
      if (GetTickCount() - start > timeout)
        return false;
      Sleep(10);
    }
    return true;
  }

  // The reporting configuration aimed at a loopback port, put back after
  // the test; no request of an earlier test may still be under way.
  class UsageReportExit : public ::testing::Test
  {
  protected:
    void SetUp() override { ASSERT_TRUE(WaitForNoRequests(10000)) << "requests of an earlier test still under way"; }
    void TearDown() override { TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, m_strMakerKey); }

    void ReportTo(unsigned short port)
    {
      CReportingConfig &config = GetReportingConfig();
      config.strCollectionHost = "127.0.0.1";
      config.bCollectionSecure = false;
      config.nCollectionPort = port;
      config.hMakerRoot = HKEY_CURRENT_USER;
      config.strMakerKey = m_strMakerKey;
    }

    // Ends an application with a usage report, whose "end" hit goes out
    // as it ends; the milliseconds the end took.
    static DWORD EndApplicationWithUsageReport()
    {
      DWORD start;
      {
        CTestFramework app;
        GoogleAnalytics4::TClientInfo client = {1, false, "0123-TEST"};
        app.UseUsageReport(std::make_shared<GoogleAnalytics4>(client));
        start = GetTickCount();
      }
      return GetTickCount() - start;
    }

    TestSupport::CScopedRestore m_SavedConfig{GetReportingConfig()};
    const std::string m_strMakerKey = TestSupport::UniqueRegistryKey("UsageReportExit");
  };
}

TEST_F(UsageReportExit, ApplicationWaitsForTheLastHit)
{
  CLateEndpoint endpoint(600);
  ASSERT_NE(0, endpoint.Port());
  ReportTo(endpoint.Port());

  const DWORD took = EndApplicationWithUsageReport();
  // The "end" hit was out before the application object was gone; no reply
  // is waited for (the endpoint answers late), and the wait ends as soon as
  // the hit is out, well before its bound.
  EXPECT_EQ(0, HttpClient::SendingRequestCount()) << "a request was still on its way out";
  EXPECT_LT(took, CTestFramework::kUsageReportExitWait / 2);
  for (int i = 0; i < 500 && endpoint.Requests() == 0; ++i)
    Sleep(10);
  EXPECT_EQ(1, endpoint.Requests());
  EXPECT_TRUE(WaitForNoRequests(10000));
}

TEST_F(UsageReportExit, NothingOnItsWayOutIsNotWaitedFor)
{
  ASSERT_EQ(0, HttpClient::SendingRequestCount());
  const DWORD start = GetTickCount();
  CTestFramework::WaitForUsageReportRequests();
  EXPECT_LT(GetTickCount() - start, CTestFramework::kUsageReportExitWait / 3);
}

TEST_F(UsageReportExit, AHitThatNeverGetsOutIsGivenUpAtTheBound)
{
  CFullEndpoint endpoint;
  ASSERT_NE(0, endpoint.Port());
  ReportTo(endpoint.Port());

  const DWORD took = EndApplicationWithUsageReport();
  EXPECT_EQ(1, HttpClient::SendingRequestCount()) << "the hit got out: the endpoint took its connection";
  EXPECT_GE(took, CTestFramework::kUsageReportExitWait - 50);
  EXPECT_LT(took, CTestFramework::kUsageReportExitWait + 1000);
  // Refused at its next attempt, the hit fails and is freed.
  endpoint.Close();
  EXPECT_TRUE(WaitForNoRequests(30000));
}
