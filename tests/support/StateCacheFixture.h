// StateCacheFixture.h
//
// The fixtures of the tests that draw through the state cache and the effect
// manager (effects, materials): each test gets a fresh state cache on either
// the recording fake device or one real device that the whole program
// shares, no effect manager left over from an earlier test, an in-memory
// storage for effect files and a mark in the main log.
//  - AddEffect puts an effect file into the storage and makes the effect
//    manager afresh over it, so that the manager lists the files again.
//  - An area that wants a manager over the storage from the start calls
//    ResetEffectManager in its SetUp.
#pragma once

#include "support/FakeDevice.h"
#include "support/GTest.h"
#include "support/LogCapture.h"
#include "support/MemoryStorage.h"

#include "Engine/Graphics/StateManager.h"

#include <d3d9.h>
#include <memory>
#include <string>

namespace TestSupport
{
  class StateCacheTest : public testing::Test
  {
  protected:
    void TearDown() override;
    // Attaches a fresh state cache to the device and drops the effect manager.
    void AttachStateCache(IDirect3DDevice9 *device);
    void AddEffect(const std::string &file, const std::string &xml);
    // Drops the effect manager and makes a new one over the storage.
    void ResetEffectManager();

    CStateManager *states = NULL;
    CMemoryStorage storage;
    CLogMark log;
  };

  // On the recording fake device (its call list starts empty).
  class FakeStateCacheTest : public StateCacheTest
  {
  protected:
    void SetUp() override;
    void TearDown() override;

    TestSupport::FakeDevice *device = NULL;

  private:
    std::unique_ptr<TestSupport::FakeDevice> m_device;
  };

  // On one real device (a small visible window on the test display) made by
  // the first test and kept for the program's life.
  class RealStateCacheTest : public StateCacheTest
  {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;

    static IDirect3DDevice9 *s_device;
  };
}
