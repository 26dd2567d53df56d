// SystemReport.cpp: the machine and adapter description at the top of the
// log.
#include "Framework/SystemReport.h"

#include <cpuid.h>
#include <winternl.h>
#include <powrprof.h>

#include "Engine/Framework/D3DApplication.h"
#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Utils/SystemUtils.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Utils/WindowsVersion.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/DisplayDevice.h"

// One processor's entry of CallNtPowerInformation(ProcessorInformation):
// declared by some SDK headers only, so the documented layout is written here.
struct TProcessorPower
{
  ULONG Number;
  ULONG MaxMhz;
  ULONG CurrentMhz;
  ULONG MhzLimit;
  ULONG MaxIdleState;
  ULONG CurrentIdleState;
};

namespace
{
  const size_t kVersionTextSize = 256;

  void Append(char *buffer, const char *text)
  {
    size_t length = strlen(buffer);
    if (length >= kVersionTextSize - 1)
      return;
    lstrcpynA(buffer + length, text, (int)(kVersionTextSize - length));
  }

  const char *EditionOfWindows10(DWORD productType)
  {
    switch (productType)
    {
    case 4: return "Enterprise";
    case 27: return "Enterprise N";
    case 48: return "Pro";
    case 49: return "Pro N";
    case 70: return "Enterprise E";
    case 72: return "Enterprise Evaluation ";
    case 84: return "Enterprise N Evaluation ";
    case 98: return "Home N";
    case 99: return "Home China";
    case 100: return "Home Single Language";
    case 101: return "Home";
    case 121: return "Education";
    case 122: return "Education N";
    case 123: return "IoT Core";
    case 125: return "Enterprise 2015 LTSB ";
    case 126: return "Enterprise 2015 LTSB N";
    case 129: return "Enterprise 2015 LTSB Evaluation";
    case 130: return "Enterprise 2015 LTSB N Evaluation";
    case 161: return "Pro for Workstations";
    case 162: return "Pro for Workstations N";
    default: return "";
    }
  }

  const char *EditionOfWindows6(DWORD productType)
  {
    switch (productType)
    {
    case 1: return "Ultimate Edition";
    case 2: return "Home Basic Edition";
    case 3: return "Home Premium Edition";
    case 4:
    case 10: return "Enterprise Edition";
    case 6: return "Business Edition";
    case 7: return "Standard Edition";
    case 8: return "Datacenter Edition";
    case 9: return "Small Business Server";
    case 11: return "Starter Edition";
    case 12: return "Datacenter Edition (core installation)";
    case 13: return "Standard Edition (core installation)";
    case 14: return "Enterprise Edition (core installation)";
    case 15: return "Enterprise Edition for Itanium-based Systems";
    case 17: return "Web Server Edition";
    case 18: return "Cluster Server Edition";
    case 25: return "Small Business Server Premium Edition";
    case 48: return "Professional";
    default: return "";
    }
  }
}

namespace
{
  void AppendWindows10Name(const TOsFacts &facts, bool workstation, char *buffer)
  {
    const OSVERSIONINFOEXA &v = facts.Version;
    if (v.dwMinorVersion == 0)
    {
      if (workstation)
        Append(buffer, v.dwBuildNumber >= 22000 ? "Windows 11 " : "Windows 10 ");
      else
        Append(buffer, "Windows Server 2016 ");
    }
    Append(buffer, EditionOfWindows10(facts.dwProductType));
  }

  void AppendWindows6Name(const TOsFacts &facts, bool workstation, char *buffer)
  {
    switch (facts.Version.dwMinorVersion)
    {
    case 0: Append(buffer, workstation ? "Windows Vista " : "Windows Server 2008 "); break;
    case 1: Append(buffer, workstation ? "Windows 7 " : "Windows Server 2008 R2 "); break;
    case 2: Append(buffer, workstation ? "Windows 8 " : "Windows Server 2008 R2 "); break;
    case 3: Append(buffer, workstation ? "Windows 8.1 " : "Windows Server 2012 R2 "); break;
    }
    Append(buffer, EditionOfWindows6(facts.dwProductType));
  }

