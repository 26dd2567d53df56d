// ManagedTexture.h
//
// CManagedTexture: a render-target texture of a fixed size (one level,
// X8R8G8B8, default pool), created on the first GetTexture and released on
// device loss, shared through an intrusive reference count.
#pragma once

#include "Engine/Graphics/DeviceObject.h"
#include "Engine/Utils/RefCounter.h"

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>

class CManagedTexture : public CDeviceObject, public RefCounter
{
public:
  CManagedTexture(uint32_t width, uint32_t height);
  ~CManagedTexture() override;

  // The texture, created on the state cache's device when missing; null when
  // the creation failed (see GetLastResult). Not counted as video memory.
  IDirect3DTexture9 *GetTexture();
  HRESULT GetLastResult() const { return m_hLastResult; }
  void OnDeviceLost() override;

  uint32_t GetWidth() const { return m_nWidth; }
  uint32_t GetHeight() const { return m_nHeight; }

private:
  IDirect3DTexture9 *m_pTexture;
  uint32_t m_nWidth;
  uint32_t m_nHeight;
  uint32_t m_nLevels;
  D3DFORMAT m_Format;
  DWORD m_dwUsage;
  D3DPOOL m_Pool;
  bool m_bKeepOnDeviceLost;
  HRESULT m_hLastResult;
};
