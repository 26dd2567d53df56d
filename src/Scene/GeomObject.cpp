// GeomObject.cpp: geometry objects, drawing a part, render-queue parts.
#include "Engine/Scene/GeomObject.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "Engine/Scene/Camera.h"
#include "Scene/GeometryHelpers.h"
#include "Engine/Scene/Light.h"
#include "Engine/Utils/Log.h"
#include "Engine/Materials/Material.h"
#include "Scene/OctreeManager.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Graphics/StateManager.h"
#include "Scene/LightSlotAccess.h"
#include "Engine/Materials/ScenePack.h"

namespace
{
  // Weak: the object last drawn may be destroyed before the next is.
  std::weak_ptr<Object *> g_currentRenderedObject;

  std::map<IDirect3DVertexBuffer9 *, int> &VertexBufferOrdinals()
  {
    static std::map<IDirect3DVertexBuffer9 *, int> s_ordinals;
    return s_ordinals;
  }

  DWORD FloatBits(float value)
  {
    DWORD bits;
    memcpy(&bits, &value, 4);
    return bits;
  }
}

void GeomObject::InitGeomDefaults()
{
  m_hasExcludedLights = false;
  m_visible = true;
  m_ambientOverride = 0;
  m_ambientOverrideSet = false;
  m_zWriteEnable = 1;
  m_depthBias = 0.0f;
  m_depthBiasSet = false;
  m_cullMode = D3DCULL_NONE;
  m_srcBlendSet = false;
  m_srcBlend = 0;
  m_destBlendSet = false;
  m_destBlend = 0;
  m_fogColorSet = false;
  m_fogColor = 0;
  m_alphaTestSet = false;
  m_alphaTest = 0;
  m_alphaBlendSet = false;
  m_alphaBlend = false;
  m_fogEnableSet = false;
  m_fogEnable = true;
  m_debugDrawFlags = 0;
  m_occlusionTest = true;
  m_octree = NULL;
  m_cullable = true;
  m_octreeHidden = false;
  m_boundsMin = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
  m_boundsMax = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  m_lightRangeCulling = true;
  m_fogDensitySet = false;
  m_fogDensity = 0.0f;
}

GeomObject::GeomObject(const char *name) : Object(name)
{
  InitGeomDefaults();
}

GeomObject::GeomObject(const ScenePack::GeomObject &pack, Scene *scene) : Object(pack.object())
{
  InitGeomDefaults();
  LoadMeshes(pack, NULL, scene);
}

GeomObject::GeomObject(ScenePack::GeomObject &&pack, Scene *scene) : Object(pack.object())
{
  InitGeomDefaults();
  LoadMeshes(pack, &pack, scene);
}

void GeomObject::LoadMeshes(const ScenePack::GeomObject &pack, ScenePack::GeomObject *consumed,
                            Scene *scene)
{
  int frames = pack.meshframe_size();
  std::vector<int> kept;
  if (frames >= 1)
  {
    // Only an object with a single mesh frame may reorder its buffers.
    const ScenePack::MeshFrame &frame = pack.meshframe(0);
    for (int i = 0; i < frame.mesh_size(); ++i)
    {
      uint32_t index = (uint32_t)m_meshes.size();
      const MeshPreparation *prepared = scene ? scene->FindMeshPreparation(&frame.mesh(i)) : NULL;
      if (!(prepared && prepared->valid) && !Mesh::ValidatePackMesh(frame.mesh(i), m_name, (uint32_t)i))
        continue;
      // The frames of an animated object are read again below: only a
      // single frame's bytes may be taken.
      if (consumed && frames == 1)
        m_meshes.push_back(MeshPtr(new Mesh(std::move(*consumed->mutable_meshframe(0)->mutable_mesh(i)),
                                            scene, this, index, true)));
      else
        m_meshes.push_back(MeshPtr(new Mesh(frame.mesh(i), scene, this, index, frames == 1)));
      kept.push_back(i);
    }
  }
  if (frames >= 2)
    BuildMeshFrames(pack, kept);
  m_boundsMin = GetLocalBoundsMin();
  m_boundsMax = GetLocalBoundsMax();
}

GeomObject::~GeomObject()
{
  m_parts.clear();
  m_meshes.clear();
}

bool GeomObject::HasAlphaMaterial()
{
  if (m_meshes.empty() || !m_meshes[0]->GetMaterial())
    return false;
  return m_meshes[0]->GetMaterial()->IsAlpha();
}

