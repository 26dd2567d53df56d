// MeshDebug.cpp: the debug outputs of a mesh (wireframe with normal,
// tangent and binormal lines, the mesh information file, the per-pass
// render-information dump) and the copies into device buffers.
#include "Engine/Scene/Mesh.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "Engine/Platform/DXErrorText.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DeviceStateDump.h"
#include "Engine/Scene/GeomObject.h"
#include "Scene/GeometryHelpers.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Materials/Material.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Effects/Technique.h"
#include "Scene/MaterialTechniqueAccess.h"
#include "Scene/SceneBuffers.h"

namespace
{
  void LineAlong(const D3DXVECTOR3 &from, const D3DXVECTOR3 &vector, const D3DXMATRIX &normalMatrix,
                 float length, const D3DXVECTOR4 &colour)
  {
    D3DXVECTOR3 direction;
    D3DXVec3TransformNormal(&direction, &vector, &normalMatrix);
    D3DXVec3Normalize(&direction, &direction);
    CDebugInfo::Instance()->AddLine(from, from + direction * length, colour);
  }
}

void Mesh::DrawDebugVectors()
{
  CStateManager *cache = GetStateManager();
  IDirect3DDevice9 *device = cache->GetDevice();
  ManagedVertexBufferPtr vertices = m_vertexBuffer;
  ManagedIndexBufferPtr indices = m_indexBuffer;
  if (!device || !vertices || !indices || m_stride == 0)
    return;

  cache->PushStates();
  IDirect3DIndexBuffer9 *deviceIndices = indices->GetBuffer();
  IDirect3DVertexBuffer9 *deviceVertices = vertices->GetBuffer();
  if (deviceIndices && deviceVertices)
  {
    device->SetIndices(deviceIndices);
    device->SetStreamSource(0, deviceVertices, 0, m_stride);
    device->SetFVF(m_fvf);
    device->SetVertexShader(NULL);
    device->SetPixelShader(NULL);
    cache->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    cache->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    if (m_triangleCount > 0)
    {
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, vertices->GetOffset() / m_stride, 0,
                                   m_vertexCount, indices->GetStartIndex(), m_triangleCount);
      AddTrianglesDrawn(m_triangleCount);
    }
  }

  D3DXMATRIX world, normalMatrix;
  if (m_owner)
    world = m_owner->GetWorldMatrix();
  else
    D3DXMatrixIdentity(&world);
  if (D3DXMatrixInverse(&normalMatrix, NULL, &world))
    D3DXMatrixTranspose(&normalMatrix, &normalMatrix);
  else
    normalMatrix = world;
  const VertexLayout layout = DecodeVertexLayout(m_fvf);
  const bool hasNormal = layout.hasNormal && (uint32_t)layout.normalOffset + 12 <= m_stride;
  const uint8_t *data = vertices->Lock(false);
  const uint32_t count = std::min(m_vertexCount, vertices->GetSize() / m_stride);
  ManagedVertexBufferPtr tangentBuffer = m_tangentBuffers[m_smoothNormals ? 1 : 0];
  const float *tangents = tangentBuffer ? (const float *)tangentBuffer->Lock(false) : NULL;
  const uint32_t tangentCount = tangentBuffer ? tangentBuffer->GetSize() / 32 : 0;
  const float length = GetDebugVectorLength();
  for (uint32_t v = 0; v < count; ++v)
  {
    const uint8_t *vertex = data + (size_t)v * m_stride;
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, (const D3DXVECTOR3 *)vertex, &world);
    if (hasNormal)
      LineAlong(p, *(const D3DXVECTOR3 *)(vertex + layout.normalOffset), normalMatrix, length,
                D3DXVECTOR4(1, 0, 0, 1));
    if (tangents && v < tangentCount)
    {
      const float *record = tangents + (size_t)v * 8;
      LineAlong(p, D3DXVECTOR3(record), normalMatrix, length, D3DXVECTOR4(0, 1, 0, 1));
      LineAlong(p, D3DXVECTOR3(record + 4), normalMatrix, length, D3DXVECTOR4(0, 0, 1, 1));
    }
  }
  cache->PopStates();
}

void Mesh::WriteMeshInfo(const std::string &folder)
{
  CreateDirectoryA(folder.c_str(), NULL);
  const std::string path = folder + "\\MeshInfo.txt";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return;
  std::string text;
  char line[1024];
  std::string ambientTechnique;
  unsigned ambientPasses = 0;
  if (GetAmbientEffectInfo(m_material, &ambientTechnique, &ambientPasses))
  {
    snprintf(line, sizeof(line), "Ambient effect: %s [%u]\n", ambientTechnique.c_str(),
             ambientPasses);
    text += line;
  }
  Technique *technique = GetSelectedTechnique(m_material);
  const std::string techniqueName = technique ? technique->GetName() : std::string();
  snprintf(line, sizeof(line), "Effect: %s; Technique: %s [%u]\n",
           GetSelectedEffectName(m_material).c_str(), techniqueName.c_str(),
           technique ? (unsigned)technique->GetPassCount() : 0u);
  text += line;
  DWORD written = 0;
  WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL);
  CloseHandle(file);
}

void Mesh::DumpRenderInfo(int pass)
{
  const std::string owner = m_owner ? m_owner->GetObjectName() : std::string();
  LogPrintf(MainLog, "Out render information %u mesh of %s object\n", m_index, EscapeControlCharacters(owner).c_str());
  char name[600];
  snprintf(name, sizeof(name), "%s_Mesh%02u_Pass%02u", owner.c_str(), m_index, (unsigned)pass);
  // The folder is named after the package's object: it stays in the current one.
  if (!Storage::AcceptFolderName(".", name))
    return;
  DumpDeviceState(name);
  WriteMeshInfo(name);
}

bool Mesh::CopyVerticesTo(IDirect3DVertexBuffer9 *buffer) const
{
  D3DVERTEXBUFFER_DESC desc;
  if (!buffer || FAILED(buffer->GetDesc(&desc)))
    return false;
  void *data = NULL;
  HRESULT hr = buffer->Lock(0, 0, &data, 0);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "FAILED to lock vertex buffer: %s\n", GetDXErrorName(hr));
    return false;
  }
  CopyVerticesTo(data, desc.Size, desc.FVF);
  buffer->Unlock();
  return true;
}

bool Mesh::CopyIndicesTo(IDirect3DIndexBuffer9 *buffer) const
{
  D3DINDEXBUFFER_DESC desc;
  if (!buffer || FAILED(buffer->GetDesc(&desc)))
    return false;
  void *data = NULL;
  HRESULT hr = buffer->Lock(0, 0, &data, 0);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "FAILED to lock index buffer: %s\n", GetDXErrorName(hr));
    return false;
  }
  CopyIndicesTo(data, desc.Size);
  buffer->Unlock();
  return true;
}
