// UsageReport.cpp: maker-key usage values and the start-up usage report.
#include "Engine/Reporting/UsageReport.h"
#include "Engine/Reporting/GoogleAnalytics4.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Utils/WindowsVersion.h"

#include <objbase.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>

namespace
{
  HRESULT ReadMakerValue(const char *name, std::string &value)
  {
    const CReportingConfig &config = GetReportingConfig();
    // Every maker value lives under the configured root and maker key.
    return ReadRegistryString(config.hMakerRoot, config.strMakerKey.c_str(), name, value, true);
  }

  HRESULT WriteMakerValue(const char *name, const std::string &value)
  {
    const CReportingConfig &config = GetReportingConfig();
    return WriteRegistryString(config.hMakerRoot, config.strMakerKey.c_str(), name, value, true);
  }

  // "major.minor.build" of the version Windows reports of itself.
  bool GetOsVersionText(std::string &text)
  {
    OSVERSIONINFOEXW info;
    if (!ReadRealWindowsVersion(info))
      return false;
    text = FormatText("%i.%i.%i", (int)info.dwMajorVersion, (int)info.dwMinorVersion, (int)info.dwBuildNumber);
    return true;
  }

  // The user's nation as its ISO 3166 two-letter code.
  bool GetCountryText(std::string &text)
  {
    GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    int length = GetGeoInfoA(nation, GEO_ISO2, NULL, 0, 0);
    if (length <= 0)
      return false;
    // The reported length counts the terminating null; the extra zeroed byte keeps the text
    // terminated in any case.
    std::vector<char> buffer(length + 1, '\0');
    if (GetGeoInfoA(nation, GEO_ISO2, buffer.data(), length, 0) <= 0)
      return false;
    text = buffer.data();
    return true;
  }

  // The user interface language as its ISO 639 name; false for the
  // "custom default" language (0x1400), which has no name.
  bool GetUiLanguageText(std::string &text)
  {
    LANGID language = GetUserDefaultUILanguage();
    if (language == 0x1400)
      return false;
    LCID locale = MAKELCID(language, SORT_DEFAULT);
    int length = GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, NULL, 0);
    if (length <= 0)
      return false;
    std::vector<char> buffer(length + 1, '\0');
    if (GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, buffer.data(), length) <= 0)
      return false;
    text = buffer.data();
    return true;
  }
}

bool IsAnalyticsDisabled()
{
  std::string value;
  // Any stored DisableAnalytics value, whatever its content, turns analytics off; only a failed
  // read leaves it on.
  return SUCCEEDED(ReadMakerValue("DisableAnalytics", value));
}

std::string NewGuidString()
{
  GUID guid;
  if (FAILED(CoCreateGuid(&guid)))
    return std::string();
  char buffer[64];
  // Upper-case hex in the usual 8-4-4-4-12 grouping, without braces.
  snprintf(buffer, sizeof(buffer), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
           (unsigned int)guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
           guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
           guid.Data4[7]);
  return buffer;
}

TClientGuid GetClientGuid()
{
  TClientGuid result;
  result.bNewClient = false;
  std::string value;
  // A stored ID is reused as is; otherwise a new one counts as a new client only once it was
  // written, and a failure leaves the ID empty.
  if (SUCCEEDED(ReadMakerValue("ClientGuid", value)))
  {
    result.strClientId = value;
    return result;
  }
  std::string id = NewGuidString();
  if (id.empty() || FAILED(WriteMakerValue("ClientGuid", id)))
    return result;
  result.strClientId = id;
  result.bNewClient = true;
  return result;
}

int IncrementSessionCount()
{
  std::string value;
  long long count = 1;
  // At most ten digits, so atoll cannot overflow a long long.
  if (SUCCEEDED(ReadMakerValue("SessionCount", value)) && !value.empty() && value.size() <= 10 &&
      value.find_first_not_of("0123456789") == std::string::npos)
  {
    long long stored = atoll(value.c_str());
    // A count that no longer fits starts again at 1.
    if (stored < INT_MAX)
      count = stored + 1;
  }
  char buffer[16];
  snprintf(buffer, sizeof(buffer), "%d", (int)count);
  // A failed write is ignored; the count is returned anyway.
  WriteMakerValue("SessionCount", buffer);
  return (int)count;
}

