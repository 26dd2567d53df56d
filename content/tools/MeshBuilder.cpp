// MeshBuilder.cpp
#include "MeshBuilder.h"

#include <cmath>

namespace
{
const float Pi = 3.14159265f;

// A zero-length vector is left unchanged instead of being divided by zero.
void Normalize(float v[3])
{
  float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l > 0)
  {
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
  }
}
}

Mat4 Mat4::Identity()
{
  Mat4 r{};
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
  return r;
}

// Row-vector layout: the translation sits in m[12..14], the fourth row.
Mat4 Mat4::Translation(float x, float y, float z)
{
  Mat4 r = Identity();
  r.m[12] = x;
  r.m[13] = y;
  r.m[14] = z;
  return r;
}

Mat4 Mat4::RotationX(float a)
{
  Mat4 r = Identity();
  float c = std::cos(a), s = std::sin(a);
  r.m[5] = c;
  r.m[6] = s;
  r.m[9] = -s;
  r.m[10] = c;
  return r;
}

Mat4 Mat4::RotationY(float a)
{
  // The same matrix as D3DXMatrixRotationY.
  Mat4 r = Identity();
  float c = std::cos(a), s = std::sin(a);
  r.m[0] = c;
  r.m[2] = -s;
  r.m[8] = s;
  r.m[10] = c;
  return r;
}

Mat4 Mat4::RotationZ(float a)
{
  Mat4 r = Identity();
  float c = std::cos(a), s = std::sin(a);
  r.m[0] = c;
  r.m[1] = s;
  r.m[4] = -s;
  r.m[5] = c;
  return r;
}

Mat4 Mat4::Scaling(float s)
{
  Mat4 r = Identity();
  r.m[0] = r.m[5] = r.m[10] = s;
  return r;
}

// Each argument fills one row: x, y and z become the basis rows, t the translation row, and the
// last column stays 0, 0, 0, 1.
Mat4 Mat4::Rows(const float x[3], const float y[3], const float z[3], const float t[3])
{
  Mat4 r = Identity();
  for (int i = 0; i < 3; ++i)
  {
    r.m[i] = x[i];
    r.m[4 + i] = y[i];
    r.m[8 + i] = z[i];
    r.m[12 + i] = t[i];
  }
  return r;
}

// Ordinary row-by-column product; with row vectors, a * b applies a first and then b.
Mat4 Mat4::operator*(const Mat4 &o) const
{
  Mat4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
    {
      float s = 0;
      for (int k = 0; k < 4; ++k)
        s += m[i * 4 + k] * o.m[k * 4 + j];
      r.m[i * 4 + j] = s;
    }
  return r;
}

Mat4 Mat4::Inverse() const
{
  // Gauss-Jordan on a copy; the scene's matrices are all invertible.
  double a[4][8];
  // Builds the augmented matrix [M | I]; after elimination the right half holds the inverse.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j)
      a[i][j] = j < 4 ? m[i * 4 + j] : (j - 4 == i ? 1.0 : 0.0);
  for (int c = 0; c < 4; ++c)
  {
    // Partial pivoting: swaps in the row with the largest entry in this column, to limit rounding
    // error.
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
        p = r;
    for (int j = 0; j < 8; ++j)
      std::swap(a[c][j], a[p][j]);
    double d = a[c][c];
    // A zero pivot means the matrix is singular, and the identity is returned instead.
    if (d == 0)
      return Identity();
    for (int j = 0; j < 8; ++j)
      a[c][j] /= d;
    for (int r = 0; r < 4; ++r)
      if (r != c)
      {
        double f = a[r][c];
        for (int j = 0; j < 8; ++j)
          a[r][j] -= f * a[c][j];
      }
  }
  Mat4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i * 4 + j] = float(a[i][j + 4]);
  return r;
}

// Treats the point as a row vector with w = 1 and adds the translation row, with no perspective
// divide.
void TransformPoint(const Mat4 &m, const float in[3], float out[3])
{
  for (int j = 0; j < 3; ++j)
    out[j] = in[0] * m.At(0, j) + in[1] * m.At(1, j) + in[2] * m.At(2, j) + m.At(3, j);
}

