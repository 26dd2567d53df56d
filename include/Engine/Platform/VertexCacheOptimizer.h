// VertexCacheOptimizer.h
//
// The vertex half of the mesh optimisation that this platform's D3DX lacks:
// after the triangles have been put into cache-friendly order, vertices are
// renumbered in the order in which the triangle list first uses them, so
// that the vertex fetches walk forward through memory. Vertices no triangle
// uses follow in their old order.
#pragma once

#include <windows.h>

// vertexRemap receives, for every old vertex i, its new position (one pass
// over the indices, no allocation). Fails with D3DERR_INVALIDCALL for missing
// arguments or an index that reaches past the vertices; the table is then
// not meaningful.
HRESULT OptimizeVertexOrder(const void *indices, UINT faceCount, UINT vertexCount,
                            BOOL indices32, DWORD *vertexRemap);
