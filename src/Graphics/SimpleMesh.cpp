// SimpleMesh.cpp
#include "Engine/Graphics/SimpleMesh.h"
#include "Engine/Graphics/StateManager.h"

#include <string.h>

// Grows a buffer only when the request exceeds its capacity, to 1.2 times the request: 100
// vertices give capacity 120 and a buffer of 120 * sizeof(TVertex) bytes. Reserve never shrinks
// either buffer.
template <class TVertex, DWORD FVF, D3DPRIMITIVETYPE Primitive>
void SimpleMesh<TVertex, FVF, Primitive>::Reserve(uint32_t vertexCount, uint32_t indexCount)
{
  if (m_nVertexCapacity < vertexCount)
  {
    m_nVertexCapacity = (uint32_t)((float)vertexCount * 1.2f);
    BufferDesc desc = {m_nVertexCapacity * (uint32_t)sizeof(TVertex), FVF,
                       D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "SimpleMesh"};
    m_VertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(desc);
  }
  if (m_nIndexCapacity < indexCount)
  {
    m_nIndexCapacity = (uint32_t)((float)indexCount * 1.2f);
    BufferDesc desc = {m_nIndexCapacity * (uint32_t)sizeof(uint32_t), D3DFMT_INDEX32,
                       D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "SimpleMesh"};
    m_IndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(desc);
  }
}

template <class TVertex, DWORD FVF, D3DPRIMITIVETYPE Primitive>
void SimpleMesh<TVertex, FVF, Primitive>::Upload()
{
  // An empty vertex or index list leaves the buffers as they are; Draw checks the same and draws
  // nothing.
  if (m_Vertices.empty() || m_Indices.empty())
    return;
  Reserve(GetVertexCount(), GetIndexCount());
  memcpy(m_VertexBuffer->Lock(true), m_Vertices.data(), m_Vertices.size() * sizeof(TVertex));
  memcpy(m_IndexBuffer->Lock(true), m_Indices.data(), m_Indices.size() * sizeof(uint32_t));
}

template <class TVertex, DWORD FVF, D3DPRIMITIVETYPE Primitive>
void SimpleMesh<TVertex, FVF, Primitive>::Draw()
{
  if (m_Vertices.empty() || m_Indices.empty())
    return;
  // The device comes from the state manager on the first draw and is then kept; without one
  // nothing is drawn.
  if (!m_pDevice)
    m_pDevice = GetStateManager()->GetDevice();
  if (!m_pDevice)
    return;
  Upload();
  m_VertexBuffer->Validate();
  m_IndexBuffer->Validate();
  m_pDevice->SetStreamSource(0, m_VertexBuffer->GetBuffer(), m_VertexBuffer->GetOffset(),
                             sizeof(TVertex));
  m_pDevice->SetIndices(m_IndexBuffer->GetBuffer());
  // With no vertex shader set, SetFVF(FVF) describes the vertices to the fixed-function pipeline.
  m_pDevice->SetVertexShader(NULL);
  m_pDevice->SetFVF(FVF);
  // The index offset is in bytes, so dividing by four gives the start index: an offset of 64
  // starts at index 16.
  m_pDevice->DrawIndexedPrimitive(Primitive, 0, 0, GetVertexCount(),
                                  m_IndexBuffer->GetOffset() / sizeof(uint32_t), GetPrimitiveCount());
}

// The member templates are defined only in this file, so these three combinations are the ones
// other files can link against.
template class SimpleMesh<TColouredVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
template class SimpleMesh<TScreenVertex, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
template class SimpleMesh<TColouredVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST>;
