// EffectsFixtures.cpp: the shared pieces of the effect tests.
#include "EffectsFixtures.h"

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
