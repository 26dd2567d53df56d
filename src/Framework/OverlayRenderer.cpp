// OverlayRenderer.cpp: OverlayRenderer, the DirectDraw 7 overlay that
// shows the wallpaper's frames behind the desktop icons.
#include "Framework/OverlayRenderer.h"
#include "Engine/Utils/LibraryLoading.h"

#include "Engine/Utils/Log.h"

#include <string.h>

// When set, Init uses this instead of loading DDRAW.DLL.
static TDirectDrawCreateEx s_DirectDrawCreateOverride = nullptr;

void SetDirectDrawCreateOverride(TDirectDrawCreateEx create)
{
  s_DirectDrawCreateOverride = create;
}

// The pixel format of a surface.
static HRESULT ReadSurfacePixelFormat(IDirectDrawSurface7 *surface, DDPIXELFORMAT *format)
{
  // DirectDraw checks dwSize, so the struct is zeroed and sized before the call.
  memset(format, 0, sizeof(*format));
  format->dwSize = sizeof(*format);
  return surface->GetPixelFormat(format);
}

OverlayRenderer::OverlayRenderer()
  : m_nWidth(0), m_nHeight(0), m_pDirectDraw(nullptr), m_pPrimary(nullptr), m_pOverlay(nullptr),
    m_pBackBuffer(nullptr), m_KeyColour(0)
{
  memset(&m_PixelFormat, 0, sizeof(m_PixelFormat));
}

OverlayRenderer::~OverlayRenderer()
{
  ReleaseSurfaces();
}

HRESULT OverlayRenderer::Init(UINT width, UINT height)
{
  LogPrintf(MainLog, "Initializing overlay desktop renderer.\n");
  m_nWidth = width;
  m_nHeight = height;
  // Stays false until every step below succeeds; an early return keeps what was created so far
  // until ReleaseSurfaces.
  m_bInitialized = false;

  TDirectDrawCreateEx create = s_DirectDrawCreateOverride;
  if (!create)
  {
    HMODULE library = LoadSystemLibrary("DDRAW.DLL");
    if (!library)
    {
      LogPrintf(MainLog, "Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
      return E_FAIL;
    }
    // The library stays loaded for the life of the process.
    create = FunctionCast<TDirectDrawCreateEx>(GetProcAddress(library, "DirectDrawCreateEx"));
    if (!create)
    {
      LogPrintf(MainLog, "Error failed to load function DirectDrawCreateEx from dll.\n");
      return E_FAIL;
    }
  }

  // A success code with a null interface is treated as failure too, and E_FAIL stands in for a
  // non-failure code.
  HRESULT hr = create(nullptr, (void **)&m_pDirectDraw, IID_IDirectDraw7, nullptr);
  if (hr != DD_OK || !m_pDirectDraw)
  {
    m_pDirectDraw = nullptr;
    LogPrintf(MainLog, "Error failed to creat IID_IDirectDraw7.\n");
    return FAILED(hr) ? hr : E_FAIL;
  }
  // Normal cooperative level on the desktop window: windowed sharing, no exclusive mode.
  hr = m_pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
  if (hr != DD_OK)
  {
    LogPrintf(MainLog, "Error failed to set cooperative level to DDSCL_NORMAL.\n");
    return hr;
  }

  DDSURFACEDESC2 desc;
  memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  hr = m_pDirectDraw->CreateSurface(&desc, &m_pPrimary, nullptr);
  if (hr != DD_OK || !m_pPrimary)
  {
    m_pPrimary = nullptr;
    LogPrintf(MainLog, "Failed to creat surface.\n");
    return FAILED(hr) ? hr : E_FAIL;
  }
  // The primary's format is kept only until CreateOverlay replaces it with the overlay's FOURCC
  // format.
  hr = ReadSurfacePixelFormat(m_pPrimary, &m_PixelFormat);
  if (hr != DD_OK)
  {
    LogPrintf(MainLog, "Failed to get pixel format from surface.\n");
    return hr;
  }
  LogPrintf(MainLog, "Direct draw initialized correctly.\n");

  hr = CreateOverlay();
  if (hr != DD_OK)
    return hr;
  LogPrintf(MainLog, "Overlay initialized correctly.\n");
  m_bInitialized = true;
  return DD_OK;
}

HRESULT OverlayRenderer::CreateOverlay()
{
  DDCAPS caps;
  memset(&caps, 0, sizeof(caps));
  caps.dwSize = sizeof(caps);
  HRESULT hr = m_pDirectDraw->GetCaps(&caps, nullptr);
  if (hr != DD_OK)
  {
    LogPrintf(MainLog, "Failed to get overlay caps.\n");
    return hr;
  }
  bool enabled = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
  bool stretch = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
  bool destKey = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
  // All three capabilities are required: overlays at all, stretching onto the primary, and a
  // destination colour key.
  if (!enabled || !stretch || !destKey)
  {
    LogPrintf(MainLog, "Bad overlay caps.\n");
    LogPrintf(MainLog, "Overlay.Enabled (%s).\n", enabled ? "true" : "false");
    LogPrintf(MainLog, "Overlay.Stretch(%s).\n", stretch ? "true" : "false");
    LogPrintf(MainLog, "Overlay.DestCKey(%s).\n", destKey ? "true" : "false");
    return E_FAIL;
  }

  // Formats are tried in order; the first one the driver accepts wins, so YUY2 is used only when
  // UYVY fails.
  const DWORD codes[2] = {MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'U', 'Y', '2')};
  for (DWORD code : codes)
  {
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
    desc.dwHeight = m_nHeight;
    desc.dwWidth = m_nWidth;
    desc.dwBackBufferCount = 1;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc.ddpfPixelFormat.dwFourCC = code;
    // A complex flipping overlay in video memory, with one attached back buffer.
    desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    IDirectDrawSurface7 *surface = nullptr;
    if (m_pDirectDraw->CreateSurface(&desc, &surface, nullptr) != DD_OK || !surface)
      continue;
    DDBLTFX fx;
    memset(&fx, 0, sizeof(fx));
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0;
    // The new overlay is filled with zero bytes so it does not show leftover video memory.
    surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    m_pOverlay = surface;
    // Keeps the requested FOURCC, which RenderFrame and GetFourCC read.
    m_PixelFormat = desc.ddpfPixelFormat;
    break;
  }
  if (!m_pOverlay)
  {
    LogPrintf(MainLog, "Error while creating overlay no overlay formats support.\n");
    LogPrintf(MainLog, "Failed to create overaly.\n");
    return E_FAIL;
  }

  DDSCAPS2 backCaps;
  memset(&backCaps, 0, sizeof(backCaps));
  backCaps.dwCaps = DDSCAPS_BACKBUFFER;
  hr = m_pOverlay->GetAttachedSurface(&backCaps, &m_pBackBuffer);
  // A success code without a back buffer is still a failure.
  if (hr == DD_OK && !m_pBackBuffer)
    hr = E_FAIL;
  return hr;
}

