// Mesh.h
//
// RefCounter: the intrusive reference count shared by meshes and managed
// textures. Mesh: the drawable geometry of one material part of a geometry
// object: the package's vertex and index data (kept in system memory for
// picking, smoothing, tangents and rebuilds), the pooled device buffers made
// from them, the material, the bounding box, and the pass-by-pass drawing.
#pragma once

#include <windows.h>
#include <d3dx9.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Utils/ByteArray.h"
#include "Engine/Scene/MeshTriangleTree.h"
#include "Engine/Utils/RefCounter.h"

namespace ScenePack
{
  class Mesh;
}
class Scene;
class GeomObject;
class Material;
class OccluderSet;
class CStateManager;
class Object;
class Technique;
class EffectVariable;
class SoftwareMesh;

// One ray query against a mesh: the ray and the world matrix in, the hit
// point (world space) and the triangle number out.
struct MeshRayQuery
{
  D3DXVECTOR3 hit;
  uint32_t triangle;
  D3DXVECTOR3 origin;
  D3DXVECTOR3 direction;
  D3DXMATRIX world;
};

// Blend weights and bone indices of one skinned vertex (255: no bone).
struct SkinVertex
{
  float weights[3];
  uint8_t bones[4];
};

class Mesh;
typedef boost::intrusive_ptr<Mesh> MeshPtr;

// What loading found out about a package mesh before building it: whether
// its data is sound, whether its bytes are in vertex-cache order already,
// and the bounds of its positions.
struct MeshPreparation
{
  bool valid;
  bool reordered;
  bool hasBounds;
  D3DXVECTOR3 boundsMin;
  D3DXVECTOR3 boundsMax;
};

// Scratch memory of the vertex-cache reorder, reused from mesh to mesh (one
// per thread).
struct MeshReorderScratch
{
  std::vector<DWORD> remap;
  std::vector<uint8_t> bytes;
};

struct MeshBone
{
  std::string name;
  uint8_t index;
};

// The length of the normal, tangent and binormal lines of the debug drawing
// (0.01 at start); the application binds it to a tuning value.
void SetDebugVectorLength(float length);
float GetDebugVectorLength();

// The process-wide switch of the load-time vertex-cache optimisation; a
// scene package's meshes follow it as it stands while the package is parsed.
void SetMeshOptimization(bool enable);
bool GetMeshOptimization();

// Whether meshes read tangent caches (off at start; the engine keeps it off).
void EnableTangentCacheReading();
void DisableTangentCacheReading();

class Mesh : public RefCounter
{
public:
  // Checks the package data a mesh is built from: a vertex format that
  // starts with a position, vertex and index byte lengths that match their
  // counts, finite positions, index values below the vertex count. Logs the fault and returns false for a mesh that must not
  // be built.
  static bool ValidatePackMesh(const ScenePack::Mesh &pack, const std::string &ownerName,
                               uint32_t index, bool report = true);
  // The work of building that needs nothing but the pack, for any thread
  // (distinct packs on distinct threads): the check (not logged: building
  // logs it), and for a sound unskinned mesh the vertex-cache reorder of
  // its bytes in place (when 'optimise' and the switch allow it) and its
  // bounds. A mesh built with the scene that holds the result skips that
  // work.
  static MeshPreparation PrepareMesh(ScenePack::Mesh &pack, bool optimise,
                                     const std::string &owner, MeshReorderScratch &scratch);

  Mesh(const ScenePack::Mesh &pack, Scene *scene, GeomObject *owner, uint32_t index,
       bool allowOptimise);
  // The same, taking the pack's vertex and index bytes over instead of
  // copying them (the pack is left without them).
  Mesh(ScenePack::Mesh &&pack, Scene *scene, GeomObject *owner, uint32_t index,
       bool allowOptimise);
  Mesh(const Mesh &other);
  ~Mesh() override;

