// OrvaneClockApp.cpp: the clock screensaver application.
#include "OrvaneClockApp.h"
#include "ProductVersion.h"

#include <string.h>

#include "ClockSound.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/Log.h"
#include "Engine/Materials/MaterialEffectBinding.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Utils/Timer.h"
#include "OrvaneClockScene.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/PictureFade.h"

namespace
{
  const char kScenePackage[] = "orvane.SSS";
}

TClockSettingDefaults ClockSettingDefaults(unsigned videoMemoryMiB, int pixelShader, DWORD vendorId,
                                           DWORD maxSimultaneousTextures)
{
  return HardwareSettingDefaults(videoMemoryMiB, pixelShader, vendorId, maxSimultaneousTextures);
}

COrvaneClockApp::COrvaneClockApp(std::string commandLine)
  : CScreensaverApp(commandLine), m_bShadersEnabled(false), m_pClock(new COrvaneClockScene),
    m_bFirstFrame(true), m_fMipMapLodBias(0.0f), m_bMusicStarted(false),
    m_bFullVolumeSet(false)
{
  m_strAppName = "Orvane Clock";
  m_strProductName = m_strAppName + " 3D Screensaver";
  m_strWallpaperName = m_strAppName + " 3D Animated Wallpaper";
  m_strProductId = "orvaneclock";
  m_strVersion = ORVANE_VERSION_SHORT;
}

COrvaneClockApp::~COrvaneClockApp()
{
  m_pClock.reset();
}

int COrvaneClockApp::GetPixelShaderVersion()
{
  DWORD version = Device().GetCaps().PixelShaderVersion;
  if (version == 0 && Displays().GetAdapterCount() > 0)
  {
    const CDisplayList::TAdapterInfo &adapter = Displays().GetAdapter(0);
    if (adapter.nDeviceCount > 0)
      version = adapter.Devices[adapter.nCurrentDevice < adapter.nDeviceCount ? adapter.nCurrentDevice : 0]
                    .Caps.PixelShaderVersion;
  }
  return (int)D3DSHADER_VERSION_MAJOR(version) * 10 + (int)D3DSHADER_VERSION_MINOR(version);
}

void COrvaneClockApp::DeclareSettings()
{
  CScreensaverApp::DeclareSettings();
  // The first read comes before the adapters are listed: no adapter, no
  // memory figure yet (asking DirectDraw for one would set the display driver
  // up once more). The layer's read leaves the device-dependent values to
  // the read that follows the adapter list, which checks them.
  unsigned memory = Displays().GetAdapterCount() > 0 ? (unsigned)(GetVideoMemory() / 1048576) : 0;
  DWORD vendor = Displays().GetAdapterCount() > 0 ? Displays().GetAdapter(0).Identifier.VendorId : 0;
  DWORD textures = Device().GetCaps().MaxSimultaneousTextures;
  if (textures == 0 && Displays().GetAdapterCount() > 0 && Displays().GetAdapter(0).nDeviceCount > 0)
    textures = Displays().GetAdapter(0).Devices[0].Caps.MaxSimultaneousTextures;
  // The product's defaults, the same the module declares (its own music
  // volume and the hardware's choices over the layer's).
  DeclareProductDefaults(m_Settings, HardwareSettingDefaults(memory, GetPixelShaderVersion(), vendor, textures));
}

// The clock decides its texture quality by HighQualityTextures alone (the
// settings dialog's "high quality textures" box); GraphicsQuality, which
// the layer's rule would prefer, does not change it.
bool COrvaneClockApp::ChooseFullSizeTextures()
{
  return GetSettingInt("HighQualityTextures") != 0;
}

HRESULT COrvaneClockApp::LoadScene()
{
  if (GetMainScene())
  {
    // A second load (the device objects were made again): the clock's old
    // bindings point into the old scene and go with it.
    m_pClock.reset(new COrvaneClockScene);
  }
  // The layer owns the scene; a second load frees the old one here. The
  // scene loads its textures at the layer's texture quality.
  SetMainScene(std::make_unique<Scene>(Device().GetDevice(), GetTextureLoadOptions()));
  LogPrintf(MainLog, "Loading scene...\n");
  if (Device().GetCaps().MaxSimultaneousTextures < 2)
  {
    // One texture stage cannot blend a light map over the diffuse map.
    LogPrintf(MainLog, "Fewer than two simultaneous textures: light maps stay off\n");
    SetLightMapsEnabled(false);
  }
  GetLoadingScreen().SetTotal(GetMainScene()->ParseSceneFile(kScenePackage));
  if (!GetMainScene()->Load(kScenePackage, this))
    LogPrintf(MainLog, "ERROR: the clock scene did not load; the clock shows what there is\n");
  if (GetMainScene()->GetRoot())
    GetMainScene()->GetRoot()->UpdateHierarchy();

  m_bShadersEnabled = GetSettingInt("EnableShaders") != 0 && GetPixelShaderVersion() >= 14;
  if (!m_bShadersEnabled)
    DisableBumpMaps();

  GetMainScene()->ForEachCamera([this](Camera *camera) { camera->SetAspectRatio(GetAspectRatio()); });
  LogPrintf(MainLog, "Loading scene completed\n");

  InitSound();
  m_pClock->Bind(GetMainScene(), &m_Tuning);
  return S_OK;
}

