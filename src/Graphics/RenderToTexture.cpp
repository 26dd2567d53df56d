// RenderToTexture.cpp: render targets, the depth-surface cache and the
// power-of-two helpers.
#include "Engine/Graphics/RenderToTexture.h"

#include "Engine/Platform/DXErrorText.h"
#include "Engine/Graphics/DeviceMemory.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/ResourceManager.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Graphics/ColourPack.h"

#include <d3dx9.h>
#include <math.h>
#include <stdio.h>
#include <algorithm>
#include <vector>

namespace
{
  // Names the file in every "Error in … line …" log that Fail, CreateTexture and Begin write.
  const char kSourceName[] = "RenderToTexture.cpp";

  // The depth surfaces of all render targets. Entries hold no reference:
  // each belongs to the target that created it.
  std::vector<IDirect3DSurface9 *> s_DepthSurfaces;

  // Base-two log taken as the natural log times log2(e) (1.442695), in single precision.
  float Log2Single(uint32_t n)
  {
    return logf((float)n) * 1.442695f;
  }
}

// ---------------------------------------------------------------------------

uint32_t NearestPowerOfTwo(uint32_t n)
{
  // Zero has no log, so it maps to the smallest power, 1.
  if (n == 0)
    return 1;
  const float l = Log2Single(n);
  const float f = floorf(l);
  // Rounds in log space, so the split between 2^f and 2^(f+1) falls at their geometric midpoint.
  // For n = 48, l ≈ 5.585 and f = 5, giving 64. For n = 40, l ≈ 5.32, giving 32. For n = 45, l ≈
  // 5.49, giving 32.
  if (l - f >= 0.5f)
    return 1u << ((uint32_t)f + 1);
  return 1u << (uint32_t)f;
}

bool IsPowerOfTwo(uint32_t n)
{
  // Zero is rejected before the log. Otherwise n counts as a power of two when the fractional part
  // of its float log is within a millionth of zero.
  if (n == 0)
    return false;
  const float l = Log2Single(n);
  return l - floorf(l) < 0.000001f;
}

uint32_t FloorPowerOfTwo(uint32_t n)
{
  // Zero maps to 1 here as well. Otherwise the log is truncated, so 100 (log2 ≈ 6.64) gives 64.
  if (n == 0)
    return 1;
  return 1u << (uint32_t)floorf(Log2Single(n));
}

const char *GetD3DFormatName(D3DFORMAT format)
{
  // Maps a format's numeric value to its constant's name for the log lines in this file. Any value
  // not listed gives "UNKNOWN FORMAT".
  switch ((DWORD)format)
  {
  case 0: return "D3DFMT_UNKNOWN";
  case 20: return "D3DFMT_R8G8B8";
  case 21: return "D3DFMT_A8R8G8B8";
  case 22: return "D3DFMT_X8R8G8B8";
  case 23: return "D3DFMT_R5G6B5";
  case 24: return "D3DFMT_X1R5G5B5";
  case 25: return "D3DFMT_A1R5G5B5";
  case 26: return "D3DFMT_A4R4G4B4";
  case 27: return "D3DFMT_R3G3B2";
  case 28: return "D3DFMT_A8";
  case 29: return "D3DFMT_A8R3G3B2";
  case 30: return "D3DFMT_X4R4G4B4";
  case 40: return "D3DFMT_A8P8";
  case 41: return "D3DFMT_P8";
  case 50: return "D3DFMT_L8";
  case 51: return "D3DFMT_A8L8";
  case 52: return "D3DFMT_A4L4";
  case 60: return "D3DFMT_V8U8";
  case 61: return "D3DFMT_L6V5U5";
  case 62: return "D3DFMT_X8L8V8U8";
  case 63: return "D3DFMT_Q8W8V8U8";
  case 64: return "D3DFMT_V16U16";
  case 70: return "D3DFMT_D16_LOCKABLE";
  case 71: return "D3DFMT_D32";
  case 73: return "D3DFMT_D15S1";
  case 75: return "D3DFMT_D24S8";
  case 77: return "D3DFMT_D24X8";
  case 79: return "D3DFMT_D24X4S4";
  case 80: return "D3DFMT_D16";
  case 81: return "D3DFMT_L16";
  case 84: return "D3DFMT_D32_LOCKABLE";
  case 85: return "D3DFMT_S8_LOCKABLE";
  case 100: return "D3DFMT_VERTEXDATA";
  case 101: return "D3DFMT_INDEX16";
  case 102: return "D3DFMT_INDEX32";
  case 110: return "D3DFMT_Q16W16V16U16";
  case 111: return "D3DFMT_R16F";
  case 112: return "D3DFMT_G16R16F";
  case 113: return "D3DFMT_A16B16G16R16F";
  case 114: return "D3DFMT_R32F";
  case 115: return "D3DFMT_G32R32F";
  case 116: return "D3DFMT_A32B32G32R32F";
  case 117: return "D3DFMT_CxV8U8";
  // The FOURCC formats are matched by their named constants, not by number.
  case D3DFMT_MULTI2_ARGB8: return "D3DFMT_MULTI2_ARGB8";
  case D3DFMT_UYVY: return "D3DFMT_UYVY";
  case D3DFMT_YUY2: return "D3DFMT_YUY2";
  case D3DFMT_DXT1: return "D3DFMT_DXT1";
  case D3DFMT_DXT2: return "D3DFMT_DXT2";
  case D3DFMT_DXT3: return "D3DFMT_DXT3";
  case D3DFMT_DXT4: return "D3DFMT_DXT4";
  case D3DFMT_DXT5: return "D3DFMT_DXT5";
  default: return "UNKNOWN FORMAT";
  }
}