  // The edition of a Windows Server 2003 by processor and suite.
  void AppendServer2003Edition(WORD suite, WORD architecture, char *buffer)
  {
    if (architecture == PROCESSOR_ARCHITECTURE_IA64)
    {
      if (suite & VER_SUITE_DATACENTER)
        Append(buffer, "Datacenter Edition for Itanium-based Systems");
      else if (suite & VER_SUITE_ENTERPRISE)
        Append(buffer, "Enterprise Edition for Itanium-based Systems");
    }
    else if (architecture == PROCESSOR_ARCHITECTURE_AMD64)
    {
      if (suite & VER_SUITE_DATACENTER)
        Append(buffer, "Datacenter x64 Edition");
      else if (suite & VER_SUITE_ENTERPRISE)
        Append(buffer, "Enterprise x64 Edition");
      else
        Append(buffer, "Standard x64 Edition");
    }
    else
    {
      if (suite & VER_SUITE_COMPUTE_SERVER)
        Append(buffer, "Compute Cluster Edition");
      else if (suite & VER_SUITE_DATACENTER)
        Append(buffer, "Datacenter Edition");
      else if (suite & VER_SUITE_ENTERPRISE)
        Append(buffer, "Enterprise Edition");
      else if (suite & VER_SUITE_BLADE)
        Append(buffer, "Web Edition");
      else
        Append(buffer, "Standard Edition");
    }
  }

