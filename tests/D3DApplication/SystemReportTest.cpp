// The Windows version text and the processor lines of the system report.
#include "FrameworkFixtures.h"

#include "Framework/SystemReport.h"
#include "support/ScopedRestore.h"

namespace
{
  // Facts builds a zeroed NT-platform TOsFacts; servicePack goes through lstrcpynA, so it is cut
  // to fit szCSDVersion and always ends in a terminator.
  TOsFacts Facts(DWORD major, DWORD minor, DWORD build, BYTE productType, DWORD edition,
                 WORD architecture = PROCESSOR_ARCHITECTURE_AMD64, WORD suite = 0, const char *servicePack = "")
  {
    TOsFacts facts;
    memset(&facts, 0, sizeof(facts));
    facts.Version.dwOSVersionInfoSize = sizeof(facts.Version);
    facts.Version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    facts.Version.dwMajorVersion = major;
    facts.Version.dwMinorVersion = minor;
    facts.Version.dwBuildNumber = build;
    facts.Version.wProductType = productType;
    facts.Version.wSuiteMask = suite;
    lstrcpynA(facts.Version.szCSDVersion, servicePack, sizeof(facts.Version.szCSDVersion));
    facts.wProcessorArchitecture = architecture;
    facts.dwProductType = edition;
    return facts;
  }

  // Leaves of a made-up processor.
  struct TCpu
  {
    // vendor must hold at least 12 characters, because FakeCpuid copies three 4-byte pieces of it.
    const char *vendor;
    unsigned highestExtended;
    const char *brand; // 48 characters at most
    unsigned leaf1Ecx, leaf1Edx, extEdx;
  };
  // FakeCpuid dereferences g_pCpu, so it must point at a case before DescribeProcessor is called.
  const TCpu *g_pCpu = nullptr;

  // FakeCpuid fills r as EAX, EBX, ECX, EDX for one leaf; any leaf not handled below answers all
  // zeros.
  void FakeCpuid(unsigned leaf, unsigned r[4])
  {
    memset(r, 0, 4 * sizeof(unsigned));
    const TCpu &cpu = *g_pCpu;
    if (leaf == 0)
    {
      // Leaf 0 reports 1 as the highest basic leaf, and the vendor goes into EBX, EDX, ECX in that
      // order, so "GenuineIntel" puts "Genu" in r[1], "ineI" in r[3] and "ntel" in r[2].
      r[0] = 1;
      memcpy(&r[1], cpu.vendor, 4);
      memcpy(&r[3], cpu.vendor + 4, 4);
      memcpy(&r[2], cpu.vendor + 8, 4);
    }
    else if (leaf == 1)
    {
      r[2] = cpu.leaf1Ecx;
      r[3] = cpu.leaf1Edx;
    }
    else if (leaf == 0x80000000u)
      r[0] = cpu.highestExtended;
    else if (leaf == 0x80000001u)
      r[3] = cpu.extEdx;
    else if (leaf >= 0x80000002u && leaf <= 0x80000004u)
    {
      // The brand is zero-padded to 48 bytes, and each leaf from 0x80000002 takes 16 of them; leaf
      // 0x80000003 gives bytes 16 to 31, so a short brand yields zero registers.
      char brand[49];
      memset(brand, 0, sizeof(brand));
      strncpy(brand, cpu.brand, 48);
      memcpy(r, brand + (leaf - 0x80000002u) * 16, 16);
    }
  }
}

