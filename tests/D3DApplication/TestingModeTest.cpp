// The testing mode end to end: a small application on the framework runs as
// its own process under this display, writes its numbered screenshots at the
// fixed step and its log with the system report, and exits 0; without a
// usable device it shows its error box and exits with a failure code.
#include "FrameworkFixtures.h"

#include "support/FakeDevice.h"
#include "support/LogCapture.h"

#include "Engine/Utils/Log.h"
#include "Engine/Framework/DisplayDevice.h"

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

namespace
{
  // Mean difference of the colour channels of two picture files of one size,
  // and the mean brightness of the first; false when either cannot be read.
  bool ComparePictures(IDirect3DDevice9 *device, const std::string &a, const std::string &b, double *difference,
                       double *brightness)
  {
    D3DXIMAGE_INFO info, other;
    if (FAILED(D3DXGetImageInfoFromFileA(a.c_str(), &info)) || FAILED(D3DXGetImageInfoFromFileA(b.c_str(), &other)) ||
        info.Width != other.Width || info.Height != other.Height)
      return false;
    IDirect3DSurface9 *surfaces[2] = {};
    const std::string *paths[2] = {&a, &b};
    D3DLOCKED_RECT locked[2];
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i)
      ok = SUCCEEDED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH,
                                                         &surfaces[i], nullptr)) &&
           SUCCEEDED(D3DXLoadSurfaceFromFileA(surfaces[i], nullptr, nullptr, paths[i]->c_str(), nullptr,
                                              D3DX_FILTER_NONE, 0, nullptr)) &&
           SUCCEEDED(surfaces[i]->LockRect(&locked[i], nullptr, D3DLOCK_READONLY));
    if (ok)
    {
      double sum = 0.0, light = 0.0;
      for (UINT y = 0; y < info.Height; ++y)
        for (UINT x = 0; x < info.Width; ++x)
        {
          DWORD p = ((const DWORD *)((const BYTE *)locked[0].pBits + y * locked[0].Pitch))[x];
          DWORD q = ((const DWORD *)((const BYTE *)locked[1].pBits + y * locked[1].Pitch))[x];
          for (int shift = 0; shift < 24; shift += 8)
          {
            sum += abs((int)((p >> shift) & 0xFF) - (int)((q >> shift) & 0xFF));
            light += (p >> shift) & 0xFF;
          }
        }
      const double samples = 3.0 * info.Width * info.Height;
      *difference = sum / samples;
      *brightness = light / samples;
      surfaces[0]->UnlockRect();
      surfaces[1]->UnlockRect();
    }
    for (IDirect3DSurface9 *surface : surfaces)
      if (surface)
        surface->Release();
    return ok;
  }
}

// An antialiased back buffer cannot be read as it is: the screenshot goes
// through a resolve and comes out as the plain run's picture, not black.
TEST(TestingMode, AntialiasedScreenshotMatchesThePlainOne)
{
  std::string plain = MakeFolder("testing-plain");
  std::string antialiased = MakeFolder("testing-antialiased");
  PROCESS_INFORMATION process;
  ASSERT_TRUE(Start("/TESTINGMODE=1,1,1", plain, &process));
  ASSERT_EQ(0u, Finish(process, 120000));
  ASSERT_TRUE(Start("/MULTISAMPLE /TESTINGMODE=1,1,1", antialiased, &process));
  ASSERT_EQ(0u, Finish(process, 120000));

  std::string log = ReadText(antialiased + "\\D3DTestApp.log");
  ASSERT_NE(std::string::npos, log.find("Back buffer multisample type: 1\r\n"))
    << "the run had no multisampled back buffer";
  EXPECT_EQ(std::string::npos, log.find("for screenshot")) << "a screenshot step failed";
  EXPECT_NE(std::string::npos, ReadText(plain + "\\D3DTestApp.log").find("Back buffer multisample type: 0\r\n"));

  CRealDevice device;
  ASSERT_TRUE(device.Device() != nullptr);
  double difference = 0.0, brightness = 0.0;
  ASSERT_TRUE(ComparePictures(device.Device(), antialiased + "\\D3DTestApp01.jpg", plain + "\\D3DTestApp01.jpg",
                              &difference, &brightness));
  EXPECT_GT(brightness, 40.0) << "the antialiased picture is black";
  EXPECT_LT(difference, 2.0) << "mean channel difference to the plain picture";
}

