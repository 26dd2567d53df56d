// FakeDeviceScene.cpp: the shared fixture of the fake-device scene tests.
#include "FakeDeviceScene.h"

#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"
#include "PackageBuilder.h"

namespace PackageBuilder
{
  void SceneOnFakeDevice::SetUp()
  {
    m_device = new TestSupport::FakeDevice();
    GetStateManager()->SetDevice(m_device);
    m_folder.SetRootPath(TestSupport::TempDir().c_str());
    Storage::GetMainStorage()->AddStorage(&m_folder, true);
    WriteBasicEffects();
  }

  void SceneOnFakeDevice::TearDown()
  {
    Storage::GetMainStorage()->RemoveStorage(&m_folder);
    GetStateManager()->NotifyDeviceLost();
    for (DWORD i = 0; i < 8; ++i)
      GetStateManager()->LightEnable(i, FALSE);
    GetStateManager()->SetDevice(nullptr);
    m_device->Release();
  }
}
