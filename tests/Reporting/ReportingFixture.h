// ReportingFixture.h: the reporting tests' configuration: collection and mail
// on loopback, the maker key under a key of the test's own.
#pragma once

#include "support/GTest.h"
#include "support/ScopedRestore.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "LoopbackServer.h"

#include <map>
#include <string>
#include <vector>

class ReportingTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_strMakerKey = TestSupport::UniqueRegistryKey("Reporting");
    CReportingConfig &config = GetReportingConfig();
    config.strCollectionHost = "127.0.0.1";
    config.bCollectionSecure = false;
    config.nCollectionPort = CLoopbackServer::ClosedPort();
    config.strMailHost = "127.0.0.1";
    config.nMailPort = CLoopbackServer::ClosedPort();
    config.hMakerRoot = HKEY_CURRENT_USER;
    config.strMakerKey = m_strMakerKey;
  }

  void TearDown() override
  {
    TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, m_strMakerKey);
  }

  // Starts an HTTP endpoint and points the collection at it.
  void StartCollection(CLoopbackServer &server, CLoopbackServer::Mode mode)
  {
    ASSERT_TRUE(server.Start(mode));
    GetReportingConfig().nCollectionPort = server.Port();
  }

  void SetMakerString(const char *name, const std::string &value)
  {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, m_strMakerKey.c_str(), 0, NULL, 0,
                                             KEY_ALL_ACCESS, NULL, &key, NULL));
    RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1);
    RegCloseKey(key);
  }

  void SetMakerDword(const char *name, DWORD value)
  {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, m_strMakerKey.c_str(), 0, NULL, 0,
                                             KEY_ALL_ACCESS, NULL, &key, NULL));
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&value, sizeof(value));
    RegCloseKey(key);
  }

  // The raw value, or "<missing>".
  std::string MakerString(const std::string &subkey, const char *name)
  {
    std::string path = m_strMakerKey + (subkey.empty() ? "" : "\\" + subkey);
    char buffer[512] = {};
    DWORD size = sizeof(buffer) - 1;
    DWORD type = 0;
    if (RegGetValueA(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, &type, buffer, &size) !=
        ERROR_SUCCESS)
      return "<missing>";
    return buffer;
  }

  // Starts the reporting child program (tests/Reporting/child) with the
  // given arguments; its process handle, or null.
  HANDLE StartChild(const std::string &arguments)
  {
    std::string path =
      TestSupport::BuiltProgram("tests/reporting_crash_child");
    std::string commandLine = "\"" + path + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
      return NULL;
    CloseHandle(process.hThread);
    return process.hProcess;
  }

  // The exit code of a process (999 when it did not end in time: it is
  // then terminated); closes the handle.
  DWORD WaitExit(HANDLE process, DWORD milliseconds = 30000)
  {
    DWORD code = 999;
    if (WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0)
      GetExitCodeProcess(process, &code);
    else
      TerminateProcess(process, 998);
    CloseHandle(process);
    return code;
  }

  // Presses a button of the "Error" dialog that another process shows;
  // returns that process's handle (or null when no dialog appeared in time).
  HANDLE AnswerReportDialog(int control, DWORD timeoutMs)
  {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs)
    {
      HWND dialog = FindWindowA("#32770", "Error");
      DWORD processId = 0;
      if (dialog)
        GetWindowThreadProcessId(dialog, &processId);
      if (dialog && processId != GetCurrentProcessId())
      {
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED), 0);
        return process;
      }
      Sleep(50);
    }
    return NULL;
  }

  // The configuration as it was before the test, put back after it.
  TestSupport::CScopedRestore m_config{GetReportingConfig()};
  std::string m_strMakerKey;
};

// "POST /g/collect?a=1&b=2 HTTP/1.1" -> [("a","1"), ("b","2")]
inline std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string &requestLine)
{
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = requestLine.find('?');
  size_t end = requestLine.rfind(' ');
  if (start == std::string::npos || end == std::string::npos || end < start)
    return pairs;
  std::string query = requestLine.substr(start + 1, end - start - 1);
  size_t position = 0;
  while (position <= query.size())
  {
    size_t amp = query.find('&', position);
    if (amp == std::string::npos)
      amp = query.size();
    std::string pair = query.substr(position, amp - position);
    size_t equals = pair.find('=');
    pairs.push_back({ pair.substr(0, equals),
                      equals == std::string::npos ? "" : pair.substr(equals + 1) });
    position = amp + 1;
  }
  return pairs;
}

// The keys of a request line, in order, with the values of the keys whose
// values do not vary from run to run ("_p", "_et", "sid" become "*").
inline std::string StableQuery(const std::string &requestLine)
{
  std::string text;
  for (const auto &pair : QueryPairs(requestLine))
  {
    bool varies = pair.first == "_p" || pair.first == "_et" || pair.first == "sid" ||
                  pair.first == "up.os_version" ||
                  pair.first == "up.country" || pair.first == "up.os_language";
    text += "&" + pair.first + "=" + (varies ? "*" : pair.second);
  }
  return text.empty() ? text : text.substr(1);
}
