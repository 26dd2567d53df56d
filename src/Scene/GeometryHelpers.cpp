// GeometryHelpers.cpp: vertex layouts, box/triangle/ray/sphere tests, planes.
#include "Scene/GeometryHelpers.h"

#include <algorithm>
#include <float.h>
#include <math.h>

VertexLayout DecodeVertexLayout(DWORD fvf)
{
  VertexLayout layout;
  layout.hasNormal = 0;
  layout.normalOffset = 12;
  layout.hasDiffuse = 0;
  layout.diffuseOffset = 12;
  layout.texCoordOffset = 12;
  if (fvf & D3DFVF_NORMAL)
  {
    layout.hasNormal = 1;
    layout.diffuseOffset = 24;
    layout.texCoordOffset = 24;
  }
  if (fvf & D3DFVF_DIFFUSE)
  {
    layout.hasDiffuse = 1;
    layout.texCoordOffset += 4;
  }
  if (fvf & D3DFVF_SPECULAR)
    layout.texCoordOffset += 4;
  layout.texCoordSets = (uint8_t)((fvf >> 8) & 0xF);
  return layout;
}

// ---------------------------------------------------------------------------
// Triangle against the unit cube: outcodes of the six faces, the twelve edge
// bevels and the eight corner bevels reject most triangles cheaply; the rest
// are settled by clipping the triangle's edges at the faces they cross and by
// meeting the cube's four diagonals with the triangle's plane.

namespace
{
  const double kEpsilon = 1e-4;

  struct Vec
  {
    double x, y, z;
  };

  Vec MakeVec(const float *p)
  {
    Vec v = {p[0], p[1], p[2]};
    return v;
  }

  Vec Sub(const Vec &a, const Vec &b)
  {
    Vec v = {a.x - b.x, a.y - b.y, a.z - b.z};
    return v;
  }

  Vec Cross(const Vec &a, const Vec &b)
  {
    Vec v = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return v;
  }

  Vec Lerp(double t, const Vec &a, const Vec &b)
  {
    Vec v = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    return v;
  }

  long FaceOutcode(const Vec &p)
  {
    long code = 0;
    if (p.x > 0.5) code |= 0x01;
    if (p.x < -0.5) code |= 0x02;
    if (p.y > 0.5) code |= 0x04;
    if (p.y < -0.5) code |= 0x08;
    if (p.z > 0.5) code |= 0x10;
    if (p.z < -0.5) code |= 0x20;
    return code;
  }

  long EdgeBevelOutcode(const Vec &p)
  {
    long code = 0;
    if (p.x + p.y > 1.0) code |= 0x001;
    if (p.x - p.y > 1.0) code |= 0x002;
    if (-p.x + p.y > 1.0) code |= 0x004;
    if (-p.x - p.y > 1.0) code |= 0x008;
    if (p.x + p.z > 1.0) code |= 0x010;
    if (p.x - p.z > 1.0) code |= 0x020;
    if (-p.x + p.z > 1.0) code |= 0x040;
    if (-p.x - p.z > 1.0) code |= 0x080;
    if (p.y + p.z > 1.0) code |= 0x100;
    if (p.y - p.z > 1.0) code |= 0x200;
    if (-p.y + p.z > 1.0) code |= 0x400;
    if (-p.y - p.z > 1.0) code |= 0x800;
    return code;
  }

  long CornerBevelOutcode(const Vec &p)
  {
    long code = 0;
    if (p.x + p.y + p.z > 1.5) code |= 0x01;
    if (p.x + p.y - p.z > 1.5) code |= 0x02;
    if (p.x - p.y + p.z > 1.5) code |= 0x04;
    if (p.x - p.y - p.z > 1.5) code |= 0x08;
    if (-p.x + p.y + p.z > 1.5) code |= 0x10;
    if (-p.x + p.y - p.z > 1.5) code |= 0x20;
    if (-p.x - p.y + p.z > 1.5) code |= 0x40;
    if (-p.x - p.y - p.z > 1.5) code |= 0x80;
    return code;
  }

