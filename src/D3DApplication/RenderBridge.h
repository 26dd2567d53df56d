// RenderBridge.h
//
// What the framework needs of the render services and of the diagnostics,
// gathered in one place: the state cache (device, state levels, reset), the
// application timer, the splash target, the textured quad, the Direct3D
// error names and the usage report. The framework calls nothing of those
// subsystems directly, so this file is the only one that names them.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <string>

class CRenderToTexture;
class CD3DApplication;

namespace RenderBridge
{
  // The symbolic name of an HRESULT ("D3DERR_DEVICELOST").
  const char *ErrorName(HRESULT hr);

  // State cache.
  void AttachDevice(IDirect3DDevice9 *device);
  void PushStates();
  void PopStates();
  void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  // Tells every device object that the device is lost and resets the device.
  bool ResetDevice(IDirect3DDevice9 *device, D3DPRESENT_PARAMETERS *params);

  // The application timer: 1 start, 2 stop, 5 seconds (stopped spans
  // excluded); other commands -1.
  float AppTimer(int command);
  const int kTimerStart = 1;
  const int kTimerStop = 2;
  const int kTimerGetAppTime = 5;

  // The splash target of the loading screen.
  bool SplashIsValid(CRenderToTexture *target);
  IDirect3DTexture9 *SplashTexture(CRenderToTexture *target);
  void DeleteSplash(CRenderToTexture *&target);

  void DrawTexturedQuadAlpha(IDirect3DDevice9 *device, IDirect3DTexture9 *texture,
                             const RECT &rect, BYTE alpha, D3DCOLOR colour);

  // Usage report.
  bool IsAnalyticsDisabled();
  // Sends a screen view (true) or the keep-alive event.
  void KeepAlive(CD3DApplication &application, bool screenView);

  // The after-dump callback of the crash handling, when one is installed.
  void CallAfterDumpCallback();

  // The video memory of the adapter that drives a monitor, through the
  // adapter's device id (diagnostics) and WMI.
  HRESULT GetAdapterDeviceId(HMONITOR monitor, WCHAR *deviceId);
}
