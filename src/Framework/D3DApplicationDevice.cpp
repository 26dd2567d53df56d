// D3DApplicationDevice.cpp: the adapter queries, and what the application
// does around the device part's creation of the device (the state cache,
// input, the wallpaper output, the device objects).
#include "Engine/Framework/D3DApplication.h"
#include "Engine/Utils/LibraryLoading.h"

#include <ddraw.h>

#include <algorithm>

#include "Engine/Framework/D3DUtils.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/ProgramContract.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Platform/MouseInput.h"
#include "Engine/Platform/DXErrorText.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/WallpaperOutput.h"

// ---------------------------------------------------------------------------

HRESULT CD3DApplication::EnumerateAdapters()
{
  // Init enumerates the adapters under the requirements the display list holds, and each
  // candidate's caps, behavior flags and format go through AcceptDeviceCaps, so the application
  // decides which devices are accepted.
  HRESULT hr = m_pDisplays->Init(m_pD3D, m_pDisplays->GetRequirements(),
                               [this](D3DCAPS9 *caps, DWORD behavior, D3DFORMAT format)
                               { return AcceptDeviceCaps(caps, behavior, format); });
  // The device is set windowed only after enumeration succeeds; on failure the flag is left alone
  // and the error goes back to the caller.
  if (SUCCEEDED(hr))
    m_pDevice->SetWindowed(true);
  return hr;
}

bool CD3DApplication::ChooseDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT *format)
{
  // This uses the same requirements as enumeration, so the depth format chosen agrees with the
  // devices that were accepted. The choice is written to *format, and the bool reports whether one
  // was found.
  return CDisplayList::ChooseDepthFormat(m_pD3D, m_pDisplays->GetRequirements(), adapter, type, displayFormat, format);
}

bool CD3DApplication::IsDisplayModeChanged(UINT adapter)
{
  // A missing Direct3D object or an adapter index past the enumerated count is reported as
  // unchanged, not as an error.
  if (!m_pD3D || adapter >= (UINT)m_pDisplays->GetAdapterCount())
    return false;
  D3DDISPLAYMODE mode;
  // A failed query also counts as no change.
  if (FAILED(m_pD3D->GetAdapterDisplayMode(adapter, &mode)))
    return false;
  const D3DDISPLAYMODE &desktop = m_pDisplays->GetAdapter(adapter).DesktopMode;
  // Only width and height are compared with the desktop mode stored at enumeration, so a change of
  // refresh rate or format alone returns false. For example, a stored 1920x1080 against a current
  // 1280x1024 returns true.
  return mode.Width != desktop.Width || mode.Height != desktop.Height;
}

// DirectDraw's figure for the default device's video memory. Every DirectDraw
// object sets the display driver up again, which is slow (a fraction of a
// second under Wine), and the figure does not change while the process runs,
// so it is asked for once; a failed query is asked again next time.
static UINT64 DirectDrawVideoMemory()
{
  // Zero means both "not asked yet" and "query failed", so a driver that reports zero bytes is
  // queried again on every call.
  static UINT64 s_nTotal = 0;
  if (s_nTotal != 0)
    return s_nTotal;
  // The library is loaded and freed around each query, and the entry point is looked up by name,
  // so a missing DLL or export yields 0.
  HMODULE ddraw = LoadSystemLibrary("DDRAW.DLL");
  if (!ddraw)
    return 0;
  typedef HRESULT(WINAPI * TDirectDrawCreateEx)(GUID *, void **, REFIID, IUnknown *);
  TDirectDrawCreateEx create = FunctionCast<TDirectDrawCreateEx>(GetProcAddress(ddraw, "DirectDrawCreateEx"));
  UINT64 total = 0;
  IDirectDraw7 *directDraw = nullptr;
  if (create && SUCCEEDED(create(nullptr, (void **)&directDraw, IID_IDirectDraw7, nullptr)) && directDraw)
  {
    DDSCAPS2 caps;
    // The caps structure is zeroed so that only the video-memory bit selects what
    // GetAvailableVidMem counts.
    memset(&caps, 0, sizeof(caps));
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    DWORD totalMemory = 0, freeMemory = 0;
    if (SUCCEEDED(directDraw->GetAvailableVidMem(&caps, &totalMemory, &freeMemory)))
      total = totalMemory;
    directDraw->Release();
  }
  FreeLibrary(ddraw);
  s_nTotal = total;
  return total;
}

