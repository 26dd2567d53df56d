// FrustumClipping.h
//
// Clips a triangle list against a camera's view frustum into two pooled
// dynamic buffers named "FrustumClipping" (system-memory pool): triangles
// wholly inside pass as they are, the others are cut at each of the six
// planes, new corners interpolating position, normal and three texture
// sets. The buffers hold 1.5 x the source vertices and indices; triangles
// that would overflow them are left out.
#pragma once

#include <windows.h>
#include <d3dx9.h>
#include <stdint.h>

#include <vector>

#include "Engine/Graphics/BufferManager.h"
#include "Scene/GeometryHelpers.h"

class Camera;

class FrustumClipping
{
public:
  FrustumClipping(Camera *camera, const void *vertices, uint32_t vertexCount, DWORD fvf,
                  const uint16_t *indices, uint32_t indexCount);

  void Clip(const D3DXMATRIX &world);

  const ManagedVertexBufferPtr &GetVertexBuffer() const { return m_vertexBuffer; }
  const ManagedIndexBufferPtr &GetIndexBuffer() const { return m_indexBuffer; }
  uint32_t GetVertexCount() const { return m_outVertices; }
  uint32_t GetIndexCount() const { return m_outIndices; }

private:
  // Appends a corner between two vertices; returns its index or -1 when full.
  int Interpolate(uint8_t *out, int from, int to, float t);

  Camera *m_camera;
  std::vector<uint8_t> m_vertices;
  std::vector<uint16_t> m_indices;
  uint32_t m_vertexCount;
  uint32_t m_stride;
  DWORD m_fvf;
  VertexLayout m_layout;
  ManagedVertexBufferPtr m_vertexBuffer;
  ManagedIndexBufferPtr m_indexBuffer;
  uint32_t m_vertexCapacity;
  uint32_t m_indexCapacity;
  uint32_t m_outVertices;
  uint32_t m_outIndices;
};
