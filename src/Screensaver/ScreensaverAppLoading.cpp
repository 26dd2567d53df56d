// ScreensaverAppLoading.cpp: the loading screen that the scene and sound
// loading redraw through the two progress interfaces: logo, "Loading..."
// with the percentage, a thin progress bar and, in screensaver mode, the key
// list. The 100 % frame goes into the framework's splash target.
#include "Engine/Screensaver/ScreensaverApp.h"

#include <mmsystem.h>

#include "Engine/Platform/DXErrorText.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Graphics/ColourPack.h"
#include "Engine/Framework/PictureFade.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/WallpaperOutput.h"

void CScreensaverApp::OnProgress(int, int)
{
  DrawLoadingScreen(1);
  PumpLoadingMessages();
}

void CScreensaverApp::OnProgress(DWORD, DWORD)
{
  DrawLoadingScreen(1);
  PumpLoadingMessages();
}

void CScreensaverApp::PumpLoadingMessages()
{
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
  {
    if (message.message == WM_CLOSE)
    {
      // Closed while the scene loads: nothing of the start-up or clean-up
      // runs any more.
      MainLog.Close();
      GetScreensaverSystem()->EndProcess(0);
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void CScreensaverApp::DrawLoadingScreen(int step)
{
  m_Loading.ReadColours(m_Tuning);
  if (!Device().GetDevice() || !LoadingDeviceReady())
    return;

  RECT client = {0, 0, 0, 0};
  if (GetMainWindow())
    GetClientRect(GetMainWindow(), &client);
  float sx = (float)(client.right - client.left) / 800.0f;
  float sy = (float)(client.bottom - client.top) / 600.0f;

  int percent = 0;
  if (!m_Loading.Advance(step, (float)timeGetTime() / 1000.0f, percent))
    return;

  bool intoSplash = percent == 100 && Fade().GetSplashTarget() && Fade().GetSplashTarget()->IsValid();
  if (intoSplash && FAILED(Fade().GetSplashTarget()->Begin()))
    intoSplash = false;

  if (!m_Loading.IsLogoTried())
    m_Loading.LoadLogo(client, Device().GetPresentParams().BackBufferWidth, Device().GetPresentParams().BackBufferHeight, m_fAspectRatio);
  DrawLoadingFrame(percent, sx, sy, intoSplash);
}

bool CScreensaverApp::LoadingDeviceReady()
{
  HRESULT hr = Device().GetDevice()->TestCooperativeLevel();
  if (hr == D3DERR_DEVICENOTRESET)
  {
    LogPrintf(MainLog, "DrawLoadingScreen: RestoreDeviceObjects\n");
    ResetDevice();
  }
  else if (FAILED(hr))
  {
    LogPrintf(MainLog, "DrawLoadingScreen FAILED: %s\n", GetDXErrorName(hr));
    return false;
  }
  return true;
}

void CScreensaverApp::DrawLoadingFrame(int percent, float sx, float sy, bool intoSplash)
{
  CStateManager *states = GetStateManager();
  states->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  Device().GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  states->SetRenderState(D3DRS_COLORWRITEENABLE,
                         D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
  if (FAILED(Device().GetDevice()->BeginScene()))
  {
    if (intoSplash)
      Fade().GetSplashTarget()->End();
    return;
  }

  const CLoadingScreen::TColours &colours = m_Loading.ReadColours(m_Tuning);
  if (m_Loading.GetLogo())
    DXUtil::DrawTexturedQuadAlpha(Device().GetDevice(), &m_Loading.GetLogoRect(), m_Loading.GetLogo(), 255, true,
                                  0xFFFFFFFF);

  m_Text.Clear();
  const std::string text = FillPlaceholder(Translate("Loading... %.1i%%"), "%.1i", std::to_string(percent));
  m_Text.AddTextAligned(text.c_str(), D3DXVECTOR2(400.0f * sx, 470.0f * sy), D3DXVECTOR2(0.5f, 0.5f),
                        ColourVector(colours.ProgressText), m_fTextScale * 1.5f);
  if (!WallpaperOutput().IsWallpaperMode())
    DrawKeyBindings(colours.Help, 37, 645, 15);

  states->PushStates();
  DrawLoadingBar(percent, sx, sy);
  OnLoadingScreenDrawn();
  m_Text.Draw();
  Device().GetDevice()->EndScene();

  if (intoSplash)
    Fade().GetSplashTarget()->End();
  else
    PresentFrame();
  states->PopStates();
}

void CScreensaverApp::DrawLoadingBar(int percent, float sx, float sy)
{
  // The loading screen's caller pushed the states and pops them after.
  DXUtil::SetFlatQuadStates(Device().GetDevice(), false);

  struct TVertex
  {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  static_assert(sizeof(TVertex) == 20, "loading bar vertex stride");
  static const WORD kIndices[6] = {0, 1, 2, 0, 2, 3};
  float top = 499.0f * sy;
  float bottom = top + (float)Device().GetPresentParams().BackBufferHeight * 0.002f;
  auto drawRect = [&](float left, float right, D3DCOLOR colour) {
    TVertex vertices[4] = {{left, top, 0.0f, 1.0f, colour},
                           {right, top, 0.0f, 1.0f, colour},
                           {right, bottom, 0.0f, 1.0f, colour},
                           {left, bottom, 0.0f, 1.0f, colour}};
    Device().GetDevice()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, vertices,
                                         sizeof(TVertex));
  };
  const CLoadingScreen::TColours &colours = m_Loading.ReadColours(m_Tuning);
  drawRect(330.0f * sx, 470.0f * sx, colours.BarBackground);
  drawRect(330.0f * sx, 330.0f * sx + (float)percent / 100.0f * 140.0f * sx, colours.BarForeground);
}

int CScreensaverApp::DrawKeyBindings(D3DCOLOR colour, int x, int y, int lineHeight)
{
  float s = WidthScaleForWidth(m_fWidthScales, Device().GetPresentParams().BackBufferWidth);
  int x1 = (int)((float)x * GetScaleX());
  int x2 = (int)(GetScaleX() * 20.0f + (float)x1);
  int lineY = (int)((float)y * GetScaleY());
  int step = (int)((float)lineHeight * GetScaleY() + 2.0f * s);
  D3DXVECTOR4 c = ColourVector(colour);
  for (const TKeyBinding &binding : m_KeyBindings)
  {
    if (binding.strKeyText.empty() || binding.strHelpText.empty())
      continue;
    m_Text.AddTextAligned(binding.strKeyText.c_str(), D3DXVECTOR2((float)x1, (float)lineY), D3DXVECTOR2(0.0f, 1.0f),
                          c, m_fTextScale);
    m_Text.AddTextAligned(binding.strHelpText.c_str(), D3DXVECTOR2((float)x2, (float)lineY), D3DXVECTOR2(0.0f, 1.0f),
                          c, m_fTextScale);
    lineY += step;
  }
  return step;
}