HRESULT OverlayRenderer::Update(COLORREF keyColour)
{
  if (!m_pOverlay || !m_pPrimary)
    return E_FAIL;
  // The whole overlay is the source; the null destination rectangle means the whole primary.
  RECT source = {0, 0, (LONG)m_nWidth, (LONG)m_nHeight};
  DDOVERLAYFX fx;
  memset(&fx, 0, sizeof(fx));
  fx.dwSize = sizeof(fx);
  // Low and high values are equal, so exactly one colour lets the overlay through.
  fx.dckDestColorkey.dwColorSpaceLowValue = keyColour;
  fx.dckDestColorkey.dwColorSpaceHighValue = keyColour;
  HRESULT hr = m_pOverlay->UpdateOverlay(&source, m_pPrimary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx);
  // Stored even when UpdateOverlay fails, so a restore reuses the key last asked for.
  m_KeyColour = keyColour;
  return hr;
}

HRESULT OverlayRenderer::RestoreLostSurfaces()
{
  IDirectDrawSurface7 *surfaces[3] = {m_pPrimary, m_pOverlay, m_pBackBuffer};
  bool restored = false;
  for (IDirectDrawSurface7 *surface : surfaces)
  {
    // A missing surface, e.g. before Init succeeded, fails the call and so every RenderFrame.
    if (!surface)
      return E_FAIL;
    if (surface->IsLost() == DDERR_SURFACELOST)
    {
      if (surface->Restore() != DD_OK)
        return E_FAIL;
      restored = true;
    }
  }
  // A restored overlay is hidden again: show it with the key it had.
  if (restored)
    Update(m_KeyColour);
  return DD_OK;
}

