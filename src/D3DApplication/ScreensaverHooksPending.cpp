// ScreensaverHooksPending.cpp: stand-ins for what the screensaver layer asks
// of the materials (see
// Engine/ScreensaverHooks.h). They are weak, so the real definitions take
// their place when linked in. The values are kept so that the layer's own
// work can be followed (and tested) without them.
#include "Engine/ScreensaverHooks.h"

namespace
{
  int g_nMipLevels = 0;
  float g_fMultipassDepthBias = 0.001f;
  CScreensaverApp *g_pSizeModifier = nullptr;
}

__attribute__((weak)) void SetTextureMapMipLevels(int count)
{
  g_nMipLevels = count;
}

__attribute__((weak)) int GetTextureMapMipLevels()
{
  return g_nMipLevels;
}

__attribute__((weak)) void SetMultipassDepthBias(float bias)
{
  g_fMultipassDepthBias = bias;
}

__attribute__((weak)) float GetMultipassDepthBias()
{
  return g_fMultipassDepthBias;
}

__attribute__((weak)) void SetTextureSizeModifier(CScreensaverApp *modifier)
{
  g_pSizeModifier = modifier;
}

__attribute__((weak)) CScreensaverApp *GetTextureSizeModifier()
{
  return g_pSizeModifier;
}