  void Render(IDirect3DDevice9 *device);
  bool IsVisible(bool recompute);
  bool IsInsidePlanes(const D3DXPLANE planes[6]);
  void IsOccluded(IDirect3DDevice9 *device);
  bool GetOccluded() const { return m_occluded; }

  // Picking (MeshPicking.cpp). The nearest hit of the line through origin
  // with the triangles under the world matrix; with a triangle tree the
  // tree's first hit, and the triangle number is left as it was.
  bool IntersectRay(D3DXVECTOR3 *hit, uint32_t *triangle, const D3DXVECTOR3 &origin,
                    const D3DXVECTOR3 &direction, const D3DXMATRIX &world);
  bool IntersectRay(MeshRayQuery &query);
  // The tree describes the geometry as it is now; later changes of the
  // vertices do not reach it.
  void BuildTriangleTree();
  void DrawTriangleTree(const D3DXMATRIX &world) const;
  const MeshTriangleTree &GetTriangleTree() const { return m_triangleTree; }
  const std::vector<D3DXVECTOR3> &GetTreePositions() const { return m_treePositions; }
  D3DXVECTOR3 GetBoundsMin(const D3DXMATRIX &matrix) const;
  D3DXVECTOR3 GetBoundsMax(const D3DXMATRIX &matrix) const;
  void SetMaterial(Material *material);
  Material *GetMaterial() const { return m_material; }

  void BuildDeviceBuffers(bool optimise);
  void SelectVertexSource(int mode);
  void BuildSmoothedVertices();
  void EnsureTangents();
  void BuildTangents(bool smoothed);
  // When neither tangent buffer exists and the material needs tangents.
  void PrepareTangentsIfNeeded();
  // Tangent caches: "Tangents\<owner><part>.mend" (vertex mapping and
  // triangles after the split) and ".tbn" (the tangent records); ".mends"
  // and ".tbns" for the smoothed variant. A cache whose numbers do not fit
  // the mesh is ignored with a log line.
  bool ReadTangentCache(bool smoothed);
  void WriteTangentCache(bool smoothed);
  bool ReadMendFile(const char *path);
  void WriteMendFile(const char *path);

  // Sorts the triangles by the mean distance of their corners from the eye.
  void SortTriangles(const D3DXVECTOR3 &eye, const D3DXMATRIX &world, bool farToNear);
  // Copies the vertices into memory of another format: matching parts are
  // converted one by one (position, normal, diffuse, texture sets 0 to 2),
  // the rest is zero; the same or a zero format copies the bytes.
  void CopyVerticesTo(void *destination, uint32_t size, DWORD fvf) const;
  void CopyIndicesTo(void *destination, uint32_t size) const;
  // The same into a device buffer (locked for the copy; size and vertex
  // format from its description). False when it cannot be locked.
  bool CopyVerticesTo(IDirect3DVertexBuffer9 *buffer) const;
  bool CopyIndicesTo(IDirect3DIndexBuffer9 *buffer) const;
  MeshPtr Clone() const;
  void SplitSkinWeights();
  void ReleaseBuffers();

