// TestDevice.cpp: the real device of a test on a window of its own.
#include "support/TestDevice.h"
#include "support/GTest.h"

namespace TestSupport
{
  namespace
  {
    // One class name for every CTestWindowDevice of the process; registration succeeds only the
    // first time.
    const char kWindowClass[] = "OrvaneTestDevice";

    // Every message gets the default handling: the window only hosts the device.
    LRESULT CALLBACK TestDeviceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
      return DefWindowProcA(window, message, wParam, lParam);
    }
  }

  CTestWindowDevice::CTestWindowDevice(const TTestDeviceOptions &options)
  {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = TestDeviceWindowProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass); // fails harmlessly when registered already
    // The window sits at 0,0 with the options' size, the same as the back buffer's.
    m_hWindow = CreateWindowA(kWindowClass, options.title, options.windowStyle, 0, 0, options.width,
                              options.height, NULL, NULL, windowClass.hInstance, NULL);
    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    // On either failure the device is never made: m_pDevice stays null and m_Result keeps E_FAIL,
    // while the destructor still frees whichever of the two exists.
    if (!m_hWindow || !m_pD3D)
      return;
    m_Params.Windowed = TRUE;
    m_Params.SwapEffect = options.swapEffect;
    m_Params.BackBufferWidth = options.width;
    m_Params.BackBufferHeight = options.height;
    m_Params.BackBufferFormat = D3DFMT_X8R8G8B8;
    m_Params.BackBufferCount = 1;
    m_Params.EnableAutoDepthStencil = options.depthStencil;
    // Without a depth-stencil buffer the format is D3DFMT_UNKNOWN.
    m_Params.AutoDepthStencilFormat = options.depthStencil ? D3DFMT_D24S8 : D3DFMT_UNKNOWN;
    m_Params.PresentationInterval = options.presentationInterval;
    m_Params.hDeviceWindow = m_hWindow;
    // The HRESULT is kept so that Result() can tell why Device() is null.
    m_Result = m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hWindow,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &m_Params, &m_pDevice);
    if (FAILED(m_Result))
      m_pDevice = nullptr;
  }

  CTestWindowDevice::~CTestWindowDevice()
  {
    // Release runs in reverse order of creation: device, then Direct3D, then the window.
    ReleaseDevice();
    if (m_pD3D)
      m_pD3D->Release();
    if (m_hWindow)
      DestroyWindow(m_hWindow);
  }

  ULONG CTestWindowDevice::ReleaseDevice()
  {
    ULONG left = 0;
    if (m_pDevice)
      left = m_pDevice->Release();
    // Clearing the pointer lets the destructor call ReleaseDevice again without a second release;
    // with no device the count returned is 0.
    m_pDevice = nullptr;
    return left;
  }

  IDirect3DDevice9 *CreateTestDevice(int width, int height, DWORD windowStyle, const char *title)
  {
    TTestDeviceOptions options;
    options.width = (UINT)width;
    options.height = (UINT)height;
    options.windowStyle = windowStyle;
    options.title = title;
    // Kept for the whole program: the callers share the device to its end.
    CTestWindowDevice *holder = new CTestWindowDevice(options);
    // Null when the device could not be made, since Device() returns the holder's pointer as it
    // is.
    return holder->Device();
  }
}
