// MeshTriangleTree.cpp: the ray/triangle test and the triangle octree.
#include "Engine/Scene/MeshTriangleTree.h"

#include <float.h>

#include <algorithm>

#include "Engine/Graphics/DebugInfo.h"
#include "Scene/GeometryHelpers.h"

// Tests the line through origin along direction against triangle p0 p1 p2 using barycentric
// weights u (of p1) and v (of p2). t is the line parameter and is never checked for sign, so a
// crossing behind origin also returns true. When hit is non-null it receives origin + t*direction.
// Example: p0=(0,0,0), p1=(1,0,0), p2=(0,1,0), origin (0.25,0.25,1) and direction (0,0,-1) give
// det=1, u=0.25, v=0.25, t=1 and hit (0.25,0.25,0).
bool IntersectRayTriangle(D3DXVECTOR3 *hit, const D3DXVECTOR3 &p0, const D3DXVECTOR3 &p1,
                          const D3DXVECTOR3 &p2, const D3DXVECTOR3 &origin,
                          const D3DXVECTOR3 &direction)
{
  // Moeller-Trumbore on the line through the origin, in double precision.
  const double e1[3] = {(double)p1.x - p0.x, (double)p1.y - p0.y, (double)p1.z - p0.z};
  const double e2[3] = {(double)p2.x - p0.x, (double)p2.y - p0.y, (double)p2.z - p0.z};
  const double d[3] = {direction.x, direction.y, direction.z};
  const double q[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                       d[0] * e2[1] - d[1] * e2[0]};
  const double det = e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2];
  // A determinant near zero means the direction lies in the triangle's plane or the triangle is
  // degenerate. The divisions below would then blow up, so such lines count as misses.
  if (det > -FLT_EPSILON && det < FLT_EPSILON)
    return false;
  const double s[3] = {(double)origin.x - p0.x, (double)origin.y - p0.y, (double)origin.z - p0.z};
  const double u = (s[0] * q[0] + s[1] * q[1] + s[2] * q[2]) / det;
  // u is the weight of p1; outside [0,1] the crossing lies outside the triangle.
  if (u < 0.0 || u > 1.0)
    return false;
  const double r[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                       s[0] * e1[1] - s[1] * e1[0]};
  const double v = (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) / det;
  // v is the weight of p2; u + v above 1 puts the crossing past the p1-p2 edge.
  if (v < 0.0 || u + v > 1.0)
    return false;
  const double t = (e2[0] * r[0] + e2[1] * r[1] + e2[2] * r[2]) / det;
  if (hit)
    *hit = D3DXVECTOR3((float)(origin.x + t * d[0]), (float)(origin.y + t * d[1]),
                       (float)(origin.z + t * d[2]));
  return true;
}

namespace
{
  // Child centres: signs of the offset on x, y and z, in child order.
  const float kChildSigns[8][3] = {{+1, +1, +1}, {+1, +1, -1}, {-1, +1, -1}, {-1, +1, +1},
                                   {+1, -1, +1}, {+1, -1, -1}, {-1, -1, -1}, {-1, -1, +1}};

  // Fills the corners of an axis-aligned cube whose full edge is size. Bit 0 of the index picks
  // +x, bit 1 picks +y and bit 2 picks +z, so corners[0] is the minimum corner and corners[7] the
  // maximum. Draw relies on this bit layout to find the edges.
  void CubeCorners(const D3DXVECTOR3 &centre, float size, D3DXVECTOR3 corners[8])
  {
    const float h = size * 0.5f;
    for (int i = 0; i < 8; ++i)
      corners[i] = D3DXVECTOR3(centre.x + ((i & 1) ? h : -h), centre.y + ((i & 2) ? h : -h),
                               centre.z + ((i & 4) ? h : -h));
  }
}

void MeshTriangleTree::Clear()
{
  m_triangles.clear();
  m_children.clear();
  m_centre = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  m_size = 0.0f;
}

