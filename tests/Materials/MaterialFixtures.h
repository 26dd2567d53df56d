// MaterialFixtures.h: shared pieces of the material tests: package material
// builders and the state cache fixtures of the test kit (a fake or a real
// Direct3D device on a fresh state cache), each with a fresh effect manager
// that reads its effect files from the fixture's memory storage.
#pragma once

#include "support/FakeDevice.h"
#include "support/GTest.h"
#include "support/LogCapture.h"
#include "support/MemoryStorage.h"
#include "support/StateCacheFixture.h"

#include "Engine/Effects/EffectManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Materials/Material.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Materials/ScenePack.h"
#include "Engine/Scene/Scene.h"

#include <d3d9.h>
#include <string>
#include <vector>

namespace MaterialsTest
{
  // An effect file: name, condition textures and the techniques' XML.
  std::string EffectXml(const std::string &name, const std::vector<std::string> &condition,
                        const std::string &techniques);
  // A technique of the given name with passes that each set the stencil reference (10, 11, ...).
  std::string TechniqueXml(const std::string &name, int passes, const std::string &passBody = std::string());

  // A package texture map.
  void AddMap(ScenePack::Material &material, const std::string &type, const std::vector<std::string> &textures,
              int addressModes = 0, int channel = 0);
  // A 24-bit BMP of one colour (or, with two colours, left half and right half).
  std::string SolidBmp(int width, int height, BYTE r, BYTE g, BYTE b);
  std::string SplitBmp(int width, int height, const BYTE left[3], const BYTE right[3]);

  DWORD FloatBits(float value);
}

// The manager over the fixture's storage is there from the start.
class FakeMaterialTest : public TestSupport::FakeStateCacheTest
{
protected:
  void SetUp() override;
  // A fake texture the scene's cache holds under (name, map id), so that maps
  // take it without decoding.
  IDirect3DTexture9 *CacheTexture(Scene &scene, const std::string &name, int mapId);
};

class RealMaterialTest : public TestSupport::RealStateCacheTest
{
protected:
  void SetUp() override;
};
