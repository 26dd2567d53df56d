// SoftwareMesh.cpp: CPU copies of mesh frames.
#include "Engine/Scene/SoftwareMesh.h"

#include <string.h>

#include <algorithm>

#include "Scene/GeometryHelpers.h"
#include "Engine/Materials/ScenePack.h"

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh &pack)
{
  const DWORD fvf = (DWORD)pack.vertexformat();
  const UINT stride = fvf ? D3DXGetFVFVertexSize(fvf) : 0;
  if (stride < 12 || pack.numvertices() <= 0)
    return;
  // Only vertices the data holds in full: a short package mesh must not
  // make us read past its bytes.
  const size_t count = std::min((size_t)pack.numvertices(), pack.vertices().size() / stride);
  const VertexLayout layout = DecodeVertexLayout(fvf);
  const bool hasNormal = layout.hasNormal && (UINT)layout.normalOffset + 12 <= stride;
  const uint8_t *data = (const uint8_t *)pack.vertices().data();
  m_vertices.resize(count);
  for (size_t v = 0; v < count; ++v)
  {
    const uint8_t *in = data + v * stride;
    SoftwareVertex &out = m_vertices[v];
    memcpy(&out.position, in, 12);
    if (hasNormal)
      memcpy(&out.normal, in + layout.normalOffset, 12);
    else
      out.normal = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  }
}

SoftwareMesh::SoftwareMesh(const std::vector<SoftwareVertex> &vertices) : m_vertices(vertices)
{
}
