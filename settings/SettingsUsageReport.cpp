// SettingsUsageReport.cpp: product language and the settings page's report.
#include "SettingsUsageReport.h"
#include "ProductKey.h"

#include "Engine/GoogleAnalytics4.h"
#include "Engine/Registry.h"
#include "Engine/UsageReport.h"

#include <stdio.h>

static const char kReportAppName[] = "Orvane_Clock";
static const char kReportAppVersion[] = "1.1.10";
static const char kReportPage[] = "Settings";

std::string ProductLanguageFromValue(const std::string &value)
{
  if (value == "3: de")
    return "de";
  if (value == "3: fr")
    return "fr";
  if (value == "3: ru")
    return "ru";
  return "en";
}

std::string GetProductLanguage()
{
  std::string value;
  if (FAILED(ReadRegistryString(ProductSettingsRoot(), ProductSettingsKey().c_str(), "Language", value, true)))
    value.clear();
  return ProductLanguageFromValue(value);
}

std::shared_ptr<GoogleAnalytics4> &GetModuleUsageReport()
{
  static std::shared_ptr<GoogleAnalytics4> client;
  return client;
}

std::string ScreenSizePropertyName(unsigned index)
{
  if (index == 0)
    return "screen_size";
  return "screen_size" + std::to_string(index + 1);
}

// "major.minor.build" from ntdll's RtlGetVersion; false when it is missing.
static bool GetOsVersionText(std::string &text)
{
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (!ntdll)
    return false;
  typedef LONG(WINAPI * TRtlGetVersion)(OSVERSIONINFOW *);
  TRtlGetVersion getVersion = (TRtlGetVersion)GetProcAddress(ntdll, "RtlGetVersion");
  if (!getVersion)
    return false;
  OSVERSIONINFOW info;
  memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  if (getVersion(&info) != 0)
    return false;
  char buffer[64];
  snprintf(buffer, sizeof(buffer), "%i.%i.%i", (int)info.dwMajorVersion, (int)info.dwMinorVersion,
           (int)info.dwBuildNumber);
  text = buffer;
  return true;
}

static bool GetCountryText(std::string &text)
{
  GEOID nation = GetUserGeoID(GEOCLASS_NATION);
  int length = GetGeoInfoA(nation, GEO_ISO2, NULL, 0, 0);
  if (length <= 0)
    return false;
  std::vector<char> buffer(length + 1, '\0');
  if (GetGeoInfoA(nation, GEO_ISO2, buffer.data(), length, 0) <= 0)
    return false;
  text = buffer.data();
  return true;
}

static bool GetUiLanguageText(std::string &text)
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

void SendSettingsPageReport(const std::vector<RECT> &monitors)
{
  if (IsAnalyticsDisabled())
    return;
  TClientGuid guid = GetClientGuid();
  if (guid.strClientId.empty())
    return;

  GoogleAnalytics4::TClientInfo info;
  info.nSessionCount = IncrementSessionCount();
  info.bNewClient = guid.bNewClient;
  info.strClientId = guid.strClientId;
  std::shared_ptr<GoogleAnalytics4> client = std::make_shared<GoogleAnalytics4>(info);
  GetModuleUsageReport() = client;

  client->SetAppName(kReportAppName);
  client->SetAppVersion(kReportAppVersion);
  char text[64];
  snprintf(text, sizeof(text), "%ux%u", (unsigned)GetSystemMetrics(SM_CXSCREEN),
           (unsigned)GetSystemMetrics(SM_CYSCREEN));
  client->SetScreenResolution(text);
  std::string language = GetProductLanguage();
  client->SetUserLanguage(language);

  client->SetUserProperty("language", language);
  std::string value;
  if (GetOsVersionText(value))
    client->SetUserProperty("os_version", value);
  client->SetUserProperty("screen_count", std::to_string((unsigned)monitors.size()));
  for (unsigned i = 0; i < monitors.size(); ++i)
  {
    const RECT &rect = monitors[i];
    snprintf(text, sizeof(text), "%ix%i", (int)(rect.right - rect.left), (int)(rect.bottom - rect.top));
    client->SetUserProperty(ScreenSizePropertyName(i), text);
  }
  if (GetCountryText(value))
    client->SetUserProperty("country", value);
  if (GetUiLanguageText(value))
    client->SetUserProperty("os_language", value);

  client->ScreenView(std::string(kReportAppName) + "/" + kReportPage);
}