  void AppendWindows5Name(const TOsFacts &facts, bool workstation, char *buffer)
  {
    const OSVERSIONINFOEXA &v = facts.Version;
    WORD suite = v.wSuiteMask;
    WORD architecture = facts.wProcessorArchitecture;
    if (v.dwMinorVersion == 2)
    {
      if (facts.nServerR2)
        Append(buffer, "Windows Server 2003 R2, ");
      else if (suite & VER_SUITE_STORAGE_SERVER)
        Append(buffer, "Windows Storage Server 2003");
      else if (suite & VER_SUITE_WH_SERVER)
        Append(buffer, "Windows Home Server");
      else if (workstation && architecture == PROCESSOR_ARCHITECTURE_AMD64)
        Append(buffer, "Windows XP Professional x64 Edition");
      else
        Append(buffer, "Windows Server 2003, ");
      if (!workstation)
        AppendServer2003Edition(suite, architecture, buffer);
    }
    else if (v.dwMinorVersion == 1)
    {
      Append(buffer, "Windows XP ");
      Append(buffer, (suite & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional");
    }
    else if (v.dwMinorVersion == 0)
    {
      Append(buffer, "Windows 2000 ");
      if (workstation)
        Append(buffer, "Professional");
      else if (suite & VER_SUITE_DATACENTER)
        Append(buffer, "Datacenter Server");
      else if (suite & VER_SUITE_ENTERPRISE)
        Append(buffer, "Advanced Server");
      else
        Append(buffer, "Server");
    }
  }

  // The service pack, the build and, from Vista on, the bitness.
  void AppendServicePackAndBuild(const TOsFacts &facts, char *buffer)
  {
    const OSVERSIONINFOEXA &v = facts.Version;
    if (v.szCSDVersion[0])
    {
      char servicePack[sizeof(v.szCSDVersion) + 1];
      lstrcpynA(servicePack, v.szCSDVersion, sizeof(servicePack));
      Append(buffer, " ");
      Append(buffer, servicePack);
    }
    char build[32];
    snprintf(build, sizeof(build), " (build %d)", (int)v.dwBuildNumber);
    Append(buffer, build);
    if (v.dwMajorVersion >= 6)
    {
      if (facts.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
        Append(buffer, ", 64-bit");
      else if (facts.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
        Append(buffer, ", 32-bit");
    }
  }
}

bool BuildOsVersionText(const TOsFacts &facts, char *buffer)
{
  const OSVERSIONINFOEXA &v = facts.Version;
  buffer[0] = 0;
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion < 5)
    return false;
  bool workstation = v.wProductType == VER_NT_WORKSTATION;

  Append(buffer, "Microsoft ");
  if (v.dwMajorVersion == 10)
    AppendWindows10Name(facts, workstation, buffer);
  else if (v.dwMajorVersion == 6)
    AppendWindows6Name(facts, workstation, buffer);
  else if (v.dwMajorVersion == 5)
    AppendWindows5Name(facts, workstation, buffer);
  AppendServicePackAndBuild(facts, buffer);
  return true;
}

bool GetOsVersionText(char *buffer)
{
  buffer[0] = 0;
  TOsFacts facts;
  memset(&facts, 0, sizeof(facts));
  facts.Version.dwOSVersionInfoSize = sizeof(facts.Version);
  if (!GetVersionExA((OSVERSIONINFOA *)&facts.Version))
    return false;

  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  SYSTEM_INFO info;
  memset(&info, 0, sizeof(info));
  typedef void(WINAPI * TGetNativeSystemInfo)(SYSTEM_INFO *);
  TGetNativeSystemInfo getNative = kernel ? FunctionCast<TGetNativeSystemInfo>(GetProcAddress(kernel, "GetNativeSystemInfo")) : nullptr;
  if (getNative)
    getNative(&info);
  else
    GetSystemInfo(&info);
  facts.wProcessorArchitecture = info.wProcessorArchitecture;

  typedef BOOL(WINAPI * TGetProductInfo)(DWORD, DWORD, DWORD, DWORD, DWORD *);
  TGetProductInfo getProductInfo = kernel ? FunctionCast<TGetProductInfo>(GetProcAddress(kernel, "GetProductInfo")) : nullptr;
  if (getProductInfo && facts.Version.dwMajorVersion >= 6)
    getProductInfo(facts.Version.dwMajorVersion, facts.Version.dwMinorVersion, 0, 0, &facts.dwProductType);
  facts.nServerR2 = GetSystemMetrics(SM_SERVERR2);
  return BuildOsVersionText(facts, buffer);
}

std::string GetOsVersionString()
{
  char buffer[kVersionTextSize];
  if (!GetOsVersionText(buffer))
    return "Unsupported Windows version";
  return buffer;
}

bool GetRealOsVersion(OSVERSIONINFOEXA *version)
{
  OSVERSIONINFOEXW info;
  if (!ReadRealWindowsVersion(info))
    return false;
  version->dwOSVersionInfoSize = sizeof(*version);
  version->dwMajorVersion = info.dwMajorVersion;
  version->dwMinorVersion = info.dwMinorVersion;
  version->dwBuildNumber = info.dwBuildNumber;
  version->dwPlatformId = info.dwPlatformId;
  for (size_t i = 0; i < sizeof(version->szCSDVersion); ++i)
  {
    version->szCSDVersion[i] = (char)(info.szCSDVersion[i] & 0xFF);
    if (!info.szCSDVersion[i])
      break;
  }
  version->szCSDVersion[sizeof(version->szCSDVersion) - 1] = 0;
  return true;
}

// ---------------------------------------------------------------------------

void ReadCpuid(unsigned leaf, unsigned registers[4])
{
  __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
}

std::vector<std::string> DescribeProcessor(CpuidFunction cpuid)
{
  std::vector<std::string> lines;
  unsigned r[4];
  cpuid(0, r);
  unsigned highestBasic = r[0];
  char vendor[13];
  memcpy(vendor, &r[1], 4);
  memcpy(vendor + 4, &r[3], 4);
  memcpy(vendor + 8, &r[2], 4);
  vendor[12] = 0;
  bool amd = strcmp(vendor, "AuthenticAMD") == 0;
  bool intel = strcmp(vendor, "GenuineIntel") == 0;

  cpuid(0x80000000u, r);
  unsigned highestExtended = r[0];
  char line[256];
  if (highestExtended < 0x80000004u)
    snprintf(line, sizeof(line), "CPU: %s\n", vendor);
  else
  {
    char brand[49];
    for (unsigned i = 0; i < 3; ++i)
    {
      cpuid(0x80000002u + i, r);
      memcpy(brand + i * 16, r, 16);
    }
    brand[48] = 0;
    size_t length = strlen(brand);
    while (length > 0 && brand[length - 1] == ' ')
      brand[--length] = 0;
    snprintf(line, sizeof(line), "CPU: %s (%s)\n", brand, vendor);
  }
  lines.push_back(line);

  std::string features;
  if (highestBasic >= 1)
  {
    cpuid(1, r);
    unsigned ecx = r[2], edx = r[3];
    if (edx & (1u << 0)) features += "FPU ";
    if (edx & (1u << 23)) features += "MMX ";
    if (edx & (1u << 25)) features += "SSE ";
    if (edx & (1u << 26)) features += "SSE2 ";
    if (ecx & (1u << 0)) features += "SSE3 ";
    if (intel && (ecx & (1u << 9))) features += "SSSE3 ";
    if (intel && (ecx & (1u << 7))) features += "EST ";
    if (edx & (1u << 28)) features += "HTT ";
  }
  if (amd && highestExtended >= 0x80000001u)
  {
    cpuid(0x80000001u, r);
    unsigned edx = r[3];
    if (edx & (1u << 31)) features += "3DNow! ";
    if (edx & (1u << 30)) features += "Ex3DNow! ";
    if (edx & (1u << 22)) features += "MmxExt ";
  }
  if (!features.empty())
    lines.push_back(" features: " + features + "\n");
  return lines;
}

// ---------------------------------------------------------------------------

void CD3DApplication::LogSystemInfo()
{
  SYSTEMTIME now;
  GlobalGetLocalTime(&now);
  LogPrintf(MainLog, "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth, now.wYear,
            now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);

  for (const std::string &line : DescribeProcessor(ReadCpuid))
    LogPrintf(MainLog, "%s", line.c_str());

  SYSTEM_INFO info;
  GetSystemInfo(&info);
  size_t size = sizeof(TProcessorPower) * info.dwNumberOfProcessors;
  TProcessorPower *processors = (TProcessorPower *)calloc(1, size ? size : 1);
  if (processors)
  {
    LONG status = CallNtPowerInformation(ProcessorInformation, nullptr, 0, processors, (ULONG)size);
    if (status == 0)
    {
      for (DWORD i = 0; i < info.dwNumberOfProcessors; ++i)
        LogPrintf(MainLog, " core %i frequency: current %u Mhz, maximum %u Mhz\n", (int)i,
                  (unsigned)processors[i].CurrentMhz, (unsigned)processors[i].MaxMhz);
    }
    else
    {
      CpuSpeed speed;
      LogPrintf(MainLog, "CallNtPowerInformation call failed (error: %x).\n", (unsigned)status);
      LogPrintf(MainLog, "CPU ~ %i Mhz.\n", speed.m_nMHz);
    }
    free(processors);
  }

  LogPrintf(MainLog, "%s\n", GetOsVersionString().c_str());

  bool administrator = false;
  SID_IDENTIFIER_AUTHORITY ntAuthority = {SECURITY_NT_AUTHORITY};
  PSID administrators = nullptr;
  if (AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                               0, &administrators))
  {
    BOOL member = FALSE;
    if (CheckTokenMembership(nullptr, administrators, &member) && member)
      administrator = true;
    FreeSid(administrators);
  }
  LogPrintf(MainLog, "User has administrative rights: %s\n", administrator ? "yes" : "no");

  BOOL active = FALSE;
  if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0))
    LogPrintf(MainLog, "Screensaver active: %s\n", active ? "yes" : "no");
  int timeOut = 0;
  if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeOut, 0))
    LogPrintf(MainLog, "Screensaver timeout: %i\n", timeOut);
}

