// RenderToTexture.h
//
// CRenderToTexture: a texture the engine can render into. Begin redirects
// rendering from the current render target into the texture and clears it;
// End puts the previous render target, depth-stencil surface and viewport
// back. The size is rounded to powers of two when the device needs that. The
// texture lives in the default pool: it is released on device loss and made
// again on the next Begin or GetTexture.
//
// Also the power-of-two helpers, the format names for log lines and the
// shared cache of depth surfaces.
#pragma once

#include "Engine/Graphics/DeviceObject.h"

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>

class CRenderToTexture : public CDeviceObject
{
public:
  CRenderToTexture();
  ~CRenderToTexture() override;

  // Width or height 0 means the current render target's. With a depth buffer
  // the target renders with a depth-stencil surface of its own.
  HRESULT Create(IDirect3DDevice9 *device, uint32_t width, uint32_t height, bool useDepthBuffer = false);
  // (Re)creates the texture from the stored size and format.
  HRESULT CreateTexture();
  // The texture, created first when missing.
  IDirect3DTexture9 *GetTexture();
  bool IsValid() const { return m_bValid; }

  HRESULT Begin();
  HRESULT End();
  HRESULT Clear();

  void OnDeviceLost() override;
  // Releases the texture and the depth surface.
  void ReleaseResources();

  void SetViewport(const D3DVIEWPORT9 &viewport) { m_Viewport = viewport; }
  D3DVIEWPORT9 *GetViewport() { return &m_Viewport; }
  void SetClearColor(float r, float g, float b, float a);
  // Begin keeps the depth buffer's contents.
  void SetKeepDepth(bool keep) { m_bKeepDepth = keep; }
  IDirect3DSurface9 *GetDepthSurface();
  bool IsNonPow2() const { return m_bIsNonPow2; }
  // Clamped addressing and no mip-mapping on a sampler, for a texture made
  // at a size that is not a power of two.
  void ApplyNonPow2SamplerStates(DWORD sampler);

  uint32_t GetWidth() const { return m_nWidth; }
  uint32_t GetHeight() const { return m_nHeight; }
  D3DFORMAT GetFormat() const { return m_Format; }

private:
  friend HRESULT GetDepthBuffer(CRenderToTexture *target, uint32_t width, uint32_t height, D3DFORMAT format,
                                IDirect3DSurface9 **surface);

  HRESULT Fail(HRESULT hr, unsigned line);
  void ReleaseSaved();
  void ReleaseDepthSurface();

  bool m_bValid;
  bool m_bUseDepthBuffer;
  bool m_bDepthHasStencil;
  bool m_bCapsKnown;
  bool m_bCapsPow2;
  bool m_bCapsSquareOnly;
  bool m_bCapsNonPow2Conditional;
  bool m_bIsNonPow2;
  bool m_bAllowNonPow2;
  uint32_t m_nWidth;
  uint32_t m_nHeight;
  D3DFORMAT m_Format;
  D3DSURFACE_DESC m_BackBufferDesc;
  bool m_bKeepDepth;
  IDirect3DTexture9 *m_pTexture;
  IDirect3DSurface9 *m_pSavedRenderTarget;
  IDirect3DSurface9 *m_pSavedDepthStencil;
  IDirect3DSurface9 *m_pDepthSurface;
  IDirect3DDevice9 *m_pDevice;
  bool m_bDepthRequested;
  uint32_t m_nDepthWidth;
  uint32_t m_nDepthHeight;
  D3DFORMAT m_DepthFormat;
  D3DVIEWPORT9 m_SavedViewport;
  D3DVIEWPORT9 m_Viewport;
  bool m_bShareDepth;
  float m_ClearColor[4];
};

// A depth-stencil surface of the size and format for a render target: from
// the shared cache when one matches (with a reference of the caller's own),
// else created (counted as created textures) and entered in the cache.
HRESULT GetDepthBuffer(CRenderToTexture *target, uint32_t width, uint32_t height, D3DFORMAT format,
                       IDirect3DSurface9 **surface);

// Powers of two: n rounds down below 2^k x sqrt(2), up from there (724 -> 512,
// 725 -> 1024). 0 gives 1.
uint32_t NearestPowerOfTwo(uint32_t n);
bool IsPowerOfTwo(uint32_t n);
uint32_t FloorPowerOfTwo(uint32_t n);

// "D3DFMT_X8R8G8B8", ...; "UNKNOWN FORMAT" for formats without a name here.
const char *GetD3DFormatName(D3DFORMAT format);

bool IsRenderTargetFormatSupported(IDirect3D9 *d3d, D3DFORMAT adapterFormat, D3DFORMAT format);
// The first of X8R8G8B8, A8R8G8B8, X1R5G5B5, R5G6B5 usable as a render-target
// texture on the device's adapter; D3DFMT_UNKNOWN when none is.
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9 *device);
