// ScreensaverAppSettings.cpp: the screensaver's settings (declared defaults
// and the product settings key), the display mode of each monitor, texture
// filtering with the default render states, and the overlay font.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "Engine/Materials/Map.h"
#include "Engine/Utils/SettingsTable.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/WallpaperOutput.h"

int CScreensaverApp::GetSettingInt(const std::string &name)
{
  if (!m_Settings.HasValue(name, NodeValue::kInteger))
    return 0;
  return m_Settings.GetValue(name).GetInt();
}

bool CScreensaverApp::HasSettingInt(const std::string &name) const
{
  return m_Settings.HasValue(name, NodeValue::kInteger);
}

int CScreensaverApp::GetMonitorSettingInt(const char *name, UINT monitor)
{
  try
  {
    return m_Settings.GetValueWithFallback(std::string(name) + std::to_string(monitor), name).GetInt();
  }
  catch (const Node::KeyNotFound &)
  {
    return 0;
  }
}

void CScreensaverApp::DeclareSettings()
{
  DeclareLayerDefaults(m_Settings);
}

int CScreensaverApp::ReadSettings()
{
  LogPrintf(MainLog, "Reading m_Settings\n");
  DeclareSettings();
  // The first read comes before the adapters are listed: the hardware's
  // defaults are not known yet and nothing reads those settings before the
  // read that follows the adapter list, which checks and names them once.
  bool hardwareKnown = Displays().GetAdapterCount() > 0;
  if (HasSettingInt("GraphicsQuality"))
    LogPrintf(MainLog, "Autodetected graphics quality: %i\n", GetSettingInt("GraphicsQuality"));
  Node declared = DeclaredSettings(m_Settings);
  if (!hardwareKnown)
    UndeclareHardwareSettings(m_Settings);
  if (!m_Settings.LoadFromRegistry(GetReportingConfig().hMakerRoot, GetProductKey()))
    LogPrintf(MainLog, "Warning: Can't load m_Settings!\n");
  // Every stored value the engine reads goes through the table's check.
  CheckSettings(m_Settings, declared, true, hardwareKnown);
  return 0;
}

HRESULT CScreensaverApp::ConfigureGraphics(TGraphicsChoices &choices)
{
  ReadSettings();
  choices.bVSync = m_bVSyncAsked;
  choices.bMultiSample = GetSettingInt("EnableAntialiasing") != 0;
  choices.nMultiSampleQuality = GetSettingInt("AntialiasingQualityLevel");
  if (HasSettingInt("GraphicsQuality"))
    LogPrintf(MainLog, "Setting graphics quality: %i\n", GetSettingInt("GraphicsQuality"));
  float *windowed = m_Tuning.GetValueDefault("Windowed", 0.0f);
  Device().SetWindowed(windowed && (int)*windowed != 0);
  if (WallpaperOutput().IsWallpaperMode())
  {
    LogPrintf(MainLog, "Switching to windowed mode\n");
    Device().SetWindowed(true);
  }
  EnumerateDisplayModes((UINT)Displays().GetCurrentMonitor());
  return S_OK;
}

void CScreensaverApp::EnumerateDisplayModes(UINT adapter)
{
  if (adapter >= (UINT)Displays().GetAdapterCount())
    return;
  CDisplayList::TAdapterInfo &info = Displays().GetAdapter(adapter);
  info.nCurrentDevice = 0;

  int useDesktop = GetMonitorSettingInt("UseDesktopRes", adapter);
  D3DDISPLAYMODE mode;
  mode.Width = (UINT)GetMonitorSettingInt("ModeWidth", adapter);
  mode.Height = (UINT)GetMonitorSettingInt("ModeHeight", adapter);
  mode.RefreshRate = 0;
  mode.Format = (D3DFORMAT)GetMonitorSettingInt("ModeFormat", adapter);
  if ((useDesktop != 0 || WallpaperOutput().IsWallpaperMode()) && GetDirect3D())
    GetDirect3D()->GetAdapterDisplayMode(adapter, &mode);

  UINT index = Displays().FindModeIndex(adapter, mode);
  if (info.nDeviceCount > 0)
    info.Devices[0].nCurrentMode = index;

  int monitor = Displays().FindMonitorOfAdapter((int)adapter);
  // A mode the monitor does not offer gives way to its first one: say so,
  // with the stored numbers as they are, and name the mode used below.
  if (info.nDeviceCount > 0 && index < info.Devices[0].nModeCount)
  {
    const CDisplayList::TModeInfo &used = info.Devices[0].Modes[index];
    if (used.nWidth != mode.Width || used.nHeight != mode.Height || used.Format != mode.Format)
    {
      char line[256];
      snprintf(line, sizeof(line), "Settings: video mode %dx%dx%s is not offered by monitor %u; %ux%ux%s is used\n",
               (int)mode.Width, (int)mode.Height, GetFormatName(mode.Format), adapter, used.nWidth, used.nHeight,
               GetFormatName(used.Format));
      LogSettingOnce(line);
      mode.Width = used.nWidth;
      mode.Height = used.nHeight;
      mode.Format = used.Format;
    }
  }
  LogPrintf(MainLog, "Monitor %s:\n",
            EscapeAnsiText(monitor >= 0 && monitor < CDisplayList::kMaxMonitors ? Displays().GetMonitor(monitor).strMonitor : "").c_str());
  const char *formatName = GetFormatName(mode.Format);
  if (useDesktop != 0)
    LogPrintf(MainLog, "Setting desktop resolution: %ux%ux%s\n", mode.Width, mode.Height, formatName);
  else
    LogPrintf(MainLog, "Setting video mode: %ux%ux%s\n", mode.Width, mode.Height, formatName);
  if (GetDirect3D())
  {
    LogPrintf(MainLog, "Supported texture formats for %s:\n", formatName);
    LogTextureFormats(0, mode.Format);
    LogPrintf(MainLog, "Supported depth/stencil buffer formats for %s:\n", formatName);
    LogDepthStencilFormats(mode.Format);
    LogPrintf(MainLog, "Supported render target texture formats for %s:\n", formatName);
    LogTextureFormats(D3DUSAGE_RENDERTARGET, mode.Format);
  }
  LogPrintf(MainLog, "\n");
}