void CD3DApplication::LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9 &identifier)
{
  LogPrintf(MainLog, "Adapter description: %s\n", EscapeAnsiText(identifier.Description).c_str());
  LogPrintf(MainLog, "Free video memory: %uMB\n", (unsigned)(GetVideoMemory() / 1048576));
  LogPrintf(MainLog, "Chipset VendorId: %u(%x)\n", (unsigned)identifier.VendorId, (unsigned)identifier.VendorId);
  LogPrintf(MainLog, "Chipset DeviceId: %u(%x)\n", (unsigned)identifier.DeviceId, (unsigned)identifier.DeviceId);
  LogPrintf(MainLog, "Chipset SubSysId: %u(%x)\n", (unsigned)identifier.SubSysId, (unsigned)identifier.SubSysId);
  LogPrintf(MainLog, "Chipset Revision: %u(%x)\n", (unsigned)identifier.Revision, (unsigned)identifier.Revision);
  LogPrintf(MainLog, "Driver description: %s\n", EscapeAnsiText(identifier.Driver).c_str());
  LogPrintf(MainLog, "Driver WHQLLevel: %u\n", (unsigned)identifier.WHQLLevel);
  DWORD high = (DWORD)identifier.DriverVersion.HighPart, low = identifier.DriverVersion.LowPart;
  LogPrintf(MainLog, "Product ID: %u\n", (unsigned)HIWORD(high));
  LogPrintf(MainLog, "Version: %u.%u\n", (unsigned)LOWORD(high), (unsigned)HIWORD(low));
  LogPrintf(MainLog, "Build: %u\n", (unsigned)LOWORD(low));
}