const D3DXVECTOR3 *GeomObject::GetPosition()
{
  return Object::GetPosition();
}

void GeomObject::Invalidate()
{
  if (m_octree)
    m_octree->RemoveObject(this);
  Object::Invalidate();
}

uint32_t GeomObject::GetVertexCount()
{
  uint32_t count = 0;
  for (const MeshPtr &mesh : m_meshes)
    count += mesh->GetVertexCount();
  return count;
}

uint32_t GeomObject::GetFaceCount()
{
  uint32_t count = 0;
  for (const MeshPtr &mesh : m_meshes)
    count += mesh->GetTriangleCount();
  return count;
}

bool GeomObject::HitTest(uint32_t x, uint32_t y, float *distance)
{
  CStateManager *cache = GetStateManager();
  IDirect3DDevice9 *device = cache->GetDevice();
  D3DVIEWPORT9 viewport;
  if (!device || FAILED(device->GetViewport(&viewport)) || viewport.Width == 0 ||
      viewport.Height == 0)
    return false;
  const D3DXMATRIX *view = (const D3DXMATRIX *)cache->GetTransformCache(D3DTS_VIEW);
  const D3DXMATRIX *projection = (const D3DXMATRIX *)cache->GetTransformCache(D3DTS_PROJECTION);
  D3DXMATRIX viewProjection, inverse, inverseView;
  D3DXMatrixMultiply(&viewProjection, view, projection);
  if (!D3DXMatrixInverse(&inverse, NULL, &viewProjection) ||
      !D3DXMatrixInverse(&inverseView, NULL, view))
    return false;

  // A point at z = 2 lies behind the eye under a perspective projection, so
  // the ray runs from the eye away from it.
  D3DXVECTOR3 ndc((float)x / viewport.Width * 2.0f - 1.0f,
                      1.0f - (float)y / viewport.Height * 2.0f, 2.0f);
  D3DXVECTOR3 farPoint, eye, origin(0.0f, 0.0f, 0.0f);
  D3DXVec3TransformCoord(&farPoint, &ndc, &inverse);
  D3DXVec3TransformCoord(&eye, &origin, &inverseView);
  D3DXVECTOR3 back = farPoint - eye;
  D3DXVECTOR3 ahead = -back;

  D3DXVECTOR3 hit;
  bool found = false;
  for (const MeshPtr &mesh : m_meshes)
  {
    if (mesh->GetCullEnabled() && !mesh->IsVisible(false))
      continue;
    uint32_t triangle = 0;
    if (mesh->IntersectRay(&hit, &triangle, eye, ahead, GetWorldMatrix()))
    {
      found = true;
      break;
    }
  }
  if (!found)
    return false;
  if (distance)
  {
    D3DXVECTOR3 toHit = hit - eye;
    *distance = D3DXVec3Length(&toHit);
    if (D3DXVec3Dot(&toHit, &back) >= 0.0f)
      *distance = -*distance;
  }
  return true;
}

void GeomObject::BuildTriangleTrees()
{
  for (const MeshPtr &mesh : m_meshes)
    mesh->BuildTriangleTree();
}

GeomObjectPart *GeomObject::GetPart(uint32_t index)
{
  if (index >= m_meshes.size())
    return NULL;
  while (index >= m_parts.size())
    m_parts.push_back(std::unique_ptr<GeomObjectPart>(new GeomObjectPart(this, (uint32_t)m_parts.size())));
  return m_parts[index].get();
}

void GeomObject::RenderPart(IDirect3DDevice9 *device, uint32_t partIndex)
{
  CStateManager *cache = GetStateManager();
  if (m_meshes.empty() || !m_visible || (m_cullable && m_octreeHidden) ||
      partIndex >= m_meshes.size())
  {
    // A hidden object still shows its debug drawing.
    if (m_debugDrawFlags != 0)
    {
      cache->PushStates();
      cache->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
      DrawDebug(partIndex);
      cache->PopStates();
    }
    return;
  }
  g_currentRenderedObject = GetLiveHandle();
  cache->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  Mesh *mesh = m_meshes[partIndex].get();
  if (mesh->GetCullEnabled())
  {
    if (!mesh->IsVisible(true))
      return;
    mesh->IsOccluded(device);
    if (mesh->GetOccluded())
      return;
  }
  cache->PushStates();
  ApplyRenderStateOverrides(cache);
  std::vector<Light *> switchedOff;
  DisableLightsForDraw(switchedOff);
  mesh->Render(device);
  if (m_debugDrawFlags != 0)
    DrawDebug(partIndex);
  for (Light *light : switchedOff)
  {
    CStateManager *lightCache = light->m_stateCache;
    if (light->IsEnabled() && light->m_slot >= 0 && light->m_slot < 8 &&
        !LightSlots::IsOn(lightCache, light->m_slot))
      LightSlots::Switch(lightCache, light->m_slot, true);
  }
  cache->PopStates();
}

