// ScreensaverAppDevice.cpp: what the screensaver layer sets up once the
// device exists (debug and tuning bindings, the picture geometry with the
// widescreen letterbox, gamma, texture size, key bindings, frame-rate limit,
// the wallpaper's tray icon and watcher, the loading-screen target, the scene
// and the sounds), what it does after a device reset, and what it releases
// at shutdown.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Utils/Log.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "Engine/Effects/EffectManager.h"
#include "Engine/Materials/MaterialEffectBinding.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/FrameLimiter.h"
#include "Engine/Framework/PictureFade.h"
#include "Engine/Framework/WallpaperOutput.h"

D3DVIEWPORT9 ComputeLetterboxViewport(const D3DVIEWPORT9 &full, float target, float monitorAspect)
{
  D3DVIEWPORT9 letterbox = full;
  if (full.Width == 0 || full.Height == 0 || target <= 0.0f || monitorAspect <= 0.0f)
    return letterbox;
  float w = (float)full.Width;
  float h = (float)full.Height;
  float screenAspect = w / h;
  float pixelAspect = monitorAspect * h / w;
  if (target > screenAspect)
  {
    DWORD height = (DWORD)(w / target * pixelAspect);
    if (height > full.Height)
      height = full.Height;
    letterbox.Height = height;
    letterbox.Y = full.Y + (DWORD)((float)(full.Height - height) * 0.5f);
  }
  else
  {
    DWORD width = (DWORD)(h * target / pixelAspect);
    if (width > full.Width)
      width = full.Width;
    letterbox.Width = width;
    letterbox.X = full.X + (DWORD)((float)(full.Width - width) * 0.5f);
  }
  return letterbox;
}

namespace
{
  // Width / height of the current mode of an adapter (0 when unknown).
  float ModeAspect(const CDisplayList &displays, int adapter)
  {
    if (adapter < 0 || adapter >= displays.GetAdapterCount())
      return 0.0f;
    const CDisplayList::TAdapterInfo &info = displays.GetAdapter(adapter);
    UINT width = info.DesktopMode.Width, height = info.DesktopMode.Height;
    if (info.nDeviceCount > 0 && info.nCurrentDevice < (UINT)CDisplayList::kMaxDevices)
    {
      const CDisplayList::TDeviceInfo &device = info.Devices[info.nCurrentDevice];
      if (device.nCurrentMode < device.nModeCount)
      {
        width = device.Modes[device.nCurrentMode].nWidth;
        height = device.Modes[device.nCurrentMode].nHeight;
      }
    }
    return height ? (float)width / (float)height : 0.0f;
  }
}

float CScreensaverApp::GetMonitorAspectRatio()
{
  if (!HasSettingInt("MonitorAspectRatio"))
    return 1.25f;
  switch (GetSettingInt("MonitorAspectRatio"))
  {
  case 0: return 1.25f;
  case 1: return 4.0f / 3.0f;
  case 2: return 16.0f / 9.0f;
  case 3: return 1.6f;
  case 4:
  {
    float aspect = ModeAspect(Displays(), Displays().GetCurrentMonitor());
    return aspect > 0.0f ? aspect : m_fAspectRatio;
  }
  default: return m_fAspectRatio;
  }
}

HRESULT CScreensaverApp::InitDeviceObjects()
{
  // 1-4. Debug and tuning bindings.
  BindDebugTuning();

  // 5. Sound loading advances the loading screen.
  m_SoundProgress.emplace(*this);

  // 6-10. Picture geometry.
  ComputePictureGeometry();

  // 11, 12. Fonts and the state cache.
  LoadFonts();
  m_pStateManager = GetStateManager();

  // 13-15. Gamma and texture size.
  ApplyGammaAndTextureSize();

  // 16, 17. Cursor and filtering.
  if (!WallpaperOutput().IsWallpaperMode() && !Device().IsWindowed() && !GetGraphicsChoices().bShowCursorWhenFullscreen)
    SetCursor(nullptr);
  ApplyTextureFiltering();

  // 18. Key bindings.
  RegisterActionKeys();

  // 19. Frame-rate limit.
  std::string customLimit;
  if (!WallpaperOutput().IsWallpaperMode() && ReadMakerValue("CustomFPSLimit", customLimit))
    FrameLimiter().SetLimit(
      CustomFrameRateLimit(customLimit, FrameLimiter().GetRefreshRate(), FrameLimiter().GetLimit()));

  // 20. Wallpaper set-up: the swap on the desktop, the autorun state, the
  // tray icon and the watcher (wallpaper mode with its output ready).
  m_Wallpaper.SetNames(m_strWallpaperName, m_strProductName + ".scr");
  m_Wallpaper.InitDeviceObjects(GetModuleHandleA(nullptr));

  // 21. The loading screen's last frame goes into the splash target.
  CreateSplashTarget();

  // 22-24. Scene and sounds, and the wallpaper's sound choices.
  LoadSceneAndSounds();

  // 25-27.
  m_nShowFPS = (!m_bFpsKeyLocked && GetSettingInt("ShowFPS") != 0) ? 1 : 0;
  if (m_Loading.GetIndex() != m_Loading.GetTotal())
    LogPrintf(MainLog, "Loading index: %u of %u (diff. %i)\n", (unsigned)m_Loading.GetIndex(),
              (unsigned)m_Loading.GetTotal(), m_Loading.GetIndex() - m_Loading.GetTotal());
  DrawLoadingScreen(100000);
  return S_OK;
}