// Uses only the upper 3 x 3 part, so translation is ignored, and then rescales the result to unit
// length.
void TransformNormal(const Mat4 &m, const float in[3], float out[3])
{
  for (int j = 0; j < 3; ++j)
    out[j] = in[0] * m.At(0, j) + in[1] * m.At(1, j) + in[2] * m.At(2, j);
  Normalize(out);
}

void MeshData::AddTriangle(uint16_t a, uint16_t b, uint16_t c)
{
  indices.push_back(a);
  indices.push_back(b);
  indices.push_back(c);
}

// Returns the new vertex's index, narrowed to 16 bits.
uint16_t MeshData::AddVertex(const Vertex &v)
{
  vertices.push_back(v);
  return uint16_t(vertices.size() - 1);
}

void AddQuadXZ(MeshData &mesh, float cx, float y, float cz, float width, float height, const UvRect &uv,
               bool mirrorU)
{
  float hw = width * 0.5f, hh = height * 0.5f;
  // With mirrorU the left corners take u1 and the right corners u0.
  float uL = mirrorU ? uv.u1 : uv.u0, uR = mirrorU ? uv.u0 : uv.u1;
  // Corners run top-left, top-right, bottom-right, bottom-left: width 2 and height 1 at the origin
  // give x = -1 and 1, z = 0.5 and -0.5, with v0 on the top edge.
  uint16_t a = mesh.AddVertex({cx - hw, y, cz + hh, 0, -1, 0, uL, uv.v0});
  uint16_t b = mesh.AddVertex({cx + hw, y, cz + hh, 0, -1, 0, uR, uv.v0});
  uint16_t c = mesh.AddVertex({cx + hw, y, cz - hh, 0, -1, 0, uR, uv.v1});
  uint16_t d = mesh.AddVertex({cx - hw, y, cz - hh, 0, -1, 0, uL, uv.v1});
  mesh.AddTriangle(a, b, c);
  mesh.AddTriangle(a, c, d);
}

void AddQuadXZRotated(MeshData &mesh, float cx, float y, float cz, float width, float height, float angle,
                      const UvRect &uv)
{
  MeshData quad;
  AddQuadXZ(quad, 0, 0, 0, width, height, uv);
  // Rotates the origin-centred quad about y and then moves it to (cx, y, cz), since the left
  // factor applies first.
  Mat4 m = Mat4::RotationY(angle) * Mat4::Translation(cx, y, cz);
  // The quad's indices are local to it, so they are shifted by the vertex count already in the
  // mesh.
  uint16_t base = uint16_t(mesh.vertices.size());
  for (Vertex v : quad.vertices)
  {
    float p[3] = {v.x, v.y, v.z}, q[3];
    TransformPoint(m, p, q);
    v.x = q[0];
    v.y = q[1];
    v.z = q[2];
    mesh.vertices.push_back(v);
  }
  for (uint16_t i : quad.indices)
    mesh.indices.push_back(uint16_t(base + i));
}

void AddQuadXY(MeshData &mesh, float size, const UvRect &uv)
{
  float h = size * 0.5f;
  uint16_t a = mesh.AddVertex({-h, h, 0, 0, 0, 1, uv.u0, uv.v0});
  uint16_t b = mesh.AddVertex({h, h, 0, 0, 0, 1, uv.u1, uv.v0});
  uint16_t c = mesh.AddVertex({h, -h, 0, 0, 0, 1, uv.u1, uv.v1});
  uint16_t d = mesh.AddVertex({-h, -h, 0, 0, 0, 1, uv.u0, uv.v1});
  mesh.AddTriangle(a, b, c);
  mesh.AddTriangle(a, c, d);
}

