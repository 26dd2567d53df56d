// SettingsValues.cpp: loading, defaulting and saving the product settings key.
#include "SettingsDlg.h"
#include "ProductKey.h"

#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/SettingsTable.h"

namespace
{
  THardwareDefaults ModuleHardwareDefaults(DWORD videoMemory, DWORD maxSimultaneousTextures,
                                           DWORD pixelShaderVersion, DWORD vendorId)
  {
    // Byte 1 of the version is the major, byte 0 the minor version.
    int version = (int)((pixelShaderVersion >> 8) & 0xFF) * 10 + (int)(pixelShaderVersion & 0xFF);
    return HardwareSettingDefaults(videoMemory / 1048576u, version, vendorId, maxSimultaneousTextures);
  }
}

void CSettingsDlg::SetHardwareDefaults(Node &settings, DWORD videoMemory, DWORD maxSimultaneousTextures,
                                       DWORD pixelShaderVersion, DWORD vendorId)
{
  DeclareHardwareDefaults(settings,
                          ModuleHardwareDefaults(videoMemory, maxSimultaneousTextures, pixelShaderVersion, vendorId));
}

void CSettingsDlg::InitDefaultSettings()
{
  // The table's defaults with the hardware's choices: the same the engine
  // declares.
  DeclareProductDefaults(m_Settings, ModuleHardwareDefaults(GetVideoMemory(), m_Caps.MaxSimultaneousTextures,
                                                            m_Caps.PixelShaderVersion, m_Identifier.VendorId));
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
  Node declared = DeclaredSettings(m_Settings);
  m_Settings.LoadFromRegistry(ProductSettingsRoot(), ProductSettingsKey());
  // The same check the engine makes: the dialog shows, and OK writes back,
  // what the engine uses in place of a bad stored value. A value whose
  // reader keeps a rule of its own (an aspect ratio without an entry) stays
  // as stored.
  CheckSettings(m_Settings, declared);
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
