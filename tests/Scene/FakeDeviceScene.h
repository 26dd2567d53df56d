// FakeDeviceScene.h: the fixture of the scene tests that draw on the
// recording fake device: the device in the state cache, the test's temporary
// folder as a storage holding the basic effects, and everything put back
// after the test (lights off, device gone).
#pragma once

#include "support/GTest.h"
#include "support/FakeDevice.h"

#include "Engine/Storage/DiskStorage.h"

namespace PackageBuilder
{
  class SceneOnFakeDevice : public ::testing::Test
  {
  protected:
    void SetUp() override;
    void TearDown() override;

    TestSupport::FakeDevice *m_device = nullptr;
    Storage::CDiskStorage m_folder;
  };
}
