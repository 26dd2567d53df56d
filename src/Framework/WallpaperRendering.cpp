// WallpaperRendering.cpp: CWallpaperOutput, the wallpaper's output, and the
// framework's calls of it. At device creation Init sets up the textures, the
// desktop swap object with its overlay renderer and the YUV shader; every
// frame RenderFrame copies the picture into the overlay instead of
// presenting it.
#include "Engine/Framework/WallpaperOutput.h"

#include "Engine/Framework/D3DApplication.h"

#include "Engine/Platform/DXErrorText.h"
#include "Engine/Graphics/DXUtil.h"
#include "Framework/OverlayRenderer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/ManagedTexture.h"
#include "Engine/Framework/RenderToDesktop.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Framework/DisplayDevice.h"

#include <d3dx9.h>

#include <new>
#include <string>

static bool s_bWallpaperFirstFrame = true;

void SetWallpaperFirstFrame(bool pending)
{
  s_bWallpaperFirstFrame = pending;
}

bool IsWallpaperFirstFrame()
{
  return s_bWallpaperFirstFrame;
}

// The text of an assembler's error buffer (its size is known; the text may
// lack a terminating zero).
static std::string BufferText(ID3DXBuffer *buffer)
{
  if (!buffer || !buffer->GetBufferPointer())
    return std::string();
  const char *text = (const char *)buffer->GetBufferPointer();
  size_t size = buffer->GetBufferSize();
  size_t length = 0;
  while (length < size && text[length])
    ++length;
  return std::string(text, length);
}

static void ReleaseManagedTexture(CManagedTexture *&texture)
{
  if (texture)
    texture->Release();
  texture = nullptr;
}

CWallpaperOutput::CWallpaperOutput()
  : m_bWallpaperMode(false), m_bReady(false), m_bCompositionMode(false), m_bNewDesktopShell(false),
    m_hDesktopParent(nullptr), m_pRenderTexture(nullptr), m_pWallpaperTexture(nullptr), m_pOverlayTarget(nullptr),
    m_pOverlayShader(nullptr), m_pRenderToDesktop(nullptr), m_bErrorLogged(false), m_bKeyColourSet(false)
{
}

CWallpaperOutput::~CWallpaperOutput()
{
  Shutdown();
}

void CWallpaperOutput::SetDesktopParent(HWND parent, bool newShell)
{
  m_hDesktopParent = parent;
  m_bNewDesktopShell = newShell;
}

void CWallpaperOutput::UseDesktop(RenderToDesktop *desktop)
{
  if (desktop == m_pRenderToDesktop)
    return;
  delete m_pRenderToDesktop;
  m_pRenderToDesktop = desktop;
}

void CWallpaperOutput::UseRenderTexture(CManagedTexture *texture)
{
  ReleaseManagedTexture(m_pRenderTexture);
  m_pRenderTexture = texture;
}

HRESULT CWallpaperOutput::Init(IDirect3DDevice9 *device, UINT width, UINT height)
{
  m_bReady = true;
  HRESULT hr = CreateFrameTextures(device, width, height);
  if (SUCCEEDED(hr))
    hr = CreateDesktopSwap(width, height);
  if (FAILED(hr))
  {
    m_bReady = false;
    return hr;
  }
  CreateOverlayShader(device);
  if (m_pOverlayShader && m_pRenderToDesktop->GetActiveRenderer())
    m_pRenderToDesktop->GetActiveRenderer()->SetMode(true);
  return 0;
}

// The render texture the scene draws into, its lockable copy in system
// memory and the overlay target (without which the YUV pass is left out).
HRESULT CWallpaperOutput::CreateFrameTextures(IDirect3DDevice9 *device, UINT width, UINT height)
{
  ReleaseManagedTexture(m_pRenderTexture);
  m_pRenderTexture = new (std::nothrow) CManagedTexture(width, height);
  if (!m_pRenderTexture)
  {
    LogPrintf(MainLog, "Failed to create render target texture: %s\n", GetDXErrorName(0));
    return E_FAIL;
  }
  m_pRenderTexture->AddRef();

  if (m_pWallpaperTexture)
    m_pWallpaperTexture->Release();
  m_pWallpaperTexture = nullptr;
  HRESULT hr = device ? device->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                              &m_pWallpaperTexture, nullptr)
                      : D3DERR_INVALIDCALL;
  if (FAILED(hr))
  {
    m_pWallpaperTexture = nullptr;
    LogPrintf(MainLog, "Failed to create wallpaper lockable texture: %s\n", GetDXErrorName(hr));
    return hr;
  }

  ReleaseManagedTexture(m_pOverlayTarget);
  m_pOverlayTarget = new (std::nothrow) CManagedTexture(width, height);
  if (m_pOverlayTarget)
    m_pOverlayTarget->AddRef();
  return S_OK;
}