void GeomObject::ApplyRenderStateOverrides(CStateManager *cache)
{
  cache->SetRenderState(D3DRS_ZWRITEENABLE, m_zWriteEnable);
  if (m_ambientOverrideSet)
    cache->SetRenderState(D3DRS_AMBIENT, m_ambientOverride);
  if (m_srcBlendSet)
    cache->SetRenderState(D3DRS_SRCBLEND, m_srcBlend);
  if (m_destBlendSet)
    cache->SetRenderState(D3DRS_DESTBLEND, m_destBlend);
  if (m_fogColorSet)
    cache->SetRenderState(D3DRS_FOGCOLOR, m_fogColor);
  if (m_alphaTestSet)
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, m_alphaTest);
  if (m_fogEnableSet)
    cache->SetRenderState(D3DRS_FOGENABLE, m_fogEnable ? 1 : 0);
  if (m_depthBiasSet)
    cache->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(m_depthBias));
  if (m_alphaBlendSet)
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, m_alphaBlend ? 1 : 0);
  if (m_fogDensitySet)
    cache->SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_fogDensity));
  for (const auto &entry : m_renderStateOverrides)
    cache->SetRenderState((D3DRENDERSTATETYPE)entry.first, entry.second);
}

void GeomObject::DisableLightsForDraw(std::vector<Light *> &switchedOff)
{
  if (m_hasExcludedLights)
  {
    for (Light *light : m_excludedLights)
    {
      if (!light->IsEnabled())
        continue;
      if (light->m_slot >= 0 && light->m_slot < 8 && LightSlots::IsOn(light->m_stateCache, light->m_slot))
        LightSlots::Switch(light->m_stateCache, light->m_slot, false);
      switchedOff.push_back(light);
    }
  }
  if (!m_lightRangeCulling)
    return;
  // Range culling only for objects whose every material lights per light.
  for (const MeshPtr &mesh : m_meshes)
    if (mesh->GetMaterial() && !mesh->GetMaterial()->IsOmniPass())
      return;
  SceneLights *lights = (SceneLights *)GetStateManager()->GetLightOwner();
  if (!lights)
    return;
  for (Light *light : lights->m_lights)
  {
    if (!light->IsEnabled())
      continue;
    // A directional light has no position and no range: it reaches every
    // object.
    if (light->m_light.Type == D3DLIGHT_DIRECTIONAL)
      continue;
    if (SphereTouchesBox(m_boundsMin, m_boundsMax, light->GetShaderRange(), GetWorldMatrix(),
                         *light->GetPosition()))
      continue;
    if (light->m_slot >= 0 && light->m_slot < 8 && LightSlots::IsOn(light->m_stateCache, light->m_slot))
      LightSlots::Switch(light->m_stateCache, light->m_slot, false);
    switchedOff.push_back(light);
  }
}

void GeomObject::SetVisible(bool visible, bool recursive)
{
  m_visible = visible;
  if (!recursive)
    return;
  for (Object *child : m_children)
    if (child->GetType() == Object::kTypeGeometry)
      static_cast<GeomObject *>(child)->SetVisible(visible, true);
}

void GeomObject::SortTriangles(const D3DXVECTOR3 &eye, bool farToNear)
{
  for (const MeshPtr &mesh : m_meshes)
    mesh->SortTriangles(eye, GetWorldMatrix(), farToNear);
}

void GeomObject::AddExcludedLight(Light *light)
{
  m_hasExcludedLights = true;
  m_excludedLights.push_back(light);
}

D3DXVECTOR3 GeomObject::GetLocalBoundsMin() const
{
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3DXVECTOR3 result(FLT_MAX, FLT_MAX, FLT_MAX);
  for (const MeshPtr &mesh : m_meshes)
  {
    D3DXVECTOR3 v = mesh->GetBoundsMin(identity);
    D3DXVec3Minimize(&result, &result, &v);
  }
  return result;
}