bool IsRenderTargetFormatSupported(IDirect3D9 *d3d, D3DFORMAT adapterFormat, D3DFORMAT format)
{
  if (!d3d)
    return false;
  // Asks adapter 0's HAL device whether a texture in this format can be a render target while the
  // display uses adapterFormat.
  return SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_RENDERTARGET,
                                          D3DRTYPE_TEXTURE, format));
}

D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9 *device)
{
  // Returns D3DFMT_UNKNOWN when there is no device, GetDirect3D fails, the display mode cannot be
  // read, or no candidate passes the check.
  if (!device)
    return D3DFMT_UNKNOWN;
  IDirect3D9 *d3d = NULL;
  if (FAILED(device->GetDirect3D(&d3d)) || !d3d)
    return D3DFMT_UNKNOWN;
  D3DDISPLAYMODE mode;
  D3DFORMAT chosen = D3DFMT_UNKNOWN;
  if (SUCCEEDED(device->GetDisplayMode(0, &mode)))
  {
    // Tried in this order, and the first supported one wins: 32-bit without alpha, 32-bit with
    // alpha, then two 16-bit formats.
    const D3DFORMAT candidates[] = { D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5 };
    for (D3DFORMAT candidate : candidates)
    {
      if (IsRenderTargetFormatSupported(d3d, mode.Format, candidate))
      {
        chosen = candidate;
        break;
      }
    }
  }
  // Drops the reference that GetDirect3D added, whichever way the search ended.
  d3d->Release();
  return chosen;
}

// ---------------------------------------------------------------------------

HRESULT GetDepthBuffer(CRenderToTexture *target, uint32_t width, uint32_t height, D3DFORMAT format,
                       IDirect3DSurface9 **surface)
{
  *surface = NULL;
  // Written without a newline. The cache-hit, error or "real params" message finishes the line.
  LogPrintf(MainLog, " RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height,
            GetD3DFormatName(format));
  // Records the request on the target so GetDepthSurface and Begin can ask again with the same
  // size and format after OnDeviceLost has dropped the surface.
  if (target)
  {
    target->m_bDepthRequested = true;
    target->m_nDepthWidth = width;
    target->m_nDepthHeight = height;
    target->m_DepthFormat = format;
  }

  // Linear search on width, height and format. A hit is AddRef'd, so the caller owns a reference,
  // and targets of equal size and format end up sharing one surface.
  for (IDirect3DSurface9 *cached : s_DepthSurfaces)
  {
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(cached->GetDesc(&desc)) && desc.Width == width && desc.Height == height && desc.Format == format)
    {
      LogPrintf(MainLog, "found in cache\n");
      cached->AddRef();
      *surface = cached;
      return S_OK;
    }
  }

  IDirect3DSurface9 *created = NULL;
  // On success the creating reference goes to the caller. The cache entry pushed below adds none.
  const HRESULT hr = GetStateManager()->CreateDepthStencilSurface(width, height, format, &created);
  if (FAILED(hr) || !created)
  {
    LogPrintf(MainLog, "error %x\n", (unsigned)hr);
    // A call that reports success but yields no surface is turned into E_FAIL, so callers can rely
    // on FAILED alone.
    return FAILED(hr) ? hr : E_FAIL;
  }
  D3DSURFACE_DESC desc;
  // Zeroed so the log line shows 0 x 0 rather than garbage if GetDesc fails.
  memset(&desc, 0, sizeof(desc));
  created->GetDesc(&desc);
  LogPrintf(MainLog, "real params %u x %u\n", desc.Width, desc.Height);
  s_DepthSurfaces.push_back(created);
  *surface = created;
  return S_OK;
}

