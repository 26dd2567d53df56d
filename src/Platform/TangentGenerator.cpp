// TangentGenerator.cpp: per-triangle tangent frames, grouped per vertex.
#include "Engine/Platform/TangentGenerator.h"

#include <float.h>
#include <math.h>

namespace
{
  struct V3
  {
    float x, y, z;
  };

  V3 Make(const float *p)
  {
    V3 v = {p[0], p[1], p[2]};
    return v;
  }
  V3 Sub(const V3 &a, const V3 &b)
  {
    V3 v = {a.x - b.x, a.y - b.y, a.z - b.z};
    return v;
  }
  V3 Add(const V3 &a, const V3 &b)
  {
    V3 v = {a.x + b.x, a.y + b.y, a.z + b.z};
    return v;
  }
  V3 Scale(const V3 &a, float s)
  {
    V3 v = {a.x * s, a.y * s, a.z * s};
    return v;
  }
  float Dot(const V3 &a, const V3 &b)
  {
    return a.x * b.x + a.y * b.y + a.z * b.z;
  }
  V3 Cross(const V3 &a, const V3 &b)
  {
    V3 v = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return v;
  }
  float Length(const V3 &a)
  {
    return sqrtf(Dot(a, a));
  }
  bool Normalize(V3 &a)
  {
    float l = Length(a);
    // Written as a negated comparison so that a NaN length also counts as failure; the vector is
    // left unchanged in that case.
    if (!(l > FLT_EPSILON))
      return false;
    a = Scale(a, 1.0f / l);
    return true;
  }

  // Any unit vector perpendicular to n.
  V3 Perpendicular(const V3 &n)
  {
    // Crosses n with whichever axis is far from parallel to it. For n = (1,0,0) the y axis is
    // used, giving (0,0,-1).
    V3 axis = fabsf(n.x) < 0.9f ? V3{1, 0, 0} : V3{0, 1, 0};
    V3 t = Cross(axis, n);
    Normalize(t);
    return t;
  }

  struct FaceFrame
  {
    V3 tangent;  // area-weighted
    V3 binormal; // area-weighted
    V3 unitTangent;
    V3 unitBinormal;
  };

  struct Group
  {
    V3 tangent;
    V3 binormal;
    uint32_t vertex;
  };

  // The face's tangent and binormal from its texture mapping, or any frame
  // around its normal when the mapping is degenerate.
  FaceFrame FrameOfFace(const TangentVertex &a, const TangentVertex &b, const TangentVertex &c)
  {
    V3 e1 = Sub(Make(b.position), Make(a.position));
    V3 e2 = Sub(Make(c.position), Make(a.position));
    float du1 = b.u - a.u, dv1 = b.v - a.v, du2 = c.u - a.u, dv2 = c.v - a.v;
    // Area weights each face's share of the per-vertex sums. A zero-area face adds nothing to the
    // sums but still takes part in grouping through its unit vectors.
    float area = 0.5f * Length(Cross(e1, e2));
    // Solves e1 = du1*T + dv1*B and e2 = du2*T + dv2*B for T and B. For example, e1 = (1,0,0), e2
    // = (0,1,0), du1 = dv2 = 1 and dv1 = du2 = 0 give det = 1, T = (1,0,0) and B = (0,1,0).
    float det = du1 * dv2 - du2 * dv1;
    V3 t, s;
    if (fabsf(det) > 1e-12f)
    {
      float r = 1.0f / det;
      t = Scale(Sub(Scale(e1, dv2), Scale(e2, dv1)), r);
      s = Scale(Sub(Scale(e2, du1), Scale(e1, du2)), r);
    }
    else
    {
      // No usable texture mapping: any frame around the face normal.
      V3 n = Cross(e1, e2);
      // A degenerate triangle has no normal of its own, so +z is used instead.
      if (!Normalize(n))
        n = V3{0, 0, 1};
      t = Perpendicular(n);
      s = Cross(n, t);
    }
    FaceFrame frame;
    frame.unitTangent = t;
    frame.unitBinormal = s;
    // The unit vectors fall back to the fixed axes when the solved directions have near-zero
    // length.
    if (!Normalize(frame.unitTangent))
      frame.unitTangent = V3{1, 0, 0};
    if (!Normalize(frame.unitBinormal))
      frame.unitBinormal = V3{0, 1, 0};
    frame.tangent = Scale(frame.unitTangent, area);
    frame.binormal = Scale(frame.unitBinormal, area);
    return frame;
  }

