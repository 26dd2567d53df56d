// DeviceObject.cpp: the registry of device objects and the device reset.
#include "Engine/Graphics/DeviceObject.h"

#include "Engine/Platform/DXErrorText.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/StateManager.h"

#include <algorithm>
#include <vector>

CDeviceObject::CDeviceObject()
{
  GetStateManager()->RegisterDeviceObject(this);
}

CDeviceObject::~CDeviceObject()
{
  // At process exit the cache may already be gone: then there is nothing
  // to leave.
  if (CStateManager *manager = PeekStateManager())
    manager->UnregisterDeviceObject(this);
}

// ---------------------------------------------------------------------------

void CStateManager::RegisterDeviceObject(CDeviceObject *object)
{
  m_DeviceObjects.push_back(object);
}

void CStateManager::UnregisterDeviceObject(CDeviceObject *object)
{
  m_DeviceObjects.remove(object);
}

void CStateManager::NotifyDeviceLost()
{
  // A copy: an object may not change the registry while it is told, but a
  // copy costs nothing here and keeps the walk safe.
  const std::vector<CDeviceObject *> objects(m_DeviceObjects.begin(), m_DeviceObjects.end());
  for (CDeviceObject *object : objects)
  {
    if (std::find(m_DeviceObjects.begin(), m_DeviceObjects.end(), object) != m_DeviceObjects.end())
      object->OnDeviceLost();
  }
}

bool CStateManager::ResetDevice(D3DPRESENT_PARAMETERS *presentParameters)
{
  NotifyDeviceLost();
  if (!m_pDevice)
  {
    LogPrintf(MainLog, "FAILED to reset device: %s\n", "no device");
    return false;
  }
  const HRESULT hr = m_pDevice->Reset(presentParameters);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "FAILED to reset device: %s\n", GetDXErrorName(hr));
    Sleep(500);
    return false;
  }
  SetDevice(m_pDevice);
  return true;
}