D3DXVECTOR3 GeomObject::GetLocalBoundsMax() const
{
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3DXVECTOR3 result(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const MeshPtr &mesh : m_meshes)
  {
    D3DXVECTOR3 v = mesh->GetBoundsMax(identity);
    D3DXVec3Maximize(&result, &result, &v);
  }
  return result;
}

D3DXVECTOR3 GeomObject::GetWorldBoundsMin(bool withChildren)
{
  D3DXVECTOR3 result(FLT_MAX, FLT_MAX, FLT_MAX);
  for (const MeshPtr &mesh : m_meshes)
  {
    D3DXVECTOR3 v = mesh->GetBoundsMin(GetWorldMatrix());
    D3DXVec3Minimize(&result, &result, &v);
  }
  if (withChildren)
    for (Object *child : m_children)
      if (child->GetType() == Object::kTypeGeometry)
      {
        D3DXVECTOR3 v = static_cast<GeomObject *>(child)->GetWorldBoundsMin(true);
        D3DXVec3Minimize(&result, &result, &v);
      }
  return result;
}

D3DXVECTOR3 GeomObject::GetWorldBoundsMax(bool withChildren)
{
  D3DXVECTOR3 result(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const MeshPtr &mesh : m_meshes)
  {
    D3DXVECTOR3 v = mesh->GetBoundsMax(GetWorldMatrix());
    D3DXVec3Maximize(&result, &result, &v);
  }
  if (withChildren)
    for (Object *child : m_children)
      if (child->GetType() == Object::kTypeGeometry)
      {
        D3DXVECTOR3 v = static_cast<GeomObject *>(child)->GetWorldBoundsMax(true);
        D3DXVec3Maximize(&result, &result, &v);
      }
  return result;
}

GeomObject *GeomObject::GetCurrentRenderedObject()
{
  // Only geometry objects are drawn.
  return static_cast<GeomObject *>(FromLiveHandle(g_currentRenderedObject));
}

GeomObjectPart::GeomObjectPart(GeomObject *owner, uint32_t partIndex)
  : m_distance(0.0f), m_owner(owner), m_partIndex(partIndex), m_keyFixed(false)
{
  Mesh *mesh = owner->GetMesh(partIndex);
  m_alpha = mesh && mesh->IsAlpha();
  m_sortKey = m_alpha ? 200000 : 100000;
}

void GeomObjectPart::Render()
{
  static CStateManager *s_cache = GetStateManager();
  if (m_alpha)
  {
    s_cache->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    s_cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    s_cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    s_cache->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  }
  else
  {
    s_cache->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    s_cache->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  }
  m_owner->RenderPart(s_cache->GetDevice(), m_partIndex);
}

void GeomObjectPart::Prepare()
{
  float d = 0.0f;
  Camera *camera = Camera::GetCurrent();
  if (camera)
  {
    D3DXVECTOR3 c = *camera->GetPosition();
    D3DXVECTOR3 p = *m_owner->GetPosition();
    D3DXVECTOR3 delta = c - p;
    d = (float)sqrt((double)D3DXVec3Dot(&delta, &delta));
  }
  if (isnan(d))
    d = 0.0f;
  d = d + (float)m_partIndex * 0.0001f;
  m_distance = m_alpha ? -d : d;
  if (!m_alpha && !m_keyFixed)
  {
    m_keyFixed = true;
    Mesh *mesh = m_owner->GetMesh(m_partIndex);
    IDirect3DVertexBuffer9 *buffer = mesh ? mesh->GetDeviceVertexBuffer() : NULL;
    std::map<IDirect3DVertexBuffer9 *, int> &ordinals = VertexBufferOrdinals();
    auto it = ordinals.find(buffer);
    int ordinal;
    if (it == ordinals.end())
    {
      ordinal = (int)ordinals.size();
      ordinals[buffer] = ordinal;
    }
    else
      ordinal = it->second;
    m_sortKey = 100000 + ordinal;
  }
}

bool RenderQueuePartLess(const GeomObjectPart *a, const GeomObjectPart *b)
{
  if (a->m_sortKey != b->m_sortKey)
    return a->m_sortKey < b->m_sortKey;
  return a->m_distance < b->m_distance;
}
