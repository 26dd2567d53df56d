// LimitedTextureSides.cpp: a device's caps cut to a smaller largest texture.
#include "support/LimitedTextureSides.h"

#include <string.h>

#include <algorithm>

namespace TestSupport
{
  namespace
  {
    // GetDeviceCaps follows IUnknown's three methods and
    // TestCooperativeLevel, GetAvailableTextureMem, EvictManagedResources
    // and GetDirect3D in the table.
    const int kGetDeviceCaps = 7;

    // Forwards to the saved GetDeviceCaps, then lowers each largest texture side to the limit only
    // when that call succeeded. A smaller device side stays: an 8192 side under a 2048 limit
    // reports 2048, and a 1024 side stays 1024.
    typedef HRESULT(STDMETHODCALLTYPE *TGetDeviceCaps)(IDirect3DDevice9 *, D3DCAPS9 *);
    TGetDeviceCaps s_getDeviceCaps = NULL;
    DWORD s_side = 0;

    HRESULT STDMETHODCALLTYPE LimitedGetDeviceCaps(IDirect3DDevice9 *device, D3DCAPS9 *caps)
    {
      const HRESULT hr = s_getDeviceCaps(device, caps);
      if (SUCCEEDED(hr))
      {
        caps->MaxTextureWidth = std::min(caps->MaxTextureWidth, s_side);
        caps->MaxTextureHeight = std::min(caps->MaxTextureHeight, s_side);
      }
      return hr;
    }
  }

  CLimitedTextureSides::CLimitedTextureSides(IDirect3DDevice9 *device, DWORD side) : m_device(device), m_original(NULL)
  {
    if (!device)
      return;
    // A COM object's first word points at its method table; the original is kept so the destructor
    // can restore it.
    m_original = *(void ***)device;
    memcpy(m_table, m_original, sizeof(m_table));
    // Static, because the replacement is a plain function that gets no pointer to this object.
    s_getDeviceCaps = (TGetDeviceCaps)m_original[kGetDeviceCaps];
    s_side = side;
    m_table[kGetDeviceCaps] = (void *)&LimitedGetDeviceCaps;
    *(void ***)device = m_table;
  }

  CLimitedTextureSides::~CLimitedTextureSides()
  {
    if (m_device)
      *(void ***)m_device = m_original;
  }
}
