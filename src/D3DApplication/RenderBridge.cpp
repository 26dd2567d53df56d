// RenderBridge.cpp: the framework's way to the render services and the
// diagnostics.
//
// Until the state cache, the device-object registry, the splash target and
// the usage report are part of the engine, the bodies here do the same work
// on the device directly (state levels through state blocks, a plain Reset)
// or report that the service is missing (no splash target, no usage report,
// no adapter id). Wiring the real services in touches only this file.
#include "RenderBridge.h"

#include <mmsystem.h>
#include <dxerr9.h>

#include <vector>

#include "Engine/D3DApplication.h"
#include "Engine/Log.h"

namespace
{
  IDirect3DDevice9 *g_pDevice = nullptr;
  std::vector<IDirect3DStateBlock9 *> g_StateLevels;
}

const char *RenderBridge::ErrorName(HRESULT hr)
{
  const char *name = DXGetErrorString9A(hr);
  return name ? name : "Unknown";
}

void RenderBridge::AttachDevice(IDirect3DDevice9 *device)
{
  for (IDirect3DStateBlock9 *block : g_StateLevels)
    if (block)
      block->Release();
  g_StateLevels.clear();
  g_pDevice = device;
}

void RenderBridge::PushStates()
{
  IDirect3DStateBlock9 *block = nullptr;
  if (g_pDevice && FAILED(g_pDevice->CreateStateBlock(D3DSBT_ALL, &block)))
    block = nullptr;
  g_StateLevels.push_back(block);
}

void RenderBridge::PopStates()
{
  if (g_StateLevels.empty())
    return;
  IDirect3DStateBlock9 *block = g_StateLevels.back();
  g_StateLevels.pop_back();
  if (block)
  {
    block->Apply();
    block->Release();
  }
}

void RenderBridge::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
  if (g_pDevice)
    g_pDevice->SetRenderState(state, value);
}

void RenderBridge::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
  if (g_pDevice)
    g_pDevice->SetTextureStageState(stage, type, value);
}

bool RenderBridge::ResetDevice(IDirect3DDevice9 *device, D3DPRESENT_PARAMETERS *params)
{
  if (!device)
    return false;
  // State blocks belong to the device's old state: drop them before Reset.
  AttachDevice(device);
  HRESULT hr = device->Reset(params);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "FAILED to reset device: %s\n", ErrorName(hr));
    Sleep(500);
    return false;
  }
  return true;
}

float RenderBridge::AppTimer(int command)
{
  static bool initialised = false;
  static bool usePerformanceCounter = false;
  static LONGLONG frequency = 1000;
  static LONGLONG base = 0;
  static LONGLONG stoppedAt = 0;
  static LONGLONG excluded = 0;
  static bool started = false;
  static bool stopped = false;

  if (!initialised)
  {
    LARGE_INTEGER value;
    usePerformanceCounter = QueryPerformanceFrequency(&value) && value.QuadPart > 0;
    if (usePerformanceCounter)
      frequency = value.QuadPart;
    initialised = true;
  }
  LARGE_INTEGER value;
  LONGLONG now;
  if (usePerformanceCounter && QueryPerformanceCounter(&value))
    now = value.QuadPart;
  else
    now = (LONGLONG)timeGetTime();

  switch (command)
  {
  case kTimerStart:
    if (!started)
    {
      base = now;
      started = true;
    }
    else if (stopped)
      excluded += now - stoppedAt;
    stopped = false;
    return 0.0f;
  case kTimerStop:
    if (started && !stopped)
    {
      stoppedAt = now;
      stopped = true;
    }
    return 0.0f;
  case kTimerGetAppTime:
  {
    if (!started)
      return 0.0f;
    LONGLONG end = stopped ? stoppedAt : now;
    return (float)((double)(end - base - excluded) / (double)frequency);
  }
  default:
    return -1.0f;
  }
}

bool RenderBridge::SplashIsValid(CRenderToTexture *target)
{
  return false;
}

IDirect3DTexture9 *RenderBridge::SplashTexture(CRenderToTexture *target)
{
  return nullptr;
}

void RenderBridge::DeleteSplash(CRenderToTexture *&target)
{
  // Nothing in this build makes a splash target; it is only forgotten.
  target = nullptr;
}

void RenderBridge::DrawTexturedQuadAlpha(IDirect3DDevice9 *device, IDirect3DTexture9 *texture,
                                         const RECT &rect, BYTE alpha, D3DCOLOR colour)
{
  if (!device)
    return;
  struct TVertex
  {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  };
  D3DCOLOR c = (colour & 0x00FFFFFF) | ((DWORD)alpha << 24);
  float l = (float)rect.left - 0.5f, t = (float)rect.top - 0.5f;
  float r = (float)rect.right - 0.5f, b = (float)rect.bottom - 0.5f;
  TVertex quad[4] = {{l, t, 0, 1, c, 0, 0}, {r, t, 0, 1, c, 1, 0}, {r, b, 0, 1, c, 1, 1}, {l, b, 0, 1, c, 0, 1}};
  PushStates();
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TVertex));
  device->SetTexture(0, nullptr);
  PopStates();
}

bool RenderBridge::IsAnalyticsDisabled()
{
  // No usage-report client in this build: nothing is sent.
  return true;
}

void RenderBridge::KeepAlive(CD3DApplication &application, bool screenView)
{
}

void RenderBridge::CallAfterDumpCallback()
{
}

HRESULT RenderBridge::GetAdapterDeviceId(HMONITOR monitor, WCHAR *deviceId)
{
  return E_FAIL;
}