// ---------------------------------------------------------------------------

CRenderToTexture::CRenderToTexture()
  : m_bValid(false),
    m_bUseDepthBuffer(false),
    m_bDepthHasStencil(false),
    m_bCapsKnown(false),
    m_bCapsPow2(false),
    m_bCapsSquareOnly(false),
    m_bCapsNonPow2Conditional(false),
    m_bIsNonPow2(false),
    m_bAllowNonPow2(false),
    m_nWidth(0),
    m_nHeight(0),
    m_Format(D3DFMT_UNKNOWN),
    m_bKeepDepth(false),
    m_pTexture(NULL),
    m_pSavedRenderTarget(NULL),
    m_pSavedDepthStencil(NULL),
    m_pDepthSurface(NULL),
    m_pDevice(NULL),
    m_bDepthRequested(false),
    m_nDepthWidth(0),
    m_nDepthHeight(0),
    m_DepthFormat(D3DFMT_UNKNOWN),
    m_bShareDepth(false)
{
  // The descriptions start zeroed until Create fills them. The clear colour defaults to opaque
  // black (0, 0, 0, 1).
  memset(&m_BackBufferDesc, 0, sizeof(m_BackBufferDesc));
  memset(&m_SavedViewport, 0, sizeof(m_SavedViewport));
  memset(&m_Viewport, 0, sizeof(m_Viewport));
  m_ClearColor[0] = m_ClearColor[1] = m_ClearColor[2] = 0.0f;
  m_ClearColor[3] = 1.0f;
}

CRenderToTexture::~CRenderToTexture()
{
  // Saved surfaces go first, then the texture and the depth surface, so no reference outlives the
  // target.
  ReleaseSaved();
  ReleaseResources();
}

HRESULT CRenderToTexture::Fail(HRESULT hr, unsigned line)
{
  // Logs where the failure happened and marks the target invalid, so Begin, End and Clear refuse
  // until Create succeeds again. The HRESULT is passed through for `return Fail(...)`.
  LogPrintf(MainLog, "Error in %s, line %u\n", kSourceName, line);
  m_bValid = false;
  return hr;
}

void CRenderToTexture::ReleaseSaved()
{
  // These are the references Begin took from GetRenderTarget and GetDepthStencilSurface. Nulling
  // them makes a second call harmless.
  if (m_pSavedRenderTarget)
    m_pSavedRenderTarget->Release();
  if (m_pSavedDepthStencil)
    m_pSavedDepthStencil->Release();
  m_pSavedRenderTarget = NULL;
  m_pSavedDepthStencil = NULL;
}

void CRenderToTexture::ReleaseDepthSurface()
{
  if (!m_pDepthSurface)
    return;
  // A surface this target gives up must not be found in the cache later
  // once its last reference is gone.
  s_DepthSurfaces.erase(std::remove(s_DepthSurfaces.begin(), s_DepthSurfaces.end(), m_pDepthSurface),
                        s_DepthSurfaces.end());
  // Released only after the cache entry is erased, so the pointer compared by std::remove is still
  // this target's.
  m_pDepthSurface->Release();
  m_pDepthSurface = NULL;
}

