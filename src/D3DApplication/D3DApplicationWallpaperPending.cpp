// D3DApplicationWallpaperPending.cpp: framework operations whose real bodies
// belong to the wallpaper output (desktop window discovery, desktop
// renderers). Until those are part of the engine these stand-ins keep the
// framework whole: the wallpaper output reports that it cannot be set up.
// They are weak, so the real definitions take their place when linked in.
#include "Engine/D3DApplication.h"

#include "Engine/Log.h"

__attribute__((weak)) HWND CD3DApplication::FindDesktopParent()
{
  m_hDesktopParent = nullptr;
  return nullptr;
}

__attribute__((weak)) HRESULT CD3DApplication::InitWallpaperRendering()
{
  LogPrintf(MainLog, "Wallpaper rendering is not available in this build\n");
  return E_NOTIMPL;
}

__attribute__((weak)) HRESULT CD3DApplication::RenderToWallpaper()
{
  return E_NOTIMPL;
}

__attribute__((weak)) HRESULT CD3DApplication::SetWallpaperRenderTarget()
{
  return E_NOTIMPL;
}

__attribute__((weak)) void CD3DApplication::DeleteRenderToDesktop()
{
  m_pRenderToDesktop = nullptr;
}