UINT64 CD3DApplication::GetVideoMemory()
{
  // Both -1 and 0 mean no stored figure and fall through to DirectDraw; any other value, such as
  // 536870912, is returned as it is.
  if (m_nVideoMemory != -1 && m_nVideoMemory != 0)
    return (UINT64)m_nVideoMemory;
  return DirectDrawVideoMemory();
}

// ---------------------------------------------------------------------------

// Wallpaper mode: the overlay (or, composited, nothing to set up).
void CD3DApplication::SetUpWallpaperOutput()
{
  if (!WallpaperOutput().IsWallpaperMode())
    return;
  // Composited output needs no rendering setup here; it is only marked ready.
  if (WallpaperOutput().IsCompositionMode())
  {
    m_pWallpaperOutput->MarkComposedReady();
    return;
  }
  if (FAILED(InitWallpaperRendering()))
  {
    // A failed overlay setup ends the process with the startup-failure code, so the caller never
    // continues with a half-set-up wallpaper.
    MessageBoxA(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
    ExitProcess(kStartupFailedExitCode);
  }
}

// Everything that follows a created device: the state cache, input, the
// scale of the layout, the targets, the wallpaper output and the device
// objects.
HRESULT CD3DApplication::SetUpCreatedDevice()
{
  // The state cache must point at the new device before anything below sets states or creates
  // objects through it.
  GetStateManager()->SetDevice(Device().GetDevice());

  MouseInput *mouse = GetMouseDevice();
  // The data format and acquisition are applied again only when both a mouse object and its
  // underlying device exist.
  if (mouse && mouse->m_pDevice)
  {
    mouse->ApplyDataFormat();
    mouse->Acquire();
  }

  // The layout is scaled from a 1024x768 base: a 1920x1080 back buffer gives 1.875 horizontally
  // and 1.40625 vertically.
  m_fScaleX = (float)Device().GetPresentParams().BackBufferWidth / 1024.0f;
  m_fScaleY = (float)Device().GetPresentParams().BackBufferHeight / 768.0f;
  if (FAILED(m_pDevice->SetUpTargets(m_Graphics.bShowCursorWhenFullscreen)))
    ExitProcess(kStartupFailedExitCode);
  SetUpWallpaperOutput();

  // The result is kept while the global timer is zeroed and paused, so the timer is at 0 and
  // paused on either outcome. RenderFrame resumes it after the first rendered frame.
  HRESULT hr = InitDeviceObjects();
  m_pGlobalTimer->SetTime(0.0f);
  m_pGlobalTimer->Pause();
  // Bytes divided by 1048576 give megabytes.
  LogPrintf(MainLog, "Available texture memory: %.2f MB\n", Device().GetDevice()->GetAvailableTextureMem() / 1048576.0);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "Error: InitDeviceObjects FAILED!\n");
    // On failure the teardown runs in the order release, delete, detach the state cache, then shut
    // the device down. m_bAppActive is not set, so the loop does not render.
    ReleaseDeviceObjects();
    DeleteDeviceObjects();
    GetStateManager()->SetDevice(nullptr);
    m_pDevice->Shutdown();
    return hr;
  }
  // The application is marked active only once every step above has succeeded.
  m_bAppActive = 1;
  return S_OK;
}

HRESULT CD3DApplication::InitDevice()
{
  BeforeCreateDevice();
  CDisplayDevice::TSetup setup;
  setup.pD3D = m_pD3D;
  setup.hMainWindow = m_hMainWindow;
  setup.strWindowTitle = m_strWindowTitle;
  setup.dwWindowStyle = m_dwWindowStyle;
  // The back buffer follows the desktop only when the wallpaper output is already running at this
  // point.
  setup.bDesktopBackBuffer = m_pWallpaperOutput->IsRunning();
  setup.bUseDepthBuffer = m_pDisplays->GetRequirements().bUseDepthBuffer;
  setup.bMultiSample = m_Graphics.bMultiSample;
  setup.nMultiSampleQuality = m_Graphics.nMultiSampleQuality;
  // Several monitors present without waiting for one monitor's vertical blank.
  setup.bVSync = m_Graphics.bVSync && !m_pDisplays->IsMultiMonitor();
  // The device calls back into the application to enumerate an adapter's display modes.
  setup.enumerateModes = [this](UINT adapter) { EnumerateDisplayModes(adapter); };
  HRESULT hr = m_pDevice->Init(setup);
  if (FAILED(hr))
    return hr;
  // Post-creation setup runs only when Init succeeded; otherwise Init's error is returned
  // unchanged.
  return SetUpCreatedDevice();
}

