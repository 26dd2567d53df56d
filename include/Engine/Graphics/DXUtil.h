// DXUtil.h
//
// Small jobs around the Direct3D 9 device for the application, the tuning
// panel, the debug overlay and the scene's debug drawing: the application
// timer, textured screen rectangles drawn with their own states, a
// full-screen textured rectangle from pooled buffers, the gamma ramp,
// textures from the main storage, and the projection of a world point to
// pixels; plus small registry, string, trace and fog helpers.
//
// Main (render) thread only. Drawing functions take the device from the
// caller; everything else uses the state cache's device.
#pragma once

#include <functional>

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <stdint.h>

namespace Storage
{
  class IStorage;
}

namespace DXUtil
{
  // Timer commands.
  enum
  {
    TIMER_START = 1,
    TIMER_STOP = 2,
    TIMER_GETAPPTIME = 5
  };

  // 1 starts the timer (after a stop: the stopped span is excluded; a running
  // timer is left alone) and returns 0; 2 stops it and returns 0; 5 returns
  // the seconds since the base, stopped spans excluded; other commands -1.
  float AppTimer(int command);
  // Replaces the timer's source (ticks and ticks per second) and clears its
  // state; null restores the performance counter. For tests.
  void SetAppTimerSource(LONGLONG (*readTicks)(), LONGLONG ticksPerSecond);

  // The states of a flat-coloured screen-space quad (pre-transformed
  // vertices with a diffuse colour, D3DFVF_XYZRHW | D3DFVF_DIFFUSE): no
  // texture on stages 0 to 2, the vertex colour as it comes, no depth test
  // or write, no culling, fog or alpha test, no shaders. Blended, it is laid
  // over what is there by its alpha; otherwise it is opaque. Render and
  // stage states go through the state cache: the caller pushes and pops
  // them around the drawing (the textures, format and shaders stay set).
  void SetFlatQuadStates(IDirect3DDevice9 *device, bool blended);

  // The rectangle (whole pixels) with the texture stretched over it; the
  // render, texture-stage and sampler states it sets are restored on return
  // (the texture, vertex format and shaders it sets are not). A null texture
  // draws an untextured rectangle.
  void DrawTexturedQuad(IDirect3DDevice9 *device, const RECT *rect, IDirect3DBaseTexture9 *texture, DWORD alpha,
                        D3DBLEND srcBlend, D3DBLEND destBlend, bool alphaBlendEnable, D3DCOLOR colour);
  // The same blended with source alpha and inverse source alpha.
  void DrawTexturedQuadAlpha(IDirect3DDevice9 *device, const RECT *rect, IDirect3DBaseTexture9 *texture,
                             DWORD alpha, bool alphaBlendEnable, D3DCOLOR colour);
  // The texture over (0, 0) to (width, height) from pooled buffers; the
  // states it sets stay set and the caller's pixel shader stays in effect.
  void DrwaRect(IDirect3DDevice9 *device, int width, int height, IDirect3DTexture9 *texture);

  // Sets the ramp made of the device's ramp as first read, mapped through
  // the function with the parameter.
  typedef int (*GammaMapping)(WORD entry, double parameter);
  void SetGammaRamp(IDirect3DDevice9 *device, GammaMapping mapping, double parameter);
  int GammaScale(WORD entry, double x);
  int GammaPower(WORD entry, double x);

  // An image file of the main storage as a texture with one mip level in
  // the managed pool (D3DX_DEFAULT as width or height keeps the file's size);
  // counted as a loaded texture. Null when no storage has the file or D3DX
  // cannot read it.
  IDirect3DTexture9 *CreateTextureFromStorage(const char *name, uint32_t width, uint32_t height, D3DFORMAT format,
                                              D3DXIMAGE_INFO *imageInfo);
  // The same from a given storage.
  IDirect3DTexture9 *CreateTextureFromStorage(Storage::IStorage *storage, const char *name, uint32_t width,
                                              uint32_t height, D3DFORMAT format, D3DXIMAGE_INFO *imageInfo);
  // The same in the format choose gives for the file's own (D3DFMT_UNKNOWN
  // when D3DX cannot read the file). Every texture made here is held by the
  // state cache's texture budget (TextureBudget.h) until its owner gives it
  // back; one that does not fit is made smaller or left out, logged.
  typedef std::function<D3DFORMAT(D3DFORMAT fileFormat)> FormatChoice;
  IDirect3DTexture9 *CreateTextureFromStorage(const char *name, uint32_t width, uint32_t height,
                                              const FormatChoice &choose, D3DXIMAGE_INFO *imageInfo);
  IDirect3DTexture9 *CreateTextureFromStorage(Storage::IStorage *storage, const char *name, uint32_t width,
                                              uint32_t height, const FormatChoice &choose, D3DXIMAGE_INFO *imageInfo);
  // All D3DX defaults.
  HRESULT LoadTextureFromStorage(const char *name, IDirect3DTexture9 **texture);
  HRESULT LoadCubeTextureFromStorage(const char *name, IDirect3DCubeTexture9 **texture);

  // The pixel position of a world point in the current viewport, from the
  // state cache's view and projection; out->z > 0 in front of the camera.
  D3DXVECTOR3 *WorldToScreen(D3DXVECTOR3 *out, const D3DXVECTOR3 *point);

  // True when a corner of the cube lies on the inner side of all six planes
  // (left, right, top, bottom, near, far; not normalised).
  bool IsCubeVisible(const D3DXPLANE *frustumPlanes, const D3DXVECTOR3 &centre, float halfEdge);

  // Fog through the state cache.
  struct TFogParams
  {
    D3DCOLOR colour;
    D3DFOGMODE mode;
    bool rangeFog;
    float density;
    float start;
    float end;
  };
  void SetTableFog(const TFogParams &fog);
  void SetVertexFog(const TFogParams &fog);

  // The current render target's description; false when there is none.
  bool GetRenderTargetDesc(IDirect3DDevice9 *device, D3DSURFACE_DESC *desc);

  // Registry values: a failed read gives the default; writes return E_FAIL
  // when the value cannot be written.
  HRESULT ReadStringRegKey(HKEY key, const char *name, char *destination, DWORD destinationBytes,
                           const char *defaultValue);
  HRESULT WriteStringRegKey(HKEY key, const char *name, const char *text);
  HRESULT ReadIntRegKey(HKEY key, const char *name, DWORD *destination, DWORD defaultValue);
  HRESULT WriteIntRegKey(HKEY key, const char *name, DWORD value);
  HRESULT ReadGuidRegKey(HKEY key, const char *name, GUID *destination, const GUID &defaultValue);
  HRESULT WriteGuidRegKey(HKEY key, const char *name, const GUID &value);

  // Conversions and copies; count -1 means the source length + 1. At most
  // count - 1 characters are converted and the last one is set to 0.
  void ConvertAnsiStringToWide(WCHAR *destination, const char *source, int count);
  void ConvertWideStringToAnsi(char *destination, const WCHAR *source, int count);
  void CopyAnsiString(char *destination, const char *source, int count);

  // "file(line): message(hr=...)" to the debugger output; returns hr.
  HRESULT Trace(const char *file, DWORD line, const char *message, HRESULT hr);
  // The processor's time-stamp counter.
  uint64_t ReadCycleCounter();
}