  DWORD GetFVF() const { return m_fvf; }
  uint16_t GetVertexCount() const { return (uint16_t)m_vertexCount; }
  uint32_t GetFullVertexCount() const { return m_vertexCount; }
  uint32_t GetStride() const { return m_stride; }
  uint32_t GetIndexCount() const { return m_triangleCount * 3; }
  uint32_t GetTriangleCount() const { return m_triangleCount; }
  uint16_t GetIndex(uint32_t i) const { return m_indices->As<uint16_t>()[i]; }
  const ByteArray &GetVertexData() const { return *m_vertexData; }
  // A copy of the kept indices.
  std::vector<uint16_t> GetIndices() const
  {
    const uint16_t *first = m_indices->As<uint16_t>();
    return std::vector<uint16_t>(first, first + m_indices->Count<uint16_t>());
  }
  const ByteArray &GetSmoothedVertexData() const { return m_smoothedVertexData; }
  const std::vector<SkinVertex> &GetSkinWeights() const { return m_skinWeights; }
  size_t GetBoneCount() const { return m_bones.size(); }
  const MeshBone &GetBone(size_t i) const { return m_bones[i]; }
  bool IsAlpha() const { return m_alpha; }
  void SetAlpha(bool alpha) { m_alpha = alpha; }
  uint32_t GetCullMode() const { return m_cullMode; }
  void SetCullMode(uint32_t mode) { m_cullMode = mode; }
  bool GetCullEnabled() const { return m_cullEnabled; }
  void SetCullEnabled(bool enabled) { m_cullEnabled = enabled; }
  void SetUseMaterial(bool use) { m_useMaterial = use; }
  void SetFixedFunctionSetupOff(bool off) { m_fixedFunctionSetup = !off; }
  GeomObject *GetOwner() const { return m_owner; }
  void SetOwner(GeomObject *owner, uint32_t index)
  {
    m_owner = owner;
    m_index = index;
  }
  void SetOccluderSource(OccluderSet *source) { m_occluderSource = source; }
  bool HasTangentBuffer(int variant) const { return m_tangentBuffers[variant] != nullptr; }
  // The system-memory copy of a tangent buffer: 8 floats a vertex, or null.
  const float *GetTangentRecords(int variant);
  const std::vector<uint32_t> &GetVertexMapping() const { return m_vertexMapping; }
  const ManagedVertexBufferPtr &GetVertexBuffer() const { return m_vertexBuffer; }
  const ManagedIndexBufferPtr &GetIndexBuffer() const { return m_indexBuffer; }
  // The validated device vertex buffer (null when it could not be made).
  IDirect3DVertexBuffer9 *GetDeviceVertexBuffer();

  // Mesh-frame animation and deformation (MeshAnimation.cpp).
  // Writes (1 - t) a + t b of the positions and normals into the vertex
  // buffer's system-memory copy; the other bytes of a vertex stay.
  void InterpolateFrames(float t, const SoftwareMesh &a, const SoftwareMesh &b);
  // Moves the vertex (and current tangent) buffer to buffers of this usage
  // and uses it for every buffer made from now on.
  void SetBufferUsage(uint32_t usage);
  uint32_t GetVertexBufferUsage() const;
  bool HasCustomUsage() const { return m_customUsageSet; }
  uint32_t GetCustomUsage() const { return m_customUsage; }

  // Hardware skinning: a bone-info stream (indices and weights) and the
  // "BoneMatrices" array of the technique, three rows per bone.
  void SetHardwareSkinning(bool on);
  bool GetHardwareSkinning() const { return m_hardwareSkinning; }
  void BuildBoneInfoBuffer();
  void SetupBones();
  // Binds the bone rows and the bone-info stream; returns the next free
  // stream number.
  UINT BindBoneMatrices(IDirect3DDevice9 *device, UINT stream);
  // The same with the technique given (null: none).
  UINT BindBoneMatrices(IDirect3DDevice9 *device, UINT stream, Technique *technique);
  void AddBoneSuffix(const std::string &suffix);
  void RenameBone(const std::string &oldName, const std::string &newName);
  void DrawBoneBoxes();
  const ManagedVertexBufferPtr &GetBoneInfoBuffer() const { return m_boneInfoBuffer; }
  bool AreBonesReady() const { return m_bonesReady; }
  const std::vector<Object *> &GetBoneObjects() const { return m_boneObjects; }
  const std::vector<D3DXMATRIX> &GetBoneOffsets() const { return m_boneOffsets; }
  const std::vector<D3DXVECTOR4> &GetBoneRows() const { return m_boneRows; }

  // Debug outputs (MeshDebug.cpp).
  void DrawDebugVectors();
  void WriteMeshInfo(const std::string &folder);
  void SetDumpRenderInfo(bool dump) { m_dumpRenderInfo = dump; }
  // The device state and the mesh information of one pass, into the
  // folder "<owner>_Mesh<part>_Pass<pass>".
  void DumpRenderInfo(int pass);
  bool GetDumpRenderInfo() const { return m_dumpRenderInfo; }

