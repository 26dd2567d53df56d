// DisplayDevice.h
//
// The device part of the application: the Direct3D device made on the
// display part's chosen adapter, its present parameters (one block, or one
// per adapter for a group device), its caps, the swap chains of the
// further monitors, and the chain of fallbacks taken when the device asked
// for cannot be had: windowed heads with swap chains, one
// monitor, a window, 640 x 480 in 16 bits. It resets the device after a
// loss (the swap chains and the multi-monitor targets made again), copies
// the picture to the other monitors each frame and releases it all at
// Shutdown. The application hands the created device to the state cache and
// makes the device objects; it does not touch the device's parameters.
//
// Main thread only: the device is made without multithreading.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Engine/Framework/DisplayList.h"

class CDisplayDevice
{
public:
  static constexpr int kMaxSwapChains = 10;

  // What a device is made with.
  struct TSetup
  {
    IDirect3D9 *pD3D = nullptr;  // not owned
    HWND hMainWindow = nullptr;
    // The black windows over the monitors that show no picture.
    std::string strWindowTitle;
    DWORD dwWindowStyle = 0;
    // The back buffer takes the desktop's mode (the wallpaper's overlay).
    bool bDesktopBackBuffer = false;
    bool bUseDepthBuffer = true;
    bool bMultiSample = false;
    int nMultiSampleQuality = 1;
    bool bVSync = true;
    // Makes the mode list of a further adapter before its block is filled.
    std::function<void(UINT adapter)> enumerateModes;
  };

  explicit CDisplayDevice(CDisplayList &displays);
  ~CDisplayDevice();
  CDisplayDevice(const CDisplayDevice &) = delete;
  CDisplayDevice &operator=(const CDisplayDevice &) = delete;

  // Makes the device for the display part's chosen adapter and mode, each
  // fallback in turn when the one before fails (a lost device ends the
  // chain), and reads its caps. The failure of the last step is returned,
  // with nothing kept.
  HRESULT Init(const TSetup &setup);
  // After the state cache has the device: shows the further monitors'
  // windows, gives a multi-monitor device its depth surface and main
  // render target, and the full-screen device the window's cursor when
  // asked. Fails only when the depth surface cannot be made.
  HRESULT SetUpTargets(bool showCursor);
  // Puts a lost device back through the state cache with the blocks it was
  // made with; the swap chains and the multi-monitor targets, which a reset
  // does not keep, are made again. False when the reset failed.
  bool Reset();
  // Resets the device with its own blocks (windowed ones when asked) just
  // before it goes: a failed start or a mode change hands the display back
  // to the desktop. The swap chains go first, as a reset cannot keep them.
  void ResetBeforeRelease(bool windowed);
  // Releases the swap chains and the device.
  void Shutdown();

  // The copy of the main head's picture to every other monitor, cropped to
  // each monitor's aspect.
  HRESULT CopyToOtherMonitors();
  // A failure of a call made every frame goes to the log once: the frames
  // after it that fail the same way are not logged until the call has
  // succeeded again. key names the call (and the swap chain it was for).
  void LogFrameFailure(unsigned key, bool failed, const char *text);

  IDirect3DDevice9 *GetDevice() const { return m_pDevice; }
  const D3DPRESENT_PARAMETERS &GetPresentParams() const { return m_PresentParams; }
  // The created device's caps; before that, the caps the display part
  // listed for the first adapter (SetCaps).
  const D3DCAPS9 &GetCaps() const { return m_Caps; }
  // "HAL (hw vp): <adapter>" and the like.
  const std::string &GetDescription() const { return m_strDescription; }
  int GetSwapChainCount() const { return m_nSwapChainCount; }
  IDirect3DSwapChain9 *GetSwapChain(int index) const { return m_SwapChains[index]; }
  void ReleaseSwapChains();

  // A windowed device (one window per monitor in multi-monitor mode) rather
  // than a full-screen one.
  bool IsWindowed() const { return m_bWindowed; }
  void SetWindowed(bool windowed) { m_bWindowed = windowed; }
  // The window that gets the focus of a full-screen device (the main
  // window unless set).
  HWND GetFocusWindow() const { return m_hFocusWindow; }
  void SetFocusWindow(HWND window) { m_hFocusWindow = window; }
  void SetCaps(const D3DCAPS9 &caps) { m_Caps = caps; }
  // A windowed device's back buffer follows its window's client area.
  void ResizeBackBuffer(UINT width, UINT height);

  // For code that makes the device elsewhere (a test's own device): the
  // part does not release what is put in; whoever put it in takes it out
  // again (null) first.
  void UseDevice(IDirect3DDevice9 *device) { m_pDevice = device; }
  void SetPresentParams(const D3DPRESENT_PARAMETERS &params) { m_PresentParams = params; }

private:
  // Steps of Init.
  void FillPresentParams(const CDisplayList::TAdapterInfo &adapterInfo, const CDisplayList::TDeviceInfo &deviceInfo,
                         const CDisplayList::TModeInfo &mode);
  void PreferPerfHudAdapter(UINT &adapter, D3DDEVTYPE &deviceType, DWORD &behavior);
  void OpenBlackScreenWindows();
  HWND WindowOfAdapter(int adapter) const;
  HRESULT CreateWithFallbacks(UINT adapter, D3DDEVTYPE deviceType, DWORD behavior, DWORD modeBehavior);
  HWND PreparePresentBlocks(DWORD &behavior, UINT &groupSize);
  HRESULT CreateRequested(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behavior, UINT groupSize);
  HRESULT CreateWindowedHeads(D3DDEVTYPE deviceType, DWORD &behavior, UINT groupSize, HWND &focusWindow,
                              HRESULT failure);
  HRESULT CreateAdditionalSwapChains();
  HRESULT CreateSingleHead(D3DDEVTYPE deviceType, DWORD &behavior, HWND &focusWindow, HRESULT failure);
  HRESULT CreateWindowedInstead(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behavior,
                                HRESULT failure);
  HRESULT CreateSmallMode(HWND focusWindow, DWORD modeBehavior, HRESULT failure);
  void ReleaseCreated();
  void Describe(const CDisplayList::TAdapterInfo &adapterInfo, DWORD modeBehavior);
  HRESULT SetUpMultiMonitorTargets();
  // The blocks a reset reads: one per adapter for a group device, else the
  // main block alone.
  D3DPRESENT_PARAMETERS *ResetBlocks();

  CDisplayList &m_Displays;
  TSetup m_Setup;
  IDirect3DDevice9 *m_pDevice;
  D3DPRESENT_PARAMETERS m_PresentParams;
  // The blocks of every head of the group (empty for one head).
  std::vector<D3DPRESENT_PARAMETERS> m_HeadParams;
  bool m_bGroupDevice;
  bool m_bWindowed;
  HWND m_hFocusWindow;
  D3DCAPS9 m_Caps;
  D3DFORMAT m_DepthFormat;
  IDirect3DSwapChain9 *m_SwapChains[kMaxSwapChains];
  int m_nSwapChainCount;
  std::string m_strDescription;
  std::set<unsigned> m_LoggedFrameFailures;  // keys of LogFrameFailure now failing
};

// The centred crop of a main back buffer of W x H with the aspect ratio of
// another back buffer of w x h.
RECT ComputeCropRect(UINT mainWidth, UINT mainHeight, UINT otherWidth, UINT otherHeight);
