// Mesh.cpp: meshes from the package, device buffers, smoothed normals and
// tangent frames (drawing and culling are in MeshDrawing.cpp).
#include "Engine/Scene/Mesh.h"

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "Engine/Scene/Camera.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Platform/DXErrorText.h"
#include "Engine/Scene/GeomObject.h"
#include "Scene/GeometryHelpers.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Materials/Material.h"
#include "Scene/OccluderSet.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Platform/TangentGenerator.h"
#include "Engine/Platform/VertexCacheOptimizer.h"
#include "Scene/SceneBuffers.h"
#include "Engine/Materials/ScenePack.h"

namespace
{
  bool g_optimizeMeshes = true;

  // A skinned vertex: position, three blend weights, four bone-index bytes.
  const DWORD kSkinnedFormatBits = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4;
  const DWORD kTangentFormat = 0xA0200;

  bool IsSkinnedFormat(DWORD fvf)
  {
    return (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB4 && (fvf & D3DFVF_LASTBETA_UBYTE4) != 0;
  }

  // Byte offset of texture set 'set' inside a vertex, from the format's
  // per-set sizes; -1 when the format has no such set.
  int TexCoordOffset(DWORD fvf, int set)
  {
    VertexLayout layout = DecodeVertexLayout(fvf);
    if (set >= layout.texCoordSets)
      return -1;
    int offset = layout.texCoordOffset;
    for (int i = 0; i < set; ++i)
    {
      switch ((fvf >> (16 + i * 2)) & 3)
      {
      case D3DFVF_TEXTUREFORMAT1: offset += 4; break;
      case D3DFVF_TEXTUREFORMAT3: offset += 12; break;
      case D3DFVF_TEXTUREFORMAT4: offset += 16; break;
      default: offset += 8; break;
      }
    }
    return offset;
  }

  // Positions on a grid of a ten-thousandth; wide enough for any finite
  // coordinate a float holds up to about 9e14, and clamped beyond (loading
  // refuses non-finite positions).
  struct SmoothingKey
  {
    int64_t x, y, z;
    bool operator<(const SmoothingKey &o) const
    {
      return std::tie(x, y, z) < std::tie(o.x, o.y, o.z);
    }
  };

  int64_t KeyPart(float value)
  {
    const float scaled = value * 10000.0f;
    if (scaled != scaled)
      return 0;
    if (scaled >= 9.2e18f)
      return INT64_MAX;
    if (scaled <= -9.2e18f)
      return INT64_MIN;
    return (int64_t)scaled;
  }

  SmoothingKey KeyOf(const float *p)
  {
    SmoothingKey key = {KeyPart(p[0]), KeyPart(p[1]), KeyPart(p[2])};
    return key;
  }
}

namespace
{
  // Component-wise bounds of the positions as they stand (loading measures
  // every mesh so).
  void LocalBounds(const uint8_t *data, uint32_t count, uint32_t stride, D3DXVECTOR3 &lo,
                   D3DXVECTOR3 &hi)
  {
    float loX = FLT_MAX, loY = FLT_MAX, loZ = FLT_MAX;
    float hiX = -FLT_MAX, hiY = -FLT_MAX, hiZ = -FLT_MAX;
    for (uint32_t v = 0; v < count; ++v)
    {
      float p[3];
      memcpy(p, data + (size_t)v * stride, 12);
      loX = std::min(loX, p[0]); loY = std::min(loY, p[1]); loZ = std::min(loZ, p[2]);
      hiX = std::max(hiX, p[0]); hiY = std::max(hiY, p[1]); hiZ = std::max(hiZ, p[2]);
    }
    lo = D3DXVECTOR3(loX, loY, loZ);
    hi = D3DXVECTOR3(hiX, hiY, hiZ);
  }