// The desktop swap object with its overlay renderer; composition goes off
// and the user's desktop is saved first.
HRESULT CWallpaperOutput::CreateDesktopSwap(UINT width, UINT height)
{
  // The previous object goes first: it puts the user's desktop back before
  // the new one saves it, so the new one never saves our own swap.
  delete m_pRenderToDesktop;
  m_pRenderToDesktop = nullptr;
  m_pRenderToDesktop = new RenderToDesktop();

  TurnDesktopCompositionOff();
  m_pRenderToDesktop->SaveDesktop();

  OverlayRenderer *overlay = new OverlayRenderer();
  m_pRenderToDesktop->SetOverlayRenderer(overlay);
  HRESULT hr = overlay->Init(width, height);
  m_pRenderToDesktop->SetManageColour(true);
  if (FAILED(hr))
  {
    delete overlay;
    m_pRenderToDesktop->SetOverlayRenderer(nullptr);
    LogPrintf(MainLog, "Failed to initialize RenderToDesktop object: %s\n", GetDXErrorName(hr));
    return hr;
  }
  m_pRenderToDesktop->SetActiveRenderer(overlay);
  m_pRenderToDesktop->SetReady(true);
  return S_OK;
}

// The overlay's YUV shader: "Overlay.psh" beside the program, else the
// program's resource of that name. Without it the frame goes to the desktop
// as it was drawn.
void CWallpaperOutput::CreateOverlayShader(IDirect3DDevice9 *device)
{
  if (m_pOverlayShader)
    m_pOverlayShader->Release();
  m_pOverlayShader = nullptr;
  if (!m_pOverlayTarget)
    return;
  ID3DXBuffer *code = nullptr;
  ID3DXBuffer *errors = nullptr;
  HRESULT assembled = D3DXAssembleShaderFromFileA("Overlay.psh", nullptr, nullptr, 0, &code, &errors);
  if (FAILED(assembled) || !code)
  {
    if (code)
      code->Release();
    code = nullptr;
    if (errors)
      errors->Release();
    errors = nullptr;
    assembled = D3DXAssembleShaderFromResourceA(GetModuleHandleA(nullptr), "Overlay.psh", nullptr, nullptr, 0,
                                                &code, &errors);
    if ((FAILED(assembled) || !code) && errors)
      LogPrintf(MainLog, "%s\n", BufferText(errors).c_str());
  }
  if (SUCCEEDED(assembled) && code)
  {
    if (!device || FAILED(device->CreatePixelShader((const DWORD *)code->GetBufferPointer(), &m_pOverlayShader)))
    {
      m_pOverlayShader = nullptr;
      LogPrintf(MainLog, "Failed to create pixel shader.\n");
    }
  }
  else
  {
    LogPrintf(MainLog, "Failed to assemble overlay shader.\n");
    if (errors)
      LogPrintf(MainLog, "%s\n", BufferText(errors).c_str());
  }
  if (code)
    code->Release();
  if (errors)
    errors->Release();
}

HRESULT CWallpaperOutput::SetRenderTarget(IDirect3DDevice9 *device)
{
  if (!device || !m_pRenderTexture)
    return E_FAIL;
  IDirect3DTexture9 *texture = m_pRenderTexture->GetTexture();
  HRESULT hr = texture ? S_OK : m_pRenderTexture->GetLastResult();
  if (SUCCEEDED(hr) && !texture)
    hr = E_FAIL;
  IDirect3DSurface9 *surface = nullptr;
  IDirect3DSurface9 *depth = nullptr;
  if (SUCCEEDED(hr))
    hr = texture->GetSurfaceLevel(0, &surface);
  if (SUCCEEDED(hr))
    hr = device->SetRenderTarget(0, surface);
  if (SUCCEEDED(hr) && SUCCEEDED(device->GetDepthStencilSurface(&depth)))
    hr = device->SetDepthStencilSurface(depth);
  if (surface)
    surface->Release();
  if (depth)
    depth->Release();
  // One failed switch costs one frame; the next frame tries again (after a
  // device reset the texture is made anew by GetTexture). Only the first
  // wallpaper render error of a run goes to the log.
  if (FAILED(hr) && !m_bErrorLogged)
  {
    m_bErrorLogged = true;
    LogPrintf(MainLog, "Failed to set render target: %s\n", GetDXErrorName(hr));
  }
  return hr;
}

namespace
{
  // A surface reference, released when the holder goes.
  class CHeldSurface
  {
  public:
    CHeldSurface() : m_surface(nullptr) {}
    ~CHeldSurface() { Reset(); }
    CHeldSurface(const CHeldSurface &) = delete;
    CHeldSurface &operator=(const CHeldSurface &) = delete;