  // The corners of each vertex grouped by agreeing frames (both directions
  // within 90 degrees of the group's running sum; one group per vertex when
  // splitting is off). The first group of a vertex keeps it; each further
  // group gets a copy appended to vertices (and its mapping entry). Returns
  // the groups; cornerGroup gets each corner's group.
  std::vector<Group> GroupCorners(std::vector<TangentVertex> &vertices, const std::vector<uint32_t> &indices,
                                  std::vector<uint32_t> &mapping, bool allowSplit,
                                  const std::vector<FaceFrame> &faces, std::vector<uint32_t> &cornerGroup)
  {
    const size_t vertexCount = vertices.size();
    const size_t cornerCount = faces.size() * 3;
    // Every index must be below the vertex count. Each vertex's corners are listed in index order,
    // which fixes which group forms first.
    std::vector<std::vector<size_t>> corners(vertexCount);
    for (size_t i = 0; i < cornerCount; ++i)
      corners[indices[i]].push_back(i);

    std::vector<Group> groups;
    cornerGroup.assign(cornerCount, 0);
    std::vector<TangentVertex> added;
    std::vector<uint32_t> addedMapping;
    for (size_t v = 0; v < vertexCount; ++v)
    {
      size_t firstGroup = groups.size();
      for (size_t corner : corners[v])
      {
        const FaceFrame &frame = faces[corner / 3];
        // The value groups.size() here means that a new group is needed.
        size_t chosen = groups.size();
        for (size_t g = firstGroup; g < groups.size(); ++g)
        {
          // If a group's sum is zero, it stays zero after Normalize, so both dot products are 0.
          // With splitting on, such a group never attracts another corner.
          V3 gt = groups[g].tangent, gb = groups[g].binormal;
          Normalize(gt);
          Normalize(gb);
          // With splitting off, the vertex's first group always matches, so each vertex ends up
          // with at most one group.
          if (!allowSplit || (Dot(gt, frame.unitTangent) > 0.0f && Dot(gb, frame.unitBinormal) > 0.0f))
          {
            chosen = g;
            break;
          }
        }
        if (chosen == groups.size())
        {
          Group group;
          group.tangent = V3{0, 0, 0};
          group.binormal = V3{0, 0, 0};
          // The vertex's first group reuses the original vertex. Later groups get a copy numbered
          // after all existing vertices; the copy carries the original's mapping entry, so mapping
          // still leads back to the source vertex.
          if (chosen == firstGroup)
            group.vertex = (uint32_t)v;
          else
          {
            group.vertex = (uint32_t)(vertexCount + added.size());
            added.push_back(vertices[v]);
            addedMapping.push_back(mapping[v]);
          }
          groups.push_back(group);
        }
        groups[chosen].tangent = Add(groups[chosen].tangent, frame.tangent);
        groups[chosen].binormal = Add(groups[chosen].binormal, frame.binormal);
        cornerGroup[corner] = (uint32_t)chosen;
      }
    }
    // Copies are appended only after the loop. This keeps them in the order numbered at group
    // creation, so each group.vertex points at its own copy.
    for (size_t i = 0; i < added.size(); ++i)
    {
      vertices.push_back(added[i]);
      mapping.push_back(addedMapping[i]);
    }
    return groups;
  }

  void WriteFrame(TangentVertex &out, const V3 &t, const V3 &b, float handedness)
  {
    out.tangent[0] = t.x; out.tangent[1] = t.y; out.tangent[2] = t.z;
    out.binormal[0] = b.x; out.binormal[1] = b.y; out.binormal[2] = b.z;
    out.handedness = handedness;
  }

  V3 UnitNormal(const TangentVertex &vertex)
  {
    V3 n = Make(vertex.normal);
    if (!Normalize(n))
      n = V3{0, 0, 1};
    return n;
  }
}

void GenerateTangents(std::vector<TangentVertex> &vertices, std::vector<uint32_t> &indices,
                      std::vector<uint32_t> &mapping, bool allowSplit)
{
  const size_t vertexCount = vertices.size();
  // Any trailing indices that do not complete a triangle are ignored and left unchanged.
  const size_t faceCount = indices.size() / 3;
  // A mapping of the wrong size is replaced by the identity, with each vertex mapping to itself.
  if (mapping.size() != vertexCount)
  {
    mapping.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i)
      mapping[i] = (uint32_t)i;
  }

  std::vector<FaceFrame> faces(faceCount);
  for (size_t f = 0; f < faceCount; ++f)
    faces[f] = FrameOfFace(vertices[indices[f * 3]], vertices[indices[f * 3 + 1]], vertices[indices[f * 3 + 2]]);

  std::vector<uint32_t> cornerGroup;
  const std::vector<Group> groups = GroupCorners(vertices, indices, mapping, allowSplit, faces, cornerGroup);
  // Each corner now points at the vertex of its group, which may be an appended copy.
  for (size_t i = 0; i < faceCount * 3; ++i)
    indices[i] = groups[cornerGroup[i]].vertex;

  // Orthonormal frame per vertex around its normal.
  std::vector<bool> done(vertices.size(), false);
  for (const Group &group : groups)
  {
    TangentVertex &out = vertices[group.vertex];
    V3 n = UnitNormal(out);
    // Removes the part of the summed tangent along the normal. If nothing is left, any
    // perpendicular is used.
    V3 t = Sub(group.tangent, Scale(n, Dot(n, group.tangent)));
    if (!Normalize(t))
      t = Perpendicular(n);
    V3 b = Cross(n, t);
    // Handedness is -1 when the summed binormal lies on the far side of n × t. The stored binormal
    // is flipped to match, so it points along the summed one.
    float handedness = Dot(b, group.binormal) < 0.0f ? -1.0f : 1.0f;
    WriteFrame(out, t, Scale(b, handedness), handedness);
    done[group.vertex] = true;
  }
  // Vertices that no triangle uses get a frame around their normal.
  for (size_t v = 0; v < vertices.size(); ++v)
  {
    // Only vertices that no group wrote, that is, those no triangle references, reach here.
    if (done[v])
      continue;
    V3 n = UnitNormal(vertices[v]);
    V3 t = Perpendicular(n);
    WriteFrame(vertices[v], t, Cross(n, t), 1.0f);
  }
}
