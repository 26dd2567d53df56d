// OrvaneClockApp.h
//
// COrvaneClockApp: the clock screensaver itself, the most derived
// application object of the engine program (WinMain makes one on its
// stack). It gives the screensaver layer the product's names and hardware
// defaults, loads the built-in clock scene during device creation, binds it
// to the clock (COrvaneClockScene), draws the clock every frame and plays
// the music.
#pragma once

#include <memory>
#include <string>

#include "Engine/Screensaver/ScreensaverApp.h"
#include "Engine/Utils/SettingsTable.h"

class COrvaneClockScene;

// The clock's hardware-dependent setting defaults.
typedef THardwareDefaults TClockSettingDefaults;
// videoMemoryMiB: the adapter's memory; pixelShader: major x 10 + minor.
TClockSettingDefaults ClockSettingDefaults(unsigned videoMemoryMiB, int pixelShader, DWORD vendorId,
                                           DWORD maxSimultaneousTextures);

class COrvaneClockApp : public CScreensaverApp
{
public:
  explicit COrvaneClockApp(std::string commandLine);
  ~COrvaneClockApp() override;

  HRESULT UpdateSound() override;
  HRESULT LoadScene() override;
  bool ChooseFullSizeTextures() override;
  void InitSound() override;
  void DeclareSettings() override;
  void ReleaseAppResources() override;
  void RenderScene() override;
  void OnValueChanged(const std::string &path, float &value) override;

  void DisableBumpMaps();
  void UpdateCamera();
  void UpdateDayAndDateLabels();

  COrvaneClockScene *GetClock() const { return m_pClock.get(); }

  bool m_bShadersEnabled;

private:
  // The first adapter's pixel-shader version, major x 10 + minor.
  int GetPixelShaderVersion();

  std::unique_ptr<COrvaneClockScene> m_pClock;
  bool m_bFirstFrame;
  float m_fMipMapLodBias;
  bool m_bMusicStarted;
  bool m_bFullVolumeSet;
};
