// MeshBuilder.h
//
// Small matrix helpers (Direct3D row-vector layout, translation in the
// fourth row) and builders of the procedural meshes of the clock scene. The
// package is right-handed with z up; the clock faces the camera, which looks
// along +y, so dials and quads lie in the x-z plane unless said otherwise.
// Every vertex is position, normal, one texture coordinate set
// (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Artwork.h"

struct Mat4
{
  float m[16];
  static Mat4 Identity();
  static Mat4 Translation(float x, float y, float z);
  static Mat4 RotationX(float a);
  static Mat4 RotationY(float a);
  static Mat4 RotationZ(float a);
  static Mat4 Scaling(float s);
  static Mat4 Rows(const float x[3], const float y[3], const float z[3], const float t[3]);
  Mat4 operator*(const Mat4 &o) const;
  float &At(int r, int c) { return m[r * 4 + c]; }
  float At(int r, int c) const { return m[r * 4 + c]; }
  Mat4 Inverse() const;
};

void TransformPoint(const Mat4 &m, const float in[3], float out[3]);
void TransformNormal(const Mat4 &m, const float in[3], float out[3]);

struct Vertex
{
  float x, y, z, nx, ny, nz, u, v;
};

// D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1
const int VertexFormat = 0x002 | 0x010 | 0x100;

struct MeshData
{
  std::string material;
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;

  void AddTriangle(uint16_t a, uint16_t b, uint16_t c);
  uint16_t AddVertex(const Vertex &v);
};

// A rectangle in the x-z plane facing -y, centred at (cx, y, cz); the
// picture's top edge is at +z. `mirrorU` flips the picture left to right
// (for "bb2_" billboards, whose local x axis points to the viewer's left).
void AddQuadXZ(MeshData &mesh, float cx, float y, float cz, float width, float height, const UvRect &uv,
               bool mirrorU = false);
// The same rectangle turned by `angle` about the y axis (clockwise as seen
// by the camera), so that its top edge points away from (cx, cz) radially.
void AddQuadXZRotated(MeshData &mesh, float cx, float y, float cz, float width, float height, float angle,
                      const UvRect &uv);
// A rectangle in the x-y plane facing +z (objects that spin about local z).
void AddQuadXY(MeshData &mesh, float size, const UvRect &uv);
// A disc in the x-z plane facing -y, the picture mapped flat over it.
void AddDisc(MeshData &mesh, float radius, float y, int segments);
// A surface of revolution about the y axis from a profile of (radius, y)
// points; u runs round, v along the profile.
void AddLathe(MeshData &mesh, const std::vector<float> &profile, int segments);
// A sphere about the z axis, u along the longitude, v from north to south.
void AddSphere(MeshData &mesh, float radius, int slices, int stacks);
// A flat polygon (convex, in the x-z plane) extruded from y0 to y1.
void AddExtrudedPolygon(MeshData &mesh, const std::vector<float> &xz, float y0, float y1);
// A cylinder along the z axis from z0 to z1 at (x, y).
void AddCylinderZ(MeshData &mesh, float x, float y, float z0, float z1, float radius, int segments);
