// ProductKey.h
//
// Where the screensaver module finds the product settings key: the maker key
// of the reporting configuration (HKEY_LOCAL_MACHINE "Software\Brantwick")
// followed by the product name, read and written in the 64-bit view.
#pragma once

#include <windows.h>
#include <string>

#include "Engine/Utils/ProgramContract.h"
#include "Engine/Reporting/ReportingConfig.h"


inline HKEY ProductSettingsRoot() { return GetReportingConfig().hMakerRoot; }
inline std::string ProductSettingsKey() { return GetReportingConfig().ProductKey(); }