void CScreensaverApp::ApplyTextureFiltering()
{
  CStateManager *states = GetStateManager();
  const D3DCAPS9 &caps = Device().GetCaps();
  DWORD filters = caps.TextureFilterCaps;
  bool anisotropic = GetSettingInt("DisableAnisotropicFiltering") == 0;

  for (DWORD stage = 0; stage < 8; ++stage)
  {
    if (anisotropic && (filters & D3DPTFILTERCAPS_MAGFANISOTROPIC))
      states->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
    else if (filters & D3DPTFILTERCAPS_MAGFLINEAR)
      states->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    else if (filters & D3DPTFILTERCAPS_MAGFPOINT)
      states->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);

    if (anisotropic && (filters & D3DPTFILTERCAPS_MINFANISOTROPIC))
      states->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    else if (filters & D3DPTFILTERCAPS_MINFLINEAR)
      states->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    else if (filters & D3DPTFILTERCAPS_MINFPOINT)
      states->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  }

  if (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)
  {
    static const DWORD kNoLinearMip[] = {0x0020, 0x0028, 0x0029, 0x002C, 0x002D, 0x00A0};
    DWORD deviceId = (Displays().GetAdapterCount() > 0) ? Displays().GetAdapter(0).Identifier.DeviceId : 0;
    bool excluded = false;
    for (DWORD id : kNoLinearMip)
      excluded = excluded || deviceId == id;
    DWORD mip = 0;
    if ((filters & D3DPTFILTERCAPS_MIPFLINEAR) && !excluded)
      mip = D3DTEXF_LINEAR;
    else if (filters & D3DPTFILTERCAPS_MIPFPOINT)
      mip = D3DTEXF_POINT;
    if (mip)
      for (DWORD stage = 0; stage < 8; ++stage)
        states->SetSamplerState(stage, D3DSAMP_MIPFILTER, mip);
  }

  states->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  states->SetRenderState(D3DRS_DITHERENABLE, FALSE);
  states->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  states->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  states->SetRenderState(D3DRS_LIGHTING, TRUE);
  states->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  states->SetRenderState(D3DRS_FOGENABLE, FALSE);
  states->SetRenderState(D3DRS_CLIPPING, TRUE);
  states->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
  states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  states->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  states->SetRenderState(D3DRS_ALPHAREF, 0);

  TuningControl::CLeaf *leaf = m_Tuning.FindOrCreateLeaf("MipMapNumber", false);
  float *mipCount = leaf ? leaf->GetValuePtr() : nullptr;
  const int count = mipCount ? (int)*mipCount : 0;
  const uint32_t levels = count > 0 ? (uint32_t)count : 0;
  Map::SetDiffuseMipLevels(levels);
  Map::SetAlphaMipLevels(levels);
  Map::SetDiffuseAlphaMipLevels(levels);
  Map::SetLightMipLevels(levels);
}

void CScreensaverApp::LoadFonts()
{
  if (GetLanguageTag() == "ru")
    m_Font.LoadFromResource("rusfont.fnt");
  else if (!m_Font.LoadFromFile("newfont.fnt"))
    m_Font.LoadFromResource("newfont.fnt");

  UINT width = Device().GetPresentParams().BackBufferWidth;
  UINT height = Device().GetPresentParams().BackBufferHeight;
  int lineHeight = m_Font.GetLineHeight();
  // A font that did not load has no line height: keep the scale finite.
  if (lineHeight > 0)
    m_fTextScale = (float)height / 768.0f * 15.0f / (float)lineHeight * WidthScaleForWidth(m_fWidthScales, width);
  // Without a font the batch draws nothing. Lines added without a colour
  // are a mid grey.
  m_Text.SetFont(lineHeight > 0 ? &m_Font : nullptr);
  m_Text.SetDefaultColour(D3DXVECTOR4(110.0f / 255.0f, 110.0f / 255.0f, 110.0f / 255.0f, 1.0f));
}