void CRenderToTexture::ReleaseResources()
{
  // The depth surface goes through ReleaseDepthSurface so its cache entry is removed along with
  // it.
  if (m_pTexture)
    m_pTexture->Release();
  m_pTexture = NULL;
  ReleaseDepthSurface();
}

void CRenderToTexture::OnDeviceLost()
{
  // Unlike ReleaseResources, the whole cache is cleared below. m_bValid and the recorded depth
  // request are left as they are, so GetTexture, Begin and GetDepthSurface rebuild lazily
  // afterwards.
  if (m_pTexture)
    m_pTexture->Release();
  m_pTexture = NULL;
  if (m_pDepthSurface)
    m_pDepthSurface->Release();
  m_pDepthSurface = NULL;
  // Every owner releases its own surface; the entries are all stale now.
  s_DepthSurfaces.clear();
}

void CRenderToTexture::SetClearColor(float r, float g, float b, float a)
{
  // Only Begin's clear uses this colour. Clear() always clears to zero.
  m_ClearColor[0] = r;
  m_ClearColor[1] = g;
  m_ClearColor[2] = b;
  m_ClearColor[3] = a;
}

IDirect3DSurface9 *CRenderToTexture::GetDepthSurface()
{
  // Rebuilds from the request GetDepthBuffer recorded. If that call fails the surface stays null,
  // since GetDepthBuffer nulls its output first.
  if (!m_pDepthSurface && m_bDepthRequested)
    GetDepthBuffer(this, m_nDepthWidth, m_nDepthHeight, m_DepthFormat, &m_pDepthSurface);
  return m_pDepthSurface;
}

void CRenderToTexture::ApplyNonPow2SamplerStates(DWORD sampler)
{
  // These are the conditions D3D9 places on conditional non-power-of-two textures: clamped
  // addressing, no mip filtering and no texture wrapping on that stage. They apply only to a
  // texture made on the non-power-of-two path.
  if (!m_bIsNonPow2)
    return;
  CStateManager *states = GetStateManager();
  states->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  states->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  states->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  states->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_NONE);
  states->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  states->SetRenderState((D3DRENDERSTATETYPE)(D3DRS_WRAP0 + sampler), 0);
}

// ---------------------------------------------------------------------------

