// GeomObjectUtils.cpp: operations on whole geometry objects that the clock
// does not need itself: cloning, the screen extent, the frustum test and a
// few setters over every part.
#include "Engine/Scene/GeomObject.h"

#include <float.h>

#include <algorithm>

#include "Engine/Scene/Camera.h"
#include "Scene/GeometryHelpers.h"
#include "Engine/Materials/Material.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Graphics/StateManager.h"

GeomObject::GeomObject(const GeomObject &source, const std::string &name, bool copyVertexData)
  : Object(source, name.c_str()), CObjectInformation(), RenderQueueObject()
{
  InitGeomDefaults();
  // The base copy joined the source's parent; the clone decides itself.
  if (m_parent)
  {
    m_parent->RemoveChild(this);
    m_parent = NULL;
  }
  m_queuedModifiers.clear();

  m_excludedLights = source.m_excludedLights;
  m_hasExcludedLights = source.m_hasExcludedLights;
  m_meshFrameTrack = source.m_meshFrameTrack;
  m_meshFrames = source.m_meshFrames;
  m_visible = source.m_visible;
  m_ambientOverride = source.m_ambientOverride;
  m_ambientOverrideSet = source.m_ambientOverrideSet;
  m_zWriteEnable = source.m_zWriteEnable;
  m_depthBias = source.m_depthBias;
  m_depthBiasSet = source.m_depthBiasSet;
  m_cullMode = source.m_cullMode;
  m_srcBlendSet = source.m_srcBlendSet;
  m_srcBlend = source.m_srcBlend;
  m_destBlendSet = source.m_destBlendSet;
  m_destBlend = source.m_destBlend;
  m_fogColorSet = source.m_fogColorSet;
  m_fogColor = source.m_fogColor;
  m_alphaTestSet = source.m_alphaTestSet;
  m_alphaTest = source.m_alphaTest;
  m_alphaBlendSet = source.m_alphaBlendSet;
  m_alphaBlend = source.m_alphaBlend;
  m_fogEnableSet = source.m_fogEnableSet;
  m_fogEnable = source.m_fogEnable;
  m_lastEventTime = source.m_lastEventTime;
  m_meshEvents = source.m_meshEvents;
  m_debugDrawFlags = source.m_debugDrawFlags;
  m_occlusionTest = source.m_occlusionTest;
  m_octree = source.m_octree;
  m_cullable = source.m_cullable;
  m_octreeHidden = source.m_octreeHidden;
  m_boundsMin = source.m_boundsMin;
  m_boundsMax = source.m_boundsMax;
  m_lightRangeCulling = source.m_lightRangeCulling;
  m_fogDensitySet = source.m_fogDensitySet;
  m_fogDensity = source.m_fogDensity;
  m_renderStateOverrides = source.m_renderStateOverrides;

  for (const MeshPtr &mesh : source.m_meshes)
  {
    MeshPtr copy = copyVertexData ? mesh->Clone() : MeshPtr(new Mesh(*mesh));
    copy->SetOwner(this, (uint32_t)m_meshes.size());
    m_meshes.push_back(copy);
  }
}

GeomObject *GeomObject::Clone(const std::string &suffix, Scene *scene, Object *parent,
                              bool copyMaterials, bool copyVertexData, bool link, bool recursive)
{
  GeomObject *copy = new GeomObject(*this, m_name + suffix, copyVertexData);
  if (copyMaterials)
  {
    for (const MeshPtr &mesh : copy->m_meshes)
    {
      Material *material = mesh->GetMaterial();
      if (!material)
        continue;
      const std::string name = material->GetName() + suffix;
      Material *renamed = scene ? scene->FindMaterial(name) : NULL;
      if (!renamed)
      {
        renamed = new Material(*material, name);
        if (scene)
          scene->SetMaterial(name, renamed);
      }
      mesh->SetMaterial(renamed);
    }
  }
  if (link)
  {
    Object *to = parent ? parent : m_parent;
    if (to)
      to->AddChild(copy);
  }
  if (recursive)
  {
    for (Object *child : m_children)
      if (child->GetType() == Object::kTypeGeometry)
        static_cast<GeomObject *>(child)->Clone(suffix, scene, copy, copyMaterials, copyVertexData,
                                                link, recursive);
  }
  if (scene && link)
    scene->AddObject(copy);
  return copy;
}

namespace
{
  struct ScreenRect
  {
    float minX, minY, maxX, maxY;
    D3DXMATRIX viewProjection;
    D3DVIEWPORT9 viewport;

    void Add(const D3DXVECTOR3 &world)
    {
      D3DXVECTOR3 ndc;
      D3DXVec3TransformCoord(&ndc, &world, &viewProjection);
      float x = viewport.X + (ndc.x + 1.0f) * 0.5f * viewport.Width;
      float y = viewport.Y + (1.0f - ndc.y) * 0.5f * viewport.Height;
      x = std::max((float)viewport.X, std::min((float)(viewport.X + viewport.Width), x));
      y = std::max((float)viewport.Y, std::min((float)(viewport.Y + viewport.Height), y));
      minX = std::min(minX, x);
      minY = std::min(minY, y);
      maxX = std::max(maxX, x);
      maxY = std::max(maxY, y);
    }
  };

