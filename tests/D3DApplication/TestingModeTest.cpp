// The testing mode end to end: a small application on the framework runs as
// its own process under this display, writes its numbered screenshots at the
// fixed step and its log with the system report, and exits 0; without a
// usable device it shows its error box and exits with a failure code.
#include "FrameworkFixtures.h"

#include <d3dx9.h>

#include <algorithm>

namespace
{
  std::string TestAppPath()
  {
    return TestSupport::BuiltProgram("tests/d3dapp_test_app");
  }

  std::string MakeFolder(const char *name)
  {
    std::string folder = TestSupport::TempDir() + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
  }

  bool Start(const std::string &arguments, const std::string &folder, PROCESS_INFORMATION *process)
  {
    std::string commandLine = "\"" + TestAppPath() + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    // Under a heavily loaded Wine a process start now and then fails at
    // once; a few tries tell that apart from a program that cannot start.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
      if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                         process))
        return true;
      printf("CreateProcessA failed (error %lu), trying again\n", (unsigned long)GetLastError());
      Sleep(500);
    }
    return false;
  }

  DWORD Finish(PROCESS_INFORMATION &process, DWORD timeout)
  {
    DWORD exitCode = 0xFFFFFFFF;
    if (WaitForSingleObject(process.hProcess, timeout) != WAIT_OBJECT_0)
      TerminateProcess(process.hProcess, 99);
    else
      GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
  }

  std::string ReadText(const std::string &path)
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return std::string();
    std::string text(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ReadFile(file, &text[0], (DWORD)text.size(), &read, nullptr);
    CloseHandle(file);
    text.resize(read);
    return text;
  }

  // The colour at the middle of a picture file.
  bool CentrePixel(IDirect3DDevice9 *device, const std::string &path, D3DXIMAGE_INFO *info, DWORD *pixel)
  {
    if (FAILED(D3DXGetImageInfoFromFileA(path.c_str(), info)))
      return false;
    IDirect3DSurface9 *surface = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(info->Width, info->Height, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH,
                                                   &surface, nullptr)))
      return false;
    bool ok = false;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                           nullptr)) &&
        SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
      *pixel = ((DWORD *)((BYTE *)locked.pBits + (info->Height / 2) * locked.Pitch))[info->Width / 2] & 0xFFFFFF;
      surface->UnlockRect();
      ok = true;
    }
    surface->Release();
    return ok;
  }
}

TEST(TestingMode, RunsTheFramesAndWritesNumberedScreenshots)
{
  std::string folder = MakeFolder("testing-run");
  PROCESS_INFORMATION process;
  ASSERT_TRUE(Start("/TESTINGMODE=2,1,2", folder, &process));
  ASSERT_EQ(0u, Finish(process, 120000));

  // Blue tells the frames of 0.04 s the picture was drawn at: 25 frames
  // before the first screenshot, 50 more before the second.
  CRealDevice device;
  ASSERT_TRUE(device.Device() != nullptr);
  struct
  {
    const char *name;
    int frames;
  } shots[] = {{"\\D3DTestApp01.jpg", 25}, {"\\D3DTestApp02.jpg", 75}};
  for (const auto &shot : shots)
  {
    D3DXIMAGE_INFO info;
    DWORD pixel = 0;
    ASSERT_TRUE(CentrePixel(device.Device(), folder + shot.name, &info, &pixel)) << shot.name;
    EXPECT_EQ(400u, info.Width);
    EXPECT_EQ(300u, info.Height);
    EXPECT_NEAR(shot.frames, (int)(pixel & 0xFF), 6) << shot.name;
    EXPECT_NEAR(200, (int)((pixel >> 8) & 0xFF), 6) << shot.name;
    EXPECT_NEAR(40, (int)((pixel >> 16) & 0xFF), 6) << shot.name;
  }
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "\\D3DTestApp03.jpg").c_str()));

  // The system report opens the log, then the adapter with its caps and the
  // formats; the monitors are listed before the device is made.
  std::string log = ReadText(folder + "\\D3DTestApp.log");
  ASSERT_FALSE(log.empty());
  size_t report = log.find("Local date/time: ");
  ASSERT_NE(std::string::npos, report);
  EXPECT_LT(std::count(log.begin(), log.begin() + report, '\n'), 2) << "the report opens the log:\n"
                                                                     << log.substr(0, 300);
  EXPECT_NE(std::string::npos, log.find("Local date/time: 01.08.2022 01 01:35:25")) << "the fixed-step calendar";
  const char *inOrder[] = {"CPU: ", "User has administrative rights: ", "Monitor 0 found. l: 0 r: 1024 t: 0 b: 768",
                           "Adapter description: ", "Chipset VendorId: ", "Caps = ",
                           "GuardBand Left,Top,Right,Botton = ", "MaxPixelShader30InstructionSlots = ",
                           "Supported texture formats for D3DFMT_X8R8G8B8:", "D3DFMT_A8R8G8B8",
                           "Supported depth/stencil buffer formats for D3DFMT_X8R8G8B8:", "D3DFMT_D24S8",
                           "Supported render target texture formats for D3DFMT_X8R8G8B8:", "Using device: HAL",
                           "FinalCleanup"};
  size_t at = 0;
  for (const char *text : inOrder)
  {
    size_t found = log.find(text, at);
    EXPECT_NE(std::string::npos, found) << "\"" << text << "\" missing or out of order";
    if (found != std::string::npos)
      at = found;
  }
  EXPECT_NE(std::string::npos, log.find("\r\n")) << "the log file has CR LF line ends";
}

TEST(TestingMode, NoUsableDeviceShowsTheErrorAndFails)
{
  std::string folder = MakeFolder("no-device");
  PROCESS_INFORMATION process;
  ASSERT_TRUE(Start("/NODEVICE /TESTINGMODE=1,1,1", folder, &process));

  // The error box comes up with the window title as caption; close it.
  HWND box = nullptr;
  for (int i = 0; i < 600 && !box; ++i)
  {
    box = FindWindowA("#32770", "D3DTestApp");
    if (!box)
    {
      if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0)
        break;
    }
  }
  ASSERT_TRUE(box != nullptr) << "no error box";
  char text[1024] = "";
  HWND label = FindWindowExA(box, nullptr, "Static", nullptr);
  while (label && !GetWindowTextA(label, text, sizeof(text)))
    label = FindWindowExA(box, label, "Static", nullptr);
  EXPECT_NE(nullptr, strstr(text, "No hardware-accelerated Direct3D devices were found.")) << text;
  EXPECT_NE(nullptr, strstr(text, "\n\nThis screensaver will now exit.")) << text;
  PostMessageA(box, WM_COMMAND, IDOK, 0);

  EXPECT_EQ((DWORD)kStartupFailedExitCode, Finish(process, 60000));
  std::string log = ReadText(folder + "\\D3DTestApp.log");
  EXPECT_NE(std::string::npos, log.find("No hardware-accelerated Direct3D devices"));
  EXPECT_NE(std::string::npos, log.find("Device 0:"));
  EXPECT_NE(std::string::npos, log.find("Adapter description: "));
}