HRESULT CRenderToTexture::Create(IDirect3DDevice9 *device, uint32_t width, uint32_t height, bool useDepthBuffer)
{
  // Every flag is reset first. m_bAllowNonPow2 is cleared here too, so the texture made during
  // Create takes the power-of-two path.
  m_bValid = false;
  m_bKeepDepth = false;
  m_bCapsKnown = m_bCapsPow2 = m_bCapsSquareOnly = m_bCapsNonPow2Conditional = false;
  m_bIsNonPow2 = false;
  m_bAllowNonPow2 = false;
  ReleaseSaved();
  ReleaseResources();
  if (!device)
    return Fail(D3DERR_INVALIDCALL, __LINE__);

  D3DCAPS9 caps;
  // If the caps cannot be read, m_bCapsKnown stays false and CreateTexture keeps the asked size on
  // its first try.
  if (SUCCEEDED(device->GetDeviceCaps(&caps)))
  {
    m_bCapsKnown = true;
    m_bCapsPow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    m_bCapsSquareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
    m_bCapsNonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
  }

  m_bUseDepthBuffer = useDepthBuffer;
  m_pDevice = device;

  HRESULT hr = device->GetViewport(&m_SavedViewport);
  if (FAILED(hr))
    return Fail(hr, __LINE__);
  IDirect3DSurface9 *renderTarget = NULL;
  // Render target 0's description supplies the default size and the texture's format.
  hr = device->GetRenderTarget(0, &renderTarget);
  if (FAILED(hr) || !renderTarget)
    return Fail(FAILED(hr) ? hr : E_FAIL, __LINE__);
  hr = renderTarget->GetDesc(&m_BackBufferDesc);
  renderTarget->Release();
  if (FAILED(hr))
    return Fail(hr, __LINE__);
  m_Format = m_BackBufferDesc.Format;

  // The current depth-stencil surface matters only for a target that wants
  // a depth buffer of its own (it gives the format): a device without one
  // is fine otherwise.
  IDirect3DSurface9 *depthStencil = NULL;
  hr = device->GetDepthStencilSurface(&depthStencil);
  if (FAILED(hr) || !depthStencil)
  {
    depthStencil = NULL;
    if (m_bUseDepthBuffer)
      return Fail(FAILED(hr) ? hr : E_FAIL, __LINE__);
  }

  // A zero width or height means the current render target's size.
  m_nWidth = width ? width : m_BackBufferDesc.Width;
  m_nHeight = height ? height : m_BackBufferDesc.Height;

  // CreateTexture logs its own failure. m_bValid is already false here.
  hr = CreateTexture();
  if (FAILED(hr))
  {
    if (depthStencil)
      depthStencil->Release();
    return hr;
  }

  if (m_bUseDepthBuffer)
  {
    D3DSURFACE_DESC depthDesc;
    // The new depth buffer copies the current depth surface's format. If that fails, D3DFMT_D16 is
    // tried once before Create gives up.
    depthStencil->GetDesc(&depthDesc);
    hr = GetDepthBuffer(this, m_nWidth, m_nHeight, depthDesc.Format, &m_pDepthSurface);
    if (FAILED(hr))
      hr = GetDepthBuffer(this, m_nWidth, m_nHeight, D3DFMT_D16, &m_pDepthSurface);
    if (FAILED(hr))
    {
      depthStencil->Release();
      if (m_pTexture)
        m_pTexture->Release();
      m_pTexture = NULL;
      return Fail(hr, __LINE__);
    }
    D3DSURFACE_DESC ownDesc;
    m_pDepthSurface->GetDesc(&ownDesc);
    // Decides whether Begin also clears stencil.
    m_bDepthHasStencil = ownDesc.Format == D3DFMT_D24S8 || ownDesc.Format == D3DFMT_D24X4S4 ||
                         ownDesc.Format == D3DFMT_D24FS8;
  }

  if (depthStencil)
    depthStencil->Release();
  // Set after CreateTexture, which may have changed m_nWidth and m_nHeight, so the viewport covers
  // the texture's real size.
  m_Viewport.X = 0;
  m_Viewport.Y = 0;
  m_Viewport.Width = m_nWidth;
  m_Viewport.Height = m_nHeight;
  m_Viewport.MinZ = 0.0f;
  m_Viewport.MaxZ = 1.0f;
  m_bValid = true;
  return S_OK;
}

