// TestDevice.h
//
// The real Direct3D 9 device of a test: a window of its own (on the test
// display) and a windowed HAL device with software vertex processing on it,
// both released again when the holder goes. One way to make it for every
// test program; the few settings that differ between them are options.
#pragma once

#include <windows.h>
#include <d3d9.h>

namespace TestSupport
{
  struct TTestDeviceOptions
  {
    UINT width = 64, height = 64;   // the back buffer, and the window's size
    DWORD windowStyle = WS_POPUP;
    const char *title = "test";
    bool depthStencil = true;       // a D24S8 depth-stencil buffer
    D3DSWAPEFFECT swapEffect = D3DSWAPEFFECT_DISCARD;
    UINT presentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  };

  class CTestWindowDevice
  {
  public:
    explicit CTestWindowDevice(const TTestDeviceOptions &options = TTestDeviceOptions());
    ~CTestWindowDevice();

    // Null when the window, Direct3D or the device could not be made;
    // Result() tells why the device could not.
    IDirect3DDevice9 *Device() const { return m_pDevice; }
    IDirect3D9 *Direct3D() const { return m_pD3D; }
    HWND Window() const { return m_hWindow; }
    HRESULT Result() const { return m_Result; }
    // The parameters the device was made with.
    const D3DPRESENT_PARAMETERS &Parameters() const { return m_Params; }

    // Releases the device ahead of the rest and returns its reference count
    // left (0 when nothing else holds it).
    ULONG ReleaseDevice();

  private:
    CTestWindowDevice(const CTestWindowDevice &) = delete;
    CTestWindowDevice &operator=(const CTestWindowDevice &) = delete;

    HWND m_hWindow = nullptr;
    IDirect3D9 *m_pD3D = nullptr;
    IDirect3DDevice9 *m_pDevice = nullptr;
    D3DPRESENT_PARAMETERS m_Params = {};
    HRESULT m_Result = E_FAIL;
  };
}
