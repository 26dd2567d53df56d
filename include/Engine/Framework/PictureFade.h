// PictureFade.h
//
// CPictureFade: how far the picture has faded in, and what covers the rest
// of it. The application draws it after the scene of every frame: while the
// fade is below 254/255 it covers the frame, with the splash target's
// picture when one is kept (the loading screen's last frame), else with a
// quad of the fade colour (black) whose alpha is what is still hidden. Once
// the picture is shown, the splash target is freed.
//
// The splash target belongs to the part from SetSplashTarget on: it is freed
// when the fade-in is over. SetSplashTarget does not free a target it
// replaces; whoever replaces one frees it.
//
// Main thread only.
#pragma once

#include <d3d9.h>

class CRenderToTexture;

class CPictureFade
{
public:
  CPictureFade();

  // 0 (black) to 1 (fully shown).
  float GetFade() const { return m_fFade; }
  void SetFade(float fade) { m_fFade = fade; }
  CRenderToTexture *GetSplashTarget() const { return m_pSplashTarget; }
  void SetSplashTarget(CRenderToTexture *target) { m_pSplashTarget = target; }

  // The fade of one frame, drawn over the back buffer of width x height.
  void Draw(IDirect3DDevice9 *device, float width, float height);
  // A quad of one colour (red, green, blue, alpha from 0 to 1) over the
  // whole back buffer, in a scene of its own.
  static void DrawQuad(IDirect3DDevice9 *device, const float colour[4], float width, float height);

private:
  float m_fFade;
  float m_Colour[4];
  CRenderToTexture *m_pSplashTarget;
};
