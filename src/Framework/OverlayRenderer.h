// OverlayRenderer.h
//
// The desktop renderer of a desktop without composition: OverlayRenderer
// shows each frame in a DirectDraw 7 YUV overlay that the display hardware
// draws wherever the desktop holds the key colour.
//
// Both copy paths write the pair order U, Y0, V, Y1 ("UYVY"); an overlay
// that could only be made as "YUY2" gets Y0, U, Y1, V.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include "Engine/Framework/DesktopRenderer.h"

// DirectDrawCreateEx's signature; the renderer loads it from DDRAW.DLL unless
// a replacement was put in (tests give a DirectDraw of their own).
typedef HRESULT(WINAPI *TDirectDrawCreateEx)(GUID *guid, void **directDraw, REFIID iid, IUnknown *outer);
void SetDirectDrawCreateOverride(TDirectDrawCreateEx create);

class OverlayRenderer : public DesktopRenderer
{
public:
  OverlayRenderer();
  virtual ~OverlayRenderer();

  // Opens DirectDraw, the primary surface and the flipping overlay of
  // width x height; on success the renderer is initialised.
  HRESULT Init(UINT width, UINT height);
  HRESULT RenderFrame(const void *pixels) override;
  // UpdateOverlay onto the whole primary with the destination colour key.
  HRESULT Update(COLORREF keyColour) override;
  // Releases the overlay (its back buffer goes with it), the primary and
  // DirectDraw.
  void ReleaseSurfaces();

  // The two conversions, one row block of width x height pixels into a
  // surface of the given pitch. swapOrder writes Y0, U, Y1, V instead of
  // U, Y0, V, Y1. An odd width leaves each row's last pixel alone.
  static void CopyRgbFrame(const DWORD *pixels, UINT width, UINT height, BYTE *surface, LONG pitch,
                           bool swapOrder = false);
  static void CopyYuvFrame(const DWORD *pixels, UINT width, UINT height, BYTE *surface, LONG pitch,
                           bool swapOrder = false);

  COLORREF GetKeyColour() const { return m_KeyColour; }
  DWORD GetFourCC() const { return m_PixelFormat.dwFourCC; }

private:
  HRESULT CreateOverlay();
  HRESULT RestoreLostSurfaces();

  UINT m_nWidth;
  UINT m_nHeight;
  DDPIXELFORMAT m_PixelFormat;
  IDirectDraw7 *m_pDirectDraw;
  IDirectDrawSurface7 *m_pPrimary;
  IDirectDrawSurface7 *m_pOverlay;
  IDirectDrawSurface7 *m_pBackBuffer;
  COLORREF m_KeyColour;
};
