// LibrarySearchTest.cpp: where DLLs are loaded from. A probe program starts
// the way both programs start and looks for BASS the way the engine does; a
// DLL planted in its current folder must not load, one beside it must.
#include "support/GTest.h"
#include "Engine/Utils/LibraryLoading.h"

#include <string>

namespace
{
  const int kBassFromProgramFolder = 1;
  const int kBassFromElsewhere = 2;
  const int kBareNameFromCurrentFolder = 4;

  std::string PlantedLibrary()
  {
    return TestSupport::WindowsPath(TestSupport::BuildDir() + "/tests/planted_library.dll");
  }

  // Runs a copy of the probe from programFolder with currentFolder as its
  // current folder; its exit code, or -1 when it cannot be run.
  int RunProbe(const std::string &programFolder, const std::string &currentFolder, std::string &output)
  {
    std::string probe = programFolder + "probe.exe";
    if (!CopyFileA(TestSupport::BuiltProgram("tests/sound_dll_probe").c_str(), probe.c_str(), FALSE))
      return -1;
    std::string outputFile = programFolder + "probe-output.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), NULL, TRUE};
    HANDLE out = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + probe + "\"";
    bool started = CreateProcessA(NULL, &commandLine[0], NULL, NULL, TRUE, 0, NULL, currentFolder.c_str(),
                                  &startup, &process) != FALSE;
    CloseHandle(out);
    if (!started)
      return -1;
    DWORD code = (DWORD)-1;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
      GetExitCodeProcess(process.hProcess, &code);
    else
      TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    output = TestSupport::ReadFileBytes(outputFile);
    return (int)code;
  }
}

TEST(LibrarySearch, DllsLoadFromTheProgramsFolderNeverFromTheCurrentFolder)
{
  if (TestSupport::FileSize(PlantedLibrary()) <= 0)
    GTEST_SKIP() << "no MinGW-w64 compiler made the planted DLL";
  struct
  {
    const char *name;
    bool besideProgram; // bass.dll beside the probe
    bool inCurrentFolder; // bass.dll and orvplant.dll in its current folder
    int expected;
  } cases[] = {
    {"nowhere", false, false, 0},
    {"planted in the current folder", false, true, 0},
    {"beside the program", true, false, kBassFromProgramFolder},
    {"both: the program's own wins", true, true, kBassFromProgramFolder},
  };
  int index = 0;
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string root = TestSupport::TempDir() + "search" + std::to_string(index++) + "\\";
    std::string program = root + "program\\";
    std::string current = root + "current\\";
    ASSERT_TRUE(TestSupport::MakeDirectory(root));
    ASSERT_TRUE(TestSupport::MakeDirectory(program));
    ASSERT_TRUE(TestSupport::MakeDirectory(current));
    if (c.besideProgram)
    {
      ASSERT_TRUE(CopyFileA(PlantedLibrary().c_str(), (program + "bass.dll").c_str(), FALSE));
    }
    if (c.inCurrentFolder)
    {
      ASSERT_TRUE(CopyFileA(PlantedLibrary().c_str(), (current + "bass.dll").c_str(), FALSE));
      ASSERT_TRUE(CopyFileA(PlantedLibrary().c_str(), (current + "orvplant.dll").c_str(), FALSE));
    }
    std::string output;
    int code = RunProbe(program, current, output);
    EXPECT_EQ(c.expected, code) << output;
    EXPECT_EQ(0, code & (kBassFromElsewhere | kBareNameFromCurrentFolder)) << output;
  }
}

// Names that are not a bare file name cannot be joined to a folder.
TEST(LibrarySearch, OnlyBareFileNamesAreJoinedToAFolder)
{
  const char *refused[] = {"", ".", "..", "..\\bass.dll", "sub/bass.dll", "C:bass.dll", "C:\\bass.dll",
                           "\\\\server\\share\\bass.dll", "bass.dll:stream"};
  for (const char *name : refused)
  {
    SCOPED_TRACE(name);
    EXPECT_EQ("", SystemLibraryPath(name));
    EXPECT_EQ("", ProgramLibraryPath(name));
    EXPECT_EQ((HMODULE)NULL, LoadSystemLibrary(name));
  }
  char system[MAX_PATH];
  UINT length = GetSystemDirectoryA(system, sizeof(system));
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::string(system, length) + "\\ddraw.dll", SystemLibraryPath("ddraw.dll"));
  HMODULE ddraw = LoadSystemLibrary("ddraw.dll");
  EXPECT_NE((HMODULE)NULL, ddraw);
  if (ddraw)
    FreeLibrary(ddraw);
}
