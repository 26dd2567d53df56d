// EffectsFixtures.cpp: the shared pieces of the effect tests.
#include "EffectsFixtures.h"
#include "support/MemoryFile.h"

#include <regex>
#include <string.h>

namespace EffectsTest
{
  namespace
  {
    // Only IUnknown is ever called on these.
    struct FakeUnknown : IUnknown
    {
      ULONG refs = 1;
      HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
      ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
      ULONG STDMETHODCALLTYPE Release() override
      {
        ULONG left = --refs;
        if (left == 0)
          delete this;
        return left;
      }
      virtual ~FakeUnknown() {}
    };
  }

  Storage::IStorageFile *MemoryStorage::OpenFile(const char *name)
  {
    std::map<std::string, std::string>::const_iterator found = files.find(name);
    if (found == files.end())
      return NULL;
    ++openFiles;
    ++opens;
    return new TestSupport::CMemoryFile(found->second);
  }

  void MemoryStorage::CloseFile(Storage::IStorageFile *file)
  {
    --openFiles;
    delete file;
  }

  bool MemoryStorage::FindFiles(const char *pattern, std::vector<std::string> *names)
  {
    bool any = false;
    try
    {
      std::regex expression(pattern, std::regex::ECMAScript | std::regex::icase);
      for (const std::map<std::string, std::string>::value_type &file : files)
        if (std::regex_match(file.first, expression))
        {
          any = true;
          if (names)
            names->push_back(file.first);
        }
    }
    catch (const std::regex_error &)
    {
    }
    return any;
  }

  int LogMark::Count(const std::string &what) const
  {
    std::string text = Text();
    int count = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
      ++count;
    return count;
  }

  // The shader interfaces start with IUnknown; a stand-in that answers only
  // those three methods is enough for code that stores and releases them.
  IDirect3DPixelShader9 *CreateFakePixelShader()
  {
    return (IDirect3DPixelShader9 *)static_cast<IUnknown *>(new FakeUnknown());
  }

  IDirect3DVertexDeclaration9 *CreateFakeDeclaration()
  {
    return (IDirect3DVertexDeclaration9 *)static_cast<IUnknown *>(new FakeUnknown());
  }

  ULONG FakeRefs(IUnknown *object)
  {
    object->AddRef();
    return object->Release();
  }

  DWORD FloatBits(float value)
  {
    DWORD bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
  }
}

void FakeEffectTest::SetUp()
{
  SetStateManager(new CStateManager());
  states = GetStateManager();
  states->SetDevice(&device);
  device.ClearCalls();
  EffectManager::DestroyInstance();
}

void FakeEffectTest::TearDown()
{
  EffectManager::DestroyInstance();
  SetStateManager(NULL);
}

IDirect3DDevice9 *RealEffectTest::s_device = NULL;

void RealEffectTest::SetUpTestSuite()
{
  if (s_device)
    return;
  s_device = TestSupport::CreateTestDevice(64, 64, WS_OVERLAPPEDWINDOW, "effects");
}

void RealEffectTest::SetUp()
{
  ASSERT_TRUE(s_device != NULL);
  SetStateManager(new CStateManager());
  states = GetStateManager();
  states->SetDevice(s_device);
  EffectManager::DestroyInstance();
}

void RealEffectTest::TearDown()
{
  EffectManager::DestroyInstance();
  SetStateManager(NULL);
}
