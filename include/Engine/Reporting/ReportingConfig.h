// ReportingConfig.h
//
// Deployment configuration of crash and usage reporting: where usage reports
// and crash report mails go, and where the maker's shared values live. The
// defaults below are the shipped configuration; a program (or a test) may
// change them through GetReportingConfig() before it starts reporting.
//
// Defaults:
//   collection host     "www.google-analytics.com", HTTPS (port 443)
//   measurement id      "G-ORVANECLK1"
//   origin              "https://www.brantwick.com"
//   mail exchanger      "mail.brantwick.com", SMTP port 25, STARTTLS always,
//                       its certificate checked against the system's roots
//   report recipient    "crashreports@brantwick.com"
//   sender mail domain  "brantwick.com"
//   maker key           HKEY_LOCAL_MACHINE "Software\Brantwick"
//   product name        "Orvane Clock 3D Screensaver" (the product settings
//                       key is the maker key + "\" + this name)
#pragma once

#include <windows.h>
#include <string>

struct CReportingConfig
{
  // Usage reports (collection requests).
  std::string strCollectionHost;
  bool bCollectionSecure;         // true: HTTPS; false: plain HTTP (tests on loopback)
  unsigned short nCollectionPort; // 0: 443 when secure, else 80
  std::string strMeasurementId;
  std::string strOrigin;

  // Crash report mail.
  std::string strMailHost;
  unsigned short nMailPort;
  // A PEM file of the certificates the exchanger's must chain to; empty:
  // the system's trusted ones.
  std::string strMailCaFile;
  std::string strReportRecipient;
  std::string strSenderDomain;

  // The maker key with the shared usage values, and the product settings key
  // below it.
  HKEY hMakerRoot;
  std::string strMakerKey;
  std::string strProductName;

  CReportingConfig();
  std::string ProductKey() const;
};

// The process-wide configuration (starts with the defaults above).
CReportingConfig &GetReportingConfig();
