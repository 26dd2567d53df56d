// VertexCacheOptimizer.cpp: renumbering vertices by first use.
#include "Engine/Platform/VertexCacheOptimizer.h"

#include <d3d9.h>

namespace
{
  // One pass over the triangle list, numbering each vertex at its first use
  // straight into the caller's table; then the unused ones in their order.
  template <class TIndex>
  HRESULT NumberByFirstUse(const TIndex *indices, UINT indexCount, UINT vertexCount,
                           DWORD *vertexRemap)
  {
    const DWORD unused = 0xFFFFFFFF;
    for (UINT v = 0; v < vertexCount; ++v)
      vertexRemap[v] = unused;
    DWORD next = 0;
    for (UINT i = 0; i < indexCount; ++i)
    {
      DWORD index = indices[i];
      if (index >= vertexCount)
        return D3DERR_INVALIDCALL;
      if (vertexRemap[index] == unused)
        vertexRemap[index] = next++;
    }
    if (next < vertexCount)
      for (UINT v = 0; v < vertexCount; ++v)
        if (vertexRemap[v] == unused)
          vertexRemap[v] = next++;
    return S_OK;
  }
}

HRESULT OptimizeVertexOrder(const void *indices, UINT faceCount, UINT vertexCount,
                            BOOL indices32, DWORD *vertexRemap)
{
  if (!vertexRemap || (!indices && faceCount > 0))
    return D3DERR_INVALIDCALL;
  // On failure the table holds nothing useful.
  if (indices32)
    return NumberByFirstUse((const DWORD *)indices, faceCount * 3, vertexCount, vertexRemap);
  return NumberByFirstUse((const WORD *)indices, faceCount * 3, vertexCount, vertexRemap);
}
