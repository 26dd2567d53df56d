// LoadingScreen.h
//
// CLoadingScreen: the state of the loading screen that the scene and sound
// loading redraw through the progress interfaces: how far the loading is
// (steps taken of the product's total), which percentage a frame is due for
// (at most one frame in 50 ms, only for a new percentage, always the 100 %
// one), the colours from the tuning tree (read once) and the logo with its
// place on the back buffer. The screensaver layer draws the frames from it.
//
// Steps: SetTotal (the product, before its loading starts), then Advance at
// every progress call; the logo is loaded with the first frame drawn and
// released by ReleaseLogo (device objects deleted, the last frame drawn) or
// the destructor.
//
// Main thread only.
#pragma once

#include <windows.h>
#include <d3d9.h>

class TuningControl;

class CLoadingScreen
{
public:
  // The colours of the screen (opaque).
  struct TColours
  {
    D3DCOLOR Help = 0, ProgressText = 0, BarBackground = 0, BarForeground = 0;
  };

  CLoadingScreen();
  ~CLoadingScreen();
  CLoadingScreen(const CLoadingScreen &) = delete;
  CLoadingScreen &operator=(const CLoadingScreen &) = delete;

  // The number of steps the loading takes (0: unknown, no frame is drawn).
  void SetTotal(int total) { m_nTotal = total; }
  int GetTotal() const { return m_nTotal; }
  // Steps taken so far (they may go past the total).
  int GetIndex() const { return m_nIndex; }
  // The percentage of the last frame drawn (255 before the first).
  int GetLastPercent() const { return m_nLastPercent; }

  // Takes step steps at now (seconds of the multimedia clock): true with
  // the percentage when a frame is due, which then counts as drawn. Past the
  // total, after the 100 % frame, nothing is due and the logo is released.
  bool Advance(int step, float now, int &percent);

  // The colours "LoadingColors.*" of the tuning tree, read on the first
  // call and kept for the run.
  const TColours &ReadColours(TuningControl &tuning);

  // The logo ("logo.jpg" beside the program, else resource 104), tried
  // once, placed centred on a back buffer of W x H (scaled from 1920 x 1080
  // by the aspect ratio) but not below 3/4 of the client area's height.
  void LoadLogo(const RECT &client, UINT width, UINT height, float aspectRatio);
  bool IsLogoTried() const { return m_bLogoTried; }
  // Null when there is none. Valid until ReleaseLogo: don't store it.
  IDirect3DTexture9 *GetLogo() const { return m_pLogo; }
  const RECT &GetLogoRect() const { return m_LogoRect; }
  void ReleaseLogo();

private:
  int m_nIndex;
  int m_nTotal;
  bool m_bColoursRead;
  TColours m_Colours;
  int m_nLastPercent;
  float m_fLastDrawn;
  bool m_bTimeSet;
  bool m_bLogoTried;
  IDirect3DTexture9 *m_pLogo;
  RECT m_LogoRect;
  bool m_bLowestBottomSet;
  float m_fLowestBottom;
};
