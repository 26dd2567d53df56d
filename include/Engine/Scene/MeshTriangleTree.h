// MeshTriangleTree.h
//
// Ray queries against mesh triangles. IntersectRayTriangle is the single
// triangle test (the whole line through the origin counts, so a hit behind
// the origin is reported too). MeshTriangleTree is an optional octree of a
// mesh's triangles in mesh space: cubes centred on the mesh origin, halved
// down to at most one triangle or six levels; a triangle that crosses
// several cubes is held by each. A tree answers the first hit it meets,
// walking the children nearest the origin first.
#pragma once

#include <windows.h>
#include <d3dx9.h>
#include <stdint.h>

#include <vector>

// True when the line through origin along direction meets the triangle
// (p0, p1, p2); the point of the hit goes to hit.
bool IntersectRayTriangle(D3DXVECTOR3 *hit, const D3DXVECTOR3 &p0, const D3DXVECTOR3 &p1,
                          const D3DXVECTOR3 &p2, const D3DXVECTOR3 &origin,
                          const D3DXVECTOR3 &direction);

class MeshTriangleTree
{
public:
  MeshTriangleTree() : m_centre(0.0f, 0.0f, 0.0f), m_size(0.0f) {}

  // Builds this node from the candidate triangles (three vertex indices
  // each, into positions) that touch the cube of the given size and centre.
  void Build(float size, const D3DXVECTOR3 &centre, const std::vector<uint32_t> &candidates,
             const std::vector<D3DXVECTOR3> &positions, int depth);
  bool IntersectRay(const D3DXVECTOR3 &origin, const D3DXVECTOR3 &direction,
                    const std::vector<D3DXVECTOR3> &positions, D3DXVECTOR3 *hit) const;
  // Queues the cubes of the nodes that hold triangles as white lines.
  void Draw(const D3DXMATRIX &world) const;
  void Clear();

  bool IsEmpty() const { return m_triangles.empty() && m_children.empty(); }
  const std::vector<uint32_t> &GetTriangles() const { return m_triangles; }
  const std::vector<MeshTriangleTree> &GetChildren() const { return m_children; }
  const D3DXVECTOR3 &GetCentre() const { return m_centre; }
  float GetSize() const { return m_size; }

  // A node with at most this many triangles, or at this depth, is a leaf.
  static const int kMaxDepth = 6;

  std::vector<uint32_t> m_triangles;
  std::vector<MeshTriangleTree> m_children;
  D3DXVECTOR3 m_centre;
  float m_size;
};
