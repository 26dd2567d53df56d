// MeshDrawing.cpp: drawing a mesh (its passes, streams and draw calls, the
// process's triangle and draw-call counts), the per-frame triangle order,
// and the frustum and occluder tests of its box.
#include "Engine/Scene/Mesh.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Scene/GeometryHelpers.h"
#include "Engine/Materials/Material.h"
#include "Scene/OccluderSet.h"
#include "Engine/Graphics/StateManager.h"
#include "Scene/SceneBuffers.h"

namespace
{
  uint32_t g_trianglesDrawn = 0;
  uint32_t g_drawCalls = 0;
}

void Mesh::SortTriangles(const D3DXVECTOR3 &eye, const D3DXMATRIX &world, bool farToNear)
{
  if (!m_indexBuffer || !m_vertexBuffer || m_triangleCount < 2)
    return;
  uint16_t *indices = (uint16_t *)m_indexBuffer->Lock(true);
  const uint8_t *vertices = m_vertexBuffer->Lock(false);
  uint32_t count = std::min(m_vertexCount, m_vertexBuffer->GetSize() / std::max(m_stride, 1u));
  std::vector<float> distance(count);
  for (uint32_t v = 0; v < count; ++v)
  {
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, (const D3DXVECTOR3 *)(vertices + (size_t)v * m_stride), &world);
    p -= eye;
    distance[v] = D3DXVec3Length(&p);
  }
  struct Triangle
  {
    uint16_t corner[3];
  };
  Triangle *triangles = (Triangle *)indices;
  const float third = 0.33333334f;
  auto key = [&](const Triangle &t) {
    float sum = 0.0f;
    for (int c : {1, 0, 2})
      sum += t.corner[c] < count ? distance[t.corner[c]] : 0.0f;
    return sum * third;
  };
  std::sort(triangles, triangles + m_triangleCount, [&](const Triangle &a, const Triangle &b) {
    return farToNear ? key(a) > key(b) : key(a) < key(b);
  });
}

void Mesh::Render(IDirect3DDevice9 *device)
{
  int passCount = 1;
  bool withMaterial = m_material && m_useMaterial;
  if (withMaterial)
  {
    if (m_material->m_dirty)
      m_material->UpdateEffect();
    passCount = m_material->GetPassCount();
  }
  if (passCount <= 0 || !m_indexBuffer || !m_vertexBuffer)
    return;
  if (withMaterial)
    m_omniPass = m_material->IsOmniPass();
  SelectVertexSource(m_smoothNormals && m_omniPass ? 1 : 0);

  std::shared_ptr<SceneIndexBuffer> indexBuffer = m_indexBuffer;
  CStateManager *cache = GetStateManager();
  for (int pass = 0; pass < passCount; ++pass)
  {
    cache->PushStates();
    UINT nextStream = 1;
    if (withMaterial && m_material->NeedsTangents())
    {
      int variant = m_smoothNormals ? 1 : 0;
      if (!m_tangentBuffers[variant])
        EnsureTangents();
      std::shared_ptr<SceneVertexBuffer> tangents = m_tangentBuffers[variant];
      tangents->Validate();
      device->SetStreamSource(1, tangents->GetBuffer(), tangents->GetOffset(), 32);
      nextStream = 2;
    }
    else
      device->SetStreamSource(1, NULL, 0, 0);
    if (m_hardwareSkinning && m_boneInfoBuffer)
      nextStream = BindBoneMatrices(device, nextStream);
    else
      device->SetStreamSource(nextStream, NULL, 0, 0);
    if (m_fixedFunctionSetup)
    {
      device->SetFVF(m_fvf);
      device->SetVertexShader(NULL);
    }
    if (withMaterial)
    {
      if (m_material->m_dirty)
        m_material->UpdateEffect();
      m_material->ApplyPass(device, pass);
    }
    if (m_cullMode != 0)
      cache->SetRenderState(D3DRS_CULLMODE, m_cullMode);
    if (m_dumpRenderInfo)
      DumpRenderInfo(pass);

    std::shared_ptr<SceneIndexBuffer> indices = m_indexBuffer;
    std::shared_ptr<SceneVertexBuffer> vertices = m_vertexBuffer;
    IDirect3DIndexBuffer9 *deviceIndices = indices->GetBuffer();
    IDirect3DVertexBuffer9 *deviceVertices = vertices->GetBuffer();
    if (deviceIndices && deviceVertices && m_triangleCount > 0)
    {
      device->SetIndices(deviceIndices);
      device->SetStreamSource(0, deviceVertices, vertices->GetOffset(), m_stride);
      UINT startIndex = indices->GetStartIndex();
      if (cache->UpdateClipPlane())
      {
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_vertexCount, startIndex, 1);
        cache->UpdateClipPlane();
      }
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_vertexCount, startIndex,
                                   m_triangleCount);
      g_trianglesDrawn += m_triangleCount;
      g_drawCalls += 1;
    }
    cache->PopStates();
  }
}

