// ScreensaverFixtures.h: a small product on the screensaver layer, a process
// seam that records instead of starting or ending processes, a registry of
// the test's own for the maker and product keys, and a real device on a
// window of its own.
#pragma once

#include "support/GTest.h"
#include "support/LogCapture.h"
#include "support/ScopedRestore.h"
#include "support/TestDevice.h"

#include <d3d9.h>

#include <string>
#include <vector>

#include "Engine/Reporting/ReportingConfig.h"
#include "Engine/Screensaver/ScreensaverApp.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/DisplayList.h"

// Thrown by the recording seam where the program would end.
struct TProcessEnded
{
  UINT code;
};

class CRecordingSystem : public CScreensaverSystem
{
public:
  CRecordingSystem() { SetScreensaverSystem(this); }
  ~CRecordingSystem() override { SetScreensaverSystem(nullptr); }

  BOOL StartProcess(const char *commandLine, bool, PROCESS_INFORMATION *info) override
  {
    Started.push_back(commandLine);
    memset(info, 0, sizeof(*info));
    if (!bStartWorks)
    {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    // Handles the caller may close.
    info->hProcess = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    info->hThread = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    return TRUE;
  }
  void EndProcess(UINT code) override { throw TProcessEnded{code}; }
  int ShowMessageBox(const char *text, const char *caption, UINT) override
  {
    Boxes.push_back(std::string(caption) + "|" + text);
    return IDOK;
  }
  void SendCrashReport(const std::vector<std::string> &files, const std::string &) override
  {
    ReportFiles.push_back(files);
  }
  HINSTANCE OpenWithShell(const char *file) override
  {
    Opened.push_back(file);
    return (HINSTANCE)33;
  }
  std::string ReadCommandLine() override
  {
    return strCommandLine.empty() ? CScreensaverSystem::ReadCommandLine() : strCommandLine;
  }

  std::string strCommandLine;  // empty: the test program's own

  bool bStartWorks = true;
  std::vector<std::string> Started;
  std::vector<std::string> Boxes;
  std::vector<std::vector<std::string>> ReportFiles;
  std::vector<std::string> Opened;
};

// The maker key and the product key under HKEY_CURRENT_USER, unique to the
// test; put back and removed afterwards.
class CTestRegistry
{
public:
  explicit CTestRegistry(const char *purpose);
  ~CTestRegistry();
  void SetMaker(const char *name, const char *value);
  void SetProduct(const char *name, const char *value);
  std::string ReadProduct(const char *name);

  std::string m_strMakerKey;
  std::string m_strProductName = "Test 3D Screensaver";

private:
  // The configuration as it was before, put back once the keys are gone.
  TestSupport::CScopedRestore m_Config{GetReportingConfig()};
};

// One adapter listed with the given desktop mode, as for every settings read
// after the first: the hardware's defaults are known.
inline void ListOneAdapter(CD3DApplication &app, UINT desktopWidth = 1280, UINT desktopHeight = 1024)
{
  std::vector<CDisplayList::TAdapterInfo> adapters(1);
  adapters[0].DesktopMode = {desktopWidth, desktopHeight, 60, D3DFMT_X8R8G8B8};
  app.Displays().SetAdapterList(adapters.data(), 1);
}

// A product with an empty scene.
class CTestScreensaver : public CScreensaverApp
{
public:
  // The steps of the run and the layer's hooks that the tests drive one at
  // a time.
  using CD3DApplication::DeleteRenderToDesktop;
  using CD3DApplication::RenderFrame;
  using CScreensaverApp::AddKeyBinding;
  using CScreensaverApp::ApplySoundsVolume;
  using CScreensaverApp::ApplyTextureFiltering;
  using CScreensaverApp::DeleteDeviceObjects;
  using CScreensaverApp::DrawLoadingScreen;
  using CScreensaverApp::EnumerateDisplayModes;
  using CScreensaverApp::FindScenePackage;
  using CScreensaverApp::HandleCameraKeys;
  using CScreensaverApp::InitDeviceObjects;
  using CScreensaverApp::InitSound;
  using CScreensaverApp::OnActionKey;
  using CScreensaverApp::PollEvents;
  using CScreensaverApp::QueueLogoMessage;
  using CScreensaverApp::ReadSettings;
  using CScreensaverApp::ReleaseSounds;
  using CScreensaverApp::Render;
  using CScreensaverApp::SaveTuningValues;
  using CScreensaverApp::UpdateSounds;

  explicit CTestScreensaver(const std::string &commandLine = std::string(),
                            const std::string &productName = "Test 3D Screensaver")
    : CScreensaverApp(commandLine)
  {
    m_strAppName = "Test";
    m_strProductName = productName;
    m_strProductId = "orvanetestproduct";
  }
  ~CTestScreensaver() override
  {
    // The test's device and window belong to the test.
    Device().UseDevice(nullptr);
    UseDirect3D(nullptr);
    if (GetMutex())
      CloseHandle(GetMutex());
    for (HANDLE handle : {GetQuitEvent(), GetPauseEvent()})
      if (handle)
        CloseHandle(handle);
  }
  HRESULT UpdateSound() override { return S_OK; }
  HRESULT LoadScene() override { return S_OK; }
  void ReleaseAppResources() override {}
  void RenderScene() override { ++m_nSceneRenders; }

  int m_nSceneRenders = 0;
};

// A real device on a hidden window of its own (Xvfb).
class CTestDevice
{
public:
  CTestDevice(UINT width, UINT height);
  ~CTestDevice();
  // Hands the device, window and sizes to the application.
  void Attach(CScreensaverApp &app);
  // The pixel of a render-target surface (X8R8G8B8) as 0x00RRGGBB.
  DWORD ReadPixel(IDirect3DSurface9 *surface, UINT x, UINT y);
  DWORD ReadBackBufferPixel(UINT x, UINT y);

  TestSupport::CTestWindowDevice m_Holder;
  IDirect3D9 *m_pD3D = nullptr;
  IDirect3DDevice9 *m_pDevice = nullptr;
  HWND m_hWindow = nullptr;
  D3DPRESENT_PARAMETERS m_Params = {};
};