void COrvaneClockApp::DisableBumpMaps()
{
  m_pClock->DisableBumpMaps(GetMainScene());
}

void COrvaneClockApp::ReleaseAppResources()
{
  m_pClock->ReleaseLabels();
  // The layer frees the scene right after this: nothing may keep pointing
  // into it (the clock's tuning bindings, hands, wheel, labels go with it).
  m_pClock.reset(new COrvaneClockScene);
}

void COrvaneClockApp::OnValueChanged(const std::string &path, float &/*value*/)
{
  if (path != "Debug.DrawLabels")
    return;
  m_pClock->SetDebugLabels(*m_Tuning.GetValue(path) > 0.0f);
}

void COrvaneClockApp::UpdateCamera()
{
  m_pClock->UpdateCamera();
}

void COrvaneClockApp::UpdateDayAndDateLabels()
{
  SYSTEMTIME time;
  GlobalGetLocalTime(&time);
  m_pClock->GetLabels().Update(GetMainScene(), &m_Tuning, time);
}

void COrvaneClockApp::RenderScene()
{
  CDebugInfo::Instance()->Clear();
  if (m_bFirstFrame)
  {
    m_bFirstFrame = false;
    m_fMipMapLodBias = *m_Tuning.GetValue("MipMapLODBias");
  }
  DWORD bias;
  memcpy(&bias, &m_fMipMapLodBias, 4);
  CStateManager *states = GetStateManager();
  states->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, bias);
  states->SetSamplerState(1, D3DSAMP_MIPMAPLODBIAS, bias);
  if (!GetMainScene())
    return;

  // The free camera is made on first use, from the camera that was active.
  if (*m_Tuning.GetValue("ControlledCamera.Enable") > 0.0f)
  {
    CControlledCamera *camera = CControlledCamera::Instance(GetMainScene()->GetActiveCamera());
    camera->SetSpeeds(*m_Tuning.GetValue("ControlledCamera.fForwardBackMoveSpeed"),
                      *m_Tuning.GetValue("ControlledCamera.fLeftRightMoveSpeed"),
                      *m_Tuning.GetValue("ControlledCamera.fUpDownMoveSpeed"),
                      *m_Tuning.GetValue("ControlledCamera.fYawRotationSpeed"),
                      *m_Tuning.GetValue("ControlledCamera.fPitchRotationSpeed"),
                      *m_Tuning.GetValue("ControlledCamera.fRollRotationSpeed"));
    m_pClock->SetFreeCamera(camera);
  }

  SYSTEMTIME time;
  GlobalGetLocalTime(&time);
  Fade().SetFade(m_pClock->UpdateFrame(time));
  GetMainScene()->Render();
}

void COrvaneClockApp::InitSound()
{
  CScreensaverApp::InitSound();
  CMusicPlayer *player = GetSound().GetMusicPlayer();
  if (!GetSound().IsMusicActive() || !player)
    return;
  bool usePlaylist = GetSettingInt("UsePlaylist") != 0;
  std::string text;
  if (usePlaylist)
    ReadRegistryString(GetReportingConfig().hMakerRoot, GetProductKey().c_str(), "PlayList", text, true);
  AddClockMusicTracks(*player, usePlaylist, text);
}

HRESULT COrvaneClockApp::UpdateSound()
{
  double t = m_StatsTimer.GetTime();
  bool ramp = t < 3.0;
  if (ramp)
    Fade().SetFade(StartupMusicFactor(t));
  // The volume follows the ramp for the first 3 s and is set to the full
  // setting once afterwards (the ramp's last frame is a step below it).
  // Playback starts in the first frame with music, also when that comes
  // after the ramp (a long load).
  CMusicPlayer *player = GetSound().GetMusicPlayer();
  if (GetSound().IsMusicActive() && player && (ramp || !m_bMusicStarted || !m_bFullVolumeSet))
  {
    int volume = StartupMusicVolume(t, GetSettingInt("MusicVolumePercentage"));
    if (volume < 0)
      volume = 0;
    if (!m_bMusicStarted)
    {
      m_bMusicStarted = true;
      if (ramp)
        volume = 0;
      player->SetVolume((unsigned)volume);
      if (MusicTrack *track = player->GetCurrentTrack())
        track->SetVolume(volume);
      player->Play(GetSettingInt("UsePlaylist") == 0, false);
    }
    else
    {
      player->SetVolume((unsigned)volume);
      if (MusicTrack *track = player->GetCurrentTrack())
        track->SetVolume(volume);
    }
    if (!ramp)
      m_bFullVolumeSet = true;
  }
  if (player)
    player->Update();
  return S_OK;
}
