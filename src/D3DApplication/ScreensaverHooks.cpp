// ScreensaverHooks.cpp: the screensaver layer's calls into the effect
// manager and the on-screen tuning panel.
#include "Engine/ScreensaverHooks.h"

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