  // Component-wise bounds of every vertex position transformed by a matrix
  // (with the homogeneous divide), in one pass.
  void PositionBounds(const uint8_t *data, uint32_t count, uint32_t stride,
                      const D3DXMATRIX &m, D3DXVECTOR3 &lo, D3DXVECTOR3 &hi)
  {
    // Running bounds in locals: through the references every step would go
    // to memory, since the byte pointer may alias them.
    float loX = FLT_MAX, loY = FLT_MAX, loZ = FLT_MAX;
    float hiX = -FLT_MAX, hiY = -FLT_MAX, hiZ = -FLT_MAX;
    bool affine = m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f && m._44 == 1.0f;
    for (uint32_t v = 0; v < count; ++v)
    {
      const float *p = (const float *)(data + (size_t)v * stride);
      float x = p[0] * m._11 + p[1] * m._21 + p[2] * m._31 + m._41;
      float y = p[0] * m._12 + p[1] * m._22 + p[2] * m._32 + m._42;
      float z = p[0] * m._13 + p[1] * m._23 + p[2] * m._33 + m._43;
      if (!affine)
      {
        float w = p[0] * m._14 + p[1] * m._24 + p[2] * m._34 + m._44;
        if (w != 0.0f)
        {
          x /= w;
          y /= w;
          z /= w;
        }
      }
      loX = std::min(loX, x); loY = std::min(loY, y); loZ = std::min(loZ, z);
      hiX = std::max(hiX, x); hiY = std::max(hiY, y); hiZ = std::max(hiZ, z);
    }
    lo = D3DXVECTOR3(loX, loY, loZ);
    hi = D3DXVECTOR3(hiX, hiY, hiZ);
  }
}

namespace
{
  float g_debugVectorLength = 0.01f;
}

void SetDebugVectorLength(float length)
{
  g_debugVectorLength = length;
}

float GetDebugVectorLength()
{
  return g_debugVectorLength;
}

void SetMeshOptimization(bool enable)
{
  g_optimizeMeshes = enable;
}

bool GetMeshOptimization()
{
  return g_optimizeMeshes;
}

bool Mesh::ValidatePackMesh(const ScenePack::Mesh &pack, const std::string &ownerName,
                            uint32_t index, bool report)
{
  const char *owner = ownerName.c_str();
  DWORD fvf = (DWORD)pack.vertexformat();
  if (fvf == 0)
  {
    if (report)
      LogPrintf(MainLog, "ERROR: mesh %u of object %s has no vertex format, not loaded\n", index,
                EscapeControlCharacters(owner).c_str());
    return false;
  }
  UINT stride = D3DXGetFVFVertexSize(fvf);
  if (stride == 0 || pack.numvertices() < 0 || pack.numindices() < 0)
  {
    if (report)
      LogPrintf(MainLog,
                "ERROR: mesh %u of object %s has a bad vertex format or count, not loaded\n",
                index, EscapeControlCharacters(owner).c_str());
    return false;
  }
  // Bounds, picking and smoothing read an x, y, z position at the start of
  // every vertex.
  if ((fvf & D3DFVF_POSITION_MASK) == 0 || stride < 12)
  {
    if (report)
      LogPrintf(MainLog,
                "ERROR: mesh %u of object %s has a vertex format without a position (0x%X), not "
                "loaded\n",
                index, EscapeControlCharacters(owner).c_str(), (unsigned)fvf);
    return false;
  }
  if ((uint64_t)pack.vertices().size() != (uint64_t)pack.numvertices() * stride)
  {
    if (report)
      LogPrintf(MainLog,
                "ERROR: mesh %u of object %s has %u vertex bytes for %d vertices of %u bytes, not "
                "loaded\n",
                index, EscapeControlCharacters(owner).c_str(), (unsigned)pack.vertices().size(), pack.numvertices(), stride);
    return false;
  }
  if ((uint64_t)pack.indices().size() != (uint64_t)pack.numindices() * 2)
  {
    if (report)
      LogPrintf(MainLog,
                "ERROR: mesh %u of object %s has %u index bytes for %d indices, not loaded\n",
                index, EscapeControlCharacters(owner).c_str(), (unsigned)pack.indices().size(), pack.numindices());
    return false;
  }
  const uint8_t *vertexBytes = (const uint8_t *)pack.vertices().data();
  for (int v = 0; v < pack.numvertices(); ++v)
  {
    float p[3];
    memcpy(p, vertexBytes + (size_t)v * stride, 12);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
    {
      if (report)
        LogPrintf(MainLog,
                  "ERROR: mesh %u of object %s has a vertex %d at a position that is not a "
                  "number, not loaded\n",
                  index, EscapeControlCharacters(owner).c_str(), v);
      return false;
    }
  }
  // The largest index first (a loop without an early exit, which the
  // compiler vectorises); only a bad mesh is searched for its first bad index.
  const uint8_t *bytes = (const uint8_t *)pack.indices().data();
  const int count = pack.numindices();
  uint16_t largest = 0;
  for (int i = 0; i < count; ++i)
  {
    uint16_t value;
    memcpy(&value, bytes + i * 2, 2);
    largest = std::max(largest, value);
  }
  if (count == 0 || largest < (uint32_t)pack.numvertices())
    return true;
  for (int i = 0; report && i < count; ++i)
  {
    uint32_t value = bytes[i * 2] | (bytes[i * 2 + 1] << 8);
    if (value >= (uint32_t)pack.numvertices())
    {
      LogPrintf(MainLog, "ERROR: mesh %u of object %s has index %u past its %d vertices, not loaded\n",
                index, EscapeControlCharacters(owner).c_str(), value, pack.numvertices());
      break;
    }
  }
  return false;
}

namespace
{
  // The bytes of a package field, leaving it empty.
  std::string TakeBytes(std::string *field)
  {
    std::string bytes;
    bytes.swap(*field);
    return bytes;
  }
}

Mesh::Mesh(const ScenePack::Mesh &pack, Scene *scene, GeomObject *owner, uint32_t index,
           bool allowOptimise)
  : Mesh(pack, pack.vertices(), pack.indices(), scene, owner, index, allowOptimise)
{
}

Mesh::Mesh(ScenePack::Mesh &&pack, Scene *scene, GeomObject *owner, uint32_t index,
           bool allowOptimise)
  : Mesh(pack, TakeBytes(pack.mutable_vertices()), TakeBytes(pack.mutable_indices()), scene, owner,
         index, allowOptimise)
{
}

Mesh::Mesh(const ScenePack::Mesh &pack, std::string vertexBytes, std::string indexBytes,
           Scene *scene, GeomObject *owner, uint32_t index, bool allowOptimise)
  : m_vertexData(std::make_shared<ByteArray>()), m_smoothedBuilt(false),
    m_vertexCount(0), m_indices(std::make_shared<ByteArray>()), m_triangleCount(0),
    m_material(NULL), m_omniPass(false), m_fvf(0), m_alpha(false), m_stride(0), m_cullMode(0),
    m_visible(true), m_cullEnabled(true), m_fixedFunctionSetup(true), m_useMaterial(true),
    m_dumpRenderInfo(false), m_owner(owner), m_index(index), m_vertexSourceMode(0),
    m_occluderSource(NULL), m_occluded(false), m_customUsageSet(false), m_customUsage(0),
    m_scene(scene), m_smoothNormals(false)
{
  for (D3DXPLANE &plane : m_cachedPlanes)
    plane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
  D3DXMatrixIdentity(&m_cachedWorld);
  const std::string ownerName = owner ? owner->GetObjectName() : std::string();
  m_smoothNormals = scene ? scene->MatchesNamePattern(ownerName) : false;

  m_fvf = (DWORD)pack.vertexformat();
  if (m_fvf & D3DFVF_DIFFUSE)
    LogPrintf(MainLog, "Object %s[%u] have vertex color.\n", EscapeControlCharacters(ownerName).c_str(), index);
  m_stride = D3DXGetFVFVertexSize(m_fvf);
  if (pack.numvertices() > 65535)
    LogPrintf(MainLog, "ERROR: Object %s contain more than 65535 vertices\n", EscapeControlCharacters(ownerName).c_str());
  m_vertexCount = (uint32_t)std::max(pack.numvertices(), 0);

  // The vertex and index bytes are kept as they came (a package mesh's are
  // taken over, not copied), cut or zero-padded to the counts; the device
  // buffers then share them.
  std::shared_ptr<ByteArray> vertices = std::make_shared<ByteArray>(std::move(vertexBytes));
  vertices->resize((size_t)m_vertexCount * m_stride);
  m_triangleCount = (uint32_t)std::max(pack.numindices(), 0) / 3;
  std::shared_ptr<ByteArray> indices = std::make_shared<ByteArray>(std::move(indexBytes));
  indices->resize(indices->size() & ~(size_t)1);
  if (indices->Count<uint16_t>() < (size_t)m_triangleCount * 3)
    indices->resize((size_t)m_triangleCount * 3 * 2);
  m_vertexData = vertices;
  if (IsSkinnedFormat(m_fvf))
    SplitSkinWeights();

  // A mesh the scene prepared while loading is in its final order already.
  const MeshPreparation *prepared = scene ? scene->FindMeshPreparation(&pack) : NULL;
  const bool reordered = prepared && prepared->reordered;
  BuildDeviceBuffersFrom(m_vertexData, indices,
                         !reordered && m_skinWeights.empty() && allowOptimise && g_optimizeMeshes);
  SelectVertexSource(m_smoothNormals ? 1 : 0);

  const std::string materialName = pack.materialname();
  Material *material = scene ? scene->FindMaterial(materialName) : NULL;
  if (!material)
  {
    m_ownMaterial = std::make_shared<Material>();
    m_ownMaterial->SetName(materialName);
    material = m_ownMaterial.get();
  }
  else if (material->IsMapPresent(MAP_LIGHT) && DecodeVertexLayout(m_fvf).texCoordSets == 1)
    material->SetMapTexCoordIndex(MAP_LIGHT, 0);
  SetMaterial(material);

  if (!m_skinWeights.empty())
  {
    for (int i = 0; i < pack.bone_size(); ++i)
    {
      MeshBone bone;
      bone.name = pack.bone(i).name();
      bone.index = (uint8_t)pack.bone(i).index();
      m_bones.push_back(bone);
    }
  }
  if (prepared && prepared->hasBounds)
    SetBounds(prepared->boundsMin, prepared->boundsMax);
  else
    ComputeBounds();
}

Mesh::Mesh(const Mesh &other)
  : RefCounter(), m_vertexData(other.m_vertexData),
    m_smoothedVertexData(other.m_smoothedVertexData), m_smoothedBuilt(other.m_smoothedBuilt),
    m_vertexCount(other.m_vertexCount), m_indices(other.m_indices),
    m_triangleCount(other.m_triangleCount), m_material(other.m_material),
    m_ownMaterial(other.m_ownMaterial), m_omniPass(other.m_omniPass), m_fvf(other.m_fvf),
    m_skinWeights(other.m_skinWeights), m_alpha(other.m_alpha),
    m_vertexBuffer(other.m_vertexBuffer), m_stride(other.m_stride),
    m_indexBuffer(other.m_indexBuffer), m_cullMode(other.m_cullMode),
    m_boundsMin(other.m_boundsMin), m_boundsMax(other.m_boundsMax), m_corners(other.m_corners),
    m_visible(other.m_visible), m_cachedWorld(other.m_cachedWorld),
    m_cullEnabled(other.m_cullEnabled), m_fixedFunctionSetup(other.m_fixedFunctionSetup),
    m_useMaterial(other.m_useMaterial), m_bones(other.m_bones),
    m_dumpRenderInfo(other.m_dumpRenderInfo), m_owner(other.m_owner), m_index(other.m_index),
    m_vertexSourceMode(other.m_vertexSourceMode), m_occluderSource(NULL), m_occluded(false),
    m_vertexMapping(other.m_vertexMapping), m_indices32(other.m_indices32),
    m_customUsageSet(other.m_customUsageSet), m_customUsage(other.m_customUsage),
    m_scene(other.m_scene), m_smoothNormals(other.m_smoothNormals),
    m_boneInfoBuffer(other.m_boneInfoBuffer), m_boneOffsets(other.m_boneOffsets),
    m_boneObjects(other.m_boneObjects), m_boneRows(other.m_boneRows),
    m_hardwareSkinning(other.m_hardwareSkinning),
    m_boneVariableMaterial(other.m_boneVariableMaterial), m_boneVariable(other.m_boneVariable),
    m_bonesReady(other.m_bonesReady)
{
  memcpy(m_cachedPlanes, other.m_cachedPlanes, sizeof(m_cachedPlanes));
  m_tangentBuffers[0] = other.m_tangentBuffers[0];
  m_tangentBuffers[1] = other.m_tangentBuffers[1];
}

Mesh::~Mesh()
{
}

std::string Mesh::BufferName(const char *suffix) const
{
  // The object's name is the package's text: it is never part of a format.
  char part[32];
  snprintf(part, sizeof(part), "_mesh%02u", m_index);
  return (m_owner ? m_owner->GetObjectName() : std::string()) + part + suffix;
}

DWORD Mesh::VertexUsage() const
{
  if (m_customUsageSet)
    return m_customUsage;
  return m_skinWeights.empty() ? 0 : D3DUSAGE_DYNAMIC;
}

void Mesh::SplitSkinWeights()
{
  DWORD newFvf = (m_fvf & ~(DWORD)(D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4)) | D3DFVF_XYZ;
  UINT newStride = D3DXGetFVFVertexSize(newFvf);
  if (m_stride < 28 || newStride + 16 != m_stride)
    return;
  std::shared_ptr<ByteArray> data = std::make_shared<ByteArray>((size_t)m_vertexCount * newStride);
  m_skinWeights.resize(m_vertexCount);
  const uint8_t *src = m_vertexData->data();
  for (uint32_t v = 0; v < m_vertexCount; ++v)
  {
    const uint8_t *in = src + (size_t)v * m_stride;
    uint8_t *out = data->data() + (size_t)v * newStride;
    memcpy(&m_skinWeights[v], in + 12, 16);
    memcpy(out, in, 12);
    memcpy(out + 12, in + 28, m_stride - 28);
  }
  m_fvf = newFvf;
  m_stride = newStride;
  m_vertexData = data;
}

void Mesh::ComputeBounds()
{
  D3DXVECTOR3 lo, hi;
  LocalBounds(m_vertexData->data(), m_vertexCount, m_stride, lo, hi);
  SetBounds(lo, hi);
}

void Mesh::SetBounds(const D3DXVECTOR3 &lo, const D3DXVECTOR3 &hi)
{
  m_boundsMin = lo;
  m_boundsMax = hi;
  const D3DXVECTOR3 &a = m_boundsMin, &b = m_boundsMax;
  m_corners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, a.y, b.z),
               D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, a.z),
               D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, b.y, a.z)};
}

