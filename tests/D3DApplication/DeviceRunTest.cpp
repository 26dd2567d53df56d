// The framework in this process on the real device: start-up, frames, a
// device lost and reset in the middle of a run, the fade quad and shutdown.
#include "FrameworkFixtures.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "Engine/Graphics/StateManager.h"
#include "support/ScopedRestore.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/FrameLimiter.h"
#include "Engine/Framework/PictureFade.h"

#include <mmsystem.h>

namespace
{
  // The device's answers to TestCooperativeLevel, in order, then D3D_OK.
  std::vector<HRESULT> g_CooperativeLevels;

  HRESULT STDMETHODCALLTYPE ScriptedCooperativeLevel(IDirect3DDevice9 *)
  {
    if (g_CooperativeLevels.empty())
      return D3D_OK;
    HRESULT hr = g_CooperativeLevels.front();
    g_CooperativeLevels.erase(g_CooperativeLevels.begin());
    return hr;
  }

  // Puts a copy of the device's method table in front of it whose
  // TestCooperativeLevel answers from the script; the copy is taken away
  // again by the destructor.
  class CScriptedDevice
  {
  public:
    static const int kMethods = 119;
    explicit CScriptedDevice(IDirect3DDevice9 *device) : m_pDevice(device)
    {
      void ***object = (void ***)device;
      m_pOriginal = *object;
      memcpy(m_Table, m_pOriginal, sizeof(m_Table));
      m_Table[3] = (void *)ScriptedCooperativeLevel;
      *object = m_Table;
    }
    ~CScriptedDevice() { *(void ***)m_pDevice = m_pOriginal; }

  private:
    IDirect3DDevice9 *m_pDevice;
    void **m_pOriginal;
    void *m_Table[kMethods];
  };

  class CRunApp : public CTestFramework
  {
  public:
    int m_nRenders = 0;
    int m_nResets = 0;
    D3DCOLOR m_Clear = D3DCOLOR_XRGB(255, 255, 255);
    // The adapter's memory as the system would tell it.
    INT64 m_nAdapterMemory = -1;

    int BeforeCreateDevice() override
    {
      if (m_nAdapterMemory >= 0)
        SetKnownVideoMemory(m_nAdapterMemory);
      return 0;
    }

    HRESULT ResetDevice() override
    {
      ++m_nResets;
      if (!Device().Reset())
        return E_FAIL;
      GetSceneTimer()->Resume();
      return S_OK;
    }
    HRESULT Render() override
    {
      ++m_nRenders;
      Device().GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_Clear, 1.0f, 0);
      return S_OK;
    }
  };

  DWORD ReadPixel(IDirect3DDevice9 *device, UINT x, UINT y)
  {
    IDirect3DSurface9 *backBuffer = nullptr, *copy = nullptr;
    D3DSURFACE_DESC desc;
    DWORD pixel = 0xDEADBEEF;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
      return pixel;
    backBuffer->GetDesc(&desc);
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr)))
    {
      D3DLOCKED_RECT locked;
      if (SUCCEEDED(device->GetRenderTargetData(backBuffer, copy)) &&
          SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
      {
        pixel = ((DWORD *)((BYTE *)locked.pBits + y * locked.Pitch))[x] & 0x00FFFFFF;
        copy->UnlockRect();
      }
      copy->Release();
    }
    backBuffer->Release();
    return pixel;
  }

  class DeviceRun : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // No usage report leaves the test: the maker values are a key of ours.
      m_strMakerKey = TestSupport::UniqueRegistryKey("d3dapp");
      CReportingConfig &config = GetReportingConfig();
      config.hMakerRoot = HKEY_CURRENT_USER;
      config.strMakerKey = m_strMakerKey;
      WriteRegistryString(HKEY_CURRENT_USER, m_strMakerKey.c_str(), "DisableAnalytics", "1");
    }
    void TearDown() override
    {
      TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, m_strMakerKey);
      // A start-up tells Windows that a screen saver runs; this run is over.
      SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    }
    // The configuration as it was before the test, put back after it.
    TestSupport::CScopedRestore m_Config{GetReportingConfig()};
    std::string m_strMakerKey;
  };
}