  // The point on the edge at alpha lies on the face (its other outcodes clear).
  bool EdgePointOnFace(const Vec &a, const Vec &b, double alpha, long mask)
  {
    return (FaceOutcode(Lerp(alpha, a, b)) & mask) == 0;
  }

  // The edge a-b crosses a face of the cube inside the face's square.
  bool EdgeTouchesCube(const Vec &a, const Vec &b, long outcodes)
  {
    if ((outcodes & 0x01) && EdgePointOnFace(a, b, (0.5 - a.x) / (b.x - a.x), 0x3e)) return true;
    if ((outcodes & 0x02) && EdgePointOnFace(a, b, (-0.5 - a.x) / (b.x - a.x), 0x3d)) return true;
    if ((outcodes & 0x04) && EdgePointOnFace(a, b, (0.5 - a.y) / (b.y - a.y), 0x3b)) return true;
    if ((outcodes & 0x08) && EdgePointOnFace(a, b, (-0.5 - a.y) / (b.y - a.y), 0x37)) return true;
    if ((outcodes & 0x10) && EdgePointOnFace(a, b, (0.5 - a.z) / (b.z - a.z), 0x2f)) return true;
    if ((outcodes & 0x20) && EdgePointOnFace(a, b, (-0.5 - a.z) / (b.z - a.z), 0x1f)) return true;
    return false;
  }

  long SignBits(const Vec &v)
  {
    return (v.x < kEpsilon ? 4 : 0) | (v.x > -kEpsilon ? 32 : 0) | (v.y < kEpsilon ? 2 : 0) |
           (v.y > -kEpsilon ? 16 : 0) | (v.z < kEpsilon ? 1 : 0) | (v.z > -kEpsilon ? 8 : 0);
  }

  // A point in the triangle's plane lies inside the triangle.
  bool PointInTriangle(const Vec &p, const Vec &v1, const Vec &v2, const Vec &v3)
  {
    if (p.x > std::max(v1.x, std::max(v2.x, v3.x)) + kEpsilon) return false;
    if (p.y > std::max(v1.y, std::max(v2.y, v3.y)) + kEpsilon) return false;
    if (p.z > std::max(v1.z, std::max(v2.z, v3.z)) + kEpsilon) return false;
    if (p.x < std::min(v1.x, std::min(v2.x, v3.x)) - kEpsilon) return false;
    if (p.y < std::min(v1.y, std::min(v2.y, v3.y)) - kEpsilon) return false;
    if (p.z < std::min(v1.z, std::min(v2.z, v3.z)) - kEpsilon) return false;
    long s12 = SignBits(Cross(Sub(v1, v2), Sub(v1, p)));
    long s23 = SignBits(Cross(Sub(v2, v3), Sub(v2, p)));
    long s31 = SignBits(Cross(Sub(v3, v1), Sub(v3, p)));
    return (s12 & s23 & s31) != 0;
  }

  bool DiagonalHits(double denominator, double d, double sy, double sz, const Vec &v1,
                    const Vec &v2, const Vec &v3)
  {
    if (fabs(denominator) <= kEpsilon)
      return false;
    double h = d / denominator;
    if (fabs(h) > 0.5)
      return false;
    Vec p = {h, sy * h, sz * h};
    return PointInTriangle(p, v1, v2, v3);
  }
}