std::string GetWindowsVersionString()
{
  const char *key = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  DWORD major = 0;
  DWORD minor = 0;
  // The two numeric values are preferred; without both, the CurrentVersion string is used, and
  // without that, "Unknown".
  if (SUCCEEDED(ReadRegistryDword(key, "CurrentMajorVersionNumber", major)) &&
      SUCCEEDED(ReadRegistryDword(key, "CurrentMinorVersionNumber", minor)))
    return FormatText("%llu.%llu", (unsigned long long)major, (unsigned long long)minor);
  std::string version;
  if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "CurrentVersion", version, true)) &&
      !version.empty())
    return version;
  return "Unknown";
}

std::string ScreenSizePropertyName(unsigned index)
{
  if (index == 0)
    return "screen_size";
  // Index 0 gives "screen_size" and index 1 gives "screen_size2".
  return "screen_size" + std::to_string(index + 1);
}

std::shared_ptr<GoogleAnalytics4> NewUsageReportClient()
{
  if (IsAnalyticsDisabled())
    return nullptr;
  TClientGuid guid = GetClientGuid();
  // No client ID means no report, and then the session count is not incremented.
  if (guid.strClientId.empty())
    return nullptr;
  GoogleAnalytics4::TClientInfo client;
  client.nSessionCount = IncrementSessionCount();
  client.bNewClient = guid.bNewClient;
  client.strClientId = guid.strClientId;
  return std::make_shared<GoogleAnalytics4>(client);
}

void SetMachineProperties(GoogleAnalytics4 &report, const std::vector<RECT> &monitors)
{
  std::string text;
  if (GetOsVersionText(text))
    report.SetUserProperty("os_version", text);
  report.SetUserProperty("screen_count", FormatText("%llu", (unsigned long long)monitors.size()));
  for (size_t i = 0; i < monitors.size(); ++i)
  {
    const RECT &rect = monitors[i];
    report.SetUserProperty(ScreenSizePropertyName((unsigned)i),
                           FormatText("%lldx%lld", (long long)rect.right - rect.left, (long long)rect.bottom - rect.top));
  }
  if (GetCountryText(text))
    report.SetUserProperty("country", text);
  if (GetUiLanguageText(text))
    report.SetUserProperty("os_language", text);
}

std::string MakeReportVersion(const std::string &version, const std::string &buildHash)
{
  size_t underscore = buildHash.rfind('_');
  // For example, version "1.4" and hash "abc_def123" give "1.4.def123"; a hash without '_' is used
  // whole.
  std::string tail = underscore == std::string::npos ? buildHash : buildHash.substr(underscore + 1);
  return version + "." + tail;
}

bool StartUsageReport(const TUsageReportInfo &info, TUsageReportState &state)
{
  std::string name = info.strAppName;
  // Spaces become underscores, so "My App" reports as "My_App".
  for (char &c : name)
    if (c == ' ')
      c = '_';

  std::shared_ptr<GoogleAnalytics4> client = NewUsageReportClient();
  if (!client)
    return false;
  state.pUsageReport = client;
  GoogleAnalytics4 &report = *state.pUsageReport;

  report.SetAppName(name);
  report.SetAppVersion(MakeReportVersion(info.strVersion, info.strBuildHash));
  report.SetScreenResolution(FormatText("%llux%llu", (unsigned long long)info.nBackBufferWidth,
                                     (unsigned long long)info.nBackBufferHeight));
  report.SetUserLanguage(info.strLanguageTag);

  report.SetUserProperty("language", info.strLanguageTag);
  report.SetUserProperty("is_wallpaper", info.bWallpaper ? "True" : "False");
  SetMachineProperties(report, info.Monitors);

  state.strScreenName = name + (info.bWallpaper ? "/Wallpaper" : "/Screensaver");
  float now = info.AppTime ? info.AppTime() : 0.0f;
  // Seconds become milliseconds, so 2.5 s is sent as 2500; without an AppTime function it is 0.
  report.Timing((unsigned int)(now * 1000.0f));
  report.ScreenView(state.strScreenName);
  // Read again after the first hits, so the keep-alive interval counts from when they were made.
  state.fLastUsageReport = info.AppTime ? info.AppTime() : 0.0f;
  return true;
}

bool KeepUsageReportAlive(TUsageReportState &state, float now)
{
  // Nothing is sent until more than 300 s have passed since the last report.
  if (!state.pUsageReport || now - state.fLastUsageReport <= 300.0f)
    return false;
  // After more than 1800 s a new screen view is sent, otherwise an event; for example, with the
  // last report at 0, now = 400 sends the event and now = 2000 sends the view.
  if (now - state.fLastUsageReport > 1800.0f)
    state.pUsageReport->ScreenView(state.strScreenName);
  else
    state.pUsageReport->SendEvent("supportSession");
  state.fLastUsageReport = now;
  return true;
}