    // For a call that hands out a new reference.
    IDirect3DSurface9 **Out()
    {
      Reset();
      return &m_surface;
    }
    IDirect3DSurface9 *Get() const { return m_surface; }
    void Reset()
    {
      if (m_surface)
        m_surface->Release();
      m_surface = nullptr;
    }

  private:
    IDirect3DSurface9 *m_surface;
  };

  // A read-only lock of a whole surface, undone when the holder goes.
  class CSurfaceReadLock
  {
  public:
    explicit CSurfaceReadLock(IDirect3DSurface9 *surface) : m_surface(surface)
    {
      m_result = surface->LockRect(&m_locked, nullptr, D3DLOCK_READONLY);
    }
    ~CSurfaceReadLock()
    {
      if (SUCCEEDED(m_result))
        m_surface->UnlockRect();
    }
    CSurfaceReadLock(const CSurfaceReadLock &) = delete;
    CSurfaceReadLock &operator=(const CSurfaceReadLock &) = delete;

    HRESULT Result() const { return m_result; }
    const D3DLOCKED_RECT &Rect() const { return m_locked; }

  private:
    IDirect3DSurface9 *m_surface;
    D3DLOCKED_RECT m_locked;
    HRESULT m_result;
  };

  // The outcome of one step of a wallpaper frame; error is the log line of a
  // failed step.
  struct TWallpaperStep
  {
    HRESULT hr;
    const char *error;
  };

  TWallpaperStep Done(HRESULT hr)
  {
    TWallpaperStep step = {hr, nullptr};
    return step;
  }

  TWallpaperStep Failed(HRESULT hr, const char *error)
  {
    TWallpaperStep step = {hr, error};
    return step;
  }

  IDirect3DTexture9 *TextureOf(CManagedTexture *texture)
  {
    return texture ? texture->GetTexture() : nullptr;
  }

  // Draws the rendered picture through the overlay shader into the overlay
  // target; depth keeps the device's depth surface for the way back.
  TWallpaperStep DrawOverlayPass(IDirect3DDevice9 *device, IDirect3DTexture9 *overlayTexture,
                                 IDirect3DPixelShader9 *shader, IDirect3DTexture9 *picture, UINT width, UINT height,
                                 CHeldSurface &depth)
  {
    CHeldSurface target;
    HRESULT hr = overlayTexture ? overlayTexture->GetSurfaceLevel(0, target.Out()) : E_FAIL;
    if (FAILED(hr))
      return Failed(hr, "Wallpaper render error: filed to get overlay render target surface.\n");
    hr = device->GetDepthStencilSurface(depth.Out());
    if (FAILED(hr))
      return Failed(hr, "Wallpaper render error: failed to get depth stencil surface.\n");
    hr = device->SetRenderTarget(0, target.Get());
    if (SUCCEEDED(hr))
      hr = device->SetDepthStencilSurface(depth.Get());
    if (FAILED(hr))
      return Failed(hr, "Wallpaper render error: failed to set render target or set depth stencil surface.\n");
    CStateManager *states = GetStateManager();
    states->PushStates();
    if (SUCCEEDED(device->BeginScene()))
    {
      device->SetPixelShader(shader);
      DXUtil::DrwaRect(device, (int)width, (int)height, picture);
      device->EndScene();
    }
    states->PopStates();
    // The shader must not stay bound for the next frame's fixed-function
    // work outside the state cache.
    device->SetPixelShader(nullptr);
    return Done(hr);
  }

  // Hands a locked frame to the renderer, which reads rows of width x 4
  // bytes without gaps.
  void SendFrame(DesktopRenderer *renderer, const D3DLOCKED_RECT &locked, UINT width, UINT height)
  {
    if ((UINT)locked.Pitch == width * 4)
    {
      renderer->RenderFrame(locked.pBits);
      return;
    }
    std::string packed((size_t)width * height * 4, '\0');
    for (UINT row = 0; row < height; ++row)
      memcpy(&packed[(size_t)row * width * 4], (const BYTE *)locked.pBits + (size_t)row * locked.Pitch,
             (size_t)width * 4);
    renderer->RenderFrame(packed.data());
  }

  // Reads the device's render target back into the lockable surface and
  // gives it to the desktop's renderer.
  TWallpaperStep CopyFrameToDesktop(IDirect3DDevice9 *device, IDirect3DSurface9 *system, RenderToDesktop *desktop,
                                    UINT width, UINT height)
  {
    HRESULT hr;
    {
      CHeldSurface renderTarget;
      hr = device->GetRenderTarget(0, renderTarget.Out());
      if (FAILED(hr))
        return Failed(hr, "Wallpaper render error: failed to get render target.\n");
      hr = device->GetRenderTargetData(renderTarget.Get(), system);
    }
    if (FAILED(hr))
      return Failed(hr, "Wallpaper render error: failed to get render target data.\n");
    CSurfaceReadLock lock(system);
    if (FAILED(lock.Result()))
      return Failed(lock.Result(), "Wallpaper render error: failed to lock rect.\n");
    DesktopRenderer *renderer = desktop->GetActiveRenderer();
    if (renderer && desktop->IsReady())
      SendFrame(renderer, lock.Rect(), width, height);
    return Done(lock.Result());
  }

