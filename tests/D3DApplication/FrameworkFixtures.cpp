// FrameworkFixtures.cpp: the real device on a window of its own.
#include "FrameworkFixtures.h"

CRealDevice::CRealDevice(UINT width, UINT height)
{
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "FrameworkTestWindow";
  RegisterClassA(&windowClass);
  m_hWindow = CreateWindowExA(0, "FrameworkTestWindow", "test", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!m_hWindow || !m_pD3D)
    return;
  m_Params.Windowed = TRUE;
  m_Params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  m_Params.BackBufferWidth = width;
  m_Params.BackBufferHeight = height;
  m_Params.BackBufferFormat = D3DFMT_X8R8G8B8;
  m_Params.hDeviceWindow = m_hWindow;
  if (FAILED(m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, m_hWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &m_Params,
                                  &m_pDevice)))
    m_pDevice = nullptr;
}

CRealDevice::~CRealDevice()
{
  if (m_pDevice)
    m_pDevice->Release();
  if (m_pD3D)
    m_pD3D->Release();
  if (m_hWindow)
    DestroyWindow(m_hWindow);
}
