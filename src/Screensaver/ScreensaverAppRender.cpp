// ScreensaverAppRender.cpp: the frame of the screensaver layer around the
// product's scene: the clear with the widescreen letterbox, the tuning panel,
// the FPS text, the timed on-screen messages (the key help among them), the
// frame-rate statistics, the first frame's video-memory report and the
// wallpaper check; and the key help itself (F1).
#include "Engine/Screensaver/ScreensaverApp.h"

#include <algorithm>

#include "Engine/Utils/Log.h"
#include "Screensaver/OnScreenMessages.h"
#include "Engine/Graphics/TuningPanelText.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Graphics/ColourPack.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/FrameLimiter.h"
#include "Engine/Framework/WallpaperOutput.h"

namespace
{
  float LeafValue(TuningControl &tuning, const char *path)
  {
    TuningControl::CLeaf *leaf = tuning.FindOrCreateLeaf(path, false);
    float *value = leaf ? leaf->GetValuePtr() : nullptr;
    return value ? *value : 0.0f;
  }

  D3DCOLOR LogoColour(TuningControl &tuning)
  {
    DWORD r = (DWORD)(int)LeafValue(tuning, "LogoColorR") & 0xFF;
    DWORD g = (DWORD)(int)LeafValue(tuning, "LogoColorG") & 0xFF;
    DWORD b = (DWORD)(int)LeafValue(tuning, "LogoColorB") & 0xFF;
    return 0xFF000000 + r * 0x10000 + g * 0x100 + b;
  }
}

HRESULT CScreensaverApp::Render()
{
  TOverlayState &overlay = m_Overlay;
  bool firstCall = overlay.bFirstRender;
  if (firstCall)
  {
    overlay.bFirstRender = false;
    m_fStatsStart = (float)m_StatsTimer.GetTime();
  }

  if (Device().GetDevice() && SUCCEEDED(Device().GetDevice()->BeginScene()))
  {
    ClearFrame();

    m_bFirstFrameDrawn = true;
    if (m_bWidescreen || m_bScreenWiderThan16x9)
      Device().GetDevice()->SetViewport(&m_LetterboxViewport);
    RenderScene();
    if (m_bWidescreen)
      Device().GetDevice()->SetViewport(&m_FullViewport);

    if (m_Sound.AreSoundsActive())
      UpdateSounds();

    DrawOverlay();
    Device().GetDevice()->EndScene();

    ++m_nFrames;
    UpdateFrameRateExtremes();
  }

  if (firstCall)
    LogVideoMemoryUse();

  if (WallpaperOutput().IsWallpaperMode())
    m_Wallpaper.OnFrameRendered();
  return S_OK;
}

void CScreensaverApp::ClearFrame()
{
  CStateManager *states = GetStateManager();
  states->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
  // The depth surface is the automatic one, or in multi-monitor mode the one
  // device creation made explicitly in the chosen mode's depth format
  // (which the presentation parameters carry as well).
  D3DFORMAT depth = Device().GetPresentParams().AutoDepthStencilFormat;
  bool hasDepth = Device().GetPresentParams().EnableAutoDepthStencil || (Displays().IsMultiMonitor() && Displays().GetRequirements().bUseDepthBuffer);
  if (hasDepth &&
      (depth == D3DFMT_D24S8 || depth == D3DFMT_D24X4S4 || depth == D3DFMT_D15S1 || depth == D3DFMT_D24FS8))
    flags |= D3DCLEAR_STENCIL;
  bool letterbox = m_bWidescreen || m_bScreenWiderThan16x9;
  if (letterbox && m_ClearColor != 0)
  {
    Device().GetDevice()->Clear(0, nullptr, flags, 0x00000000, 1.0f, 0);
    Device().GetDevice()->SetViewport(&m_LetterboxViewport);
    Device().GetDevice()->Clear(0, nullptr, flags, m_ClearColor, 1.0f, 0);
    Device().GetDevice()->SetViewport(&m_FullViewport);
  }
  else
    Device().GetDevice()->Clear(0, nullptr, flags, m_ClearColor, 1.0f, 0);
  states->SetRenderState(D3DRS_COLORWRITEENABLE,
                         D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
}

void CScreensaverApp::DrawOverlay()
{
  TOverlayState &overlay = m_Overlay;
  float xf = GetScaleX(), yf = GetScaleY();
  if (!overlay.bGatesRead)
  {
    overlay.bGatesRead = true;
    overlay.bPanelGate = LeafValue(m_Tuning, "Tuning.EnableDraw") > 0.5f;
    overlay.bControlGate = LeafValue(m_Tuning, "EnableControl") > 0.5f;
  }
  if (overlay.bPanelGate && overlay.bControlGate && m_bTuningPanelSwitch)
  {
    Device().GetDevice()->SetPixelShader(nullptr);
    DrawTuningPanel(m_Tuning, m_Text, m_fTextScale);
  }

  if (!overlay.bShiftRead)
  {
    overlay.bShiftRead = true;
    overlay.fShiftX = LeafValue(m_Tuning, "NamesTextShadowShiftX");
    overlay.fShiftY = LeafValue(m_Tuning, "NamesTextShadowShiftY");
  }
  if (m_nShowFPS != 0)
  {
    if (!overlay.bLogoColourRead)
    {
      overlay.bLogoColourRead = true;
      overlay.LogoColour = LogoColour(m_Tuning);
    }
    char text[64];
    snprintf(text, sizeof(text), "FPS: %4.1f", (double)FrameRateMeter().GetFramesPerSecond());
    m_Text.AddText(text, D3DXVECTOR2(8.0f * xf, 8.0f * yf), D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f), m_fTextScale);
    m_Text.AddText(text, D3DXVECTOR2((8.0f - overlay.fShiftX) * xf, (8.0f - overlay.fShiftY) * yf),
                   ColourVector(overlay.LogoColour), m_fTextScale);
  }

  OnScreenMessages &messages = GetOnScreenMessages();
  messages.m_fShadowShiftX = overlay.fShiftX * xf;
  messages.m_fShadowShiftY = overlay.fShiftY * yf;
  messages.Draw(m_Text);

  m_Text.Draw();
  m_Text.Clear();
}

