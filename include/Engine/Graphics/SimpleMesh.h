// SimpleMesh.h
//
// A growable line-list or triangle-list mesh: vertices and 32-bit indices in
// system memory, uploaded into pooled buffers (named "SimpleMesh") when
// drawn. Capacities grow to 1.2 times the need and never shrink, so steady
// amounts of drawing do not re-create buffers. The debug overlay keeps three:
// 3D lines, screen-space lines and 3D triangles.
//
// Render thread only.
#pragma once

#include "Engine/Graphics/BufferManager.h"

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>
#include <vector>

// 3D coloured vertex (FVF D3DFVF_XYZ | D3DFVF_DIFFUSE), 16 bytes.
struct TColouredVertex
{
  float x, y, z;
  D3DCOLOR colour;
};

// Screen-space coloured vertex (FVF D3DFVF_XYZRHW | D3DFVF_DIFFUSE), 20 bytes.
struct TScreenVertex
{
  float x, y, z, rhw;
  D3DCOLOR colour;
};

template <class TVertex, DWORD FVF, D3DPRIMITIVETYPE Primitive>
class SimpleMesh
{
public:
  static const DWORD kFVF = FVF;

  SimpleMesh() : m_pDevice(NULL), m_nVertexCapacity(0), m_nIndexCapacity(0) {}

  uint32_t AddVertex(const TVertex &vertex)
  {
    m_Vertices.push_back(vertex);
    return (uint32_t)m_Vertices.size() - 1;
  }
  void AddIndex(uint32_t index) { m_Indices.push_back(index); }
  // Empties the arrays; the buffers stay.
  void Clear()
  {
    m_Vertices.clear();
    m_Indices.clear();
  }
  // Grows the buffers to 1.2 times the counts when they are too small.
  void Reserve(uint32_t vertexCount, uint32_t indexCount);
  // Reserve and copy without drawing.
  void Upload();
  void Draw();

  uint32_t GetVertexCount() const { return (uint32_t)m_Vertices.size(); }
  uint32_t GetIndexCount() const { return (uint32_t)m_Indices.size(); }
  uint32_t GetVertexCapacity() const { return m_nVertexCapacity; }
  uint32_t GetIndexCapacity() const { return m_nIndexCapacity; }
  const std::vector<TVertex> &GetVertices() const { return m_Vertices; }
  const std::vector<uint32_t> &GetIndices() const { return m_Indices; }
  uint32_t GetPrimitiveCount() const
  {
    return Primitive == D3DPT_TRIANGLELIST ? GetIndexCount() / 3 : GetIndexCount() / 2;
  }

private:
  std::vector<TVertex> m_Vertices;
  std::vector<uint32_t> m_Indices;
  IDirect3DDevice9 *m_pDevice;
  ManagedVertexBufferPtr m_VertexBuffer;
  ManagedIndexBufferPtr m_IndexBuffer;
  uint32_t m_nVertexCapacity, m_nIndexCapacity;
};

typedef SimpleMesh<TColouredVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST> CLineMesh;
typedef SimpleMesh<TScreenVertex, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST> CScreenLineMesh;
typedef SimpleMesh<TColouredVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST> CTriangleMesh;

extern template class SimpleMesh<TColouredVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
extern template class SimpleMesh<TScreenVertex, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
extern template class SimpleMesh<TColouredVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST>;
