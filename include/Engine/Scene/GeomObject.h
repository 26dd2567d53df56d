// GeomObject.h
//
// The scene node that draws geometry: one mesh per material part, a set of
// per-object render-state overrides, the lights it must not receive, and one
// render-queue part per mesh. The scene sorts the parts each frame: opaque
// parts first, grouped by the pooled device vertex buffer they were first
// prepared with and near to far within a group; alpha-blended parts after
// them, far to near.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/MeshFrameTrack.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/ObjectInformation.h"

namespace ScenePack
{
  class GeomObject;
}
class Scene;
class Light;
class COctreeManager;
class CStateManager;
class GeomObjectPart;
class Camera;

// The per-object bits of debug drawing (GeomObject::DrawDebug).
enum DebugDrawFlags
{
  DebugDrawAxes = 0x01,
  DebugDrawBox = 0x02,
  DebugDrawName = 0x08,
  DebugDrawEdgeName = 0x10,
  DebugDrawMeshVectors = 0x20
};

class RenderQueueObjectPart
{
public:
  virtual void Render() = 0;
  virtual void Prepare() = 0;
  virtual ~RenderQueueObjectPart() {}
};

class RenderQueueObject
{
public:
  virtual uint32_t GetPartCount() = 0;
  virtual GeomObjectPart *GetPart(uint32_t index) = 0;
  virtual ~RenderQueueObject() {}
};

class alignas(16) GeomObject : public Object, public CObjectInformation, public RenderQueueObject
{
public:
  explicit GeomObject(const char *name);
  GeomObject(const ScenePack::GeomObject &pack, Scene *scene);
  // The same, taking the vertex and index bytes of a single-frame object's
  // meshes over from the pack instead of copying them.
  GeomObject(ScenePack::GeomObject &&pack, Scene *scene);
  ~GeomObject() override;

  int GetType() override { return kTypeGeometry; }
  bool HasGeometry() override { return true; }
  bool HasAlphaMaterial() override;
  bool IsVisible() override { return m_visible; }
  const D3DXVECTOR3 *GetPosition() override;
  void Invalidate() override;

  // Object information.
  const std::string &GetName() override { return m_name; }
  uint32_t GetVertexCount() override;
  uint32_t GetFaceCount() override;
  bool HitTest(uint32_t x, uint32_t y, float *distance) override;
  // A triangle tree for every part's mesh, for faster picking.
  void BuildTriangleTrees();

  // Render queue.
  uint32_t GetPartCount() override { return (uint32_t)m_meshes.size(); }
  GeomObjectPart *GetPart(uint32_t index) override;

  void RenderPart(IDirect3DDevice9 *device, uint32_t partIndex);
  void ApplyRenderStateOverrides(CStateManager *cache);
  void DisableLightsForDraw(std::vector<Light *> &switchedOff);