void AddDisc(MeshData &mesh, float radius, float y, int segments)
{
  // The centre maps to the middle of the picture.
  uint16_t centre = mesh.AddVertex({0, y, 0, 0, -1, 0, 0.5f, 0.5f});
  uint16_t first = uint16_t(mesh.vertices.size());
  // segments + 1 rim vertices, so the first and last sit at the same point and close the fan. At
  // angle 0 the point is (0, y, radius) with uv (0.5, 0), the top of the picture.
  for (int i = 0; i <= segments; ++i)
  {
    float a = 2 * Pi * i / segments, s = std::sin(a), c = std::cos(a);
    mesh.AddVertex({radius * s, y, radius * c, 0, -1, 0, 0.5f + 0.5f * s, 0.5f - 0.5f * c});
  }
  for (int i = 0; i < segments; ++i)
    mesh.AddTriangle(centre, uint16_t(first + i), uint16_t(first + i + 1));
}

void AddLathe(MeshData &mesh, const std::vector<float> &profile, int segments)
{
  // The profile holds (radius, y) pairs, so n is half its length.
  size_t n = profile.size() / 2;
  uint16_t base = uint16_t(mesh.vertices.size());
  for (int i = 0; i <= segments; ++i)
  {
    float a = 2 * Pi * i / segments, s = std::sin(a), c = std::cos(a);
    for (size_t k = 0; k < n; ++k)
    {
      float r = profile[2 * k], y = profile[2 * k + 1];
      // Profile normal from the neighbouring points, turned outward.
      size_t k0 = k > 0 ? k - 1 : k, k1 = k + 1 < n ? k + 1 : k;
      float dr = profile[2 * k1] - profile[2 * k0], dy = profile[2 * k1 + 1] - profile[2 * k0 + 1];
      // The tangent (dr, dy) is turned a quarter: a wall listed from (1, 1) down to (1, 0) gives
      // dr = 0, dy = -1, so nr = 1, pointing away from the axis.
      float nr = -dy, ny = dr;
      float nrm[3] = {nr * s, ny, nr * c};
      Normalize(nrm);
      // u wraps four times round the circle; v runs from 0 at the first profile point to 1 at the
      // last.
      mesh.AddVertex({r * s, y, r * c, nrm[0], nrm[1], nrm[2], float(i) / segments * 4, float(k) / (n - 1)});
    }
  }
  for (int i = 0; i < segments; ++i)
    for (size_t k = 0; k + 1 < n; ++k)
    {
      // Vertex k of ring i is at base + i * n + k; each band between rings i and i + 1 is split
      // into two triangles.
      uint16_t a = uint16_t(base + i * n + k), b = uint16_t(base + (i + 1) * n + k);
      mesh.AddTriangle(a, b, uint16_t(b + 1));
      mesh.AddTriangle(a, uint16_t(b + 1), uint16_t(a + 1));
    }
}

void AddSphere(MeshData &mesh, float radius, int slices, int stacks)
{
  uint16_t base = uint16_t(mesh.vertices.size());
  for (int j = 0; j <= stacks; ++j)
  {
    // Latitude runs from +pi/2 at j = 0 (the +z pole) down to -pi/2; the seam column is
    // duplicated, so 16 slices and 8 stacks give 153 vertices and 256 triangles.
    float lat = Pi * 0.5f - Pi * j / stacks;
    for (int i = 0; i <= slices; ++i)
    {
      float lon = 2 * Pi * i / slices;
      float nx = std::cos(lat) * std::cos(lon), ny = std::cos(lat) * std::sin(lon), nz = std::sin(lat);
      mesh.AddVertex({radius * nx, radius * ny, radius * nz, nx, ny, nz, float(i) / slices, float(j) / stacks});
    }
  }
  for (int j = 0; j < stacks; ++j)
    for (int i = 0; i < slices; ++i)
    {
      uint16_t a = uint16_t(base + j * (slices + 1) + i), b = uint16_t(a + slices + 1);
      mesh.AddTriangle(a, b, uint16_t(b + 1));
      mesh.AddTriangle(a, uint16_t(b + 1), uint16_t(a + 1));
    }
}

