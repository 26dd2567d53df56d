// ScreensaverHooks.cpp: the screensaver layer's calls into the effect
// manager, the on-screen tuning panel and the free camera.
#include "Engine/ScreensaverHooks.h"

#include "Engine/ControlledCamera.h"
#include "Engine/EffectManager.h"
#include "Engine/TuningControl.h"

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
