// ReportingConfig.cpp: the deployment configuration of reporting.
#include "Engine/Reporting/ReportingConfig.h"

#include "Engine/Utils/ProgramContract.h"

// Defaults for collection, crash mail and the maker registry key; the instance returned by
// GetReportingConfig can be changed afterwards.
CReportingConfig::CReportingConfig()
  : strCollectionHost("www.google-analytics.com"),
    bCollectionSecure(true),
    nCollectionPort(0),
    strMeasurementId("G-ORVANECLK1"),
    strOrigin("https://www.brantwick.com"),
    strMailHost("mail.brantwick.com"),
    nMailPort(25),
    strReportRecipient("crashreports@brantwick.com"),
    strSenderDomain("brantwick.com"),
    hMakerRoot(HKEY_LOCAL_MACHINE),
    strMakerKey(kMakerKeyPath),
    strProductName(kProductName)
{
}

std::string CReportingConfig::ProductKey() const
{
  // The product's registry subkey under the maker key.
  return strMakerKey + "\\" + strProductName;
}

CReportingConfig &GetReportingConfig()
{
  // Built on first call, and every caller shares and may change this one instance.
  static CReportingConfig config;
  return config;
}