D3DXVECTOR3 Mesh::GetBoundsMin(const D3DXMATRIX &matrix) const
{
  // The kept vertices only change order after loading: their own bounds stand.
  D3DXMATRIX m = matrix;
  if (D3DXMatrixIsIdentity(&m))
    return m_boundsMin;
  D3DXVECTOR3 lo, hi;
  PositionBounds(m_vertexData->data(), m_vertexCount, m_stride, matrix, lo, hi);
  return lo;
}

D3DXVECTOR3 Mesh::GetBoundsMax(const D3DXMATRIX &matrix) const
{
  D3DXMATRIX m = matrix;
  if (D3DXMatrixIsIdentity(&m))
    return m_boundsMax;
  D3DXVECTOR3 lo, hi;
  PositionBounds(m_vertexData->data(), m_vertexCount, m_stride, matrix, lo, hi);
  return hi;
}

void Mesh::SetMaterial(Material *material)
{
  m_material = material;
  m_alpha = material && material->IsAlpha();
}

void Mesh::BuildDeviceBuffers(bool optimise)
{
  // The old buffers (and a clone) may share the kept blocks: the rebuild
  // works on copies of its own.
  const int mode = m_vertexSourceMode;
  BuildDeviceBuffersFrom(std::make_shared<ByteArray>(*m_vertexData),
                         std::make_shared<ByteArray>(*m_indices), optimise);
  if (optimise)
  {
    // Per-vertex data made for the old numbering no longer fits: the
    // smoothed copy is made again, tangent frames when next needed.
    m_tangentBuffers[0].reset();
    m_tangentBuffers[1].reset();
    if (m_smoothedBuilt)
      BuildSmoothedVertices();
  }
  // The new vertex buffer holds the plain vertices; the chosen source is
  // written into it again.
  SelectVertexSource(mode);
}

