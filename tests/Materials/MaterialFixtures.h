// MaterialFixtures.h: shared pieces of the material tests: an in-memory
// storage of effect files, a log reader, package material builders and
// fixtures with a fake or a real Direct3D device on a fresh state cache and
// a fresh effect manager that reads its effect files from memory.
#pragma once

#include "support/FakeDevice.h"
#include "support/GTest.h"

#include "Engine/Effects/EffectManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Materials/Material.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Materials/ScenePack.h"
#include "Engine/Scene/Scene.h"

#include <d3d9.h>
#include <map>
#include <string>
#include <vector>

namespace MaterialsTest
{
  class MemoryStorage : public Storage::IStorage
  {
  public:
    Storage::IStorageFile *OpenFile(const char *name) override;
    void CloseFile(Storage::IStorageFile *file) override;
    bool FindFiles(const char *pattern, std::vector<std::string> *names) override;

    std::map<std::string, std::string> files;
  };

  // What the main log got since the mark.
  class LogMark
  {
  public:
    LogMark() : m_start(MainLog.GetText().size()) {}
    std::string Text() const { return MainLog.GetText().substr(m_start); }
    int Count(const std::string &what) const;

  private:
    size_t m_start;
  };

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

// A fresh state cache on the recording fake device and an effect manager
// over the fixture's memory storage.
class FakeMaterialTest : public testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;
  // Puts an effect file into the storage; the manager is made afresh so that
  // it lists the files again.
  void AddEffect(const std::string &file, const std::string &xml);
  // A fake texture the scene's cache holds under (name, map id), so that maps
  // take it without decoding.
  IDirect3DTexture9 *CacheTexture(Scene &scene, const std::string &name, int mapId);

  TestSupport::FakeDevice *device = NULL;
  CStateManager *states = NULL;
  MaterialsTest::MemoryStorage storage;
  MaterialsTest::LogMark log;
};

// The same on one real device shared by the whole program.
class RealMaterialTest : public testing::Test
{
protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
  void AddEffect(const std::string &file, const std::string &xml);

  static IDirect3DDevice9 *s_device;
  CStateManager *states = NULL;
  MaterialsTest::MemoryStorage storage;
  MaterialsTest::LogMark log;
};
