// FakeRenderFixture.h: a fresh state cache attached to a fresh fake device,
// and no buffer managers or resource manager left over from another test.
#pragma once

#include "support/FakeDevice.h"
#include "support/GTest.h"
#include "support/LogCapture.h"

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/ResourceManager.h"
#include "Engine/Graphics/StateManager.h"

#include <string.h>

class FakeRenderTest : public testing::Test
{
protected:
  void SetUp() override
  {
    CVertexBufferManager::SetInstance(NULL);
    CIndexBufferManager::SetInstance(NULL);
    CResourceManager::SetInstance(NULL);
    SetStateManager(new CStateManager());
    states = GetStateManager();
    states->SetDevice(&device);
    device.ClearCalls();
    logMark.Reset();
  }

  void TearDown() override
  {
    CVertexBufferManager::SetInstance(NULL);
    CIndexBufferManager::SetInstance(NULL);
    SetStateManager(NULL);
  }

  // What the main log got since the test began.
  std::string NewLog() const { return logMark.Text(); }

  static DWORD FloatBits(float value)
  {
    DWORD bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
  }

  TestSupport::FakeDevice device;
  CStateManager *states = NULL;
  TestSupport::CLogMark logMark;
};