  static uint32_t GetTrianglesDrawn();
  static void ResetTrianglesDrawn();
  static void AddTrianglesDrawn(uint32_t count);
  static uint32_t GetDrawCalls();
  static void ResetDrawCalls();

private:
  // "<object>_meshNN<suffix>", the name of the mesh's device buffers.
  std::string BufferName(const char *suffix) const;
  DWORD VertexUsage() const;
  Mesh(const ScenePack::Mesh &pack, std::string vertexBytes, std::string indexBytes, Scene *scene,
       GeomObject *owner, uint32_t index, bool allowOptimise);
  // Makes the device buffers from these blocks (m_vertexCount vertices, at
  // least m_triangleCount * 3 indices), reordered in place when optimising;
  // they become m_vertexData and m_indices and are shared with the buffers.
  void BuildDeviceBuffersFrom(const std::shared_ptr<ByteArray> &vertices,
                              const std::shared_ptr<ByteArray> &indices, bool optimise);
  void ComputeBounds();
  void SetBounds(const D3DXVECTOR3 &lo, const D3DXVECTOR3 &hi);
  // Moves the vertex data, the smoothed copy and the skin weights to the
  // numbering after a tangent split and rebuilds the device buffers.
  void ApplySplit(const std::vector<uint32_t> &mapping, const std::vector<uint32_t> &indices,
                  bool smoothed);
  ManagedVertexBufferPtr CreateTangentBuffer(uint32_t count);
  const ByteArray &SourceData(bool smoothed) const;

  // The vertices and indices as loaded (after a tangent split, as split).
  // The device buffers share these blocks until something writes into them.
  std::shared_ptr<ByteArray> m_vertexData;
  ByteArray m_smoothedVertexData;
  bool m_smoothedBuilt;
  uint32_t m_vertexCount;
  std::shared_ptr<ByteArray> m_indices;
  uint32_t m_triangleCount;
  Material *m_material;
  std::shared_ptr<Material> m_ownMaterial; // a default material made for a missing name
  bool m_omniPass;
  DWORD m_fvf;
  std::vector<SkinVertex> m_skinWeights;
  bool m_alpha;
  ManagedVertexBufferPtr m_vertexBuffer;
  uint32_t m_stride;
  ManagedIndexBufferPtr m_indexBuffer;
  uint32_t m_cullMode;
  D3DXVECTOR3 m_boundsMin;
  D3DXVECTOR3 m_boundsMax;
  std::vector<D3DXVECTOR3> m_corners;
  D3DXPLANE m_cachedPlanes[6];
  bool m_visible;
  D3DXMATRIX m_cachedWorld;
  bool m_cullEnabled;
  bool m_fixedFunctionSetup;
  bool m_useMaterial;
  std::vector<MeshBone> m_bones;
  bool m_dumpRenderInfo;
  GeomObject *m_owner;
  uint32_t m_index;
  ManagedVertexBufferPtr m_tangentBuffers[2];
  uint8_t m_vertexSourceMode;
  OccluderSet *m_occluderSource;
  bool m_occluded;
  MeshTriangleTree m_triangleTree;
  std::vector<D3DXVECTOR3> m_treePositions;
  std::vector<uint32_t> m_vertexMapping;
  std::vector<uint32_t> m_indices32;
  bool m_customUsageSet;
  uint32_t m_customUsage;
  Scene *m_scene;
  bool m_smoothNormals;

  // Skinning state.
  ManagedVertexBufferPtr m_boneInfoBuffer;
  std::vector<D3DXMATRIX> m_boneOffsets;
  std::vector<Object *> m_boneObjects;
  std::vector<D3DXVECTOR4> m_boneRows;
  bool m_hardwareSkinning = false;
  Material *m_boneVariableMaterial = NULL;
  std::weak_ptr<EffectVariable> m_boneVariable;
  bool m_bonesReady = false;
};


