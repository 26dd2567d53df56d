// Tests of the vertex-layout decoder and the box, ray and sphere tests.
#include "support/GTest.h"

#include <math.h>

#include "Engine/Scene/Camera.h"
#include "Scene/FrustumClipping.h"
#include "Scene/GeometryHelpers.h"

TEST(DecodeVertexLayout, OffsetsFollowTheFormatBits)
{
  struct Case
  {
    DWORD fvf;
    VertexLayout expected;
  } cases[] = {
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, {1, 12, 1, 24, 1, 28}},
      {D3DFVF_XYZ | D3DFVF_DIFFUSE, {0, 12, 1, 12, 0, 16}},
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, {1, 12, 0, 24, 2, 24}},
      {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, {0, 12, 1, 12, 1, 20}},
      {D3DFVF_XYZ, {0, 12, 0, 12, 0, 12}},
  };
  for (const Case &c : cases)
  {
    VertexLayout layout = DecodeVertexLayout(c.fvf);
    SCOPED_TRACE(c.fvf);
    EXPECT_EQ(c.expected.hasNormal, layout.hasNormal);
    EXPECT_EQ(c.expected.normalOffset, layout.normalOffset);
    EXPECT_EQ(c.expected.hasDiffuse, layout.hasDiffuse);
    EXPECT_EQ(c.expected.diffuseOffset, layout.diffuseOffset);
    EXPECT_EQ(c.expected.texCoordSets, layout.texCoordSets);
    EXPECT_EQ(c.expected.texCoordOffset, layout.texCoordOffset);
  }
}

TEST(TriangleOutsideUnitCube, TouchingAndOutsideTriangles)
{
  struct Case
  {
    const char *what;
    float v[9];
    int expected;
  } cases[] = {
      {"one vertex inside", {0.1f, 0.1f, 0.1f, 5, 5, 5, 5, -5, 5}, 0},
      {"spans the cube through its centre", {-3, -3, 0, 3, -3, 0, 0, 4, 0}, 0},
      {"wholly beyond x = 0.6", {0.6f, -1, -1, 0.7f, 1, -1, 0.8f, 0, 1}, 1},
      {"edge crosses a face", {-2, 0.2f, 0.2f, 2, 0.2f, 0.2f, 2, 3, 3}, 0},
      {"near a corner but outside", {0.6f, 0.6f, 0.6f, 2, 0.6f, 0.6f, 0.6f, 2, 0.6f}, 1},
      {"plane cuts a corner region only outside", {1.2f, 0, 0, 0, 1.2f, 0, 0, 0, 1.2f}, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, TriangleOutsideUnitCube(c.v, c.v + 3, c.v + 6));
  }
}

TEST(RayHitsBox, SlabCases)
{
  D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
  struct Case
  {
    const char *what;
    D3DXVECTOR3 origin, direction;
    bool expected;
  } cases[] = {
      {"parallel to a face, outside the slab", D3DXVECTOR3(-5, 2, 0), D3DXVECTOR3(1, 0, 0), false},
      {"starting inside", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.3f, 0.2f, 1), true},
      {"box behind the origin", D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(1, 0, 0), false},
      {"towards the box", D3DXVECTOR3(5, 0.5f, 0.5f), D3DXVECTOR3(-1, 0, 0), true},
      {"passing beside it", D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(-1, 1, 0), false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, RayHitsBox(c.origin, c.direction, lo, hi));
  }
}

TEST(SphereTouchesBox, RadiusIsCarriedIntoObjectSpace)
{
  D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
  D3DXMATRIX identity, scaled;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixScaling(&scaled, 10, 10, 10);
  // Centre inside: touches whatever the radius.
  EXPECT_TRUE(SphereTouchesBox(lo, hi, 0.0f, identity, D3DXVECTOR3(0.5f, 0, 0)));
  EXPECT_TRUE(SphereTouchesBox(lo, hi, 1.5f, identity, D3DXVECTOR3(2.4f, 0, 0)));
  EXPECT_FALSE(SphereTouchesBox(lo, hi, 1.3f, identity, D3DXVECTOR3(2.4f, 0, 0)));
  // The object is ten times larger in the world: its box reaches x = 10.
  EXPECT_TRUE(SphereTouchesBox(lo, hi, 3.0f, scaled, D3DXVECTOR3(12.5f, 0, 0)));
  EXPECT_FALSE(SphereTouchesBox(lo, hi, 2.0f, scaled, D3DXVECTOR3(12.5f, 0, 0)));
}

TEST(DirectionToAngles, HeadingAndElevation)
{
  float heading = -1, elevation = -1;
  DirectionToAngles(D3DXVECTOR3(-1, 0, 0), &heading, &elevation);
  EXPECT_NEAR(M_PI, heading, 1e-6);
  EXPECT_FLOAT_EQ(0.0f, elevation);
  DirectionToAngles(D3DXVECTOR3(0, 0, 1), &heading, &elevation);
  EXPECT_FLOAT_EQ(0.0f, heading); // not a number replaced by 0
  EXPECT_NEAR(-M_PI / 2, elevation, 1e-6);
  // The short way round: from 3 to -3 passes through pi.
  EXPECT_GT(InterpolateAngle(3.0f, -3.0f, 0.5f), 3.0f);
}

TEST(FrustumClipping, CutsTrianglesAtThePlanes)
{
  // Camera at the origin looking down -z: near 1, far 100.
  Camera camera("Clipper");
  camera.SetNearPlane(1.0f);
  camera.SetFarPlane(100.0f);
  camera.UpdateViewMatrix();
  struct Vertex
  {
    float x, y, z, u, v;
  } vertices[] = {
      {0, 0, -10, 0, 0}, {1, 0, -10, 1, 0}, {0, 1, -10, 0, 1},   // inside
      {0, 0, -10, 0, 0}, {0.5f, 0, -10, 0, 0}, {0, 0, -200, 1, 0}, // through the far plane
      {0, 0, 20, 0, 0}, {1, 0, 20, 1, 0}, {0, 1, 20, 0, 1},      // behind the camera
  };
  uint16_t indices[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  FrustumClipping clipping(&camera, vertices, 9, D3DFVF_XYZ | D3DFVF_TEX1, indices, 9);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  clipping.Clip(identity);
  // The inside triangle as it is, the cut one as a quad: two triangles.
  ASSERT_EQ(9u, clipping.GetIndexCount());
  ASSERT_EQ(11u, clipping.GetVertexCount());
  const uint16_t *out = (const uint16_t *)clipping.GetIndexBuffer()->GetData();
  EXPECT_EQ(0, out[0]);
  const Vertex *made = (const Vertex *)clipping.GetVertexBuffer()->GetData();
  // The new corners lie on the far plane (z = -100), u interpolated.
  for (int i = 9; i < 11; ++i)
  {
    EXPECT_NEAR(-100.0f, made[i].z, 1e-2);
    EXPECT_NEAR(90.0f / 190.0f, made[i].u, 1e-3);
  }
}
