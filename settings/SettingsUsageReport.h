// SettingsUsageReport.h
//
// The product language of the settings dialog and the settings page's usage
// report. The module holds its own usage-report client from the report on
// until it ends; the "Visit..." button sends one event through it.
#pragma once

#include <windows.h>
#include <memory>
#include <string>
#include <vector>

class GoogleAnalytics4;

// "de", "fr" or "ru" from the raw Language value ("3: de" ...), else "en".
std::string GetProductLanguage();
// The same rule on a value's text.
std::string ProductLanguageFromValue(const std::string &value);

// The module's usage-report client; empty until a report has been made.
std::shared_ptr<GoogleAnalytics4> &GetModuleUsageReport();

// The settings page's report with the dialog's monitor rectangles. Nothing is
// sent when usage reporting is switched off or no client id can be had.
void SendSettingsPageReport(const std::vector<RECT> &monitors);
