// SettingsUsageReport.cpp: product language and the settings page's report.
#include "SettingsUsageReport.h"
#include "ProductKey.h"

#include "Engine/Reporting/GoogleAnalytics4.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Reporting/UsageReport.h"
#include "ProductVersion.h"

#include <stdio.h>

// Turns the stored Language value into a language tag and sends one screen-view report for the
// settings page. The client made for the report is kept in a function-local static, so
// GetModuleUsageReport returns it to later callers. Until SendSettingsPageReport gets a client,
// that static stays empty; a null client from NewUsageReportClient leaves any stored one in place.
static const char kReportAppName[] = "Orvane_Clock";
static const char kReportAppVersion[] = ORVANE_VERSION_REPORT;
static const char kReportPage[] = "Settings";

std::string ProductLanguageFromValue(const std::string &value)
{
  if (value == "3: de")
    return "de";
  if (value == "3: fr")
    return "fr";
  if (value == "3: ru")
    return "ru";
  // Anything else, including the empty value a failed read leaves, maps to English.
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

void SendSettingsPageReport(const std::vector<RECT> &monitors)
{
  std::shared_ptr<GoogleAnalytics4> client = NewUsageReportClient();
  if (!client)
    return;
  // Stored before any field is set, so later events reuse this client and its app name and
  // version.
  GetModuleUsageReport() = client;

  client->SetAppName(kReportAppName);
  client->SetAppVersion(kReportAppVersion);
  char text[64];
  // Primary screen only, e.g. "1920x1080"; the other monitors' rectangles go through
  // SetMachineProperties.
  snprintf(text, sizeof(text), "%ux%u", (unsigned)GetSystemMetrics(SM_CXSCREEN),
           (unsigned)GetSystemMetrics(SM_CYSCREEN));
  client->SetScreenResolution(text);
  std::string language = GetProductLanguage();
  client->SetUserLanguage(language);

  client->SetUserProperty("language", language);
  SetMachineProperties(*client, monitors);

  client->ScreenView(std::string(kReportAppName) + "/" + kReportPage);
}