void CScreensaverApp::BindDebugTuning()
{
  CDebugInfo::Instance();
  // A new device binds again: the last device's bindings go first.
  TuningControl::TBindings &bindings = m_DebugTuningBindings;
  bindings.clear();
  bindings.push_back(m_Tuning.AddChangeHandler3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                                                [](float x, float y, float lineHeight) {
                                                  CDebugInfo::Instance()->SetConsoleArea(
                                                    (int32_t)x, (int32_t)y, (int32_t)lineHeight);
                                                }));
  bindings.push_back(m_Tuning.AddChangeHandler("Debug.VectorsLength", [](float length) { SetDebugVectorLength(length); }));
  bindings.push_back(m_Tuning.AddChangeHandler("Debug.TimerSpeed", [](float) {}));
  m_Tuning.GetValueDefault("MultipassDepthBias", -0.00001f);
  bindings.push_back(m_Tuning.AddChangeHandler("MultipassDepthBias", [](float bias) { SetMultipassDepthBias(bias); }));
}

void CScreensaverApp::ComputePictureGeometry()
{
  if (Device().GetDevice())
    Device().GetDevice()->GetViewport(&m_FullViewport);
  m_LetterboxViewport = m_FullViewport;
  float width = (float)m_FullViewport.Width, height = (float)m_FullViewport.Height;
  float screenAspect = height > 0.0f ? width / height : 0.0f;
  if (screenAspect > 16.0f / 9.0f)
  {
    m_fWidescreenAspect = 16.0f / 9.0f;
    m_bScreenWiderThan16x9 = true;
  }
  m_LetterboxViewport = ComputeLetterboxViewport(m_FullViewport, m_fWidescreenAspect, GetMonitorAspectRatio());

  m_bWidescreen = false;
  if (!WallpaperOutput().IsWallpaperMode() && GetSettingInt("WidescreenMode") != 0)
  {
    bool integerAspect = HasSettingInt("MonitorAspectRatio");
    int aspectSetting = GetSettingInt("MonitorAspectRatio");
    if (!integerAspect || aspectSetting == 0 || aspectSetting == 1)
      m_bWidescreen = true;
    else if (aspectSetting == 4)
    {
      float aspect = ModeAspect(Displays(), GetSettingInt("CurMonitor"));
      if (aspect > 0.0f && aspect < 1.59f)
        m_bWidescreen = true;
    }
  }
  m_fAspectRatio = (m_bWidescreen || m_bScreenWiderThan16x9) ? m_fWidescreenAspect : GetMonitorAspectRatio();
  m_bMonitorIsWide = GetMonitorAspectRatio() > 1.599999f;
}

void CScreensaverApp::ApplyGammaAndTextureSize()
{
  int gamma = GetSettingInt("GammaControl");
  m_fGamma = (float)gamma / 100.0f + 0.5f;
  if (gamma != 50 && Device().GetDevice())
    DXUtil::SetGammaRamp(Device().GetDevice(), m_fGamma <= 1.0f ? DXUtil::GammaScale : DXUtil::GammaPower, m_fGamma);

  SetFullSizeTextures(ChooseFullSizeTextures());
}

bool CScreensaverApp::ChooseFullSizeTextures()
{
  if (HasSettingInt("GraphicsQuality"))
    return GetSettingInt("GraphicsQuality") >= 2;
  return GetSettingInt("HighQualityTextures") != 0;
}

void CScreensaverApp::CreateSplashTarget()
{
  if (!m_bUseRenderTarget || !Device().GetDevice())
    return;
  CRenderToTexture *target = new CRenderToTexture();
  if (FAILED(target->Create(Device().GetDevice(), Device().GetPresentParams().BackBufferWidth, Device().GetPresentParams().BackBufferHeight)))
    delete target;
  else
    Fade().SetSplashTarget(target);
}

