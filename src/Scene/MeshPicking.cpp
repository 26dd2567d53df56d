// MeshPicking.cpp: ray queries against a mesh and its triangle tree.
#include "Engine/Scene/Mesh.h"

#include <float.h>
#include <math.h>

#include <algorithm>

bool Mesh::IntersectRay(D3DXVECTOR3 *hit, uint32_t *triangle, const D3DXVECTOR3 &origin,
                        const D3DXVECTOR3 &direction, const D3DXMATRIX &world)
{
  if (!m_triangleTree.IsEmpty())
  {
    // Into mesh space. The inverse carries the direction exactly for any
    // invertible matrix, scaled or sheared ones included.
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, NULL, &world))
      return false;
    D3DXVECTOR3 localOrigin, localDirection, localHit;
    D3DXVec3TransformCoord(&localOrigin, &origin, &inverse);
    D3DXVec3TransformNormal(&localDirection, &direction, &inverse);
    if (!m_triangleTree.IntersectRay(localOrigin, localDirection, m_treePositions, &localHit))
      return false;
    if (hit)
      D3DXVec3TransformCoord(hit, &localHit, &world);
    return true;
  }

  // Brute force over the system-memory copies the mesh draws from.
  const uint8_t *vertices = m_vertexBuffer ? m_vertexBuffer->GetData() : m_vertexData->data();
  size_t vertexBytes = m_vertexBuffer ? m_vertexBuffer->GetSize() : m_vertexData->size();
  const uint16_t *indices =
      m_indexBuffer ? (const uint16_t *)m_indexBuffer->GetData() : m_indices->As<uint16_t>();
  size_t indexCount = m_indices->Count<uint16_t>();
  indexCount = std::min(indexCount, m_indexBuffer ? (size_t)m_indexBuffer->GetSize() / 2
                                                  : m_indices->Count<uint16_t>());
  if (indexCount < 3 || m_stride < 12 || !vertices || !indices)
    return false;

  bool found = false;
  float best = FLT_MAX;
  D3DXVECTOR3 bestPoint(0.0f, 0.0f, 0.0f);
  uint32_t bestTriangle = 0;
  for (size_t i = 0; i + 2 < indexCount; i += 3)
  {
    D3DXVECTOR3 corners[3];
    bool valid = true;
    for (int c = 0; c < 3 && valid; ++c)
    {
      size_t offset = (size_t)indices[i + c] * m_stride;
      valid = offset + 12 <= vertexBytes;
      if (valid)
        D3DXVec3TransformCoord(&corners[c], (const D3DXVECTOR3 *)(vertices + offset), &world);
    }
    D3DXVECTOR3 point;
    if (!valid || !IntersectRayTriangle(&point, corners[0], corners[1], corners[2], origin,
                                        direction))
      continue;
    D3DXVECTOR3 offset = point - origin;
    float distance = D3DXVec3Length(&offset);
    if (distance < best)
    {
      best = distance;
      bestPoint = point;
      bestTriangle = (uint32_t)(i / 3);
      found = true;
    }
  }
  if (!found)
    return false;
  if (hit)
    *hit = bestPoint;
  if (triangle)
    *triangle = bestTriangle;
  return true;
}

bool Mesh::IntersectRay(MeshRayQuery &query)
{
  return IntersectRay(&query.hit, &query.triangle, query.origin, query.direction, query.world);
}

void Mesh::BuildTriangleTree()
{
  m_triangleTree.Clear();
  m_treePositions.clear();
  const uint8_t *data = m_vertexData->data();
  for (uint32_t v = 0; v < m_vertexCount && (size_t)(v + 1) * m_stride <= m_vertexData->size() &&
                       m_stride >= 12;
       ++v)
  {
    const float *p = (const float *)(data + (size_t)v * m_stride);
    m_treePositions.push_back(D3DXVECTOR3(p[0], p[1], p[2]));
  }
  std::vector<uint32_t> triangles;
  size_t indexCount = std::min(m_indices->Count<uint16_t>(), (size_t)m_triangleCount * 3);
  for (size_t i = 0; i + 2 < indexCount; i += 3)
  {
    const uint16_t *t = m_indices->As<uint16_t>() + i;
    if (t[0] < m_treePositions.size() && t[1] < m_treePositions.size() &&
        t[2] < m_treePositions.size())
      triangles.insert(triangles.end(), {t[0], t[1], t[2]});
  }

  float half = 0.0f;
  for (const D3DXVECTOR3 &corner : m_corners)
    half = std::max(half, std::max(fabsf(corner.x), std::max(fabsf(corner.y), fabsf(corner.z))));
  // A mesh without triangles, or one that has collapsed into its origin,
  // gets no tree and stays on the brute-force path.
  if (triangles.empty() || !(half > 0.0f) || !isfinite(half * 2.0f))
    return;
  m_triangleTree.Build(half * 2.0f, D3DXVECTOR3(0.0f, 0.0f, 0.0f), triangles, m_treePositions, 0);
}

void Mesh::DrawTriangleTree(const D3DXMATRIX &world) const
{
  m_triangleTree.Draw(world);
}