HRESULT CRenderToTexture::CreateTexture()
{
  CStateManager *states = GetStateManager();
  // Nearest powers in the log sense of NearestPowerOfTwo.
  const uint32_t nw = NearestPowerOfTwo(m_nWidth);
  const uint32_t nh = NearestPowerOfTwo(m_nHeight);
  const bool notPow2 = !IsPowerOfTwo(m_nWidth) || !IsPowerOfTwo(m_nHeight);
  HRESULT hr;

  if (m_pTexture)
  {
    m_pTexture->Release();
    m_pTexture = NULL;
  }

  bool made = false;
  // Tried only when the owner allows it, the caps were read, the device does not report the
  // power-of-two requirement, and a side is not a power of two. If it fails, the normal path below
  // runs.
  if (m_bAllowNonPow2 && m_bCapsKnown && !m_bCapsPow2 && notPow2)
  {
    hr = states->CreateTexture(m_nWidth, m_nHeight, m_Format, &m_pTexture);
    if (SUCCEEDED(hr) && m_pTexture)
    {
      m_bIsNonPow2 = true;
      made = true;
      // Logged after success. The "real params" line below completes it.
      LogPrintf(MainLog, " RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ", m_nWidth,
                m_nHeight, GetD3DFormatName(m_Format));
    }
    else
    {
      m_pTexture = NULL;
    }
  }

  D3DSURFACE_DESC desc;
  if (!made)
  {
    // A device that demands powers of two gets the nearest ones. For example, 800 x 600 becomes
    // 1024 x 512 (log2 ≈ 9.64 and 9.23).
    if (m_bCapsKnown && m_bCapsPow2 && notPow2)
    {
      m_nWidth = nw;
      m_nHeight = nh;
    }
    LogPrintf(MainLog, " RenderToTexture: Creating render target %u x %u x %s... ", m_nWidth, m_nHeight,
              GetD3DFormatName(m_Format));
    hr = states->CreateTextureD3DX(m_nWidth, m_nHeight, m_Format, &m_pTexture);
    if (FAILED(hr) || !m_pTexture)
    {
      m_pTexture = NULL;
      if (SUCCEEDED(hr))
        hr = E_FAIL;
      m_bValid = false;
      LogPrintf(MainLog, "error %x - %s\n", (unsigned)hr, GetDXErrorName(hr));
      LogPrintf(MainLog, "Error in %s, line %u\n", kSourceName, (unsigned)__LINE__);
      return hr;
    }
  }

  m_pTexture->GetLevelDesc(0, &desc);
  LogPrintf(MainLog, "real params %u x %u\n", desc.Width, desc.Height);
  uint32_t rw = desc.Width;
  uint32_t rh = desc.Height;

  // Each real side is accepted if it equals either the asked side or its nearest power of two.
  // Otherwise the texture is made again at nw x nh. For example, 1024 x 1024 returned for 800 x
  // 600 fails on the height (neither 600 nor 512), so 1024 x 512 is asked for.
  if (!((rw == m_nWidth || rw == nw) && (rh == m_nHeight || rh == nh)))
  {
    m_nWidth = nw;
    m_nHeight = nh;
    m_pTexture->Release();
    m_pTexture = NULL;
    LogPrintf(MainLog, " RenderToTexture:  adjusting params to %u x %u x %s... ", m_nWidth, m_nHeight,
              GetD3DFormatName(m_Format));
    hr = states->CreateTextureD3DX(m_nWidth, m_nHeight, m_Format, &m_pTexture);
    if (FAILED(hr) || !m_pTexture)
    {
      m_pTexture = NULL;
      if (SUCCEEDED(hr))
        hr = E_FAIL;
      m_bValid = false;
      LogPrintf(MainLog, "error %x\n", (unsigned)hr);
      LogPrintf(MainLog, "Error in %s, line %u\n", kSourceName, (unsigned)__LINE__);
      return hr;
    }
    m_pTexture->GetLevelDesc(0, &desc);
    rw = desc.Width;
    rh = desc.Height;
    LogPrintf(MainLog, "real params %u x %u\n", rw, rh);
  }

  // From here on the target reports the size the device actually made, which Create then uses for
  // the viewport and the depth buffer.
  m_nWidth = rw;
  m_nHeight = rh;
  char name[64];
  snprintf(name, sizeof(name), "Render texture %ux%u", m_nWidth, m_nHeight);
  CResourceManager::Instance()->AddTexture(name, m_pTexture);
  return S_OK;
}

IDirect3DTexture9 *CRenderToTexture::GetTexture()
{
  // Remakes the texture dropped by OnDeviceLost. It returns null if that fails or the target is
  // invalid.
  if (!m_pTexture && m_bValid)
    CreateTexture();
  return m_pTexture;
}