namespace
{
  // Puts a mesh into vertex-cache order in place: the triangles in cache
  // order, then the vertices in the order the triangles first use them.
  // Failures are logged and leave the order as it was (a failed vertex
  // renumbering keeps the new triangle order, which is just as valid).
  void ReorderForVertexCache(uint8_t *vertex, uint32_t stride, uint32_t vertexCount,
                             uint16_t *index, uint32_t triangleCount, const char *owner,
                             MeshReorderScratch &scratch)
  {
    if (triangleCount == 0)
      return;
    const size_t indexCount = (size_t)triangleCount * 3;
    const size_t vertexBytes = (size_t)stride * vertexCount;
    scratch.remap.resize(std::max(triangleCount, vertexCount));
    DWORD *remap = scratch.remap.data();
    HRESULT hr = D3DXOptimizeFaces(index, triangleCount, vertexCount, FALSE, remap);
    if (FAILED(hr))
    {
      LogPrintf(MainLog, "FAILED to optimize mesh (parent object %s) index buffer: %s\n", EscapeControlCharacters(owner).c_str(),
                GetDXErrorName(hr));
      return;
    }
    // Mostly the order stays: a check without an early exit is cheap.
    DWORD moved = 0;
    for (uint32_t t = 0; t < triangleCount; ++t)
      moved |= remap[t] ^ t;
    if (moved)
    {
      // Triangle i becomes the old triangle remap[i].
      scratch.bytes.resize(std::max(scratch.bytes.size(), indexCount * 2));
      uint16_t *old = (uint16_t *)scratch.bytes.data();
      memcpy(old, index, indexCount * 2);
      for (uint32_t t = 0; t < triangleCount; ++t)
      {
        DWORD from = remap[t] < triangleCount ? remap[t] : t;
        memcpy(index + t * 3, old + from * 3, 6);
      }
    }
    hr = OptimizeVertexOrder(index, triangleCount, vertexCount, FALSE, remap);
    if (FAILED(hr))
    {
      LogPrintf(MainLog, "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", EscapeControlCharacters(owner).c_str(),
                GetDXErrorName(hr));
      return;
    }
    if (vertexBytes == 0)
      return;
    // Vertex v moves to remap[v].
    scratch.bytes.resize(std::max(scratch.bytes.size(), vertexBytes));
    uint8_t *old = scratch.bytes.data();
    memcpy(old, vertex, vertexBytes);
    if (stride == 32)
      for (uint32_t v = 0; v < vertexCount; ++v)
        memcpy(vertex + (size_t)remap[v] * 32, old + (size_t)v * 32, 32);
    else
      for (uint32_t v = 0; v < vertexCount; ++v)
        memcpy(vertex + (size_t)remap[v] * stride, old + (size_t)v * stride, stride);
    for (size_t i = 0; i < indexCount; ++i)
      index[i] = (uint16_t)remap[index[i]];
  }

