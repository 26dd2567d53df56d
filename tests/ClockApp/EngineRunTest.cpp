// End-to-end run of the built engine program in its testing mode: it must
// end with exit code 0 and leave numbered screenshots that show the clock.
#include "support/GTest.h"

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <string>
#include <vector>

namespace
{
  struct TPicture
  {
    UINT width = 0, height = 0;
    std::vector<DWORD> pixels;  // X8R8G8B8
  };

  // Decodes a picture file through D3DX on a small device of its own.
  bool LoadPicture(const std::string &path, TPicture *picture)
  {
    D3DXIMAGE_INFO info;
    if (FAILED(D3DXGetImageInfoFromFileA(path.c_str(), &info)))
      return false;
    HWND window = CreateWindowA("STATIC", "clock-test", WS_POPUP, 0, 0, 64, 64, NULL, NULL, NULL, NULL);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9 *device = NULL;
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    bool ok = false;
    if (d3d && SUCCEEDED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                           D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device)))
    {
      IDirect3DSurface9 *surface = NULL;
      if (SUCCEEDED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH,
                                                        &surface, NULL)))
      {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(D3DXLoadSurfaceFromFileA(surface, NULL, NULL, path.c_str(), NULL, D3DX_FILTER_NONE, 0, NULL)) &&
            SUCCEEDED(surface->LockRect(&locked, NULL, D3DLOCK_READONLY)))
        {
          picture->width = info.Width;
          picture->height = info.Height;
          picture->pixels.resize(info.Width * info.Height);
          for (UINT y = 0; y < info.Height; ++y)
            memcpy(&picture->pixels[y * info.Width], (BYTE *)locked.pBits + y * locked.Pitch, info.Width * 4);
          surface->UnlockRect();
          ok = true;
        }
        surface->Release();
      }
      device->Release();
    }
    if (d3d)
      d3d->Release();
    DestroyWindow(window);
    return ok;
  }

  int Red(DWORD p) { return (p >> 16) & 0xFF; }
  int Green(DWORD p) { return (p >> 8) & 0xFF; }
  int Blue(DWORD p) { return p & 0xFF; }
}

TEST(EngineRun, TestingModeExitsCleanlyWithScreenshotsOfTheClock)
{
  std::string folder = TestSupport::TempDir() + "\\engine-run";
  CreateDirectoryA(folder.c_str(), NULL);
  std::string program = TestSupport::WindowsPath(TestSupport::BuildDir() + "/bin/Orvane Clock 3D Screensaver.exe");
  std::string commandLine = "\"" + program + "\" /TESTINGMODE=3,2,1";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  ASSERT_TRUE(CreateProcessA(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, folder.c_str(), &startup, &process));
  DWORD exitCode = 0xFFFFFFFF;
  if (WaitForSingleObject(process.hProcess, 240000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &exitCode);
  else
    TerminateProcess(process.hProcess, 99);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_EQ(exitCode, 0u);

  // The log names the build's source revision ("unknown" outside version
  // control), and the scene's two sound-scale markers, one metre (100 units)
  // apart, set the listener's distance factor.
  char system[MAX_PATH] = "";
  GetSystemDirectoryA(system, MAX_PATH);
  std::string log;
  HANDLE file = CreateFileA((std::string(system) + "\\Orvane Clock.log").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, NULL) && got > 0)
    log.append(buffer, got);
  CloseHandle(file);
  size_t at = log.find("Build Hash: ");
  ASSERT_NE(std::string::npos, at);
  std::string hash = log.substr(at + 12, log.find_first_of("\r\n", at) - at - 12);
  EXPECT_TRUE(hash == "unknown" || (hash.size() == 40 && hash.find_first_not_of("0123456789abcdef") == std::string::npos))
    << hash;
  EXPECT_NE(std::string::npos, log.find(" SetDistanceFactor: 0.010000\n"));

  TPicture pictures[3];
  for (int i = 0; i < 3; ++i)
  {
    char name[64];
    snprintf(name, sizeof(name), "\\Orvane Clock%02d.jpg", i + 1);
    ASSERT_TRUE(LoadPicture(folder + name, &pictures[i])) << name;
    const TPicture &p = pictures[i];
    ASSERT_GE(p.width, 320u);
    ASSERT_GE(p.height, 240u);

    // The dial: gold rim, numerals and hands (red over green over blue,
    // bright) and its deep blue face; the picture is far from black.
    size_t gold = 0, blue = 0, lit = 0;
    for (DWORD px : p.pixels)
    {
      int r = Red(px), g = Green(px), b = Blue(px);
      if (r > 120 && r > g && g > b + 30)
        ++gold;
      if (b > 60 && b > r + 30)
        ++blue;
      if (r + g + b > 60)
        ++lit;
    }
    size_t total = p.pixels.size();
    EXPECT_GT(gold, total / 200) << name;
    EXPECT_GT(blue, total / 20) << name;
    EXPECT_GT(lit, total / 10) << name;
  }

  // One second of clock time between the pictures: the second hand and the
  // sign wheel move, so the pictures differ.
  for (int i = 1; i < 3; ++i)
  {
    ASSERT_EQ(pictures[i].pixels.size(), pictures[0].pixels.size());
    size_t changed = 0;
    for (size_t k = 0; k < pictures[i].pixels.size(); ++k)
    {
      DWORD a = pictures[i - 1].pixels[k], b = pictures[i].pixels[k];
      if (abs(Red(a) - Red(b)) + abs(Green(a) - Green(b)) + abs(Blue(a) - Blue(b)) > 60)
        ++changed;
    }
    EXPECT_GT(changed, 500u) << "picture " << i + 1;
  }
}
