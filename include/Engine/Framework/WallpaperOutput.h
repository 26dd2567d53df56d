// WallpaperOutput.h
//
// CWallpaperOutput: where the frames of the animated wallpaper ("/w") go.
// It keeps the wallpaper's output state (the mode, composition or overlay,
// the shell window that parents the wallpaper window, whether the output
// takes frames) and, in the overlay mode, the objects that carry a frame to
// the desktop: the render texture the scene draws into, the lockable copy,
// the YUV overlay target and shader, and the desktop swap object with its
// overlay renderer.
//
// Steps: the screensaver layer sets the mode from the command line; the
// framework decides composition at Create and finds the desktop parent when
// it makes the window; at device creation Init sets the overlay up (or, in
// composition mode, MarkComposedReady says there is nothing to set up);
// every frame SetRenderTarget points the device at the render texture and
// RenderFrame replaces Present; Shutdown (also the destructor) undoes a
// desktop swap still in place and frees the objects.
//
// The framework object owns one. Main thread only.
#pragma once

#include <windows.h>
#include <d3d9.h>

class CManagedTexture;
class RenderToDesktop;

class CWallpaperOutput
{
public:
  CWallpaperOutput();
  ~CWallpaperOutput();
  CWallpaperOutput(const CWallpaperOutput &) = delete;
  CWallpaperOutput &operator=(const CWallpaperOutput &) = delete;

  // The wallpaper mode: chosen by the screensaver layer from the command
  // line ("/w") before the framework starts.
  void SetWallpaperMode(bool on) { m_bWallpaperMode = on; }
  bool IsWallpaperMode() const { return m_bWallpaperMode; }
  // Composition mode: decided by the framework at Create (Windows 7 and
  // later with composition on). The wallpaper window is then a child of the
  // desktop parent and no overlay is set up.
  void SetCompositionMode(bool on) { m_bCompositionMode = on; }
  bool IsCompositionMode() const { return m_bCompositionMode; }
  // The shell window that becomes the wallpaper window's parent in
  // composition mode, and whether it is the newer shell (a layered child of
  // the program manager).
  void SetDesktopParent(HWND parent, bool newShell);
  HWND GetDesktopParent() const { return m_hDesktopParent; }
  bool IsNewDesktopShell() const { return m_bNewDesktopShell; }

  // The output takes frames: the overlay was set up, or composition mode
  // needs nothing set up.
  bool IsReady() const { return m_bReady; }
  // The wallpaper mode with its output ready.
  bool IsRunning() const { return m_bWallpaperMode && m_bReady; }
  // Composition mode at device creation: ready without an overlay.
  void MarkComposedReady() { m_bReady = true; }
  // A device built for a running wallpaper (or not): the back buffer then
  // takes the desktop's size. Tests set it to stand for a finished Init.
  void SetReady(bool ready) { m_bReady = ready; }

  // The overlay mode at device creation, for a back buffer of W x H: the
  // render texture, the lockable copy, the overlay target, the desktop swap
  // with its overlay renderer (composition off, the user's desktop saved)
  // and the overlay shader ("Overlay.psh", a file beside the program or the
  // program's resource). Not ready, with a log line, when a texture or the
  // renderer cannot be made; a missing shader only costs the YUV pass.
  HRESULT Init(IDirect3DDevice9 *device, UINT width, UINT height);
  // Makes the render texture the frame's render target. A failure costs one
  // frame; only the first render error of a run goes to the log.
  HRESULT SetRenderTarget(IDirect3DDevice9 *device);
  // Replaces Present: the frame (through the overlay shader when there is
  // one) read back and handed to the desktop's renderer; the key colour is
  // set after the first frame.
  HRESULT RenderFrame(IDirect3DDevice9 *device, UINT width, UINT height);
  // Undoes a desktop swap still in place and frees the overlay's objects.
  void Shutdown();

  // The desktop swap object (null outside the overlay mode). Valid until
  // the next Init or Shutdown: don't store it.
  RenderToDesktop *GetDesktop() const { return m_pRenderToDesktop; }
  IDirect3DPixelShader9 *GetOverlayShader() const { return m_pOverlayShader; }
  // Tests: a prepared desktop swap object (owned from now on, replacing
  // any other) and a render texture of their own (one reference is taken
  // over).
  void UseDesktop(RenderToDesktop *desktop);
  void UseRenderTexture(CManagedTexture *texture);

private:
  // Steps of Init.
  HRESULT CreateFrameTextures(IDirect3DDevice9 *device, UINT width, UINT height);
  HRESULT CreateDesktopSwap(UINT width, UINT height);
  void CreateOverlayShader(IDirect3DDevice9 *device);
  // Logs a render error when it is the run's first; returns code.
  HRESULT LogRenderError(const char *message, HRESULT code);

  bool m_bWallpaperMode;
  bool m_bReady;
  bool m_bCompositionMode;
  bool m_bNewDesktopShell;
  HWND m_hDesktopParent;
  CManagedTexture *m_pRenderTexture;  // reference counted
  IDirect3DTexture9 *m_pWallpaperTexture;
  CManagedTexture *m_pOverlayTarget;  // reference counted
  IDirect3DPixelShader9 *m_pOverlayShader;
  RenderToDesktop *m_pRenderToDesktop;
  bool m_bErrorLogged;
  bool m_bKeyColourSet;
};