TEST(SystemReport, WindowsVersionTexts)
{
  struct
  {
    TOsFacts facts;
    const char *text;
  } cases[] = {
    {Facts(10, 0, 22000, VER_NT_WORKSTATION, 48), "Microsoft Windows 11 Pro (build 22000), 64-bit"},
    {Facts(10, 0, 19045, VER_NT_WORKSTATION, 101), "Microsoft Windows 10 Home (build 19045), 64-bit"},
    {Facts(10, 0, 26100, VER_NT_SERVER, 7), "Microsoft Windows Server 2016  (build 26100), 64-bit"},
    {Facts(10, 0, 19045, VER_NT_WORKSTATION, 0x1234), "Microsoft Windows 10  (build 19045), 64-bit"},
    {Facts(6, 1, 7601, VER_NT_WORKSTATION, 1, PROCESSOR_ARCHITECTURE_INTEL, 0, "Service Pack 1"),
     "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 32-bit"},
    {Facts(6, 3, 9600, VER_NT_SERVER, 8), "Microsoft Windows Server 2012 R2 Datacenter Edition (build 9600), 64-bit"},
    {Facts(5, 1, 2600, VER_NT_WORKSTATION, 0, PROCESSOR_ARCHITECTURE_INTEL, VER_SUITE_PERSONAL, "Service Pack 3"),
     "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
    {Facts(5, 2, 3790, VER_NT_SERVER, 0, PROCESSOR_ARCHITECTURE_AMD64, VER_SUITE_ENTERPRISE),
     "Microsoft Windows Server 2003, Enterprise x64 Edition (build 3790)"},
    {Facts(5, 0, 2195, VER_NT_SERVER, 0, PROCESSOR_ARCHITECTURE_INTEL, VER_SUITE_DATACENTER),
     "Microsoft Windows 2000 Datacenter Server (build 2195)"},
  };
  // The third and fourth cases expect a double space: an edition code with no name leaves an empty
  // word between the version and the build.
  for (const auto &c : cases)
  {
    char text[256];
    ASSERT_TRUE(BuildOsVersionText(c.facts, text)) << c.text;
    EXPECT_STREQ(c.text, text);
  }

  char text[256];
  // NT 4.0 is below the lowest version the text knows, so no text is built.
  EXPECT_FALSE(BuildOsVersionText(Facts(4, 0, 1381, VER_NT_WORKSTATION, 0), text));
  TOsFacts nineX = Facts(5, 0, 1, VER_NT_WORKSTATION, 0);
  // Version 5.0 on the 9x platform is refused because of the platform, not the version.
  nineX.Version.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
  EXPECT_FALSE(BuildOsVersionText(nineX, text));

  // A service-pack text too long for the buffer is cut, not overrun.
  std::string longPack(127, 'x');
  // 127 characters fill szCSDVersion to its last byte, so the whole text runs past the 256-byte
  // limit.
  TOsFacts longFacts = Facts(10, 0, 19045, VER_NT_WORKSTATION, 48, PROCESSOR_ARCHITECTURE_AMD64, 0, longPack.c_str());
  char bounded[256 + 16];
  // The 'Z' fill shows any write past the 256 bytes BuildOsVersionText may use.
  memset(bounded, 'Z', sizeof(bounded));
  ASSERT_TRUE(BuildOsVersionText(longFacts, bounded));
  EXPECT_LE(strlen(bounded), 255u);
  EXPECT_EQ('Z', bounded[256]);
}

TEST(SystemReport, ProcessorLines)
{
  const unsigned allLeaf1Ecx = 1u | (1u << 9) | (1u << 7);
  const unsigned allLeaf1Edx = 1u | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28);
  const unsigned allExtEdx = (1u << 31) | (1u << 30) | (1u << 22);
  struct
  {
    TCpu cpu;
    const char *cpuLine;
    const char *features; // null: no features line
  } cases[] = {
    {{"GenuineIntel", 0x80000008u, "  Intel(R) Core(TM) i7 CPU      ", allLeaf1Ecx, allLeaf1Edx, allExtEdx},
     "CPU:   Intel(R) Core(TM) i7 CPU (GenuineIntel)\n",
     " features: FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT \n"},
    {{"AuthenticAMD", 0x80000008u, "AMD Athlon", allLeaf1Ecx, allLeaf1Edx, allExtEdx},
     "CPU: AMD Athlon (AuthenticAMD)\n",
     " features: FPU MMX SSE SSE2 SSE3 HTT 3DNow! Ex3DNow! MmxExt \n"},
    {{"CentaurHauls", 0x80000003u, "unused", allLeaf1Ecx, allLeaf1Edx, allExtEdx},
     "CPU: CentaurHauls\n",
     " features: FPU MMX SSE SSE2 SSE3 HTT \n"},
    {{"GenuineIntel", 0x80000004u, "Plain", 0, 0, 0}, "CPU: Plain (GenuineIntel)\n", nullptr},
  };
  TestSupport::CScopedRestore cpu(g_pCpu);
  for (const auto &c : cases)
  {
    g_pCpu = &c.cpu;
    std::vector<std::string> lines = DescribeProcessor(FakeCpuid);
    // A CPU whose feature masks are all zero yields only the CPU line.
    ASSERT_EQ(c.features ? 2u : 1u, lines.size()) << c.cpuLine;
    EXPECT_EQ(c.cpuLine, lines[0]);
    if (c.features)
    {
      EXPECT_EQ(c.features, lines[1]);
    }
  }
}

TEST(SystemReport, ThisMachine)
{
  // On the real machine only the prefixes are checked, since the text depends on the host.
  std::string version = GetOsVersionString();
  EXPECT_EQ(0u, version.find("Microsoft ")) << version;
  std::vector<std::string> lines = DescribeProcessor(ReadCpuid);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(0u, lines[0].find("CPU: "));
  OSVERSIONINFOEXA real;
  ASSERT_TRUE(GetRealOsVersion(&real));
  EXPECT_GE(real.dwMajorVersion, 5u);
}