namespace
{
  // A recording device whose back buffer may be multisampled and whose
  // copy steps fail on request; like the real device it refuses to read a
  // multisampled surface straight into system memory.
  class CReadbackDevice : public TestSupport::FakeDevice
  {
  public:
    HRESULT createRenderTargetResult = D3D_OK;
    HRESULT stretchRectResult = D3D_OK;
    HRESULT readResult = D3D_OK;
    IDirect3DSurface9 *resolveSource = nullptr;  // what StretchRect copied from
    IDirect3DSurface9 *resolveTarget = nullptr;  // and into (not held: compare only)
    D3DSURFACE_DESC resolveDesc = {};            // that target's description
    IDirect3DSurface9 *readSource = nullptr;     // what GetRenderTargetData read (not held)

    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9 **surface, HANDLE *) override
    {
      *surface = new TestSupport::FakeSurface(this, width, height, format, 0, pool);
      return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL,
                                                 IDirect3DSurface9 **surface, HANDLE *) override
    {
      *surface = nullptr;
      if (FAILED(createRenderTargetResult))
        return createRenderTargetResult;
      TestSupport::FakeSurface *made =
        new TestSupport::FakeSurface(this, width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
      made->desc.MultiSampleType = multiSample;
      *surface = made;
      return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9 *source, const RECT *, IDirect3DSurface9 *target,
                                          const RECT *, D3DTEXTUREFILTERTYPE) override
    {
      resolveSource = source;
      resolveTarget = target;
      target->GetDesc(&resolveDesc);
      return stretchRectResult;
    }
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9 *source, IDirect3DSurface9 *) override
    {
      readSource = source;
      D3DSURFACE_DESC desc;
      source->GetDesc(&desc);
      if (desc.MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
      return readResult;
    }
  };
}

// Each case first takes a good shot, then one under the case's conditions:
// a shot whose frame cannot be read saves nothing (neither a black picture
// nor the earlier shot's frame) and logs the step that failed.
TEST(TestingModeCapture, SavesOnlyAFrameThatWasRead)
{
  struct
  {
    const char *name;
    bool multisampled;
    HRESULT createRenderTarget, stretchRect, read;
    const char *logged;  // nullptr: the shot is saved
  } cases[] = {
    {"plain", false, D3D_OK, D3D_OK, D3D_OK, nullptr},
    {"plain, read fails", false, D3D_OK, D3D_OK, D3DERR_DEVICELOST,
     "FAILED to read back buffer for screenshot: D3DERR_DEVICELOST\n"},
    {"multisampled", true, D3D_OK, D3D_OK, D3D_OK, nullptr},
    {"multisampled, no resolve target", true, D3DERR_OUTOFVIDEOMEMORY, D3D_OK, D3D_OK,
     "FAILED to create resolve target for screenshot: D3DERR_OUTOFVIDEOMEMORY\n"},
    {"multisampled, resolve fails", true, D3D_OK, D3DERR_INVALIDCALL, D3D_OK,
     "FAILED to resolve back buffer for screenshot: D3DERR_INVALIDCALL\n"},
    {"multisampled, read fails", true, D3D_OK, D3D_OK, D3DERR_DRIVERINTERNALERROR,
     "FAILED to read back buffer for screenshot: D3DERR_DRIVERINTERNALERROR\n"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    CReadbackDevice device;
    CTestFramework app;
    app.Device().UseDevice(&device);
    const std::string folder = MakeFolder("capture");
    const std::string first = folder + "\\first.jpg", second = folder + "\\second.jpg";
    DeleteFileA(first.c_str());
    DeleteFileA(second.c_str());

    app.CaptureTestingFrame();
    ASSERT_TRUE(app.GetTestingFrame() != nullptr);
    EXPECT_TRUE(SUCCEEDED(app.SaveTestingScreenshot(first.c_str())));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(first.c_str()));

    device.backBuffer->desc.MultiSampleType = c.multisampled ? D3DMULTISAMPLE_NONMASKABLE : D3DMULTISAMPLE_NONE;
    device.createRenderTargetResult = c.createRenderTarget;
    device.stretchRectResult = c.stretchRect;
    device.readResult = c.read;
    device.resolveSource = device.resolveTarget = device.readSource = nullptr;
    TestSupport::CLogMark mark;
    app.CaptureTestingFrame();
    HRESULT saved = app.SaveTestingScreenshot(second.c_str());
    const std::string log = mark.Text();
    if (c.logged)
    {
      EXPECT_TRUE(FAILED(saved));
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(second.c_str())) << "a picture was saved";
      EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
      EXPECT_NE(std::string::npos, log.find("Screenshot " + second + " not saved")) << log;
    }
    else
    {
      EXPECT_TRUE(SUCCEEDED(saved));
      EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(second.c_str()));
      EXPECT_EQ("", log);
    }
    if (c.multisampled && SUCCEEDED(c.createRenderTarget))
    {
      // The resolve copies the whole back buffer into a plain target of its
      // size and format, and the read takes that target.
      EXPECT_EQ(device.backBuffer, device.resolveSource);
      ASSERT_TRUE(device.resolveTarget != nullptr);
      const D3DSURFACE_DESC &desc = device.resolveDesc;
      EXPECT_EQ(D3DMULTISAMPLE_NONE, desc.MultiSampleType);
      EXPECT_EQ(device.backBuffer->desc.Width, desc.Width);
      EXPECT_EQ(device.backBuffer->desc.Height, desc.Height);
      EXPECT_EQ(device.backBuffer->desc.Format, desc.Format);
      if (SUCCEEDED(c.stretchRect))
      {
        EXPECT_EQ(device.resolveTarget, device.readSource);
      }
    }
    app.ReleaseTestingFrame();
    app.Device().UseDevice(nullptr);
    // The back buffer, the auto depth surface and nothing else remain.
    EXPECT_EQ(2, device.liveObjects);
  }
}