  void SetVisible(bool visible, bool recursive);
  // Every part's triangles by distance from the eye, with the world matrix.
  void SortTriangles(const D3DXVECTOR3 &eye, bool farToNear);
  void AddExcludedLight(Light *light);
  const std::vector<Light *> &GetExcludedLights() const { return m_excludedLights; }
  void SetAmbientOverride(uint32_t argb)
  {
    m_ambientOverride = argb;
    m_ambientOverrideSet = true;
  }
  void ClearAmbientOverride() { m_ambientOverrideSet = false; }
  uint32_t GetAmbientOverride() const { return m_ambientOverride; }
  bool HasAmbientOverride() const { return m_ambientOverrideSet; }
  void SetSourceBlendOverride(uint32_t)
  {
    m_srcBlend = D3DBLEND_SRCALPHA;
    m_srcBlendSet = true;
  }
  void SetDestBlendOverride(uint32_t)
  {
    m_destBlend = D3DBLEND_ONE;
    m_destBlendSet = true;
  }
  bool HasSourceBlendOverride() const { return m_srcBlendSet; }
  uint32_t GetSourceBlendOverride() const { return m_srcBlend; }
  bool HasDestBlendOverride() const { return m_destBlendSet; }
  uint32_t GetDestBlendOverride() const { return m_destBlend; }
  void SetFogColorOverride(uint32_t color)
  {
    m_fogColor = color;
    m_fogColorSet = true;
  }
  uint32_t GetFogColorOverride() const { return m_fogColor; }
  void SetAlphaTestOverride(uint32_t value)
  {
    m_alphaTest = value;
    m_alphaTestSet = true;
  }
  void SetAlphaBlendOverride(bool value)
  {
    m_alphaBlend = value;
    m_alphaBlendSet = true;
  }
  void SetFogEnableOverride(bool value)
  {
    m_fogEnable = value;
    m_fogEnableSet = true;
  }
  void SetDepthBiasOverride(float value)
  {
    m_depthBias = value;
    m_depthBiasSet = true;
  }
  void SetFogDensityOverride(float value)
  {
    m_fogDensity = value;
    m_fogDensitySet = true;
  }
  void SetRenderStateOverride(uint32_t state, uint32_t value) { m_renderStateOverrides[state] = value; }
  void RemoveRenderStateOverride(uint32_t state) { m_renderStateOverrides.erase(state); }
  // D3DRS_ZWRITEENABLE while the object draws.
  void SetZWriteEnable(uint32_t enable) { m_zWriteEnable = enable; }
  uint32_t GetZWriteEnable() const { return m_zWriteEnable; }
  void SetLightRangeCulling(bool enable) { m_lightRangeCulling = enable; }
  void SetOcclusionTest(bool enable) { m_occlusionTest = enable; }
  bool GetOcclusionTest() const { return m_occlusionTest; }
  void SetOctree(COctreeManager *octree) { m_octree = octree; }
  // Set by the octree each frame for an object it files: a hidden object
  // that can be culled draws nothing.
  void SetOctreeHidden(bool hidden) { m_octreeHidden = hidden; }
  bool IsOctreeHidden() const { return m_octreeHidden; }
  // One mesh per part, in part order.
  const std::vector<MeshPtr> &GetMeshes() const { return m_meshes; }
  Mesh *GetMesh(uint32_t index) const
  {
    return index < m_meshes.size() ? m_meshes[index].get() : NULL;
  }
  D3DXVECTOR3 GetLocalBoundsMin() const;
  D3DXVECTOR3 GetLocalBoundsMax() const;
  D3DXVECTOR3 GetWorldBoundsMin(bool withChildren);
  D3DXVECTOR3 GetWorldBoundsMax(bool withChildren);

  static GeomObject *GetCurrentRenderedObject();

  // Mesh-frame animation (GeomObjectAnimation.cpp).
  void UpdateMeshAnimation() override;
  void PlayMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t timeMs, float speed, int loops,
                         bool rewind);
  void AddMeshAnimationEvent(float time,
                             const std::function<void(int, GeomObject *, float)> &callback, int id);
  bool IsMeshAnimationPlaying() const { return m_meshFrameTrack.IsPlaying(); }
  uint32_t GetMeshFrameCount() const { return (uint32_t)m_meshFrames.size(); }
  MeshFrame *GetMeshFrame(uint32_t index)
  {
    return index < m_meshFrames.size() ? &m_meshFrames[index] : NULL;
  }
  int GetFirstMeshFrameTimeMs() const;
  int GetLastMeshFrameTimeMs() const;
  void SetMeshAnimationSpeed(float speed) { m_meshFrameTrack.SetSpeed(speed); }
  // Moves the animation's timer to 'seconds'.
  void SetMeshAnimationTime(float seconds) { m_meshFrameTrack.timer.SetTime(seconds); }
  // The time of every mesh frame in seconds; AddMeshFrame adds a frame
  // without one.
  void SetMeshFrameTimes(const std::vector<float> &seconds) { m_meshFrameTrack.times = seconds; }
  // The time the last update sampled; the next one fires the events passed
  // since.
  float GetLastMeshEventTime() const { return m_lastEventTime; }
  void AddMeshFrame(uint32_t timeMs, const std::vector<SoftwareMeshPtr> &meshes);

  // Debug drawing (GeomObjectDebug.cpp).
  void DrawDebug(uint32_t partIndex);
  void SetDebugDrawFlags(uint32_t bits) { m_debugDrawFlags |= bits; }
  void ClearDebugDrawFlags(uint32_t bits) { m_debugDrawFlags &= ~bits; }
  uint32_t GetDebugDrawFlags() const { return m_debugDrawFlags; }
  static void SetDebugAxisLength(float length);
  static float GetDebugAxisLength();

  // Utilities (GeomObjectUtils.cpp).
  GeomObject *Clone(const std::string &suffix, Scene *scene, Object *parent, bool copyMaterials,
                    bool copyVertexData, bool link, bool recursive);
  void GetScreenExtent(Camera *camera, float *minX, float *minY, float *maxX, float *maxY);
  bool IsInFrustum(bool recompute);
  void ReplaceMaterial(Material *newMaterial, Material *oldMaterial);
  void RemoveMesh(Mesh *mesh);
  void SetCullMode(uint32_t mode);
  void SetDumpRenderInfo(bool dump);
  void SetMaterialAlphaRef(uint32_t alphaRef);
  D3DXVECTOR3 GetLocalBoundsSize() const { return GetLocalBoundsMax() - GetLocalBoundsMin(); }
  void SetHardwareSkinning(bool on);
  bool GetHardwareSkinning() const;