int TriangleOutsideUnitCube(const float *p0, const float *p1, const float *p2)
{
  Vec v1 = MakeVec(p0), v2 = MakeVec(p1), v3 = MakeVec(p2);
  long c1 = FaceOutcode(v1), c2 = FaceOutcode(v2), c3 = FaceOutcode(v3);
  if (c1 == 0 || c2 == 0 || c3 == 0)
    return 0;
  if (c1 & c2 & c3)
    return 1;
  c1 |= EdgeBevelOutcode(v1) << 8;
  c2 |= EdgeBevelOutcode(v2) << 8;
  c3 |= EdgeBevelOutcode(v3) << 8;
  if (c1 & c2 & c3)
    return 1;
  c1 |= CornerBevelOutcode(v1) << 24;
  c2 |= CornerBevelOutcode(v2) << 24;
  c3 |= CornerBevelOutcode(v3) << 24;
  if (c1 & c2 & c3)
    return 1;
  if ((c1 & c2) == 0 && EdgeTouchesCube(v1, v2, c1 | c2)) return 0;
  if ((c1 & c3) == 0 && EdgeTouchesCube(v1, v3, c1 | c3)) return 0;
  if ((c2 & c3) == 0 && EdgeTouchesCube(v2, v3, c2 | c3)) return 0;

  Vec n = Cross(Sub(v1, v2), Sub(v2, v3));
  double d = n.x * v1.x + n.y * v1.y + n.z * v1.z;
  if (DiagonalHits(n.x + n.y + n.z, d, 1, 1, v1, v2, v3)) return 0;
  if (DiagonalHits(n.x + n.y - n.z, d, 1, -1, v1, v2, v3)) return 0;
  if (DiagonalHits(n.x - n.y + n.z, d, -1, 1, v1, v2, v3)) return 0;
  if (DiagonalHits(n.x - n.y - n.z, d, -1, -1, v1, v2, v3)) return 0;
  return 1;
}

bool TriangleTouchesBox(const D3DXVECTOR3 &boxMin, const D3DXVECTOR3 &boxMax, const float *v0,
                        const float *v1, const float *v2)
{
  D3DXVECTOR3 centre = (boxMin + boxMax) * 0.5f;
  D3DXVECTOR3 size = boxMax - boxMin;
  float t[3][3];
  const float *src[3] = {v0, v1, v2};
  for (int i = 0; i < 3; ++i)
  {
    t[i][0] = (src[i][0] - centre.x) / size.x;
    t[i][1] = (src[i][1] - centre.y) / size.y;
    t[i][2] = (src[i][2] - centre.z) / size.z;
  }
  return TriangleOutsideUnitCube(t[0], t[1], t[2]) == 0;
}

bool RayHitsBox(const D3DXVECTOR3 &origin, const D3DXVECTOR3 &direction,
                const D3DXVECTOR3 &boxMin, const D3DXVECTOR3 &boxMax)
{
  float tMin = -FLT_MAX, tMax = FLT_MAX;
  const float o[3] = {origin.x, origin.y, origin.z};
  const float d[3] = {direction.x, direction.y, direction.z};
  const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
  const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
  for (int axis = 0; axis < 3; ++axis)
  {
    if (fabsf(d[axis]) < 1e-5f)
    {
      if (o[axis] < lo[axis] || o[axis] > hi[axis])
        return false;
      continue;
    }
    if ((o[axis] < lo[axis] && d[axis] < 0) || (o[axis] > hi[axis] && d[axis] > 0))
      return false;
    float t1 = (lo[axis] - o[axis]) / d[axis];
    float t2 = (hi[axis] - o[axis]) / d[axis];
    if (t1 > t2)
      std::swap(t1, t2);
    tMin = std::max(tMin, t1);
    tMax = std::min(tMax, t2);
    if (tMin > tMax || tMax < 0)
      return false;
  }
  return true;
}

bool SphereTouchesBox(const D3DXVECTOR3 &boxMin, const D3DXVECTOR3 &boxMax, float radius,
                      const D3DXMATRIX &world, const D3DXVECTOR3 &centre)
{
  D3DXMATRIX inverse;
  if (!D3DXMatrixInverse(&inverse, NULL, &world))
    return true; // a degenerate matrix: nothing can be ruled out
  D3DXVECTOR3 c, e;
  D3DXVECTOR3 edge = centre + D3DXVECTOR3(0.0f, 0.0f, radius);
  D3DXVec3TransformCoord(&c, &centre, &inverse);
  D3DXVec3TransformCoord(&e, &edge, &inverse);
  D3DXVECTOR3 diff = e - c;
  float r = D3DXVec3Length(&diff);
  const float cc[3] = {c.x, c.y, c.z};
  const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
  const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
  float distance = 0.0f;
  for (int axis = 0; axis < 3; ++axis)
  {
    if (cc[axis] < lo[axis])
      distance += (cc[axis] - lo[axis]) * (cc[axis] - lo[axis]);
    else if (cc[axis] > hi[axis])
      distance += (cc[axis] - hi[axis]) * (cc[axis] - hi[axis]);
  }
  return distance <= r * r;
}

