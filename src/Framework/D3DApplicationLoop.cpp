// D3DApplicationLoop.cpp: the main loop, the frame limiter, one frame, the
// present, the fade quad and the testing mode.
#include "Engine/Framework/D3DApplication.h"

#include <mmsystem.h>
#include <d3dx9.h>

#include <math.h>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Platform/DXErrorText.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/FrameLimiter.h"
#include "Engine/Framework/MonitorPower.h"
#include "Engine/Framework/WallpaperOutput.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/PictureFade.h"

// How long the loop waits for a message while rendering is not allowed before
// it asks again whether it is.
static const DWORD kRenderingPausedWait = 100;

int CD3DApplication::Run()
{
  if (m_bTestingMode)
    return RunTestingMode();

  MSG message;
  memset(&message, 0, sizeof(message));
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
  while (message.message != WM_QUIT)
  {
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    else
    {
      PollEvents();
      PollMonitorPower();
      KeepUsageReportAlive();

      if (m_bAppActive && m_bDeviceReady)
      {
        if (m_bPresentedLastPass)
        {
          if (FAILED(RenderFrame()))
          {
            m_bAppActive = 0;
            PostMessageA(m_hMainWindow, WM_CLOSE, 0, 0);
          }
        }
        bool due = IsFrameDue();
        if (due && IsRenderingAllowed())
        {
          PresentFrame();
          m_bPresentedLastPass = true;
        }
        else
        {
          // A frame that was due but may not be shown (a wallpaper while the
          // monitor is off or a screen saver runs) leaves nothing to do until
          // a message comes or the state is asked again: the loop waits
          // instead of waking every millisecond.
          if (due)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kRenderingPausedWait, QS_ALLINPUT);
          else
            PreciseSleep(1);
          m_bPresentedLastPass = false;
        }
        MonitorCountdownPass();
      }
      else
        PreciseSleep(100);

      if (m_pMonitorPower->GetIdleTimeOut() != 0)
        StepIdleCountdown(timeGetTime());
    }
    if (m_pMonitorPower->IsMonitorOff())
      PreciseSleep(500);
  }
  return (int)message.wParam;
}

void CD3DApplication::MonitorCountdownPass()
{
  if (m_pMonitorPower->GetMonitorTimeOut() == 0)
    return;
  StepMonitorCountdown(DXUtil::AppTimer(DXUtil::TIMER_GETAPPTIME));
}

bool CD3DApplication::IsFrameDue()
{
  return m_pFrameLimiter->IsFrameDue();
}

bool CD3DApplication::IsRenderingAllowed()
{
  if (!WallpaperOutput().IsWallpaperMode())
    return true;
  if (!m_pMonitorPower->IsMonitorOn())
    return false;
  BOOL running = FALSE;
  if (SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0))
    return !running;
  return true;
}

HRESULT CD3DApplication::RenderFrame()
{
  if (!Device().GetDevice())
    return E_FAIL;
  HRESULT hr = Device().GetDevice()->TestCooperativeLevel();
  if (hr == D3DERR_DEVICELOST)
  {
    m_pGlobalTimer->Pause();
    PreciseSleep(100);
    return S_OK;
  }
  if (hr == D3DERR_DEVICENOTRESET)
  {
    ResetDevice();
    return S_OK;
  }
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "TestCooperativeLevel FAILED: %s\n", GetDXErrorName(hr));
    return hr;
  }

  m_pGlobalTimer->Update();

  hr = UpdateSound();
  if (FAILED(hr))
    return hr;

  // A frame whose wallpaper target cannot be set is skipped: nothing would
  // reach the wallpaper, and the frame after tries again.
  if (m_pWallpaperOutput->IsRunning() && m_pWallpaperOutput->GetDesktop() && FAILED(SetWallpaperRenderTarget()))
    return S_OK;

  hr = Render();
  if (FAILED(hr))
    return hr;

  m_pFade->Draw(Device().GetDevice(), (float)Device().GetPresentParams().BackBufferWidth,
              (float)Device().GetPresentParams().BackBufferHeight);

  m_pFrameRateMeter->CountFrame();

  if (m_bFirstFramePending)
  {
    m_bFirstFramePending = false;
    m_pGlobalTimer->Resume();
    m_pRealTimeClock->SetTime(0.0f);
  }
  return S_OK;
}

HRESULT CD3DApplication::PresentFrame()
{
  if (m_pWallpaperOutput->IsRunning() && m_pWallpaperOutput->GetDesktop())
  {
    RenderToWallpaper();
    return 0;
  }
  if (Displays().IsMultiMonitor())
    Device().CopyToOtherMonitors();
  if (!Device().GetDevice())
    return 0;
  if (m_nTimerPeriod)
    timeBeginPeriod(m_nTimerPeriod);
  Device().GetDevice()->Present(nullptr, nullptr, nullptr, nullptr);
  if (m_nTimerPeriod)
    timeEndPeriod(m_nTimerPeriod);
  return 0;
}