  // The constructor's scratch (meshes are built on the main thread).
  MeshReorderScratch g_buildScratch;
}

MeshPreparation Mesh::PrepareMesh(ScenePack::Mesh &pack, bool optimise, const std::string &owner,
                                  MeshReorderScratch &scratch)
{
  // Value-initialised: every flag false, both corners zero.
  MeshPreparation result = MeshPreparation();
  result.valid = ValidatePackMesh(pack, owner, 0, false);
  const DWORD fvf = (DWORD)pack.vertexformat();
  if (!result.valid || IsSkinnedFormat(fvf))
    return result;
  const uint32_t stride = D3DXGetFVFVertexSize(fvf);
  const uint32_t vertexCount = (uint32_t)pack.numvertices();
  uint8_t *vertex = vertexCount > 0 ? (uint8_t *)&(*pack.mutable_vertices())[0] : NULL;
  if (optimise && g_optimizeMeshes && pack.numindices() >= 3)
  {
    ReorderForVertexCache(vertex, stride, vertexCount, (uint16_t *)&(*pack.mutable_indices())[0],
                          (uint32_t)pack.numindices() / 3, owner.c_str(), scratch);
    result.reordered = true;
  }
  LocalBounds(vertex, vertexCount, stride, result.boundsMin, result.boundsMax);
  result.hasBounds = true;
  return result;
}

void Mesh::BuildDeviceBuffersFrom(const std::shared_ptr<ByteArray> &vertices,
                                  const std::shared_ptr<ByteArray> &indices, bool optimise)
{
  const std::string name = BufferName("");
  const uint32_t indexCount = m_triangleCount * 3;
  const size_t vertexBytes = (size_t)m_stride * m_vertexCount;
  uint16_t *index = indices->As<uint16_t>();
  if (optimise)
    ReorderForVertexCache(vertices->data(), m_stride, m_vertexCount, index, m_triangleCount,
                          m_owner ? m_owner->GetObjectName().c_str() : "", g_buildScratch);

  m_indexBuffer =
      CreateSceneIndexBuffer(indexCount * 2, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, name.c_str(),
                             indices);
  if (indices->size() != (size_t)indexCount * 2 && indexCount > 0)
    memcpy(m_indexBuffer->Lock(true), index, (size_t)indexCount * 2);
  m_vertexBuffer =
      CreateSceneVertexBuffer((UINT)vertexBytes, m_fvf, VertexUsage() | D3DUSAGE_WRITEONLY,
                              name.c_str(), vertices);
  m_vertexData = vertices;
  m_indices = indices;
  m_vertexSourceMode = 0;
}

const ByteArray &Mesh::SourceData(bool smoothed) const
{
  return smoothed ? m_smoothedVertexData : *m_vertexData;
}

void Mesh::SelectVertexSource(int mode)
{
  if (mode == m_vertexSourceMode)
    return;
  if (mode == 1 && !m_smoothedBuilt)
    BuildSmoothedVertices();
  const ByteArray &source = SourceData(mode == 1);
  std::shared_ptr<SceneVertexBuffer> buffer = m_vertexBuffer;
  if (buffer)
  {
    size_t bytes = std::min((size_t)m_stride * m_vertexCount, source.size());
    uint8_t *out = (uint8_t *)buffer->Lock(true);
    if (bytes > 0)
      memcpy(out, source.data(), bytes);
    m_vertexSourceMode = (uint8_t)mode;
  }
}

