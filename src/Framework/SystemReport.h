// SystemReport.h
//
// The description of the machine that the engine writes at the top of its
// log when it starts: processor, Windows version and edition, rights,
// screensaver settings (CD3DApplication::LogSystemInfo and its siblings add
// the Direct3D side). The pieces that decide a text are plain functions of
// their inputs so that they can be checked for any machine.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Writes the Windows version text into a buffer of 256 characters; false for
// an unsupported system.
bool GetOsVersionText(char *buffer);
// The text of GetOsVersionText, or "Unsupported Windows version".
std::string GetOsVersionString();
// The version through ntdll's RtlGetVersion; false when it is missing.
bool GetRealOsVersion(OSVERSIONINFOEXA *version);

// Everything the version text is made of.
struct TOsFacts
{
  OSVERSIONINFOEXA Version;
  WORD wProcessorArchitecture; // of the native system
  DWORD dwProductType;         // GetProductInfo's answer, 0 when unknown
  int nServerR2;               // GetSystemMetrics(SM_SERVERR2)
};
bool BuildOsVersionText(const TOsFacts &facts, char *buffer);

// One CPUID query: registers EAX, EBX, ECX, EDX of a leaf.
typedef void (*CpuidFunction)(unsigned leaf, unsigned registers[4]);
void ReadCpuid(unsigned leaf, unsigned registers[4]);

// The processor lines of the report: "CPU: ..." and, when any feature is
// found, " features: ...".
std::vector<std::string> DescribeProcessor(CpuidFunction cpuid);