void CScreensaverApp::UpdateFrameRateExtremes()
{
  float rate = FrameRateMeter().GetFramesPerSecond();
  if (rate <= 1.0f)
    return;
  if (!m_Overlay.bExtremesStarted)
  {
    m_Overlay.bExtremesStarted = true;
    m_fLowestFps = m_fHighestFps = rate;
  }
  else
  {
    m_fLowestFps = std::min(m_fLowestFps, rate);
    m_fHighestFps = std::max(m_fHighestFps, rate);
  }
}

void CScreensaverApp::LogVideoMemoryUse()
{
  const DeviceMemoryCounters &memory = GetStateManager()->GetMemoryCounters();
  const double mb = 1048576.0;
  LogPrintf(MainLog, "Total video memory used: %.1f\n", memory.total / mb);
  LogPrintf(MainLog, " vertex buffers: %.1f\n", memory.vertexBuffers / mb);
  LogPrintf(MainLog, " index buffers: %.1f\n", memory.indexBuffers / mb);
  LogPrintf(MainLog, " created textures: %.1f\n", memory.createdTextures / mb);
  LogPrintf(MainLog, " loaded textures: %.1f\n", memory.loadedTextures / mb);
}

void CScreensaverApp::QueueLogoMessage()
{
  OnScreenMessages &messages = GetOnScreenMessages();
  TKeyHelpState &help = m_KeyHelp;
  if (!help.pTimer)
    help.pTimer = new CLocalTimer(1.0f, 0.0f, GetGlobalTimer());
  float t = (float)help.pTimer->GetTime();

  if (help.bFirstTime || t > 7.0f)
  {
    help.bFirstTime = false;
    float s = WidthScaleForWidth(m_fWidthScales, Device().GetPresentParams().BackBufferWidth);
    int x1 = (int)(GetScaleX() * 37.0f);
    int x2 = (int)(GetScaleX() * 20.0f + (float)x1);
    int y = (int)((float)(m_nKeyHelpOffsetY + 100) * GetScaleY());
    int step = (int)(GetScaleY() * 15.0f + 2.0f * s);

    for (const char *name : {"LogoColorR", "LogoColorG", "LogoColorB"})
      if (TuningControl::CLeaf *leaf = m_Tuning.FindOrCreateLeaf(name, false))
        leaf->SetVisible(true);
    D3DXVECTOR4 colour = ColourVector(LogoColour(m_Tuning));

    float d = 0.0f, l = 7.0f;
    for (const TKeyBinding &binding : m_KeyBindings)
    {
      if (binding.strKeyText.empty() || binding.strHelpText.empty())
        continue;
      messages.Add(binding.strKeyText, (float)x1, (float)y, colour, m_fTextScale, d, l);
      messages.Add(binding.strHelpText, (float)x2, (float)y, colour, m_fTextScale, d, l);
      d += 0.1f;
      y += step;
      l -= 0.25f;
    }
    help.fDelay = d;
    help.fDuration = l;
    help.pTimer->SetTime(0.0f);
    return;
  }

  float fi = messages.m_fFadeInTime, fo = messages.m_fFadeOutTime;
  float D = help.fDelay, L = help.fDuration;
  if (t > fi + D && t < L + D - fo)
  {
    float shift = L - (t - fi - D) - fo;
    for (OnScreenMessage &message : messages.m_Messages)
      message.start -= shift;
    help.pTimer->SetTime(t + shift);
  }
}