private:
  std::vector<MeshPtr> m_meshes;
  std::vector<Light *> m_excludedLights;
  bool m_hasExcludedLights;
  bool m_visible;
  uint32_t m_ambientOverride;
  bool m_ambientOverrideSet;
  uint32_t m_zWriteEnable;
  float m_depthBias;
  bool m_depthBiasSet;
  uint32_t m_cullMode;
  bool m_srcBlendSet;
  uint32_t m_srcBlend;
  bool m_destBlendSet;
  uint32_t m_destBlend;
  bool m_fogColorSet;
  uint32_t m_fogColor;
  bool m_alphaTestSet;
  uint32_t m_alphaTest;
  bool m_alphaBlendSet;
  bool m_alphaBlend;
  bool m_fogEnableSet;
  bool m_fogEnable;
  uint32_t m_debugDrawFlags;
  bool m_occlusionTest;
  COctreeManager *m_octree;
  bool m_cullable;
  bool m_octreeHidden;
  D3DXVECTOR3 m_boundsMin;
  D3DXVECTOR3 m_boundsMax;
  std::vector<std::unique_ptr<GeomObjectPart>> m_parts;
  bool m_lightRangeCulling;
  bool m_fogDensitySet;
  float m_fogDensity;
  std::map<uint32_t, uint32_t> m_renderStateOverrides;
  MeshFrameTrack m_meshFrameTrack;
  std::vector<MeshFrame> m_meshFrames;
  float m_lastEventTime = 0.0f;
  std::vector<MeshAnimationEvent> m_meshEvents;

  void InitGeomDefaults();
  // The copy behind Clone: fields and meshes, without children, parts and
  // modifiers.
  GeomObject(const GeomObject &source, const std::string &name, bool copyVertexData);
  // The software meshes of every mesh frame of a package entry with two or
  // more; 'kept' lists the package meshes of frame 0 that became parts.
  void BuildMeshFrames(const ScenePack::GeomObject &pack, const std::vector<int> &kept);
  // The meshes of the pack; with 'consumed' (the pack itself) a
  // single-frame object's meshes take its bytes over.
  void LoadMeshes(const ScenePack::GeomObject &pack, ScenePack::GeomObject *consumed,
                  Scene *scene);
};

class GeomObjectPart : public RenderQueueObjectPart
{
public:
  GeomObjectPart(GeomObject *owner, uint32_t partIndex);
  void Render() override;
  void Prepare() override;

  int32_t m_sortKey;
  float m_distance;
  GeomObject *m_owner;
  uint32_t m_partIndex;
  bool m_keyFixed;
  bool m_alpha;
};

// The render-queue order: smaller key first, then smaller distance.
bool RenderQueuePartLess(const GeomObjectPart *a, const GeomObjectPart *b);