void CD3DApplication::LogAdapterInfo()
{
  if (!m_pD3D)
    return;
  LogPrintf(MainLog, "\n");
  D3DADAPTER_IDENTIFIER9 identifier;
  memset(&identifier, 0, sizeof(identifier));
  int adapter = (Displays().GetCurrentMonitor() >= 0 && Displays().GetCurrentMonitor() < Displays().GetAdapterCount()) ? Displays().GetCurrentMonitor() : 0;
  if (Displays().GetAdapterCount() > 0)
    identifier = Displays().GetAdapter(adapter).Identifier;
  else
    m_pD3D->GetAdapterIdentifier(adapter, 0, &identifier);
  LogAdapterIdentifier(identifier);
  LogPrintf(MainLog, "\n");
  LogCaps(Device().GetCaps());
  LogPrintf(MainLog, "\n");
}

void CD3DApplication::LogCaps(const D3DCAPS9 &c)
{
#define CAPS_U(field) LogPrintf(MainLog, #field " = %u\n", (unsigned)c.field)
#define CAPS_I(field) LogPrintf(MainLog, #field " = %i\n", (int)c.field)
#define CAPS_F(field) LogPrintf(MainLog, #field " = %f\n", (double)c.field)
  CAPS_U(Caps);
  CAPS_U(Caps2);
  CAPS_U(Caps3);
  CAPS_U(CursorCaps);
  CAPS_U(DevCaps);
  CAPS_U(PrimitiveMiscCaps);
  CAPS_U(RasterCaps);
  CAPS_U(ZCmpCaps);
  CAPS_U(SrcBlendCaps);
  CAPS_U(DestBlendCaps);
  CAPS_U(AlphaCmpCaps);
  CAPS_U(ShadeCaps);
  CAPS_U(TextureCaps);
  CAPS_U(TextureFilterCaps);
  CAPS_U(CubeTextureFilterCaps);
  CAPS_U(VolumeTextureFilterCaps);
  CAPS_U(TextureAddressCaps);
  CAPS_U(VolumeTextureAddressCaps);
  CAPS_U(LineCaps);
  CAPS_U(MaxTextureWidth);
  CAPS_U(MaxTextureHeight);
  CAPS_U(MaxVolumeExtent);
  CAPS_U(MaxTextureRepeat);
  CAPS_U(MaxTextureAspectRatio);
  CAPS_U(MaxAnisotropy);
  CAPS_F(MaxVertexW);
  LogPrintf(MainLog, "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", (double)c.GuardBandLeft,
            (double)c.GuardBandTop, (double)c.GuardBandRight, (double)c.GuardBandBottom);
  CAPS_F(ExtentsAdjust);
  CAPS_U(StencilCaps);
  CAPS_U(FVFCaps);
  CAPS_U(TextureOpCaps);
  CAPS_U(MaxTextureBlendStages);
  CAPS_U(MaxSimultaneousTextures);
  CAPS_U(VertexProcessingCaps);
  CAPS_U(MaxActiveLights);
  CAPS_U(MaxUserClipPlanes);
  CAPS_U(MaxVertexBlendMatrices);
  CAPS_U(MaxVertexBlendMatrixIndex);
  CAPS_F(MaxPointSize);
  CAPS_U(MaxPrimitiveCount);
  CAPS_U(MaxVertexIndex);
  CAPS_U(MaxStreams);
  CAPS_U(MaxStreamStride);
  LogPrintf(MainLog, "VertexShaderVersion = %u.%u\n", (unsigned)((c.VertexShaderVersion >> 8) & 0xFF),
            (unsigned)(c.VertexShaderVersion & 0xFF));
  CAPS_U(MaxVertexShaderConst);
  LogPrintf(MainLog, "PixelShaderVersion = %u.%u\n", (unsigned)((c.PixelShaderVersion >> 8) & 0xFF),
            (unsigned)(c.PixelShaderVersion & 0xFF));
  CAPS_F(PixelShader1xMaxValue);
  CAPS_U(DevCaps2);
  CAPS_U(MasterAdapterOrdinal);
  CAPS_U(AdapterOrdinalInGroup);
  CAPS_U(NumberOfAdaptersInGroup);
  CAPS_U(DeclTypes);
  CAPS_U(NumSimultaneousRTs);
  CAPS_U(StretchRectFilterCaps);
  CAPS_U(VS20Caps.Caps);
  CAPS_I(VS20Caps.DynamicFlowControlDepth);
  CAPS_I(VS20Caps.NumTemps);
  CAPS_I(VS20Caps.StaticFlowControlDepth);
  CAPS_U(PS20Caps.Caps);
  CAPS_I(PS20Caps.DynamicFlowControlDepth);
  CAPS_I(PS20Caps.NumTemps);
  CAPS_I(PS20Caps.StaticFlowControlDepth);
  CAPS_I(PS20Caps.NumInstructionSlots);
  CAPS_U(VertexTextureFilterCaps);
  CAPS_U(MaxVShaderInstructionsExecuted);
  CAPS_U(MaxPShaderInstructionsExecuted);
  CAPS_U(MaxVertexShader30InstructionSlots);
  CAPS_U(MaxPixelShader30InstructionSlots);
#undef CAPS_U
#undef CAPS_I
#undef CAPS_F
}