void AddExtrudedPolygon(MeshData &mesh, const std::vector<float> &xz, float y0, float y1)
{
  size_t n = xz.size() / 2;
  // The bounding box maps the cap pictures flat over the polygon, with v = 0 at the largest z.
  float minx = 1e9f, maxx = -1e9f, minz = 1e9f, maxz = -1e9f;
  for (size_t i = 0; i < n; ++i)
  {
    minx = std::fmin(minx, xz[2 * i]);
    maxx = std::fmax(maxx, xz[2 * i]);
    minz = std::fmin(minz, xz[2 * i + 1]);
    maxz = std::fmax(maxz, xz[2 * i + 1]);
  }
  auto uvOf = [&](float x, float z, float &u, float &v) {
    u = (x - minx) / std::fmax(1e-3f, maxx - minx);
    // The 1e-3 floor keeps a polygon with no width or depth from dividing by zero.
    v = (maxz - z) / std::fmax(1e-3f, maxz - minz);
  };
  for (int side = 0; side < 2; ++side)
  {
    float y = side == 0 ? y1 : y0, ny = side == 0 ? -1.0f : 1.0f;  // y1 is the front (nearer the camera)
    uint16_t first = uint16_t(mesh.vertices.size());
    for (size_t i = 0; i < n; ++i)
    {
      float u, v;
      uvOf(xz[2 * i], xz[2 * i + 1], u, v);
      mesh.AddVertex({xz[2 * i], y, xz[2 * i + 1], 0, ny, 0, u, v});
    }
    // Fan from the first vertex, which is correct only for convex polygons.
    for (size_t i = 1; i + 1 < n; ++i)
      mesh.AddTriangle(first, uint16_t(first + i), uint16_t(first + i + 1));
  }
  // Each side edge gets four vertices of its own, so that the wall normals stay flat instead of
  // being shared with the caps.
  for (size_t i = 0; i < n; ++i)
  {
    size_t j = (i + 1) % n;
    float ax = xz[2 * i], az = xz[2 * i + 1], bx = xz[2 * j], bz = xz[2 * j + 1];
    // The edge direction turned a quarter in the x-z plane: an edge from (0, 0) to (1, 0) gets the
    // normal (0, 0, -1).
    float nrm[3] = {bz - az, 0, -(bx - ax)};
    Normalize(nrm);
    uint16_t a = mesh.AddVertex({ax, y0, az, nrm[0], 0, nrm[2], 0, 0});
    uint16_t b = mesh.AddVertex({bx, y0, bz, nrm[0], 0, nrm[2], 1, 0});
    uint16_t c = mesh.AddVertex({bx, y1, bz, nrm[0], 0, nrm[2], 1, 1});
    uint16_t d = mesh.AddVertex({ax, y1, az, nrm[0], 0, nrm[2], 0, 1});
    mesh.AddTriangle(a, b, c);
    mesh.AddTriangle(a, c, d);
  }
}

void AddCylinderZ(MeshData &mesh, float x, float y, float z0, float z1, float radius, int segments)
{
  uint16_t base = uint16_t(mesh.vertices.size());
  // Two vertices per step, at z0 with v = 1 and at z1 with v = 0, and radial normals; the ends are
  // left open.
  for (int i = 0; i <= segments; ++i)
  {
    float a = 2 * Pi * i / segments, c = std::cos(a), s = std::sin(a);
    mesh.AddVertex({x + radius * c, y + radius * s, z0, c, s, 0, float(i) / segments, 1});
    mesh.AddVertex({x + radius * c, y + radius * s, z1, c, s, 0, float(i) / segments, 0});
  }
  for (int i = 0; i < segments; ++i)
  {
    // Vertex 2i lies on z0 and 2i + 1 on z1, so each quad uses a, a + 1, a + 2 and a + 3.
    uint16_t a = uint16_t(base + 2 * i);
    mesh.AddTriangle(a, uint16_t(a + 2), uint16_t(a + 3));
    mesh.AddTriangle(a, uint16_t(a + 3), uint16_t(a + 1));
  }
}
