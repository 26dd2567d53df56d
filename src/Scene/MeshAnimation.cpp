// MeshAnimation.cpp: mesh-frame blending, the switch to dynamic buffers and
// hardware skinning of meshes.
#include "Engine/Scene/Mesh.h"

#include <float.h>
#include <string.h>

#include <algorithm>

#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Effects/EffectVariable.h"
#include "Engine/Scene/GeomObject.h"
#include "Scene/GeometryHelpers.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SoftwareMesh.h"
#include "Engine/Effects/Technique.h"
#include "Scene/MaterialTechniqueAccess.h"
#include "Scene/SceneBuffers.h"

namespace
{
  const DWORD kBoneInfoFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;

  // A buffer like 'old' with another usage, holding old's bytes (written,
  // so that it is uploaded at its next validation).
  ManagedVertexBufferPtr MoveToUsage(const ManagedVertexBufferPtr &old, uint32_t usage,
                                     const std::string &name)
  {
    BufferDesc desc;
    desc.size = old->GetSize();
    desc.format = old->GetFormat();
    desc.usage = usage;
    desc.pool = old->GetPool();
    desc.separate = old->IsSeparate();
    desc.name = name.c_str();
    ManagedVertexBufferPtr buffer = CVertexBufferManager::Instance()->CreateBuffer(desc);
    uint32_t bytes = std::min(buffer->GetSize(), old->GetSize());
    uint8_t *out = buffer->Lock(true);
    if (bytes > 0)
      memcpy(out, old->Lock(false), bytes);
    return buffer;
  }

  // The matrix of an object's first key times those of its ancestors, from
  // the parent up to the root.
  D3DXMATRIX BindMatrix(const Object *object)
  {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (!object)
      return m;
    m = object->GetFirstKey()->matrix;
    for (const Object *up = object->GetParent(); up; up = up->GetParent())
      D3DXMatrixMultiply(&m, &m, &up->GetFirstKey()->matrix);
    return m;
  }
}

void Mesh::InterpolateFrames(float t, const SoftwareMesh &a, const SoftwareMesh &b)
{
  ManagedVertexBufferPtr buffer = m_vertexBuffer;
  if (!buffer || m_stride < 12)
    return;
  uint8_t *out = buffer->Lock(true);
  const uint32_t count = std::min(m_vertexCount, buffer->GetSize() / m_stride);
  const VertexLayout layout = DecodeVertexLayout(m_fvf);
  // Only a real normal field is overwritten: a format without one keeps its
  // texture coordinates.
  const bool normal = layout.hasNormal && (uint32_t)layout.normalOffset + 12 <= m_stride;
  const SoftwareVertex *va = a.GetVertices(), *vb = b.GetVertices();
  const uint32_t na = a.GetVertexCount(), nb = b.GetVertexCount();
  const float s = 1.0f - t;
  for (uint32_t i = 0; i < count; ++i)
  {
    // After a tangent split the frames are still in package order.
    uint32_t source = m_vertexMapping.empty() ? i : m_vertexMapping[i];
    if (source >= na || source >= nb)
      continue;
    uint8_t *vertex = out + (size_t)i * m_stride;
    D3DXVECTOR3 p = s * va[source].position + t * vb[source].position;
    memcpy(vertex, &p, 12);
    if (normal)
    {
      D3DXVECTOR3 n = s * va[source].normal + t * vb[source].normal;
      memcpy(vertex + layout.normalOffset, &n, 12);
    }
  }
}

uint32_t Mesh::GetVertexBufferUsage() const
{
  return m_vertexBuffer ? m_vertexBuffer->GetUsage() : 0;
}

void Mesh::SetBufferUsage(uint32_t usage)
{
  const std::string name = BufferName("");
  if (m_vertexBuffer && m_vertexBuffer->GetUsage() != usage)
    m_vertexBuffer = MoveToUsage(m_vertexBuffer, usage, name);
  ManagedVertexBufferPtr &tangents = m_tangentBuffers[m_smoothNormals ? 1 : 0];
  if (tangents && tangents->GetUsage() != usage)
    tangents = MoveToUsage(tangents, usage, name);
  m_customUsageSet = true;
  m_customUsage = usage;
}

void Mesh::SetHardwareSkinning(bool on)
{
  m_hardwareSkinning = on;
  if (!on)
    return;
  if (!m_skinWeights.empty() && !m_boneInfoBuffer)
  {
    BuildBoneInfoBuffer();
    m_bonesReady = false;
  }
  m_cullEnabled = false;
}

void Mesh::BuildBoneInfoBuffer()
{
  const uint32_t count = (uint32_t)m_skinWeights.size();
  ManagedVertexBufferPtr buffer = CreateSceneVertexBuffer(16 * count, kBoneInfoFormat, 0, "BoneInfo");
  uint8_t *out = buffer->Lock(true);
  for (uint32_t v = 0; v < count; ++v)
  {
    SkinVertex record = m_skinWeights[v];
    for (int k = 0; k < 4; ++k)
    {
      if (record.bones[k] != 255)
        continue;
      record.bones[k] = 0;
      // The fourth weight is implicit: one minus the other three.
      if (k < 3)
        record.weights[k] = 0.0f;
    }
    memcpy(out + (size_t)v * 16, &record, 16);
  }
  m_boneInfoBuffer = buffer;
  m_bonesReady = false;
}