// ---------------------------------------------------------------------------

bool IsDepthFormatSupported(IDirect3D9 *d3d, D3DFORMAT displayFormat, D3DFORMAT depthFormat)
{
  // The check always uses adapter 0 and the HAL device, whatever adapter is in use; a null
  // Direct3D object gives false.
  return d3d && SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                                 D3DRTYPE_SURFACE, depthFormat));
}

bool IsTextureFormatSupported(IDirect3D9 *d3d, D3DFORMAT displayFormat, DWORD usage, D3DFORMAT textureFormat)
{
  // This is the same adapter-0 HAL check, made for a texture with the given usage flags.
  return d3d &&
         SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, displayFormat, usage, D3DRTYPE_TEXTURE, textureFormat));
}

const char *GetFormatName(D3DFORMAT format)
{
// Each case returns the constant's own spelling, so D3DFMT_DXT5 yields "D3DFMT_DXT5".
#define FORMAT_NAME(f) \
  case f:              \
    return #f;
  switch (format)
  {
    FORMAT_NAME(D3DFMT_UNKNOWN)
    FORMAT_NAME(D3DFMT_R8G8B8)
    FORMAT_NAME(D3DFMT_A8R8G8B8)
    FORMAT_NAME(D3DFMT_X8R8G8B8)
    FORMAT_NAME(D3DFMT_R5G6B5)
    FORMAT_NAME(D3DFMT_X1R5G5B5)
    FORMAT_NAME(D3DFMT_A1R5G5B5)
    FORMAT_NAME(D3DFMT_A4R4G4B4)
    FORMAT_NAME(D3DFMT_R3G3B2)
    FORMAT_NAME(D3DFMT_A8)
    FORMAT_NAME(D3DFMT_A8R3G3B2)
    FORMAT_NAME(D3DFMT_X4R4G4B4)
    FORMAT_NAME(D3DFMT_A8P8)
    FORMAT_NAME(D3DFMT_P8)
    FORMAT_NAME(D3DFMT_L8)
    FORMAT_NAME(D3DFMT_A8L8)
    FORMAT_NAME(D3DFMT_A4L4)
    FORMAT_NAME(D3DFMT_V8U8)
    FORMAT_NAME(D3DFMT_L6V5U5)
    FORMAT_NAME(D3DFMT_X8L8V8U8)
    FORMAT_NAME(D3DFMT_Q8W8V8U8)
    FORMAT_NAME(D3DFMT_V16U16)
    FORMAT_NAME(D3DFMT_D16_LOCKABLE)
    FORMAT_NAME(D3DFMT_D32)
    FORMAT_NAME(D3DFMT_D15S1)
    FORMAT_NAME(D3DFMT_D24S8)
    FORMAT_NAME(D3DFMT_D24X8)
    FORMAT_NAME(D3DFMT_D24X4S4)
    FORMAT_NAME(D3DFMT_D16)
    FORMAT_NAME(D3DFMT_L16)
    FORMAT_NAME(D3DFMT_D32_LOCKABLE)
    FORMAT_NAME(D3DFMT_S8_LOCKABLE)
    FORMAT_NAME(D3DFMT_VERTEXDATA)
    FORMAT_NAME(D3DFMT_INDEX16)
    FORMAT_NAME(D3DFMT_INDEX32)
    FORMAT_NAME(D3DFMT_Q16W16V16U16)
    FORMAT_NAME(D3DFMT_R16F)
    FORMAT_NAME(D3DFMT_G16R16F)
    FORMAT_NAME(D3DFMT_A16B16G16R16F)
    FORMAT_NAME(D3DFMT_R32F)
    FORMAT_NAME(D3DFMT_G32R32F)
    FORMAT_NAME(D3DFMT_A32B32G32R32F)
    FORMAT_NAME(D3DFMT_CxV8U8)
    FORMAT_NAME(D3DFMT_MULTI2_ARGB8)
    FORMAT_NAME(D3DFMT_DXT1)
    FORMAT_NAME(D3DFMT_DXT2)
    FORMAT_NAME(D3DFMT_DXT3)
    FORMAT_NAME(D3DFMT_DXT4)
    FORMAT_NAME(D3DFMT_DXT5)
    FORMAT_NAME(D3DFMT_UYVY)
    FORMAT_NAME(D3DFMT_YUY2)
  default:
    // Any value that is not listed returns this fixed string, so the function never returns null.
    return "UNKNOWN FORMAT";
  }
#undef FORMAT_NAME
}
