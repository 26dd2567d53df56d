// FrustumClipping.cpp: triangles cut at the view frustum.
#include "Scene/FrustumClipping.h"

#include <math.h>
#include <string.h>

#include "Engine/Scene/Camera.h"

namespace
{
  const int kMaxPolygon = 16; // a triangle cut by six planes has at most nine corners
}

FrustumClipping::FrustumClipping(Camera *camera, const void *vertices, uint32_t vertexCount,
                                 DWORD fvf, const uint16_t *indices, uint32_t indexCount)
  : m_camera(camera), m_vertexCount(vertexCount), m_stride(D3DXGetFVFVertexSize(fvf)), m_fvf(fvf),
    m_layout(DecodeVertexLayout(fvf)), m_outVertices(0), m_outIndices(0)
{
  m_vertices.assign((const uint8_t *)vertices, (const uint8_t *)vertices + (size_t)vertexCount * m_stride);
  m_indices.assign(indices, indices + indexCount);
  m_vertexCapacity = vertexCount + vertexCount / 2;
  m_indexCapacity = indexCount + indexCount / 2;
  BufferDesc desc;
  desc.size = m_vertexCapacity * m_stride;
  desc.format = fvf;
  desc.usage = D3DUSAGE_DYNAMIC;
  desc.pool = D3DPOOL_SYSTEMMEM;
  desc.separate = true;
  desc.name = "FrustumClipping";
  m_vertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(desc);
  desc.size = m_indexCapacity * 2;
  desc.format = D3DFMT_INDEX16;
  m_indexBuffer = CIndexBufferManager::Instance()->CreateBuffer(desc);
}

int FrustumClipping::Interpolate(uint8_t *out, int from, int to, float t)
{
  if (m_outVertices >= m_vertexCapacity)
    return -1;
  uint8_t *target = out + (size_t)m_outVertices * m_stride;
  const uint8_t *a = out + (size_t)from * m_stride;
  const uint8_t *b = out + (size_t)to * m_stride;
  memcpy(target, a, m_stride);
  auto lerp = [&](int offset, int floats) {
    for (int i = 0; i < floats; ++i)
    {
      float va, vb;
      memcpy(&va, a + offset + i * 4, 4);
      memcpy(&vb, b + offset + i * 4, 4);
      float v = va + (vb - va) * t;
      memcpy(target + offset + i * 4, &v, 4);
    }
  };
  lerp(0, 3);
  if (m_layout.hasNormal)
    lerp(m_layout.normalOffset, 3);
  for (int set = 0; set < 3 && set < m_layout.texCoordSets; ++set)
    lerp(m_layout.texCoordOffset + set * 8, 2);
  return (int)m_outVertices++;
}

void FrustumClipping::Clip(const D3DXMATRIX &world)
{
  D3DXMATRIX wv, wvp;
  D3DXMatrixMultiply(&wv, &world, &m_camera->GetViewMatrix());
  D3DXMatrixMultiply(&wvp, &wv, &m_camera->GetProjectionMatrix());
  D3DXPLANE planes[6];
  FrustumPlanesFromMatrix(wvp, planes);

  uint8_t *out = m_vertexBuffer->Lock(true);
  uint16_t *indices = (uint16_t *)m_indexBuffer->Lock(true);
  if (!m_vertices.empty())
    memcpy(out, m_vertices.data(), m_vertices.size());
  m_outVertices = m_vertexCount;
  m_outIndices = 0;
  auto distance = [&](int plane, int vertex) {
    return PlaneDotPoint(planes[plane], *(const D3DXVECTOR3 *)(out + (size_t)vertex * m_stride));
  };

  for (size_t t = 0; t + 2 < m_indices.size(); t += 3)
  {
    int polygon[kMaxPolygon] = {m_indices[t], m_indices[t + 1], m_indices[t + 2]};
    int corners = 3;
    bool inside = true;
    for (int p = 0; p < 6 && inside; ++p)
      for (int c = 0; c < 3 && inside; ++c)
        inside = distance(p, polygon[c]) >= 0.0f;
    if (inside)
    {
      if (m_outIndices + 3 > m_indexCapacity)
        break;
      for (int c = 0; c < 3; ++c)
        indices[m_outIndices++] = (uint16_t)polygon[c];
      continue;
    }
    bool full = false;
    for (int p = 0; p < 6 && corners > 0 && !full; ++p)
    {
      int next[kMaxPolygon];
      int count = 0;
      for (int c = 0; c < corners && !full; ++c)
      {
        int start = polygon[c], end = polygon[(c + 1) % corners];
        float ds = distance(p, start), de = distance(p, end);
        if (ds > 0.0f && count < kMaxPolygon)
          next[count++] = start;
        if ((ds > 0.0f) != (de > 0.0f) && count < kMaxPolygon)
        {
          int added = Interpolate(out, start, end, 1.0f / (fabsf(de / ds) + 1.0f));
          if (added < 0)
            full = true;
          else
            next[count++] = added;
        }
      }
      memcpy(polygon, next, sizeof(int) * count);
      corners = count;
    }
    if (full)
      break;
    for (int k = 1; k + 1 < corners; ++k)
    {
      if (m_outIndices + 3 > m_indexCapacity)
        break;
      indices[m_outIndices++] = (uint16_t)polygon[0];
      indices[m_outIndices++] = (uint16_t)polygon[k];
      indices[m_outIndices++] = (uint16_t)polygon[k + 1];
    }
  }
}
