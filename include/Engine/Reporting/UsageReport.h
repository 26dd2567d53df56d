// UsageReport.h
//
// The maker key's usage values shared by both programs (DisableAnalytics,
// ClientGuid, SessionCount) and the engine's start-up usage report: the
// client id and run count, the usage-report client with the application's
// name, version, screen, language and machine facts, the start-up "timing"
// hit and the first screen view; then the keep-alive of the main loop.
//
// The application framework keeps a TUsageReportState as its members and
// calls StartUsageReport once its device is ready (unless IsAnalyticsDisabled)
// and KeepUsageReportAlive whenever its message queue is empty.
#pragma once

#include <windows.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GoogleAnalytics4;

// True when the maker key holds a readable REG_SZ "DisableAnalytics" (any
// content, even empty).
bool IsAnalyticsDisabled();

struct TClientGuid
{
  std::string strClientId; // empty when no id could be read or stored
  bool bNewClient;         // the id was created by this call
};

// ClientGuid of the maker key; a new one is made and stored when missing.
TClientGuid GetClientGuid();

// SessionCount + 1 (1 when missing, not all digits or too large), stored back.
int IncrementSessionCount();

// A new random GUID as "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X".
std::string NewGuidString();

// "major.minor" of the registry's CurrentVersion key, or "Unknown".
std::string GetWindowsVersionString();

// The user property name of monitor i: "screen_size", "screen_size2", ...
std::string ScreenSizePropertyName(unsigned index);

// A usage-report client for this run: the client id (made and stored when
// missing) and the session count, raised by one and stored. Empty when usage
// reports are switched off or no client id can be had.
std::shared_ptr<GoogleAnalytics4> NewUsageReportClient();

// The machine's user properties that both programs report: "os_version",
// "screen_count", "screen_size"... of each monitor rectangle, "country" and
// "os_language" (each left out when the system cannot tell it).
void SetMachineProperties(GoogleAnalytics4 &report, const std::vector<RECT> &monitors);

// "version.X" where X is the build hash after its last "_" (the whole hash
// when it has none).
std::string MakeReportVersion(const std::string &version, const std::string &buildHash);

// What the start-up report needs of the application.
struct TUsageReportInfo
{
  std::string strBuildHash;
  std::string strAppName;
  std::string strVersion;
  UINT nBackBufferWidth;
  UINT nBackBufferHeight;
  std::string strLanguageTag;
  bool bWallpaper;
  std::vector<RECT> Monitors;       // the application's monitor list, in its order
  std::function<float()> AppTime;   // seconds of the application's timer
};

// The application's members for the report.
struct TUsageReportState
{
  std::shared_ptr<GoogleAnalytics4> pUsageReport; // empty while no report runs
  std::string strScreenName;                      // "Name/Screensaver" or "Name/Wallpaper"
  float fLastUsageReport;                         // timer seconds of the last report

  TUsageReportState() : fLastUsageReport(0.0f) {}
};

// Starts the usage report. Returns false (and leaves the state as it was)
// when the report is switched off (IsAnalyticsDisabled) or no client id can
// be had.
bool StartUsageReport(const TUsageReportInfo &info, TUsageReportState &state);

// The main loop's keep-alive: after more than 300 s a screen view when more
// than 1800 s have passed, else a "supportSession" event. Returns whether a
// hit was sent.
bool KeepUsageReportAlive(TUsageReportState &state, float now);
