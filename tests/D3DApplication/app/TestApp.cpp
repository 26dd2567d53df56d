// TestApp.cpp: a small application on the framework, started by the tests.
// It clears each frame to a colour that tells the frame's scene time (blue =
// frames of 0.04 s since the start), writes its log into the current folder
// and reports the display formats the way the screensaver layer does.
//   /NODEVICE     no adapter is accepted (the framework's error path)
//   /MULTISAMPLE  an antialiased (multisampled) back buffer, as the
//                 EnableAntialiasing setting asks for; the first frame logs
//                 the back buffer's multisample type
#include <windows.h>

#include "Engine/Framework/D3DApplication.h"
#include "Engine/Utils/Log.h"
#include "Framework/PowerSystem.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/DisplayDevice.h"

namespace
{
  // Nothing in a test run may act on the machine's power.
  class CNoPowerActions : public CPowerSystem
  {
  public:
    void BroadcastMonitorOff() override {}
    BOOLEAN SetSuspendState(BOOLEAN, BOOLEAN, BOOLEAN) override { return FALSE; }
    BOOL SetSystemPowerState(BOOL, BOOL) override { return FALSE; }
  };

  class CTestApp : public CD3DApplication
  {
  public:
    explicit CTestApp(const std::string &commandLine) : CD3DApplication(commandLine)
    {
      SetWindowTitleText("D3DTestApp");
      if (commandLine.find("/NODEVICE") != std::string::npos)
      {
        CDisplayList::TDeviceRequirements requirements = Displays().GetRequirements();
        requirements.nMinPixelShaderVersion = 99;
        Displays().SetRequirements(requirements);
      }
      m_bMultiSample = commandLine.find("/MULTISAMPLE") != std::string::npos;
    }

    std::string GetAppName() override { return "D3DTestApp"; }

    HRESULT Create(HINSTANCE instance) override
    {
      char folder[MAX_PATH];
      GetCurrentDirectoryA(sizeof(folder), folder);
      std::string path = std::string(folder) + "\\D3DTestApp.log";
      OpenMainLog(path.c_str());
      return CD3DApplication::Create(instance);
    }

    HRESULT ConfigureGraphics(TGraphicsChoices &choices) override
    {
      if (m_bMultiSample)
      {
        choices.bMultiSample = true;
        choices.nMultiSampleQuality = 8;
      }
      D3DFORMAT format = Displays().GetAdapter(Displays().GetCurrentMonitor()).DesktopMode.Format;
      const char *name = GetFormatName(format);
      LogPrintf(MainLog, "Supported texture formats for %s:\n", name);
      LogTextureFormats(0, format);
      LogPrintf(MainLog, "Supported depth/stencil buffer formats for %s:\n", name);
      LogDepthStencilFormats(format);
      LogPrintf(MainLog, "Supported render target texture formats for %s:\n", name);
      LogTextureFormats(D3DUSAGE_RENDERTARGET, format);
      LogPrintf(MainLog, "\n");
      return S_OK;
    }

    HRESULT Render() override
    {
      if (!m_bBackBufferLogged)
      {
        m_bBackBufferLogged = true;
        IDirect3DSurface9 *backBuffer = nullptr;
        if (SUCCEEDED(Device().GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        {
          D3DSURFACE_DESC desc;
          backBuffer->GetDesc(&desc);
          LogPrintf(MainLog, "Back buffer multisample type: %d\n", (int)desc.MultiSampleType);
          backBuffer->Release();
        }
      }
      int frames = (int)(GetSceneTimer()->GetTime() / 0.04 + 0.5);
      Device().GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(40, 200, frames & 0xFF), 1.0f,
                          0);
      return S_OK;
    }

  private:
    bool m_bBackBufferLogged = false;
    bool m_bMultiSample = false;
  };
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
  static CNoPowerActions noPower;
  SetPowerSystem(&noPower);
  // No usage report leaves a test run: the maker values live in a key of
  // the test's own that switches it off.
  const char kMakerKey[] = "Software\\OrvaneTests\\D3DTestApp";
  GetReportingConfig().hMakerRoot = HKEY_CURRENT_USER;
  GetReportingConfig().strMakerKey = kMakerKey;
  WriteRegistryString(HKEY_CURRENT_USER, kMakerKey, "DisableAnalytics", "1");
  int exitCode;
  {
    CTestApp application(commandLine ? commandLine : "");
    exitCode = RunD3DApplication(application, instance);
  }
  RegDeleteTreeA(HKEY_CURRENT_USER, kMakerKey);
  // The log file is closed while Windows calls still work: closing it from a
  // static destructor at process exit gets the process killed under Wine.
  MainLog.Close();
  return exitCode;
}
