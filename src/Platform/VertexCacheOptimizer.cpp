// VertexCacheOptimizer.cpp: renumbering vertices by first use.
#include "Platform/VertexCacheOptimizer.h"

#include <d3d9.h>
#include <vector>

HRESULT OptimizeVertexOrder(const void *indices, UINT faceCount, UINT vertexCount,
                            BOOL indices32, DWORD *vertexRemap)
{
  if (!vertexRemap || (!indices && faceCount > 0))
    return D3DERR_INVALIDCALL;
  const DWORD unused = 0xFFFFFFFF;
  std::vector<DWORD> remap(vertexCount, unused);
  DWORD next = 0;
  const WORD *indices16 = (const WORD *)indices;
  const DWORD *indices32Ptr = (const DWORD *)indices;
  for (UINT i = 0; i < faceCount * 3; ++i)
  {
    DWORD index = indices32 ? indices32Ptr[i] : indices16[i];
    if (index >= vertexCount)
      return D3DERR_INVALIDCALL;
    if (remap[index] == unused)
      remap[index] = next++;
  }
  for (UINT v = 0; v < vertexCount; ++v)
    if (remap[v] == unused)
      remap[v] = next++;
  for (UINT v = 0; v < vertexCount; ++v)
    vertexRemap[v] = remap[v];
  return S_OK;
}