void Mesh::BuildSmoothedVertices()
{
  m_smoothedVertexData = *m_vertexData;
  m_smoothedBuilt = true;
  VertexLayout layout = DecodeVertexLayout(m_fvf);
  if (!layout.hasNormal || m_stride < (uint32_t)layout.normalOffset + 12)
    return;
  const uint8_t *data = m_vertexData->data();
  std::map<SmoothingKey, std::vector<uint32_t>> vertices;
  std::map<SmoothingKey, D3DXVECTOR3> sums;
  for (uint32_t v = 0; v < m_vertexCount; ++v)
    vertices[KeyOf((const float *)(data + (size_t)v * m_stride))].push_back(v);
  for (uint32_t t = 0; t < m_triangleCount; ++t)
  {
    const float *p[3];
    for (int c = 0; c < 3; ++c)
      p[c] = (const float *)(data + (size_t)GetIndex(t * 3 + c) * m_stride);
    const D3DXVECTOR3 p0(p[0][0], p[0][1], p[0][2]), p1(p[1][0], p[1][1], p[1][2]),
        p2(p[2][0], p[2][1], p[2][2]);
    D3DXVECTOR3 a = p2 - p0, b = p1 - p0, n;
    D3DXVec3Cross(&n, &a, &b);
    D3DXVec3Normalize(&n, &n);
    for (int c = 0; c < 3; ++c)
    {
      SmoothingKey key = KeyOf(p[c]);
      auto it = sums.find(key);
      if (it == sums.end())
        sums[key] = n;
      else
        it->second += n;
    }
  }
  for (auto &entry : sums)
  {
    D3DXVECTOR3 normal;
    D3DXVec3Normalize(&normal, &entry.second);
    for (uint32_t v : vertices[entry.first])
      memcpy(m_smoothedVertexData.data() + (size_t)v * m_stride + layout.normalOffset, &normal, 12);
  }
}

void Mesh::BuildTangents(bool smoothed)
{
  if (smoothed && !m_smoothedBuilt)
    BuildSmoothedVertices();
  const ByteArray &source = SourceData(smoothed);
  VertexLayout layout = DecodeVertexLayout(m_fvf);
  int uvSet = (m_material && m_material->GetMapTexCoordIndex(MAP_BUMP) != 0) ? 1 : 0;
  int uvOffset = TexCoordOffset(m_fvf, uvSet);
  if (uvOffset < 0)
    uvOffset = TexCoordOffset(m_fvf, 0);

  std::vector<TangentVertex> records(m_vertexCount);
  for (uint32_t v = 0; v < m_vertexCount; ++v)
  {
    const uint8_t *in = source.data() + (size_t)v * m_stride;
    TangentVertex &r = records[v];
    memset(&r, 0, sizeof(r));
    memcpy(r.position, in, 12);
    if (layout.hasNormal)
      memcpy(r.normal, in + layout.normalOffset, 12);
    float length = sqrtf(r.normal[0] * r.normal[0] + r.normal[1] * r.normal[1] +
                         r.normal[2] * r.normal[2]);
    if (!(length > FLT_EPSILON))
    {
      r.normal[0] = r.normal[1] = 0.0f;
      r.normal[2] = 1.0f;
    }
    if (uvOffset >= 0)
    {
      memcpy(&r.u, in + uvOffset, 4);
      memcpy(&r.v, in + uvOffset + 4, 4);
    }
  }

  const uint16_t *kept = m_indices->As<uint16_t>();
  std::vector<uint32_t> indices(kept, kept + m_triangleCount * 3);
  std::vector<uint32_t> mapping;
  {
    std::vector<TangentVertex> trial = records;
    std::vector<uint32_t> trialIndices = indices;
    GenerateTangents(trial, trialIndices, mapping, true);
    if (trial.size() > 65535)
    {
      // 16-bit indices cannot reach the copies: keep one frame per vertex.
      LogPrintf(MainLog,
                "ERROR: tangent split of object %s mesh %u needs %u vertices, not split\n",
                EscapeControlCharacters(m_owner ? m_owner->GetObjectName() : std::string()).c_str(), m_index, (unsigned)trial.size());
      mapping.clear();
      GenerateTangents(records, indices, mapping, false);
    }
    else
    {
      records.swap(trial);
      indices.swap(trialIndices);
    }
  }
  ApplySplit(mapping, indices, smoothed);

  const uint32_t n = (uint32_t)records.size();
  ManagedVertexBufferPtr tangents = CreateTangentBuffer(n);
  float *out = (float *)tangents->Lock(true);
  for (uint32_t i = 0; i < n; ++i)
  {
    float *record = out + i * 8;
    memcpy(record, records[i].tangent, 12);
    record[3] = 1.0f;
    memcpy(record + 4, records[i].binormal, 12);
    record[7] = records[i].handedness;
  }
  m_tangentBuffers[smoothed ? 1 : 0] = tangents;
}

ManagedVertexBufferPtr Mesh::CreateTangentBuffer(uint32_t count)
{
  const std::string name = BufferName("");
  return CreateSceneVertexBuffer(32 * count, kTangentFormat, VertexUsage() | D3DUSAGE_WRITEONLY,
                                 name.c_str());
}