HRESULT OverlayRenderer::RenderFrame(const void *pixels)
{
  // pixels must hold width x height DWORDs; lost surfaces are restored before the lock.
  if (!pixels || RestoreLostSurfaces() != DD_OK)
    return E_FAIL;

  DDSURFACEDESC2 desc;
  memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  if (m_pBackBuffer->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr) != DD_OK || !desc.lpSurface)
    return E_FAIL;
  // A YUY2 overlay needs Y before U and V in each pair.
  bool swapOrder = m_PixelFormat.dwFourCC == MAKEFOURCC('Y', 'U', 'Y', '2');
  if (m_bMode)
    CopyYuvFrame((const DWORD *)pixels, m_nWidth, m_nHeight, (BYTE *)desc.lpSurface, desc.lPitch, swapOrder);
  else
    CopyRgbFrame((const DWORD *)pixels, m_nWidth, m_nHeight, (BYTE *)desc.lpSurface, desc.lPitch, swapOrder);
  m_pBackBuffer->Unlock(nullptr);
  // DDFLIP_WAIT retries until the flip is accepted, so this frame is shown next.
  m_pOverlay->Flip(nullptr, DDFLIP_WAIT);
  return DD_OK;
}

static inline void WritePair(BYTE *out, int u, int y0, int v, int y1, bool swapOrder)
{
  // Y0, U, Y1, V for YUY2; otherwise U, Y0, V, Y1 for UYVY.
  if (swapOrder)
  {
    out[0] = (BYTE)y0;
    out[1] = (BYTE)u;
    out[2] = (BYTE)y1;
    out[3] = (BYTE)v;
  }
  else
  {
    out[0] = (BYTE)u;
    out[1] = (BYTE)y0;
    out[2] = (BYTE)v;
    out[3] = (BYTE)y1;
  }
}

void OverlayRenderer::CopyRgbFrame(const DWORD *pixels, UINT width, UINT height, BYTE *surface, LONG pitch,
                                   bool swapOrder)
{
  // Each pair of pixels becomes four bytes; pitch is in bytes and may exceed width x 2.
  const UINT pairs = width / 2;
  for (UINT row = 0; row < height; ++row)
  {
    const DWORD *source = pixels + (size_t)row * width;
    BYTE *out = surface + (ptrdiff_t)row * pitch;
    for (UINT pair = 0; pair < pairs; ++pair, source += 2, out += 4)
    {
      int y[2], u[2], v[2];
      for (int i = 0; i < 2; ++i)
      {
        int r = (source[i] >> 16) & 0xFF;
        int g = (source[i] >> 8) & 0xFF;
        int b = source[i] & 0xFF;
        // Fixed-point weights over 128: white (255,255,255) gives Y = 63 + 25 + 129 + 16 = 233 and
        // U = V = 129, black gives Y = 16, U = V = 128.
        y[i] = ((r * 32) >> 7) + ((b * 13) >> 7) + ((g * 65) >> 7) + 16;
        u[i] = ((b * 56) >> 7) - ((r * 19) >> 7) - ((g * 37) >> 7) + 128;
        v[i] = ((r * 56) >> 7) - ((g * 47) >> 7) - ((b * 9) >> 7) + 128;
      }
      // Both pixels keep their own Y, but share the average of their U and V.
      WritePair(out, (u[0] + u[1]) >> 1, y[0], (v[0] + v[1]) >> 1, y[1], swapOrder);
    }
  }
}

void OverlayRenderer::CopyYuvFrame(const DWORD *pixels, UINT width, UINT height, BYTE *surface, LONG pitch,
                                   bool swapOrder)
{
  const UINT pairs = width / 2;
  for (UINT row = 0; row < height; ++row)
  {
    const DWORD *source = pixels + (size_t)row * width;
    BYTE *out = surface + (ptrdiff_t)row * pitch;
    for (UINT pair = 0; pair < pairs; ++pair, source += 2, out += 4)
    {
      int r0 = (source[0] >> 16) & 0xFF, g0 = (source[0] >> 8) & 0xFF, b0 = source[0] & 0xFF;
      int r1 = (source[1] >> 16) & 0xFF, g1 = (source[1] >> 8) & 0xFF, b1 = source[1] & 0xFF;
      // No conversion: the red byte is taken as Y, blue as U and green as V, with U and V averaged
      // over the pair.
      WritePair(out, (b0 + b1) >> 1, r0, (g0 + g1) >> 1, r1, swapOrder);
    }
  }
}

void OverlayRenderer::ReleaseSurfaces()
{
  // The back buffer belongs to the overlay's flipping chain; only the
  // reference GetAttachedSurface gave is dropped here.
  if (m_pBackBuffer)
    m_pBackBuffer->Release();
  // Each pointer is nulled, so a second call releases nothing.
  m_pBackBuffer = nullptr;
  if (m_pOverlay)
    m_pOverlay->Release();
  m_pOverlay = nullptr;
  if (m_pPrimary)
    m_pPrimary->Release();
  // Children are released before the DirectDraw object that made them.
  m_pPrimary = nullptr;
  if (m_pDirectDraw)
    m_pDirectDraw->Release();
  m_pDirectDraw = nullptr;
  m_bInitialized = false;
}