int CD3DApplication::RunTestingMode()
{
  m_pGlobalTimer->SetSpeed(0.04f);
  // The switch's numbers may be as large as an int: counted in 64 bits.
  for (long long shot = 1; shot <= m_nTestShots; ++shot)
  {
    long long frames = (long long)(shot == 1 ? m_nTestFirstDelay : m_nTestInterval) * 25;
    for (long long frame = 0; frame < frames; ++frame)
    {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
      {
        TranslateMessage(&message);
        DispatchMessageA(&message);
        if (message.message == WM_QUIT)
          return 1;
      }
      RenderFrame();
      if (frame == frames - 1)
        CaptureTestingFrame();
      PresentFrame();
    }
    if (frames <= 0)
      CaptureTestingFrame();
    PresentFrame();
    PresentFrame();
    char fileName[MAX_PATH];
    snprintf(fileName, sizeof(fileName), "%s%.2i.jpg", GetAppName().c_str(), (int)shot);
    SaveTestingScreenshot(fileName);
  }
  Shutdown();
  return 0;
}

void CD3DApplication::CaptureTestingFrame()
{
  // The copy of an earlier shot must never be saved under this shot's name:
  // whatever fails below leaves no copy at all.
  bool captured = false;
  if (Device().GetDevice())
    captured = CopyBackBufferForScreenshot();
  if (!captured && m_pTestingFrame)
  {
    m_pTestingFrame->Release();
    m_pTestingFrame = nullptr;
  }
}

bool CD3DApplication::CopyBackBufferForScreenshot()
{
  IDirect3DSurface9 *backBuffer = nullptr;
  HRESULT hr = Device().GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  if (FAILED(hr) || !backBuffer)
  {
    LogPrintf(MainLog, "FAILED to get back buffer for screenshot: %s\n", GetDXErrorName(hr));
    return false;
  }
  D3DSURFACE_DESC desc;
  memset(&desc, 0, sizeof(desc));
  backBuffer->GetDesc(&desc);

  // GetRenderTargetData cannot read a multisampled surface: an antialiased
  // back buffer is first resolved into a plain render target of its size.
  IDirect3DSurface9 *source = backBuffer;
  IDirect3DSurface9 *resolved = nullptr;
  if (desc.MultiSampleType != D3DMULTISAMPLE_NONE)
  {
    hr = Device().GetDevice()->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          &resolved, nullptr);
    if (FAILED(hr) || !resolved)
    {
      LogPrintf(MainLog, "FAILED to create resolve target for screenshot: %s\n", GetDXErrorName(hr));
      backBuffer->Release();
      return false;
    }
    hr = Device().GetDevice()->StretchRect(backBuffer, nullptr, resolved, nullptr, D3DTEXF_NONE);
    if (FAILED(hr))
    {
      LogPrintf(MainLog, "FAILED to resolve back buffer for screenshot: %s\n", GetDXErrorName(hr));
      resolved->Release();
      backBuffer->Release();
      return false;
    }
    source = resolved;
  }

  if (m_pTestingFrame)
  {
    D3DSURFACE_DESC kept;
    m_pTestingFrame->GetDesc(&kept);
    if (kept.Width != desc.Width || kept.Height != desc.Height || kept.Format != desc.Format)
    {
      m_pTestingFrame->Release();
      m_pTestingFrame = nullptr;
    }
  }
  bool copied = false;
  if (!m_pTestingFrame &&
      (FAILED(hr = Device().GetDevice()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                             &m_pTestingFrame, nullptr)) ||
       !m_pTestingFrame))
  {
    LogPrintf(MainLog, "FAILED to create screenshot surface: %s\n", GetDXErrorName(hr));
    m_pTestingFrame = nullptr;
  }
  else if (FAILED(hr = Device().GetDevice()->GetRenderTargetData(source, m_pTestingFrame)))
    LogPrintf(MainLog, "FAILED to read back buffer for screenshot: %s\n", GetDXErrorName(hr));
  else
    copied = true;
  if (resolved)
    resolved->Release();
  backBuffer->Release();
  return copied;
}

HRESULT CD3DApplication::SaveTestingScreenshot(const char *fileName)
{
  // Writes the back-buffer copy CaptureTestingFrame took before the frame's
  // Present; nothing is saved when that copy failed.
  if (!m_pTestingFrame)
  {
    LogPrintf(MainLog, "Screenshot %s not saved: the frame could not be read\n", fileName);
    return E_FAIL;
  }
  HRESULT hr = D3DXSaveSurfaceToFileA(fileName, D3DXIFF_JPG, m_pTestingFrame, nullptr, nullptr);
  if (FAILED(hr))
    LogPrintf(MainLog, "FAILED to save screenshot %s: %s\n", fileName, GetDXErrorName(hr));
  return hr;
}
