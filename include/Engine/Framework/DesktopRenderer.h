// DesktopRenderer.h
//
// The interface of the renderers that put the wallpaper's frames on the
// desktop when the desktop has no composition: the frame path feeds it. The
// program makes one, the DirectDraw overlay (OverlayRenderer.h).
//
// Frames arrive either as X8R8G8B8 colour (mode false) or already converted
// by the overlay pixel shader (mode true: Y in red, V in green, U in blue).
#pragma once

#include <windows.h>

class DesktopRenderer
{
public:
  DesktopRenderer() : m_bInitialized(false), m_bMode(false) {}

  // Shows one frame of 32-bit pixels (width x 4 bytes a row).
  virtual HRESULT RenderFrame(const void *pixels) = 0;
  // Shows the output keyed to a colour.
  virtual HRESULT Update(COLORREF /*keyColour*/) { return 0; }
  virtual bool IsInitialized() { return m_bInitialized; }
  // true: frames come from the YUV shader; false: frames are colour.
  virtual void SetMode(bool shaderFrames) { m_bMode = shaderFrames; }

  bool GetMode() const { return m_bMode; }

protected:
  bool m_bInitialized;
  bool m_bMode;
};

// The program-wide first-frame mark of the overlay mode: the key colour is
// applied from the second frame on, once the scene is in the render texture.
// Set at program start; tests set it again.
void SetWallpaperFirstFrame(bool pending);
bool IsWallpaperFirstFrame();