namespace
{
  struct TNamedFormat
  {
    D3DFORMAT format;
    const char *name;
  };
#define NAMED(f) {f, #f}
  const TNamedFormat kTextureFormats[] = {
    NAMED(D3DFMT_R8G8B8), NAMED(D3DFMT_A8R8G8B8), NAMED(D3DFMT_X8R8G8B8), NAMED(D3DFMT_R5G6B5),
    NAMED(D3DFMT_X1R5G5B5), NAMED(D3DFMT_A1R5G5B5), NAMED(D3DFMT_A4R4G4B4), NAMED(D3DFMT_R3G3B2),
    NAMED(D3DFMT_A8), NAMED(D3DFMT_A8R3G3B2), NAMED(D3DFMT_X4R4G4B4), NAMED(D3DFMT_A8P8),
    NAMED(D3DFMT_P8), NAMED(D3DFMT_L8), NAMED(D3DFMT_A8L8), NAMED(D3DFMT_A4L4),
    NAMED(D3DFMT_V8U8), NAMED(D3DFMT_L6V5U5), NAMED(D3DFMT_X8L8V8U8), NAMED(D3DFMT_Q8W8V8U8),
    NAMED(D3DFMT_V16U16), NAMED(D3DFMT_UYVY), NAMED(D3DFMT_YUY2), NAMED(D3DFMT_DXT1),
    NAMED(D3DFMT_DXT2), NAMED(D3DFMT_DXT3), NAMED(D3DFMT_DXT4), NAMED(D3DFMT_DXT5),
  };
  const TNamedFormat kDepthStencilFormats[] = {
    NAMED(D3DFMT_D16_LOCKABLE), NAMED(D3DFMT_D32), NAMED(D3DFMT_D15S1), NAMED(D3DFMT_D24S8),
    NAMED(D3DFMT_D16), NAMED(D3DFMT_D24X8), NAMED(D3DFMT_D24X4S4), NAMED(D3DFMT_D32F_LOCKABLE),
    NAMED(D3DFMT_D24FS8),
  };
#undef NAMED
}

void CD3DApplication::LogTextureFormats(DWORD usage, D3DFORMAT displayFormat)
{
  if (!m_pD3D)
    return;
  for (const TNamedFormat &entry : kTextureFormats)
    if (SUCCEEDED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, displayFormat, usage, D3DRTYPE_TEXTURE, entry.format)))
      LogPrintf(MainLog, "%s\n", entry.name);
}

void CD3DApplication::LogDepthStencilFormats(D3DFORMAT displayFormat)
{
  if (!m_pD3D)
    return;
  for (const TNamedFormat &entry : kDepthStencilFormats)
    if (SUCCEEDED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                            D3DRTYPE_SURFACE, entry.format)))
      LogPrintf(MainLog, "%s\n", entry.name);
}
