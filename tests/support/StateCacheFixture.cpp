// StateCacheFixture.cpp
#include "support/StateCacheFixture.h"

#include "Engine/Effects/EffectManager.h"

namespace TestSupport
{
  void StateCacheTest::AttachStateCache(IDirect3DDevice9 *device)
  {
    // The fixture's states is read back through GetStateManager after the new cache is installed,
    // and SetDevice then ties it to the device.
    SetStateManager(new CStateManager());
    states = GetStateManager();
    states->SetDevice(device);
    EffectManager::DestroyInstance();
  }

  void StateCacheTest::TearDown()
  {
    // The effect manager goes first, then the state cache is unset and the fixture's pointer
    // cleared.
    EffectManager::DestroyInstance();
    SetStateManager(NULL);
    states = NULL;
  }

  void StateCacheTest::ResetEffectManager()
  {
    EffectManager::DestroyInstance();
    // The new manager is built over this fixture's in-memory storage, so it sees every file
    // AddEffect put there.
    EffectManager::Instance(&storage);
  }

  void StateCacheTest::AddEffect(const std::string &file, const std::string &xml)
  {
    storage.files[file] = xml;
    ResetEffectManager();
  }

  void FakeStateCacheTest::SetUp()
  {
    m_device.reset(new TestSupport::FakeDevice());
    device = m_device.get();
    AttachStateCache(device);
    // Calls the device recorded while SetDevice attached the cache are dropped.
    device->ClearCalls();
  }

  // The device outlives the state cache and the effect manager that hold it.
  void FakeStateCacheTest::TearDown()
  {
    StateCacheTest::TearDown();
    device = NULL;
    m_device.reset();
  }

  IDirect3DDevice9 *RealStateCacheTest::s_device = NULL;

  void RealStateCacheTest::SetUpTestSuite()
  {
    // s_device is static: the first suite to run makes it, later suites reuse it, and nothing here
    // releases it.
    if (!s_device)
      s_device = TestSupport::CreateTestDevice(64, 64, WS_POPUP | WS_VISIBLE, "state cache test");
  }

  void RealStateCacheTest::SetUp()
  {
    // A fatal failure here skips the test body when no device could be made.
    ASSERT_TRUE(s_device != NULL);
    AttachStateCache(s_device);
  }
}
