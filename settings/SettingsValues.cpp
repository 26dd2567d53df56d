// SettingsValues.cpp: loading, defaulting and saving the product settings key.
#include "SettingsDlg.h"
#include "ProductKey.h"

#include "Engine/LanguageTable.h"
#include "Engine/Log.h"

void CSettingsDlg::SetHardwareDefaults(Node &settings, DWORD videoMemory, DWORD maxSimultaneousTextures,
                                       DWORD pixelShaderVersion, DWORD vendorId)
{
  unsigned megabytes = videoMemory / 1048576u;
  settings.GetValue("HighQualityTextures") = (megabytes <= 64 || maxSimultaneousTextures < 4) ? 0 : 1;
  settings.GetValue("EnableShaders") = 0;

  unsigned major = (pixelShaderVersion >> 8) & 0xFF, minor = pixelShaderVersion & 0xFF;
  unsigned version = major * 10 + minor;
  bool knownVendor = vendorId == 0x10DE || vendorId == 0x1002;
  if ((knownVendor && version >= 14) || version >= 30)
  {
    settings.GetValue("EnableShaders") = 1;
    settings.GetValue("ModeWidth") = 800;
    settings.GetValue("ModeHeight") = 600;
    settings.GetValue("ModeFormat") = 22;
    settings.GetValue("UseDesktopRes") = 1;
  }
  else if (version <= 10)
  {
    settings.GetValue("ModeWidth") = 800;
    settings.GetValue("ModeHeight") = 600;
    settings.GetValue("ModeFormat") = 22;
    settings.GetValue("UseDesktopRes") = 0;
  }
  else
  {
    settings.GetValue("EnableShaders") = 1;
    settings.GetValue("ModeWidth") = 1024;
    settings.GetValue("ModeHeight") = 768;
    settings.GetValue("ModeFormat") = 22;
    settings.GetValue("UseDesktopRes") = 0;
  }
  if (megabytes < 16)
    settings.GetValue("ModeFormat") = 23;
}

void CSettingsDlg::InitDefaultSettings()
{
  static const struct
  {
    const char *name;
    int value;
  } kDefaults[] = {{"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},      {"ShowFPS", 0},
                   {"GammaControl", 50},          {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
                   {"MusicVolumePercentage", 100}, {"DisableSound", 0},         {"DisableMusic", 0},
                   {"MonitorAspectRatio", 4},     {"WidescreenMode", 0}};
  for (const auto &entry : kDefaults)
    m_Settings.GetValue(entry.name) = entry.value;

  SetHardwareDefaults(m_Settings, GetVideoMemory(), m_Caps.MaxSimultaneousTextures, m_Caps.PixelShaderVersion,
                      m_Identifier.VendorId);
  m_Settings.GetValue("MusicVolumePercentage") = 80;
}

LRESULT CSettingsDlg::LoadSettings()
{
  IDirect3D9 *d3d = CreateModuleDirect3D();
  if (d3d)
  {
    D3DCAPS9 caps;
    if (SUCCEEDED(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps)))
      m_Caps = caps;
    D3DADAPTER_IDENTIFIER9 identifier;
    if (SUCCEEDED(d3d->GetAdapterIdentifier(0, 0, &identifier)))
      m_Identifier = identifier;
    d3d->Release();
  }
  InitDefaultSettings();
  m_Settings.LoadFromRegistry(ProductSettingsRoot(), ProductSettingsKey());
  return 0;
}

LRESULT CSettingsDlg::SaveSettings()
{
  if (!m_Settings.SaveToRegistry(ProductSettingsRoot(), ProductSettingsKey()))
  {
    LogPrintf(MainLog, "ERROR: can't write the settings to the registry\n");
    ShowLanguageMessageBox(m_hWnd,
                           Translate("Error writing to the system registry. Please NOTE: You need to have "
                                     "sufficient administrative rights to run this program successfully."),
                           Translate("Error!"), MB_OK | MB_ICONERROR);
  }
  return 0;
}
