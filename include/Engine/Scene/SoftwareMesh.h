// SoftwareMesh.h
//
// One mesh frame of an animated geometry object kept on the CPU: the
// position and normal of every vertex of the package mesh, in package order.
// A geometry object with several mesh frames holds one per part and frame
// and blends the drawable meshes between two of them every frame
// (Mesh::InterpolateFrames).
#pragma once

#include <windows.h>
#include <d3dx9.h>
#include <stdint.h>

#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Engine/Utils/RefCounter.h"

namespace ScenePack
{
  class Mesh;
}

struct SoftwareVertex
{
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
};

class SoftwareMesh : public RefCounter
{
public:
  // The position and normal of every vertex the package data holds in
  // full; a format without a normal gives zero normals.
  explicit SoftwareMesh(const ScenePack::Mesh &pack);
  explicit SoftwareMesh(const std::vector<SoftwareVertex> &vertices);
  ~SoftwareMesh() override {}

  const SoftwareVertex *GetVertices() const { return m_vertices.data(); }
  uint32_t GetVertexCount() const { return (uint32_t)m_vertices.size(); }

  std::vector<SoftwareVertex> m_vertices;
};

typedef boost::intrusive_ptr<SoftwareMesh> SoftwareMeshPtr;