void Mesh::SetupBones()
{
  const size_t slots = m_bones.size();
  m_boneObjects.assign(slots, NULL);
  m_boneOffsets.resize(slots);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  const D3DXMATRIX ownerBind = BindMatrix(m_owner);
  const std::string ownerName = m_owner ? m_owner->GetObjectName() : std::string();
  for (size_t i = 0; i < slots; ++i)
    m_boneOffsets[i] = identity;
  for (const MeshBone &bone : m_bones)
  {
    if (bone.index >= slots)
    {
      LogPrintf(MainLog, "ERROR: bone %s of object %s has index %u past its %u bones, ignored\n",
                EscapeControlCharacters(bone.name).c_str(), EscapeControlCharacters(ownerName).c_str(), (unsigned)bone.index, (unsigned)slots);
      continue;
    }
    Object *object = m_scene ? m_scene->FindObject(bone.name, Object::kTypePlain) : NULL;
    m_boneObjects[bone.index] = object;
    if (!object)
      continue;
    D3DXMATRIX boneBind = BindMatrix(object), inverse;
    if (!D3DXMatrixInverse(&inverse, NULL, &boneBind))
    {
      LogPrintf(MainLog, "ERROR: bind matrix of bone %s of object %s cannot be inverted\n",
                EscapeControlCharacters(bone.name).c_str(), EscapeControlCharacters(ownerName).c_str());
      continue;
    }
    D3DXMatrixMultiply(&m_boneOffsets[bone.index], &ownerBind, &inverse);
  }
  m_bonesReady = true;
}

UINT Mesh::BindBoneMatrices(IDirect3DDevice9 *device, UINT stream)
{
  return BindBoneMatrices(device, stream, GetSelectedTechnique(m_material));
}

UINT Mesh::BindBoneMatrices(IDirect3DDevice9 *device, UINT stream, Technique *technique)
{
  if (!m_bonesReady)
    SetupBones();
  if (m_material != m_boneVariableMaterial || m_boneVariable.expired())
  {
    m_boneVariableMaterial = m_material;
    m_boneVariable.reset();
    if (technique)
      m_boneVariable = technique->GetVariable("BoneMatrices");
  }
  std::shared_ptr<EffectVariable> variable = m_boneVariable.lock();
  if (!variable)
    return stream;

  const size_t slots = m_boneObjects.size();
  m_boneRows.resize(3 * slots);
  for (size_t i = 0; i < slots; ++i)
  {
    // A bone without a scene object leaves its vertices with the mesh's
    // own object, as if unskinned.
    D3DXMATRIX m;
    if (m_boneObjects[i])
      D3DXMatrixMultiply(&m, &m_boneOffsets[i], &m_boneObjects[i]->GetWorldMatrix());
    else if (m_owner)
      m = m_owner->GetWorldMatrix();
    else
      D3DXMatrixIdentity(&m);
    m_boneRows[3 * i + 0] = D3DXVECTOR4(m._11, m._21, m._31, m._41);
    m_boneRows[3 * i + 1] = D3DXVECTOR4(m._12, m._22, m._32, m._42);
    m_boneRows[3 * i + 2] = D3DXVECTOR4(m._13, m._23, m._33, m._43);
  }
  variable->SetVectorArray(m_boneRows.data(), (uint32_t)m_boneRows.size());
  ManagedVertexBufferPtr buffer = m_boneInfoBuffer;
  if (buffer && device)
  {
    buffer->Validate();
    device->SetStreamSource(stream, buffer->GetBuffer(), buffer->GetOffset(), 16);
  }
  return stream + 1;
}

void Mesh::AddBoneSuffix(const std::string &suffix)
{
  for (MeshBone &bone : m_bones)
    bone.name += suffix;
  m_bonesReady = false;
}

void Mesh::RenameBone(const std::string &oldName, const std::string &newName)
{
  for (MeshBone &bone : m_bones)
    if (bone.name == oldName)
    {
      bone.name = newName;
      break;
    }
  m_bonesReady = false;
}

void Mesh::DrawBoneBoxes()
{
  D3DXVECTOR3 extent = m_boundsMax - m_boundsMin;
  float smallest = std::min(extent.x, std::min(extent.y, extent.z));
  float least = std::max(smallest, 0.0f) * 0.1f;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (Object *object : m_boneObjects)
  {
    if (!object)
      continue;
    D3DXVECTOR3 lo = *object->GetPosition(), hi = lo;
    for (Object *child : object->GetChildren())
    {
      const D3DXVECTOR3 &p = *child->GetPosition();
      D3DXVec3Minimize(&lo, &lo, &p);
      D3DXVec3Maximize(&hi, &hi, &p);
    }
    D3DXVECTOR3 size = hi - lo;
    size.x = std::max(size.x, least);
    size.y = std::max(size.y, least);
    size.z = std::max(size.z, least);
    CDebugInfo::Instance()->AddBox((lo + hi) * 0.5f, size, identity, D3DXVECTOR4(1, 1, 0, 1));
  }
}
