// TangentGenerator.h
//
// Tangent-space generation for bump-mapped meshes. Takes one record per
// vertex (position, normal, texture u and v), a 32-bit triangle list and the
// mapping of the vertices to an older numbering, and fills in a tangent and
// a binormal per vertex. Where the triangles around a vertex disagree about
// the tangent space (the u or v direction turns by 90 degrees or more, as at
// a texture seam or a mirrored mapping) the vertex is split: the first group
// of triangles keeps the vertex, every further group gets a copy appended
// after all existing vertices. Unsplit vertices keep their place, so the
// output starts with the input order. The triangle list is rewritten over
// the new vertices and the mapping gives, for every new vertex, the index of
// the vertex it was copied from in the older numbering.
#pragma once

#include <stdint.h>
#include <vector>

struct TangentVertex
{
  float position[3];
  float normal[3];
  float u, v;
  float tangent[3];
  float binormal[3];
  float handedness; // +1 or -1: the sign of the texture mapping
};

// mapping: empty means the identity. allowSplit false keeps the vertex
// count and averages all triangles of a vertex.
void GenerateTangents(std::vector<TangentVertex> &vertices, std::vector<uint32_t> &indices,
                      std::vector<uint32_t> &mapping, bool allowSplit);
