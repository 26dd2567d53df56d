// The built module started as Windows starts it: run, nothing, preview, and
// the error boxes of a run without a startable engine program.
#include "ModuleFixture.h"

#include "ScreensaverCommandLine.h"

#include <string>

namespace
{
  // The module file is copied into a folder of its own, where the engine's name is looked up
  // beside it.
  const char kModuleName[] = "Orvane Clock 3D Screensaver.scr";
  const char kEngineName[] = "Orvane Clock 3D Screensaver.exe";

  class ScrProcessTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // A new folder per test (scr1\, scr2\, …) holding a copy of the built module, so what lies
      // beside it is up to the test.
      static int counter = 0;
      m_strFolder = TestSupport::TempDir() + "scr" + std::to_string(++counter) + "\\";
      ASSERT_TRUE(CreateDirectoryA(m_strFolder.c_str(), NULL));
      std::string built = TestSupport::WindowsPath(TestSupport::BuildDir() + "/bin/" + kModuleName);
      ASSERT_TRUE(CopyFileA(built.c_str(), (m_strFolder + kModuleName).c_str(), FALSE)) << built;
      m_hProcess = NULL;
    }

    void TearDown() override
    {
      // A process still running at the end (a wait of 0 ms times out) is ended with code 1 before
      // its handle is closed.
      if (m_hProcess)
      {
        if (WaitForSingleObject(m_hProcess, 0) == WAIT_TIMEOUT)
          TerminateProcess(m_hProcess, 1);
        CloseHandle(m_hProcess);
      }
    }

    void AddFakeEngine()
    {
      // The test engine program, copied under the engine's name beside the module; a run of it
      // leaves engine-ran.txt in that folder.
      std::string fake = TestSupport::BuiltProgram("tests/module_fake_engine");
      ASSERT_TRUE(CopyFileA(fake.c_str(), (m_strFolder + kEngineName).c_str(), FALSE)) << fake;
    }

    // Starts the module with the arguments, from the given current folder.
    void Start(const std::string &arguments, const std::string &currentFolder)
    {
      // The quoted module path comes first, as Windows passes it; the text is copied to a writable
      // buffer because CreateProcessA may change its command line.
      std::string commandLine = "\"" + m_strFolder + kModuleName + "\" " + arguments;
      std::vector<char> buffer(commandLine.begin(), commandLine.end());
      buffer.push_back('\0');
      STARTUPINFOA startup;
      memset(&startup, 0, sizeof(startup));
      startup.cb = sizeof(startup);
      PROCESS_INFORMATION process;
      ASSERT_TRUE(CreateProcessA((m_strFolder + kModuleName).c_str(), buffer.data(), NULL, NULL, FALSE, 0, NULL,
                                 currentFolder.c_str(), &startup, &process));
      CloseHandle(process.hThread);
      m_hProcess = process.hProcess;
      m_nProcessId = process.dwProcessId;
    }

    // The exit code, or -1 when the module is still running after ms.
    long WaitForExit(DWORD ms)
    {
      // Polls every 10 ms and pumps this thread's messages between polls, so the test's own
      // windows keep answering messages the module sends them; the unsigned tick difference stays
      // right across a wraparound.
      DWORD start = GetTickCount();
      while (WaitForSingleObject(m_hProcess, 10) == WAIT_TIMEOUT)
      {
        ModuleTest::PumpMessages();
        if (GetTickCount() - start > ms)
          return -1;
      }
      DWORD code = 0;
      GetExitCodeProcess(m_hProcess, &code);
      return (long)code;
    }

    struct TFoundBox
    {
      DWORD processId;
      HWND box;
    };

    // The first visible window of class "#32770" owned by the module's process; returning FALSE
    // stops the enumeration.
    static BOOL CALLBACK FindBox(HWND window, LPARAM param)
    {
      TFoundBox &found = *(TFoundBox *)param;
      DWORD processId = 0;
      GetWindowThreadProcessId(window, &processId);
      char className[64] = "";
      GetClassNameA(window, className, sizeof(className));
      if (processId == found.processId && lstrcmpA(className, "#32770") == 0 && IsWindowVisible(window))
      {
        found.box = window;
        return FALSE;
      }
      return TRUE;
    }

    // Waits for the module's message box; gives its caption and text and
    // presses OK.
    bool AnswerMessageBox(std::string &caption, std::string &text)
    {
      TFoundBox found = {m_nProcessId, NULL};
      // Up to 1000 tries 10 ms apart, about ten seconds.
      for (int i = 0; i < 1000 && !found.box; ++i)
      {
        EnumWindows(FindBox, (LPARAM)&found);
        if (!found.box)
          Sleep(10);
      }
      if (!found.box)
        return false;
      char buffer[1024] = "";
      GetWindowTextA(found.box, buffer, sizeof(buffer));
      caption = buffer;
      buffer[0] = 0;
      // 0xFFFF is the control id of a message box's text.
      GetDlgItemTextA(found.box, 0xFFFF, buffer, sizeof(buffer));
      text = buffer;
      // Posted, not sent, so the test does not wait on the module's thread.
      PostMessageA(found.box, WM_COMMAND, IDOK, 0);
      return true;
    }

    std::string m_strFolder;
    HANDLE m_hProcess;
    DWORD m_nProcessId;
  };

  TEST_F(ScrProcessTest, RunSwitchesStartTheEngineBesideTheModuleAndWait)
  {
    AddFakeEngine();
    // Upper case, the '-' form, "-x" and a bare "/" all count as a run; the marker is deleted each
    // round so an earlier run's file cannot pass.
    for (const char *arguments : {"/s", "/S", "-x", "/"})
    {
      std::string marker = m_strFolder + "engine-ran.txt";
      DeleteFileA(marker.c_str());
      Start(arguments, TestSupport::TempDir());
      ASSERT_EQ(0, WaitForExit(30000)) << arguments;
      CloseHandle(m_hProcess);
      m_hProcess = NULL;
      std::string text = TestSupport::ReadFileBytes(marker);
      ASSERT_FALSE(text.empty()) << arguments;
      // Started with its quoted path and no argument, in its own folder
      // unless the registry names the installation folder.
      EXPECT_NE(std::string::npos, text.find("\"" + m_strFolder + kEngineName + "\"\n")) << text;
    }
  }

  TEST_F(ScrProcessTest, NoActionPasswordAndPreviewWithoutWindowEndAtOnce)
  {
    // A bare "/p", window 0, a number too large for a handle, "/t" and "/a" each end with code 0
    // within 30 s and start no engine.
    for (const char *arguments : {"/t", "/p", "/p 0", "/p 99999999999", "/a 4321"})
    {
      Start(arguments, TestSupport::TempDir());
      EXPECT_EQ(0, WaitForExit(30000)) << arguments;
      CloseHandle(m_hProcess);
      m_hProcess = NULL;
    }
  }

  TEST_F(ScrProcessTest, EngineThatCannotStartShowsTheErrorCodeOnce)
  {
    // A folder of the engine's name is found but cannot be started.
    ASSERT_TRUE(CreateDirectoryA((m_strFolder + kEngineName).c_str(), NULL));
    Start("/s", TestSupport::TempDir());
    std::string caption, text;
    ASSERT_TRUE(AnswerMessageBox(caption, text));
    EXPECT_EQ("Error!", caption);
    // The text must begin with the prefix (find returns 0); the code between prefix and sentence
    // is not checked.
    EXPECT_EQ(0u, text.find("Can't start the screensaver! Error code: ")) << text;
    EXPECT_NE(std::string::npos, text.find(". Please try to restart your computer.")) << text;
    EXPECT_EQ(0, WaitForExit(30000));
  }

  TEST_F(ScrProcessTest, MissingEngineShowsTheReinstallBoxAndAPlantedOneIsNotRun)
  {
    // Only meaningful when no other place of the search holds an engine.
    std::vector<std::string> candidates = GetProductFileCandidates(kEngineName);
    // Candidate 0 is left out of the check; every later place must hold no engine, or the test is
    // skipped.
    for (size_t i = 1; i < candidates.size(); ++i)
      if (GetFileAttributesA(candidates[i].c_str()) != INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "an engine program is installed at " << candidates[i];

    // Started from an empty folder, and from one where somebody planted an
    // engine program: the current folder is no place of the search.
    std::string emptyFolder = m_strFolder + "empty";
    CreateDirectoryA(emptyFolder.c_str(), NULL);
    std::string plantedFolder = m_strFolder + "planted\\";
    CreateDirectoryA(plantedFolder.c_str(), NULL);
    std::string fake = TestSupport::BuiltProgram("tests/module_fake_engine");
    ASSERT_TRUE(CopyFileA(fake.c_str(), (plantedFolder + kEngineName).c_str(), FALSE)) << fake;
    // The module is started once from each folder as its current folder; both runs must show the
    // same box.
    for (const std::string &current : {emptyFolder, plantedFolder})
    {
      Start("/s", current);
      std::string caption, text;
      ASSERT_TRUE(AnswerMessageBox(caption, text)) << current;
      EXPECT_EQ("Error!", caption);
      EXPECT_EQ("Can't find the main file! Please reinstall screensaver.", text);
      EXPECT_EQ(0, WaitForExit(30000));
      CloseHandle(m_hProcess);
      m_hProcess = NULL;
    }
    // No marker in the planted folder: the engine program there was never started.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((plantedFolder + "engine-ran.txt").c_str()));
  }

  LRESULT CALLBACK HostParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
  {
    return DefWindowProcA(window, message, wParam, lParam);
  }

  TEST_F(ScrProcessTest, PreviewCoversTheGivenWindowAndEndsWithIt)
  {
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = HostParentProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "OrvaneTestPreviewParent";
    RegisterClassA(&windowClass);
    HWND parent = CreateWindowExA(0, "OrvaneTestPreviewParent", "preview", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                                  10, 300, 200, NULL, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_TRUE(parent != NULL);
    RECT client;
    GetClientRect(parent, &client);

    // The window handle goes on the command line as a decimal number, widened through LONG_PTR.
    Start("/p " + std::to_string((long long)(LONG_PTR)parent), TestSupport::TempDir());
    HWND child = NULL;
    for (int i = 0; i < 1000 && !child; ++i)
    {
      // Pumping lets this thread's parent window handle the messages that come with the child's
      // creation; up to about ten seconds.
      ModuleTest::PumpMessages(10);
      child = GetWindow(parent, GW_CHILD);
    }
    ASSERT_TRUE(child != NULL);
    RECT childRect;
    GetClientRect(child, &childRect);
    EXPECT_EQ(client.right, childRect.right);
    EXPECT_EQ(client.bottom, childRect.bottom);
    // Still running after 200 ms: the preview lasts as long as its window.
    EXPECT_EQ(-1, WaitForExit(200)) << "the preview ended before its window";

    // Destroying the parent ends the preview, which then exits with code 0.
    DestroyWindow(parent);
    EXPECT_EQ(0, WaitForExit(30000));
  }
}