void Mesh::ApplySplit(const std::vector<uint32_t> &mapping, const std::vector<uint32_t> &indices,
                      bool smoothed)
{
  const uint32_t n = (uint32_t)mapping.size();
  bool identity = n == m_vertexCount;
  for (uint32_t i = 0; identity && i < n; ++i)
    identity = mapping[i] == i;
  if (!identity)
  {
    // The vertex data, the smoothed copy and the skin weights follow the split.
    auto reorder = [&](const ByteArray &data) {
      if (data.empty())
        return ByteArray();
      ByteArray out((size_t)n * m_stride);
      for (uint32_t i = 0; i < n; ++i)
        memcpy(out.data() + (size_t)i * m_stride, data.data() + (size_t)mapping[i] * m_stride,
               m_stride);
      return out;
    };
    m_vertexData = std::make_shared<ByteArray>(reorder(*m_vertexData));
    m_smoothedVertexData = reorder(m_smoothedVertexData);
    if (!m_skinWeights.empty())
    {
      std::vector<SkinVertex> weights(n);
      for (uint32_t i = 0; i < n; ++i)
        weights[i] = m_skinWeights[mapping[i]];
      m_skinWeights.swap(weights);
    }
    // A frame built for the other numbering no longer fits.
    m_tangentBuffers[smoothed ? 0 : 1].reset();
  }
  std::vector<uint32_t> composite(n);
  for (uint32_t i = 0; i < n; ++i)
    composite[i] = m_vertexMapping.empty() ? mapping[i] : m_vertexMapping[mapping[i]];
  m_vertexMapping.swap(composite);
  m_indices32 = indices;
  m_vertexCount = n;
  m_indices = std::make_shared<ByteArray>(indices.size() * 2);
  uint16_t *split = m_indices->As<uint16_t>();
  for (size_t i = 0; i < indices.size(); ++i)
    split[i] = (uint16_t)indices[i];

  // The buffers share the new blocks (the smoothed variant is copied into
  // a block of the vertex buffer's own).
  const std::string name = BufferName("");
  const size_t vertexBytes = (size_t)m_stride * n;
  m_vertexBuffer = CreateSceneVertexBuffer((UINT)vertexBytes, m_fvf,
                                           VertexUsage() | D3DUSAGE_WRITEONLY, name.c_str(),
                                           smoothed ? nullptr : m_vertexData);
  const ByteArray &filled = SourceData(smoothed);
  if (smoothed && filled.size() >= vertexBytes && vertexBytes > 0)
    memcpy(m_vertexBuffer->Lock(true), filled.data(), vertexBytes);
  m_vertexSourceMode = smoothed ? 1 : 0;
  m_indexBuffer = CreateSceneIndexBuffer((UINT)indices.size() * 2, D3DFMT_INDEX16,
                                         D3DUSAGE_WRITEONLY, name.c_str(), m_indices);
  m_triangleCount = (uint32_t)indices.size() / 3;
}

void Mesh::PrepareTangentsIfNeeded()
{
  if (m_tangentBuffers[0] || m_tangentBuffers[1] || !m_material)
    return;
  if (m_material->m_dirty)
    m_material->UpdateEffect();
  if (m_material->NeedsTangents())
    EnsureTangents();
}

namespace
{
  bool g_readTangentCaches = false;
  Storage::CDiskStorage *g_tangentStorage = NULL;

  std::string CacheName(const std::string &owner, uint32_t index, const char *extension)
  {
    char name[512];
    snprintf(name, sizeof(name), "%s%u%s", owner.c_str(), index, extension);
    return name;
  }

  bool ReadUint32s(Storage::IStorageFile *file, std::vector<uint32_t> &out, uint32_t count)
  {
    if ((int64_t)count * 4 > (int64_t)file->GetSize() - file->Tell())
      return false;
    out.resize(count);
    if (count > 0)
      file->Read(out.data(), (int)count * 4);
    return true;
  }

  // Reads a .mend layout: n, n mapping values, m, m indices.
  bool ReadMend(Storage::IStorageFile *file, std::vector<uint32_t> &mapping,
                std::vector<uint32_t> &indices)
  {
    uint32_t n = 0, m = 0;
    if (file->GetSize() < 8)
      return false;
    file->Read(&n, 4);
    if (!ReadUint32s(file, mapping, n) || file->GetSize() - file->Tell() < 4)
      return false;
    file->Read(&m, 4);
    return ReadUint32s(file, indices, m);
  }

  bool WriteWhole(const std::string &path, const std::vector<std::pair<const void *, size_t>> &parts)
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    bool ok = true;
    for (const auto &part : parts)
    {
      DWORD written = 0;
      if (part.second > 0)
        ok = WriteFile(file, part.first, (DWORD)part.second, &written, NULL) && ok;
    }
    CloseHandle(file);
    return ok;
  }
}

void EnableTangentCacheReading()
{
  g_readTangentCaches = true;
}

void DisableTangentCacheReading()
{
  g_readTangentCaches = false;
}

void Mesh::EnsureTangents()
{
  if (g_readTangentCaches && ReadTangentCache(m_smoothNormals))
    return;
  BuildTangents(m_smoothNormals);
}

bool Mesh::ReadTangentCache(bool smoothed)
{
  Storage::CMetaStorage *storage = Storage::GetMainStorage();
  if (!storage)
    return false;
  if (!g_tangentStorage)
  {
    g_tangentStorage = new Storage::CDiskStorage();
    g_tangentStorage->SetRootPath("Tangents");
    storage->AddStorage(g_tangentStorage, true);
  }
  const std::string owner = m_owner ? m_owner->GetObjectName() : std::string();
  Storage::IStorageFile *mend =
      storage->OpenFile(CacheName(owner, m_index, smoothed ? ".mends" : ".mend").c_str());
  if (!mend)
    return false;
  std::vector<uint32_t> mapping, indices;
  bool readable = ReadMend(mend, mapping, indices);
  storage->CloseFile(mend);
  Storage::IStorageFile *tbn =
      storage->OpenFile(CacheName(owner, m_index, smoothed ? ".tbns" : ".tbn").c_str());
  if (!tbn)
    return false;

  // A cache that does not fit this mesh would make reads past its data.
  const uint32_t n = (uint32_t)mapping.size();
  bool fits = readable && n <= 65535 && indices.size() % 3 == 0 &&
              (int64_t)tbn->GetSize() >= (int64_t)n * 32;
  const uint32_t before = m_vertexCount;
  for (uint32_t i = 0; fits && i < n; ++i)
    fits = mapping[i] < before;
  for (size_t i = 0; fits && i < indices.size(); ++i)
    fits = indices[i] < n;
  if (!fits || !m_vertexMapping.empty())
  {
    LogPrintf(MainLog, "ERROR: tangent cache of object %s mesh %u does not fit, ignored\n",
              EscapeControlCharacters(owner).c_str(), m_index);
    storage->CloseFile(tbn);
    return false;
  }
  ApplySplit(mapping, indices, smoothed);
  ManagedVertexBufferPtr tangents = CreateTangentBuffer(n);
  if (n > 0)
    tbn->Read(tangents->Lock(true), (int)n * 32);
  storage->CloseFile(tbn);
  m_tangentBuffers[smoothed ? 1 : 0] = tangents;
  return true;
}

