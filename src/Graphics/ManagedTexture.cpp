// ManagedTexture.cpp: a shared render-target texture that survives resets.
#include "Engine/Graphics/ManagedTexture.h"

#include "Engine/Graphics/StateManager.h"

// The texture is made lazily by GetTexture, so construction needs no device; the defaults describe
// a one-level X8R8G8B8 render target in the default pool.
CManagedTexture::CManagedTexture(uint32_t width, uint32_t height)
  : m_pTexture(NULL),
    m_nWidth(width),
    m_nHeight(height),
    m_nLevels(1),
    m_Format(D3DFMT_X8R8G8B8),
    m_dwUsage(D3DUSAGE_RENDERTARGET),
    m_Pool(D3DPOOL_DEFAULT),
    m_bKeepOnDeviceLost(false),
    m_hLastResult(S_OK)
{
}

CManagedTexture::~CManagedTexture()
{
  if (m_pTexture)
    m_pTexture->Release();
  m_pTexture = NULL;
}

IDirect3DTexture9 *CManagedTexture::GetTexture()
{
  // A failed creation leaves m_pTexture null, so the next call tries again; m_hLastResult keeps
  // the last outcome, D3DERR_INVALIDCALL when the state manager has no device.
  if (!m_pTexture)
  {
    IDirect3DDevice9 *device = GetStateManager()->GetDevice();
    if (!device)
    {
      m_hLastResult = D3DERR_INVALIDCALL;
      return NULL;
    }
    m_hLastResult = device->CreateTexture(m_nWidth, m_nHeight, m_nLevels, m_dwUsage, m_Format, m_Pool,
                                          &m_pTexture, NULL);
    if (FAILED(m_hLastResult))
      m_pTexture = NULL;
  }
  return m_pTexture;
}

// Unless m_bKeepOnDeviceLost is set, the texture is released here and the next GetTexture creates
// it anew.
void CManagedTexture::OnDeviceLost()
{
  if (m_bKeepOnDeviceLost)
    return;
  if (m_pTexture)
    m_pTexture->Release();
  m_pTexture = NULL;
}