  // Points the device back at the render texture and its depth surface.
  TWallpaperStep RestoreRenderTarget(IDirect3DDevice9 *device, IDirect3DTexture9 *texture, IDirect3DSurface9 *depth)
  {
    CHeldSurface surface;
    HRESULT hr = texture ? texture->GetSurfaceLevel(0, surface.Out()) : E_FAIL;
    if (FAILED(hr))
      return Failed(hr, "Wallpaper render error: failed to get wallpaper render texture surface.\n");
    hr = device->SetRenderTarget(0, surface.Get());
    if (SUCCEEDED(hr))
      hr = device->SetDepthStencilSurface(depth);
    if (FAILED(hr))
      return Failed(hr, "Wallpaper render error: failed to restore render target or depth stencil surface.\n");
    return Done(hr);
  }
}

HRESULT CWallpaperOutput::LogRenderError(const char *message, HRESULT code)
{
  // Only the first render error of a run goes to the log.
  if (!m_bErrorLogged)
  {
    m_bErrorLogged = true;
    LogPrintf(MainLog, "%s", message);
  }
  return code;
}

HRESULT CWallpaperOutput::RenderFrame(IDirect3DDevice9 *device, UINT width, UINT height)
{
  auto fail = [this](const char *message, HRESULT code) { return LogRenderError(message, code); };

  if (!device)
    return fail("Wallpaper render error: failed to test cooperative level.\n", E_FAIL);
  HRESULT hr = device->TestCooperativeLevel();
  if (FAILED(hr))
    return fail("Wallpaper render error: failed to test cooperative level.\n", hr);
  if (!m_pRenderToDesktop || !m_pRenderToDesktop->IsReady())
    return fail("Wallpaper render error: render to desktop is not initialized.\n", E_FAIL);

  CHeldSurface system;
  hr = m_pWallpaperTexture ? m_pWallpaperTexture->GetSurfaceLevel(0, system.Out()) : E_FAIL;
  if (FAILED(hr))
    return fail("Wallpaper render error: failed to lock wallpaper lockable texture.\n", hr);

  const bool shaderPass = m_pOverlayTarget && m_pOverlayShader;
  CHeldSurface depth;
  TWallpaperStep step = Done(hr);
  if (shaderPass)
    step = DrawOverlayPass(device, TextureOf(m_pOverlayTarget), m_pOverlayShader, TextureOf(m_pRenderTexture),
                           width, height, depth);
  if (!step.error)
    step = CopyFrameToDesktop(device, system.Get(), m_pRenderToDesktop, width, height);
  if (step.error)
    return fail(step.error, step.hr);
  system.Reset();

  if (!m_bKeyColourSet && !s_bWallpaperFirstFrame)
  {
    m_pRenderToDesktop->SetKeyColour();
    m_bKeyColourSet = true;
  }
  s_bWallpaperFirstFrame = false;

  if (shaderPass)
    step = RestoreRenderTarget(device, TextureOf(m_pRenderTexture), depth.Get());
  if (step.error)
    return fail(step.error, step.hr);
  return step.hr;
}

void CWallpaperOutput::Shutdown()
{
  // The desktop object undoes a swap still in place when it goes.
  delete m_pRenderToDesktop;
  m_pRenderToDesktop = nullptr;
  ReleaseManagedTexture(m_pOverlayTarget);
  ReleaseManagedTexture(m_pRenderTexture);
  if (m_pWallpaperTexture)
    m_pWallpaperTexture->Release();
  m_pWallpaperTexture = nullptr;
  if (m_pOverlayShader)
    m_pOverlayShader->Release();
  m_pOverlayShader = nullptr;
}

// The framework's side: its device and back buffer.

HRESULT CD3DApplication::InitWallpaperRendering()
{
  return m_pWallpaperOutput->Init(Device().GetDevice(), Device().GetPresentParams().BackBufferWidth, Device().GetPresentParams().BackBufferHeight);
}

HRESULT CD3DApplication::SetWallpaperRenderTarget()
{
  return m_pWallpaperOutput->SetRenderTarget(Device().GetDevice());
}

HRESULT CD3DApplication::RenderToWallpaper()
{
  return m_pWallpaperOutput->RenderFrame(Device().GetDevice(), Device().GetPresentParams().BackBufferWidth,
                                       Device().GetPresentParams().BackBufferHeight);
}

void CD3DApplication::DeleteRenderToDesktop()
{
  m_pWallpaperOutput->Shutdown();
}