void CScreensaverApp::LoadSceneAndSounds()
{
  LoadScene();
  if (m_Sound.IsSoundsWanted() || m_Sound.IsMusicWanted())
  {
    LogPrintf(MainLog, "Sound initialization...\n");
    InitSound();
    LogPrintf(MainLog, "Sound initialization completed\n");
  }

  if (WallpaperOutput().IsWallpaperMode())
  {
    if (m_Sound.AreSoundsActive() && !SoundsInWallpaperEnabled())
      ToggleMuteAllSounds();
    if (m_Sound.IsMusicActive() && !MusicInWallpaperEnabled())
      m_Sound.ToggleMuteMusic();
  }
}

void CScreensaverApp::RegisterActionKeys()
{
  auto handler = [this](intptr_t key) { return OnActionKey(key); };
  AddKeyBinding(VK_F1, 0, WM_KEYDOWN, "F1", Translate("- Help"), handler, VK_F1);
  if (!m_bMonitorIsWide)
    AddKeyBinding('W', 0, WM_KEYDOWN, "W", Translate("- Widescreen emulation"), handler, 'W');
  if (!m_bFpsKeyLocked)
    AddKeyBinding('F', 0, WM_KEYDOWN, "F", Translate("- Show FPS"), handler, 'F');
  if (!m_bMuteKeyLocked)
    AddKeyBinding('M', 0, WM_KEYDOWN, "M", Translate("- Mute"), handler, 'M');
  AddKeyBinding('P', 0, WM_KEYDOWN, "P", Translate("- Take a screenshot to My Pictures"), handler, 'P');
  if (!WallpaperOutput().IsWallpaperMode())
    AddKeyBinding('S', 0, WM_KEYDOWN, "S", Translate("- Open settings"), handler, 'S');
  std::string recording;
  if (ReadMakerValue("EnableVideoRecording", recording) && recording == "1")
    AddKeyBinding(VK_F9, 0, WM_KEYDOWN, "F9", Translate("- Start/stop video recording"), handler, VK_F9);
}

HRESULT CScreensaverApp::ResetDevice()
{
  if (Device().Reset())
    GetSceneTimer()->Resume();
  ApplyTextureFiltering();
  return S_OK;
}

HRESULT CScreensaverApp::DeleteDeviceObjects()
{
  m_Sound.StopMusic();

  float now = GetRealTimeClock() ? (float)GetRealTimeClock()->GetTime() : 0.0f;
  if (m_nFrames > 0 && (float)m_StatsTimer.GetTime() > m_fStatsStart && now > m_fStatsStart)
  {
    LogPrintf(MainLog, "\n");
    LogPrintf(MainLog, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n",
              (double)((float)m_nFrames / (now - m_fStatsStart)), (double)m_fLowestFps, (double)m_fHighestFps);
    LogPrintf(MainLog, "\n");
  }

  if (m_bShowFPSChanged)
    WriteProductInt("ShowFPS", m_nShowFPS != 0 ? 1 : 0);
  if (m_bWidescreenChanged)
    WriteProductInt("WidescreenMode", m_bWidescreen ? 1 : 0);

  // The parts end in the mirror of their start (the table in
  // ScreensaverApp.h). 22-24: the scene, the sounds, DirectSound, the
  // managers and the loading logo.
  LogPrintf(MainLog, "Deleting resources...\n");
  ReleaseAppResources();
  LogPrintf(MainLog, "Delete m_pMainScene\n");
  m_pMainScene.reset();
  LogPrintf(MainLog, "Delete sounds\n");
  ReleaseSounds();
  LogPrintf(MainLog, "Releasing DirectSound\n");
  ReleaseDirectSound();
  LogPrintf(MainLog, "Releasing managers\n");
  CVertexBufferManager::SetInstance(nullptr);
  CIndexBufferManager::SetInstance(nullptr);
  EffectManager::DestroyInstance();
  GetStateManager()->NotifyDeviceLost();
  LogPrintf(MainLog, "Deleting resources completed\n");

  m_Loading.ReleaseLogo();

  // 20. The wallpaper's watcher (its tray icon and the desktop go at the end
  // of Run).
  m_Wallpaper.Close();

  // 5. Sound loading's progress.
  m_SoundProgress.reset();

  // Create 5, 6. The quit and pause events.
  HANDLE *handles[] = {&m_hQuitEvent, &m_hPauseEvent};
  for (HANDLE *handle : handles)
    if (*handle)
    {
      CloseHandle(*handle);
      *handle = nullptr;
    }
  return S_OK;
}