HRESULT CRenderToTexture::Begin()
{
  // Refuses without calling Fail, so m_bValid is left as it is.
  if (!m_bValid)
  {
    LogPrintf(MainLog, "Error in %s, line %u\n", kSourceName, (unsigned)__LINE__);
    return E_FAIL;
  }
  if (!m_pTexture)
  {
    const HRESULT hr = CreateTexture();
    if (!m_pTexture)
      return FAILED(hr) ? hr : E_FAIL;
  }

  // A Begin without End: give up what the earlier Begin saved.
  ReleaseSaved();

  // Everything End restores is captured here, on every Begin, rather than in Create.
  HRESULT hr = m_pDevice->GetViewport(&m_SavedViewport);
  if (FAILED(hr))
    return Fail(hr, __LINE__);
  hr = m_pDevice->GetRenderTarget(0, &m_pSavedRenderTarget);
  if (FAILED(hr))
  {
    m_pSavedRenderTarget = NULL;
    return Fail(hr, __LINE__);
  }
  hr = m_pDevice->GetDepthStencilSurface(&m_pSavedDepthStencil);
  if (FAILED(hr))
  {
    // No depth-stencil surface is a normal state of the device: End puts
    // "none" back then.
    m_pSavedDepthStencil = NULL;
    // D3DERR_NOTFOUND is what the device returns when it has no depth-stencil surface. Only other
    // errors abort.
    if (hr != D3DERR_NOTFOUND)
    {
      ReleaseSaved();
      return Fail(hr, __LINE__);
    }
  }

  IDirect3DSurface9 *surface = NULL;
  hr = m_pTexture->GetSurfaceLevel(0, &surface);
  if (FAILED(hr) || !surface)
  {
    ReleaseSaved();
    return Fail(FAILED(hr) ? hr : E_FAIL, __LINE__);
  }

  // Rebuilds a depth surface missing after device loss. With m_bShareDepth set, it takes the
  // device's current one with its own reference; otherwise it uses the cache with the recorded
  // request. If that fails, the depth surface bound below is null.
  if (m_bUseDepthBuffer && !m_pDepthSurface)
  {
    if (m_bShareDepth && m_pSavedDepthStencil)
    {
      m_pDepthSurface = m_pSavedDepthStencil;
      m_pDepthSurface->AddRef();
    }
    else
    {
      GetDepthBuffer(this, m_nDepthWidth, m_nDepthHeight, m_DepthFormat, &m_pDepthSurface);
    }
  }

  // The texture's top level becomes target 0. Our reference to it is released right after binding.
  hr = m_pDevice->SetRenderTarget(0, surface);
  if (SUCCEEDED(hr))
    hr = m_pDevice->SetDepthStencilSurface(m_bUseDepthBuffer ? m_pDepthSurface : NULL);
  surface->Release();
  if (FAILED(hr))
  {
    // Puts back what was saved, so a failed Begin leaves the device as it found it.
    m_pDevice->SetRenderTarget(0, m_pSavedRenderTarget);
    m_pDevice->SetDepthStencilSurface(m_pSavedDepthStencil);
    ReleaseSaved();
    return Fail(hr, __LINE__);
  }

  hr = m_pDevice->SetViewport(&m_Viewport);
  if (FAILED(hr))
  {
    m_pDevice->SetRenderTarget(0, m_pSavedRenderTarget);
    m_pDevice->SetDepthStencilSurface(m_pSavedDepthStencil);
    m_pDevice->SetViewport(&m_SavedViewport);
    ReleaseSaved();
    return Fail(hr, __LINE__);
  }

  // The target is always cleared. Depth is cleared unless m_bKeepDepth is set, and stencil only
  // when the depth format has one. Depth clears to 1 and stencil to 0.
  DWORD flags = D3DCLEAR_TARGET;
  if (m_bUseDepthBuffer && !m_bKeepDepth)
    flags |= D3DCLEAR_ZBUFFER;
  if (m_bDepthHasStencil)
    flags |= D3DCLEAR_STENCIL;
  m_pDevice->Clear(0, NULL, flags, PackColour(m_ClearColor[0], m_ClearColor[1], m_ClearColor[2], m_ClearColor[3]), 1.0f, 0);
  // The Clear result is ignored, so this returns SetViewport's success.
  return hr;
}

HRESULT CRenderToTexture::End()
{
  if (!m_bValid)
    return E_FAIL;
  // The saved depth surface may be null, which rebinds "no depth buffer". The saved references are
  // released on both paths.
  HRESULT hr = m_pDevice->SetRenderTarget(0, m_pSavedRenderTarget);
  if (SUCCEEDED(hr))
    hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepthStencil);
  if (FAILED(hr))
  {
    ReleaseSaved();
    return Fail(hr, __LINE__);
  }
  ReleaseSaved();
  hr = m_pDevice->SetViewport(&m_SavedViewport);
  // A viewport failure marks the target invalid but still returns after the surfaces are restored.
  if (FAILED(hr))
    Fail(hr, __LINE__);
  return hr;
}

HRESULT CRenderToTexture::Clear()
{
  if (!m_bValid)
    return E_FAIL;
  // Clears whatever is bound now, to colour 0 and depth 1, with no stencil. It does not bind the
  // texture and does not use m_ClearColor.
  DWORD flags = D3DCLEAR_TARGET;
  if (m_bUseDepthBuffer && !m_bKeepDepth)
    flags |= D3DCLEAR_ZBUFFER;
  return m_pDevice->Clear(0, NULL, flags, 0, 1.0f, 0);
}