  bool InsideAll(const D3DXPLANE planes[6], const D3DXVECTOR3 &p)
  {
    for (int i = 0; i < 6; ++i)
      if (PlaneDotPoint(planes[i], p) < 0.0f)
        return false;
    return true;
  }
}

void GeomObject::GetScreenExtent(Camera *camera, float *minX, float *minY, float *maxX, float *maxY)
{
  ScreenRect rect;
  rect.minX = rect.minY = FLT_MAX;
  rect.maxX = rect.maxY = FLT_MIN;
  memset(&rect.viewport, 0, sizeof(rect.viewport));
  IDirect3DDevice9 *device = GetStateManager()->GetDevice();
  if (camera && device && SUCCEEDED(device->GetViewport(&rect.viewport)))
  {
    camera->UpdateViewMatrix();
    D3DXMatrixMultiply(&rect.viewProjection, &camera->GetViewMatrix(),
                       &camera->GetProjectionMatrix());
    D3DXPLANE planes[6];
    FrustumPlanesFromMatrix(rect.viewProjection, planes);
    const D3DXVECTOR3 lo = GetWorldBoundsMin(true), hi = GetWorldBoundsMax(true);
    if (lo.x <= hi.x)
    {
      D3DXVECTOR3 corners[8];
      bool inside[8];
      for (int i = 0; i < 8; ++i)
      {
        corners[i] = D3DXVECTOR3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
        inside[i] = InsideAll(planes, corners[i]);
        if (inside[i])
          rect.Add(corners[i]);
      }
      // Edges that leave the frustum add the part of them that lies inside.
      for (int a = 0; a < 8; ++a)
        for (int bit = 1; bit < 8; bit <<= 1)
        {
          const int b = a | bit;
          if (b == a || (inside[a] && inside[b]))
            continue;
          float t0 = 0.0f, t1 = 1.0f;
          const D3DXVECTOR3 d = corners[b] - corners[a];
          bool empty = false;
          for (int p = 0; p < 6 && !empty; ++p)
          {
            const float start = PlaneDotPoint(planes[p], corners[a]);
            const float denominator = planes[p].a * d.x + planes[p].b * d.y + planes[p].c * d.z;
            if (fabsf(denominator) <= FLT_EPSILON)
            {
              empty = start < 0.0f;
              continue;
            }
            const float t = -start / denominator;
            if (denominator > 0.0f)
              t0 = std::max(t0, t);
            else
              t1 = std::min(t1, t);
            empty = t0 > t1;
          }
          if (empty)
            continue;
          rect.Add(corners[a] + d * t0);
          rect.Add(corners[a] + d * t1);
        }
    }
  }
  *minX = rect.minX;
  *minY = rect.minY;
  *maxX = rect.maxX;
  *maxY = rect.maxY;
}

bool GeomObject::IsInFrustum(bool recompute)
{
  GetStateManager()->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  bool visible = false;
  for (const MeshPtr &mesh : m_meshes)
    if (mesh->IsVisible(recompute))
      visible = true;
  return visible;
}

void GeomObject::ReplaceMaterial(Material *newMaterial, Material *oldMaterial)
{
  for (const MeshPtr &mesh : m_meshes)
    if (mesh->GetMaterial() == oldMaterial)
      mesh->SetMaterial(newMaterial);
}

void GeomObject::RemoveMesh(Mesh *mesh)
{
  for (auto it = m_meshes.begin(); it != m_meshes.end(); ++it)
    if (it->get() == mesh)
    {
      m_meshes.erase(it);
      return;
    }
}

void GeomObject::SetCullMode(uint32_t mode)
{
  m_cullMode = mode;
  for (const MeshPtr &mesh : m_meshes)
    mesh->SetCullMode(mode);
}

void GeomObject::SetDumpRenderInfo(bool dump)
{
  for (const MeshPtr &mesh : m_meshes)
    mesh->SetDumpRenderInfo(dump);
}

void GeomObject::SetMaterialAlphaRef(uint32_t alphaRef)
{
  for (const MeshPtr &mesh : m_meshes)
    if (mesh->GetMaterial())
      mesh->GetMaterial()->SetAlphaRef(alphaRef);
}

void GeomObject::SetHardwareSkinning(bool on)
{
  for (const MeshPtr &mesh : m_meshes)
    mesh->SetHardwareSkinning(on);
}

bool GeomObject::GetHardwareSkinning() const
{
  for (const MeshPtr &mesh : m_meshes)
    if (!mesh->GetHardwareSkinning())
      return false;
  return true;
}
