// EffectsFixtures.h: shared pieces of the effect tests: an in-memory
// storage, a log reader, reference-counting stand-ins for shader objects,
// and fixtures with a fake or a real Direct3D device on a fresh state cache.
#pragma once

#include "support/FakeDevice.h"
#include "support/GTest.h"

#include "Engine/Effects/EffectManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"

#include <d3d9.h>
#include <map>
#include <string>
#include <vector>

namespace EffectsTest
{
  // Files by name; FindFiles matches like the engine's storages (whole name,
  // case-insensitive ECMAScript) and lists names in map order.
  class MemoryStorage : public Storage::IStorage
  {
  public:
    Storage::IStorageFile *OpenFile(const char *name) override;
    void CloseFile(Storage::IStorageFile *file) override;
    bool FindFiles(const char *pattern, std::vector<std::string> *names) override;

    void Add(const std::string &name, const std::string &text) { files[name] = text; }

    std::map<std::string, std::string> files;
    int openFiles = 0;
    int opens = 0;
  };

  // What the main log got since the mark.
  class LogMark
  {
  public:
    LogMark() : m_start(MainLog.GetText().size()) {}
    std::string Text() const { return MainLog.GetText().substr(m_start); }
    // Occurrences of a text.
    int Count(const std::string &what) const;

  private:
    size_t m_start;
  };

  // Objects that only count references.
  IDirect3DPixelShader9 *CreateFakePixelShader();
  IDirect3DVertexDeclaration9 *CreateFakeDeclaration();
  ULONG FakeRefs(IUnknown *object);

  DWORD FloatBits(float value);
}

// A fresh state cache on the recording fake device.
class FakeEffectTest : public testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  TestSupport::FakeDevice device;
  CStateManager *states = NULL;
  EffectsTest::LogMark log;
};

// A fresh state cache on one real device shared by the whole program.
class RealEffectTest : public testing::Test
{
protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  static IDirect3DDevice9 *s_device;
  CStateManager *states = NULL;
  EffectsTest::LogMark log;
};