void Mesh::WriteTangentCache(bool smoothed)
{
  if (m_indices32.empty() || m_vertexMapping.empty())
    return;
  ManagedVertexBufferPtr tangents = m_tangentBuffers[smoothed ? 1 : 0];
  if (!tangents)
    return;
  // The names come from the package's object names: they stay in the folder.
  const std::string owner = m_owner ? m_owner->GetObjectName() : std::string();
  const std::string mendName = CacheName(owner, m_index, smoothed ? ".mends" : ".mend");
  const std::string tbnName = CacheName(owner, m_index, smoothed ? ".tbns" : ".tbn");
  if (!Storage::AcceptFolderName("Tangents", mendName.c_str()) ||
      !Storage::AcceptFolderName("Tangents", tbnName.c_str()))
    return;
  CreateDirectoryA("Tangents", NULL);
  WriteMendFile(("Tangents\\" + mendName).c_str());
  WriteWhole("Tangents\\" + tbnName, {{tangents->Lock(false), (size_t)m_vertexCount * 32}});
}

void Mesh::WriteMendFile(const char *path)
{
  uint32_t n = (uint32_t)m_vertexMapping.size(), m = (uint32_t)m_indices32.size();
  WriteWhole(path, {{&n, 4}, {m_vertexMapping.data(), (size_t)n * 4}, {&m, 4},
                    {m_indices32.data(), (size_t)m * 4}});
}

bool Mesh::ReadMendFile(const char *path)
{
  Storage::CMetaStorage *storage = Storage::GetMainStorage();
  Storage::IStorageFile *file = storage ? storage->OpenFile(path) : NULL;
  if (!file)
    return false;
  std::vector<uint32_t> mapping, indices;
  bool ok = ReadMend(file, mapping, indices);
  storage->CloseFile(file);
  if (!ok)
    return false;
  m_vertexMapping.swap(mapping);
  m_vertexCount = (uint32_t)m_vertexMapping.size();
  m_indices32.swap(indices);
  return true;
}

void Mesh::CopyVerticesTo(void *destination, uint32_t size, DWORD fvf) const
{
  const size_t source = (size_t)m_vertexCount * m_stride;
  if (fvf == 0 || fvf == m_fvf)
  {
    memcpy(destination, m_vertexData->data(), std::min((size_t)size, source));
    return;
  }
  memset(destination, 0, size);
  UINT stride = D3DXGetFVFVertexSize(fvf);
  if (stride == 0)
    return;
  VertexLayout from = DecodeVertexLayout(m_fvf), to = DecodeVertexLayout(fvf);
  uint32_t count = std::min(m_vertexCount, size / stride);
  for (uint32_t v = 0; v < count; ++v)
  {
    const uint8_t *in = m_vertexData->data() + (size_t)v * m_stride;
    uint8_t *out = (uint8_t *)destination + (size_t)v * stride;
    memcpy(out, in, 12);
    if (from.hasNormal && to.hasNormal)
      memcpy(out + to.normalOffset, in + from.normalOffset, 12);
    if (from.hasDiffuse && to.hasDiffuse)
      memcpy(out + to.diffuseOffset, in + from.diffuseOffset, 4);
    for (int set = 0; set < 3; ++set)
    {
      int a = TexCoordOffset(m_fvf, set), b = TexCoordOffset(fvf, set);
      if (a >= 0 && b >= 0)
        memcpy(out + b, in + a, 8);
    }
  }
}

void Mesh::CopyIndicesTo(void *destination, uint32_t size) const
{
  memcpy(destination, m_indices->data(), std::min((size_t)size, m_indices->size()));
}

MeshPtr Mesh::Clone() const
{
  MeshPtr clone(new Mesh(*this));
  clone->m_vertexData = std::make_shared<ByteArray>(*m_vertexData);
  const std::string name = BufferName("_clone");
  ManagedVertexBufferPtr buffer = CreateSceneVertexBuffer(
      m_stride * m_vertexCount, m_fvf, VertexUsage() | D3DUSAGE_WRITEONLY, name.c_str());
  uint8_t *out = buffer->Lock(true);
  if (m_vertexBuffer)
    memcpy(out, m_vertexBuffer->Lock(false),
           std::min(buffer->GetSize(), m_vertexBuffer->GetSize()));
  clone->m_vertexBuffer = buffer;
  return clone;
}

void Mesh::ReleaseBuffers()
{
  m_vertexBuffer.reset();
  m_indexBuffer.reset();
}

const float *Mesh::GetTangentRecords(int variant)
{
  std::shared_ptr<SceneVertexBuffer> buffer = m_tangentBuffers[variant];
  return buffer ? (const float *)buffer->Lock(false) : NULL;
}

IDirect3DVertexBuffer9 *Mesh::GetDeviceVertexBuffer()
{
  std::shared_ptr<SceneVertexBuffer> buffer = m_vertexBuffer;
  return buffer ? buffer->GetBuffer() : NULL;
}