TEST_F(DeviceRun, StartsDrawsSurvivesDeviceLossAndShutsDown)
{
  CRunApp app;
  app.m_nAdapterMemory = 64 << 20;
  ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
  ASSERT_TRUE(app.Device().GetDevice() != nullptr);
  EXPECT_TRUE(app.IsDeviceReady());
  EXPECT_TRUE(app.IsAppActive());
  EXPECT_TRUE(app.GetMainWindow() != nullptr);
  EXPECT_GT(app.Displays().GetMonitorCount(), 0);
  EXPECT_EQ(400u, app.Device().GetPresentParams().BackBufferWidth);
  EXPECT_EQ(300u, app.Device().GetPresentParams().BackBufferHeight);
  EXPECT_FLOAT_EQ(400.0f / 1024.0f, app.GetScaleX());
  EXPECT_EQ(kMachineTextureBudget, GetStateManager()->GetTextureBudget().GetLimit())
      << "the adapter's memory is no limit of the textures: the managed pool pages what it cannot hold";
  EXPECT_TRUE(app.FrameLimiter().GetLimit() == 25.0f || app.FrameLimiter().GetLimit() == 30.0f);
  EXPECT_EQ(0u, app.Device().GetDescription().find("HAL")) << app.Device().GetDescription();
  EXPECT_NE(std::string::npos, MainLog.GetText().find("Local date/time: "));
  EXPECT_NE(std::string::npos, MainLog.GetText().find("Using device: HAL"));

  {
    CScriptedDevice scripted(app.Device().GetDevice());
    // Two good frames, then lost twice, then ready for a reset, then good.
    g_CooperativeLevels = {D3D_OK, D3D_OK, D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
    for (int frame = 0; frame < 2; ++frame)
    {
      ASSERT_EQ(S_OK, app.RenderFrame());
      app.PresentFrame();
    }
    double before = app.GetSceneTimer()->GetTime();
    for (int frame = 0; frame < 3; ++frame)
    {
      EXPECT_EQ(S_OK, app.RenderFrame()) << "a lost device only skips frames";
      app.PresentFrame();
    }
    EXPECT_EQ(2, app.m_nRenders);
    EXPECT_EQ(1, app.m_nResets);
    Sleep(50);
    app.m_Clear = D3DCOLOR_XRGB(0, 0, 255);
    for (int frame = 0; frame < 3; ++frame)
      ASSERT_EQ(S_OK, app.RenderFrame());
    EXPECT_EQ(5, app.m_nRenders) << "the run goes on after the reset";
    EXPECT_GT(app.GetSceneTimer()->GetTime(), before) << "the clock runs again";
    EXPECT_EQ(0x0000FFu, ReadPixel(app.Device().GetDevice(), 10, 10));

    // The fade quad covers the frame while the picture fades in; at 254/255
    // and above nothing is drawn.
    app.m_Clear = D3DCOLOR_XRGB(255, 255, 255);
    app.Fade().SetFade(0.5f);
    ASSERT_EQ(S_OK, app.RenderFrame());
    DWORD faded = ReadPixel(app.Device().GetDevice(), 10, 10);
    EXPECT_NEAR(128, (int)(faded & 0xFF), 3);
    EXPECT_NEAR(128, (int)((faded >> 16) & 0xFF), 3);
    app.Fade().SetFade(0.9961f);
    ASSERT_EQ(S_OK, app.RenderFrame());
    EXPECT_EQ(0xFFFFFFu, ReadPixel(app.Device().GetDevice(), 10, 10));
    app.Fade().SetFade(0.99f);
    ASSERT_EQ(S_OK, app.RenderFrame());
    EXPECT_NEAR(252, (int)(ReadPixel(app.Device().GetDevice(), 10, 10) & 0xFF), 2);
  }

  app.Fade().SetFade(1.0f);
  EXPECT_EQ(S_OK, app.Shutdown());
  EXPECT_TRUE(app.Device().GetDevice() == nullptr);
  EXPECT_TRUE(app.GetDirect3D() == nullptr);
  EXPECT_FALSE(app.IsDeviceReady());
  app.ReleaseDeviceAndWindow();
  EXPECT_TRUE(app.GetMainWindow() == nullptr);
}

TEST_F(DeviceRun, FailedConfigurationEndsTheStartWithoutDirect3D)
{
  class CBadConfig : public CRunApp
  {
  public:
    HRESULT ConfigureGraphics(TGraphicsChoices &) override { return E_FAIL; }
  } app;
  EXPECT_EQ(E_FAIL, app.Create(GetModuleHandleA(nullptr)));
  EXPECT_TRUE(app.GetDirect3D() == nullptr);
  EXPECT_TRUE(app.Device().GetDevice() == nullptr);
  EXPECT_FALSE(app.IsDeviceReady());
  app.ReleaseDeviceAndWindow();
}

TEST_F(DeviceRun, TestingSwitchWithTooLargeANumberIsLoggedOnceTheLogIsOpen)
{
  // The command line is read before the log opens; the start says why the
  // testing mode is off.
  class CStopsAtConfiguration : public CTestFramework
  {
  public:
    explicit CStopsAtConfiguration(const std::string &commandLine) : CTestFramework(commandLine) {}
    HRESULT ConfigureGraphics(TGraphicsChoices &) override { return E_FAIL; }
  } app("/TESTINGMODE=1," + std::string(100000, '7') + ",1");
  EXPECT_FALSE(app.IsTestingMode());
  EXPECT_EQ(E_FAIL, app.Create(GetModuleHandleA(nullptr)));
  EXPECT_NE(std::string::npos,
            MainLog.GetText().find("Error: a number of the /TESTINGMODE= switch is larger than 2147483647; "
                                   "the testing mode is off\n"));
  app.ReleaseDeviceAndWindow();
}

TEST_F(DeviceRun, MainLoopPacesFramesAndEndsOnClose)
{
  // Ten frames at 25 a second, then a close request: the loop presents no
  // faster than the limit, WM_CLOSE shuts the framework down and the loop
  // ends with WM_QUIT's code.
  class CLoopApp : public CRunApp
  {
  public:
    int m_nPresents = 0;
    HRESULT Render() override
    {
      CRunApp::Render();
      if (m_nRenders == 10)
        PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
      return S_OK;
    }
  } app;
  ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
  HWND window = app.GetMainWindow();
  app.FrameLimiter().SetLimit(25.0f);
  DWORD start = timeGetTime();
  EXPECT_EQ(0, app.Run());
  DWORD elapsed = timeGetTime() - start;
  EXPECT_EQ(10, app.m_nRenders);
  EXPECT_GE(elapsed, 9u * 40u - 20u) << "frames are presented at most 25 times a second";
  EXPECT_TRUE(app.Device().GetDevice() == nullptr) << "WM_CLOSE shut the framework down";
  EXPECT_FALSE(app.IsDeviceReady());
  EXPECT_FALSE(IsWindow(window));
  BOOL running = TRUE;
  SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
  EXPECT_FALSE(running) << "Windows is told that no screen saver runs any more";
  app.ReleaseDeviceAndWindow();
}
