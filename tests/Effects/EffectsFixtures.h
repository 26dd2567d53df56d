// EffectsFixtures.h: shared pieces of the effect tests: reference-counting
// stand-ins for shader objects, and the state cache fixtures of the test kit
// (a fake or a real Direct3D device on a fresh state cache).
#pragma once

#include "support/FakeDevice.h"
#include "support/GTest.h"
#include "support/LogCapture.h"
#include "support/MemoryStorage.h"
#include "support/StateCacheFixture.h"

#include "Engine/Effects/EffectManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"

#include <d3d9.h>
#include <string>

namespace EffectsTest
{
  // Objects that only count references.
  IDirect3DPixelShader9 *CreateFakePixelShader();
  IDirect3DVertexDeclaration9 *CreateFakeDeclaration();
  ULONG FakeRefs(IUnknown *object);

  DWORD FloatBits(float value);
}

class FakeEffectTest : public TestSupport::FakeStateCacheTest
{
};

class RealEffectTest : public TestSupport::RealStateCacheTest
{
};
