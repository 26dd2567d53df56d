// ModuleFixture.h: shared set-up of the screensaver module's tests.
#pragma once

#include "support/GTest.h"
#include "support/ScopedRestore.h"
#include "Engine/Reporting/ReportingConfig.h"

#include <d3d9.h>
#include <string>
#include <vector>

namespace ModuleTest
{
  // The module's language table (RCDATA 11), English, loaded once.
  void UseModuleLanguages();

  // Handles every pending message of the thread for about ms milliseconds
  // (WM_QUIT included, so a dialog's quit message does not leak).
  void PumpMessages(DWORD ms = 0);

  // A stand-in Direct3D object with adapters of the test's choosing.
  struct TFakeAdapter
  {
    std::vector<D3DDISPLAYMODE> modes; // as the driver lists them
    D3DDISPLAYMODE desktop;
    DWORD vendorId;
    DWORD pixelShaderVersion;
    DWORD caps2;
    UINT adaptersInGroup;
    const char *description;
  };
  void SetFakeAdapters(const std::vector<TFakeAdapter> &adapters);
  // Installs the fake as the module's Direct3D (null restores the real one).
  void UseFakeDirect3D(bool use);
  // The adapter whose monitor the fake was last asked for ((UINT)-1 when
  // none since the last call).
  UINT LastMonitorAdapter();
  D3DDISPLAYMODE Mode(UINT width, UINT height, D3DFORMAT format, UINT refresh = 60);
  TFakeAdapter Adapter(std::vector<D3DDISPLAYMODE> modes, UINT desktopWidth = 1024, UINT desktopHeight = 768);
}

// Each test gets its own maker key (HKEY_CURRENT_USER, usage reports
// switched off) in the reporting configuration the module reads its keys
// from; the configuration is restored afterwards.
class ModuleRegistryTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  std::string ProductKey() const;
  void WriteValue(const char *name, const std::string &text);
  // The REG_SZ text, or "<missing>".
  std::string ReadValue(const char *name) const;
  void EnableAnalytics(bool enable);

  // The configuration as it was before the test, put back after it.
  TestSupport::CScopedRestore m_Config{GetReportingConfig()};
  std::string m_strMakerKey;
};
