// ScreensaverHooks.cpp: the screensaver layer's calls into the texture maps,
// the effect manager, the on-screen tuning panel and the free camera.
#include "Engine/Screensaver/ScreensaverHooks.h"

#include "Engine/Screensaver/ScreensaverApp.h"
#include "Engine/Materials/Map.h"
#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Effects/EffectManager.h"
#include "Engine/Utils/TuningControl.h"

void SetTextureMapMipLevels(int count)
{
  const uint32_t levels = count > 0 ? (uint32_t)count : 0;
  Map::SetDiffuseMipLevels(levels);
  Map::SetAlphaMipLevels(levels);
  Map::SetDiffuseAlphaMipLevels(levels);
  Map::SetLightMipLevels(levels);
}

int GetTextureMapMipLevels()
{
  return (int)Map::GetDiffuseMipLevels();
}

// The application is the maps' texture-size modifier itself.
void SetTextureSizeModifier(CScreensaverApp *modifier)
{
  Map::SetTextureSizeModifier(modifier);
}

CScreensaverApp *GetTextureSizeModifier()
{
  return dynamic_cast<CScreensaverApp *>(Map::GetTextureSizeModifier());
}

void DestroyEffectManager()
{
  EffectManager::DestroyInstance();
}

void TuningPanelKeyDown(TuningControl &tuning, WPARAM key)
{
  tuning.OnKeyDown((int)key);
}

bool IsControlledCameraKey(int key)
{
  CControlledCamera *camera = CControlledCamera::GetInstance();
  return camera && camera->IsControlKey(key);
}

Camera *GetControlledCamera(Camera *active)
{
  return CControlledCamera::Instance(active);
}