bool Mesh::IsInsidePlanes(const D3DXPLANE planes[6])
{
  D3DXVECTOR3 corners[8];
  const D3DXMATRIX *world = m_owner ? &m_owner->GetWorldMatrix() : NULL;
  for (int i = 0; i < 8; ++i)
  {
    if (world)
      D3DXVec3TransformCoord(&corners[i], &m_corners[i], world);
    else
      corners[i] = m_corners[i];
  }
  for (int p = 0; p < 6; ++p)
  {
    bool anyInside = false;
    for (int i = 0; i < 8 && !anyInside; ++i)
      anyInside = PlaneDotPoint(planes[p], corners[i]) > 0.0f;
    if (!anyInside)
      return false;
  }
  return true;
}

bool Mesh::IsVisible(bool recompute)
{
  if (!recompute)
    return m_visible;
  const D3DXPLANE *planes = Camera::GetCurrentFrustumPlanes();
  const D3DXMATRIX *world = (const D3DXMATRIX *)GetStateManager()->GetTransformCache(D3DTS_WORLD);
  if (memcmp(planes, m_cachedPlanes, sizeof(m_cachedPlanes)) == 0 &&
      memcmp(world, &m_cachedWorld, sizeof(m_cachedWorld)) == 0)
    return m_visible;
  memcpy(m_cachedPlanes, planes, sizeof(m_cachedPlanes));
  m_cachedWorld = *world;
  m_visible = IsInsidePlanes(planes);
  return m_visible;
}

void Mesh::IsOccluded(IDirect3DDevice9 *device)
{
  m_occluded = false;
  if (!m_occluderSource || (m_owner && !m_owner->GetOcclusionTest()) ||
      m_occluderSource->GetVolumeCount() == 0)
    return;
  static D3DXVECTOR3 corners[8];
  D3DXMATRIX world;
  if (FAILED(device->GetTransform(D3DTS_WORLD, &world)))
    D3DXMatrixIdentity(&world);
  for (int i = 0; i < 8; ++i)
    D3DXVec3TransformCoord(&corners[i], &m_corners[i], &world);
  for (size_t v = 0; v < m_occluderSource->GetVolumeCount(); ++v)
  {
    const D3DXPLANE *volume = m_occluderSource->GetVolume(v);
    bool inside = true;
    for (int i = 0; i < 8 && inside; ++i)
      for (int p = 0; p < 5 && inside; ++p)
        if (PlaneDotPoint(volume[p], corners[i]) > 0.0f)
          inside = false;
    if (inside)
    {
      m_occluded = true;
      return;
    }
  }
}

uint32_t Mesh::GetTrianglesDrawn() { return g_trianglesDrawn; }
void Mesh::ResetTrianglesDrawn() { g_trianglesDrawn = 0; }
void Mesh::AddTrianglesDrawn(uint32_t count) { g_trianglesDrawn += count; }
uint32_t Mesh::GetDrawCalls() { return g_drawCalls; }
void Mesh::ResetDrawCalls() { g_drawCalls = 0; }