// Keeps those triangles of candidates (flat index triplets into positions) that touch the cube of
// edge size at centre. With at most one triangle, or at depth kMaxDepth, the node becomes a leaf
// holding them; otherwise it splits into eight children built from this node's kept list. Only
// leaves hold triangles, and a triangle touching several children is stored in each of them.
void MeshTriangleTree::Build(float size, const D3DXVECTOR3 &centre,
                             const std::vector<uint32_t> &candidates,
                             const std::vector<D3DXVECTOR3> &positions, int depth)
{
  m_size = size;
  m_centre = centre;
  m_triangles.clear();
  m_children.clear();

  std::vector<uint32_t> touching;
  // i + 2 < size drops a trailing incomplete triplet.
  for (size_t i = 0; i + 2 < candidates.size(); i += 3)
  {
    float mapped[3][3];
    bool valid = true;
    for (int c = 0; c < 3 && valid; ++c)
    {
      uint32_t index = candidates[i + c];
      // A vertex index past the end of positions drops the whole triangle.
      valid = index < positions.size();
      if (valid)
      {
        const D3DXVECTOR3 &p = positions[index];
        // Coordinates relative to this cube, with its edge scaled to 1; a zero result from
        // TriangleOutsideUnitCube keeps the triangle.
        mapped[c][0] = (p.x - centre.x) / size;
        mapped[c][1] = (p.y - centre.y) / size;
        mapped[c][2] = (p.z - centre.z) / size;
      }
    }
    if (valid && TriangleOutsideUnitCube(mapped[0], mapped[1], mapped[2]) == 0)
      touching.insert(touching.end(), candidates.begin() + i, candidates.begin() + i + 3);
  }

  if (touching.size() <= 3 || depth >= kMaxDepth)
  {
    m_triangles.swap(touching);
    return;
  }
  m_children.resize(8);
  // Children sit a quarter edge away on each axis and have half the edge. A cube of edge 8 at the
  // origin gives child 0 at (2,2,2) with edge 4, covering 0..4 on each axis.
  const float q = size * 0.25f;
  for (int k = 0; k < 8; ++k)
  {
    D3DXVECTOR3 childCentre(centre.x + q * kChildSigns[k][0], centre.y + q * kChildSigns[k][1],
                            centre.z + q * kChildSigns[k][2]);
    // Each child tests only this node's kept triangles, so the work shrinks with depth.
    m_children[k].Build(size * 0.5f, childCentre, touching, positions, depth + 1);
  }
}

// Returns on the first triangle hit it finds, which need not be the nearest one. Children are
// tried in order of their centres' distance from origin, so nearer cubes usually answer first. A
// node whose box the ray misses is skipped whole.
bool MeshTriangleTree::IntersectRay(const D3DXVECTOR3 &origin, const D3DXVECTOR3 &direction,
                                    const std::vector<D3DXVECTOR3> &positions,
                                    D3DXVECTOR3 *hit) const
{
  const float h = m_size * 0.5f;
  const D3DXVECTOR3 boxMin(m_centre.x - h, m_centre.y - h, m_centre.z - h);
  const D3DXVECTOR3 boxMax(m_centre.x + h, m_centre.y + h, m_centre.z + h);
  if (!RayHitsBox(origin, direction, boxMin, boxMax))
    return false;

  // A node holding triangles is a leaf, and its answer ends the search in this branch.
  if (!m_triangles.empty())
  {
    for (size_t i = 0; i + 2 < m_triangles.size(); i += 3)
    {
      // Indices past the end of positions are skipped rather than read.
      if (m_triangles[i] >= positions.size() || m_triangles[i + 1] >= positions.size() ||
          m_triangles[i + 2] >= positions.size())
        continue;
      if (IntersectRayTriangle(hit, positions[m_triangles[i]], positions[m_triangles[i + 1]],
                               positions[m_triangles[i + 2]], origin, direction))
        return true;
    }
    return false;
  }

  if (!m_children.empty())
  {
    std::vector<std::pair<float, size_t>> order;
    for (size_t k = 0; k < m_children.size(); ++k)
    {
      D3DXVECTOR3 offset = m_children[k].m_centre - origin;
      order.push_back(std::make_pair(D3DXVec3Length(&offset), k));
    }
    // stable_sort keeps child order for equal distances.
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<float, size_t> &a, const std::pair<float, size_t> &b) {
                       return a.first < b.first;
                     });
    for (const auto &entry : order)
      if (m_children[entry.second].IntersectRay(origin, direction, positions, hit))
        return true;
  }
  return false;
}

// Only nodes holding triangles get a box, drawn in white after its corners are transformed by
// world. Other nodes draw nothing but pass the call on to their children.
void MeshTriangleTree::Draw(const D3DXMATRIX &world) const
{
  if (!m_triangles.empty())
  {
    D3DXVECTOR3 corners[8];
    CubeCorners(m_centre, m_size, corners);
    for (int i = 0; i < 8; ++i)
      D3DXVec3TransformCoord(&corners[i], &corners[i], &world);
    const D3DXVECTOR4 white(1.0f, 1.0f, 1.0f, 1.0f);
    CDebugInfo *overlay = CDebugInfo::Instance();
    // Corners differ in one bit per axis: an edge joins i and i | bit.
    for (int i = 0; i < 8; ++i)
      for (int bit = 1; bit < 8; bit <<= 1)
        if (!(i & bit))
          overlay->AddLine(corners[i], corners[i | bit], white);
  }
  for (const MeshTriangleTree &child : m_children)
    child.Draw(world);
}