void DirectionToAngles(const D3DXVECTOR3 &direction, float *heading, float *elevation)
{
  if (heading)
  {
    float h = asinf(direction.y / sqrtf(direction.x * direction.x + direction.y * direction.y));
    if (isnan(h))
      h = 0.0f;
    else if (direction.x < 0)
      h = (float)M_PI - h;
    *heading = h;
  }
  if (elevation)
  {
    float e = -asinf(direction.z);
    *elevation = isnan(e) ? 0.0f : e;
  }
}

void FrustumPlanesFromMatrix(const D3DXMATRIX &m, D3DXPLANE planes[6])
{
  // Column k of the matrix: (_1k, _2k, _3k, _4k).
  const float c1[4] = {m._11, m._21, m._31, m._41};
  const float c2[4] = {m._12, m._22, m._32, m._42};
  const float c3[4] = {m._13, m._23, m._33, m._43};
  const float c4[4] = {m._14, m._24, m._34, m._44};
  for (int i = 0; i < 4; ++i)
  {
    ((float *)&planes[0])[i] = c4[i] + c1[i];
    ((float *)&planes[1])[i] = c4[i] - c1[i];
    ((float *)&planes[2])[i] = c4[i] - c2[i];
    ((float *)&planes[3])[i] = c4[i] + c2[i];
    ((float *)&planes[4])[i] = c3[i];
    ((float *)&planes[5])[i] = c4[i] - c3[i];
  }
}

float PlaneDotPoint(const D3DXPLANE &plane, const D3DXVECTOR3 &point)
{
  return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

float InterpolateAngle(float a, float b, float t)
{
  float d = b - a;
  if (fabsf(d) > (float)M_PI)
    d = d > 0 ? -(2.0f * (float)M_PI - fabsf(d)) : (2.0f * (float)M_PI - fabsf(d));
  return a + d * t;
}

D3DXVECTOR3 InterpolateDirection(const D3DXVECTOR3 &u, const D3DXVECTOR3 &v, float t)
{
  D3DXVECTOR3 nu, nv;
  D3DXVec3Normalize(&nu, &u);
  D3DXVec3Normalize(&nv, &v);
  float hu, eu, hv, ev;
  DirectionToAngles(nu, &hu, &eu);
  DirectionToAngles(nv, &hv, &ev);
  float heading = InterpolateAngle(hu, hv, t);
  float elevation = InterpolateAngle(eu, ev, t);
  D3DXMATRIX ry, rz, r;
  D3DXMatrixRotationY(&ry, elevation);
  D3DXMatrixRotationZ(&rz, heading);
  D3DXMatrixMultiply(&r, &ry, &rz);
  D3DXVECTOR3 x(1.0f, 0.0f, 0.0f), result;
  D3DXVec3TransformNormal(&result, &x, &r);
  return result;
}

D3DXMATRIX MakeViewFromBasis(const D3DXVECTOR3 &x, const D3DXVECTOR3 &y, const D3DXVECTOR3 &z,
                             const D3DXVECTOR3 &p)
{
  D3DXMATRIX m;
  m._11 = x.x; m._12 = y.x; m._13 = z.x; m._14 = 0.0f;
  m._21 = x.y; m._22 = y.y; m._23 = z.y; m._24 = 0.0f;
  m._31 = x.z; m._32 = y.z; m._33 = z.z; m._34 = 0.0f;
  m._41 = -D3DXVec3Dot(&p, &x);
  m._42 = -D3DXVec3Dot(&p, &y);
  m._43 = -D3DXVec3Dot(&p, &z);
  m._44 = 1.0f;
  return m;
}
