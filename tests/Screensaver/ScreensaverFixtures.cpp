// ScreensaverFixtures.cpp
#include "ScreensaverFixtures.h"

#include "Engine/Utils/Registry.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Framework/DisplayDevice.h"

CTestRegistry::CTestRegistry(const char *purpose)
{
  m_strMakerKey = TestSupport::UniqueRegistryKey(purpose);
  CReportingConfig &config = GetReportingConfig();
  config.hMakerRoot = HKEY_CURRENT_USER;
  config.strMakerKey = m_strMakerKey;
  config.strProductName = m_strProductName;
}

CTestRegistry::~CTestRegistry()
{
  TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, m_strMakerKey);
}

void CTestRegistry::SetMaker(const char *name, const char *value)
{
  WriteRegistryString(HKEY_CURRENT_USER, m_strMakerKey.c_str(), name, value, true);
}

void CTestRegistry::SetProduct(const char *name, const char *value)
{
  WriteRegistryString(HKEY_CURRENT_USER, (m_strMakerKey + "\\" + m_strProductName).c_str(), name, value, true);
}

std::string CTestRegistry::ReadProduct(const char *name)
{
  std::string value;
  ReadRegistryString(HKEY_CURRENT_USER, (m_strMakerKey + "\\" + m_strProductName).c_str(), name, value, true);
  return value;
}

CTestDevice::CTestDevice(UINT width, UINT height)
  : m_Holder(TestSupport::TTestDeviceOptions{width, height}),
    m_pD3D(m_Holder.Direct3D()),
    m_pDevice(m_Holder.Device()),
    m_hWindow(m_Holder.Window()),
    m_Params(m_Holder.Parameters())
{
  if (m_pDevice)
    GetStateManager()->SetDevice(m_pDevice);
}

CTestDevice::~CTestDevice()
{
  GetStateManager()->SetDevice(nullptr);
}

void CTestDevice::Attach(CScreensaverApp &app)
{
  app.Device().UseDevice(m_pDevice);
  app.SetMainWindow(m_hWindow);
  app.SetPresentParams(m_Params);
  if (m_pDevice)
  {
    D3DCAPS9 caps;
    m_pDevice->GetDeviceCaps(&caps);
    app.Device().SetCaps(caps);
  }
}

DWORD CTestDevice::ReadPixel(IDirect3DSurface9 *surface, UINT x, UINT y)
{
  DWORD pixel = 0xDEADBEEF;
  D3DSURFACE_DESC desc;
  surface->GetDesc(&desc);
  IDirect3DSurface9 *copy = nullptr;
  if (SUCCEEDED(m_pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                       &copy, nullptr)) &&
      SUCCEEDED(m_pDevice->GetRenderTargetData(surface, copy)))
  {
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
      pixel = ((DWORD *)((BYTE *)locked.pBits + y * locked.Pitch))[x] & 0x00FFFFFF;
      copy->UnlockRect();
    }
  }
  if (copy)
    copy->Release();
  return pixel;
}

DWORD CTestDevice::ReadBackBufferPixel(UINT x, UINT y)
{
  IDirect3DSurface9 *backBuffer = nullptr;
  if (FAILED(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
    return 0xDEADBEEF;
  DWORD pixel = ReadPixel(backBuffer, x, y);
  backBuffer->Release();
  return pixel;
}
