// Tests of Perlin noise and the vertex noise modifier: fade with the camera
// distance, falloff from the origin, no change without time.
#include "support/GTest.h"

#include <math.h>

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Scene/NoiseModifier.h"
#include "PackageBuilder.h"

using namespace PackageBuilder;

namespace
{
  // Builds a named object with one quad mesh of side 'size' and an identity world matrix.
  ScenePack::GeomObject Quad(const std::string &name, float size)
  {
    ScenePack::GeomObject pack;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetObject(pack.mutable_object(), name, "", identity);
    FillQuad(pack.add_meshframe()->add_mesh(), size, "Missing");
    return pack;
  }

  const float *Position(GeomObject &object, uint32_t vertex)
  {
    Mesh *mesh = object.GetMeshes()[0].get();
    // Vertex 'vertex' starts vertex * stride bytes into the locked buffer, and its first three
    // floats are the position.
    return (const float *)(mesh->GetVertexBuffer()->Lock(false) + vertex * mesh->GetStride());
  }

  // How far vertex 'vertex' moved from its rest position.
  float Displacement(GeomObject &object, uint32_t vertex, const D3DXVECTOR3 &rest)
  {
    const float *p = Position(object, vertex);
    D3DXVECTOR3 d(p[0] - rest.x, p[1] - rest.y, p[2] - rest.z);
    return D3DXVec3Length(&d);
  }

  MaxNoiseModifier *Noise()
  {
    MaxNoiseModifier *noise = new MaxNoiseModifier();
    // Fixed noise settings, plus a timer already at 1.0 so the first Update has a time to animate
    // with.
    noise->SetNoise(0.37f, 1.0f, 0.41f, D3DXVECTOR3(1.0f, 1.0f, 1.0f), false);
    noise->m_timer.SetTime(1.0f);
    return noise;
  }
}

TEST(PerlinNoise, IsZeroOnTheLatticeAndBoundedBetween)
{
  // With y fixed at the integer 2, every integer x and z is a lattice point, where Perlin noise is
  // 0.
  for (float x : {0.0f, 1.0f, -3.0f, 255.0f, 256.0f})
    for (float z : {0.0f, 7.0f, -12.0f})
      EXPECT_EQ(0.0f, PerlinNoise(x, 2.0f, z));
  float largest = 0.0f;
  for (int i = 0; i < 2000; ++i)
  {
    float n = PerlinNoise(i * 0.173f, i * 0.071f - 40.0f, i * 0.029f);
    largest = std::max(largest, fabsf(n));
  }
  // Over 2000 scattered samples the noise must reach past 0.2 and stay within about 1 in
  // magnitude.
  EXPECT_GT(largest, 0.2f);
  EXPECT_LE(largest, 1.05f);
  NoiseParameters parameters = {1.0f, 0.5f, D3DXVECTOR3(2, 2, 2)};
  D3DXVECTOR3 p(0.3f, 0.6f, 0.9f), moved = NoiseDisplace(p, 0.25f, parameters);
  // The x offset is the last parameter's x component, 2, times the noise sample shown.
  EXPECT_NEAR(p.x + 2.0f * PerlinNoise(0.3f, 0.45f, 0.25f), moved.x, 1e-6f);
}

TEST(NoiseModifier, FadesWithTheCameraDistance)
{
  Camera camera("Eye");
  Object::SetCurrentCamera(&camera);
  struct Case
  {
    float distance;
    float amplitude; // relative to an object at the camera
  } cases[] = {{0.0f, 1.0f}, {50.0f, 0.5f}, {75.0f, 0.25f}, {100.0f, 0.0f}, {150.0f, 0.0f}};
  GeomObject reference(Quad("Near", 2.0f), nullptr);
  MaxNoiseModifier *nearNoise = Noise();
  // The fade runs from full at distance 0 to nothing at 100. The object at the camera sets the
  // full displacement of vertex 0 from its rest (-1, -1, 0).
  nearNoise->SetCameraFade(true, 0.0f, 100.0f);
  nearNoise->Update(&reference);
  const float full = Displacement(reference, 0, D3DXVECTOR3(-1, -1, 0));
  ASSERT_GT(full, 0.01f);
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.distance);
    GeomObject object(Quad("Far", 2.0f), nullptr);
    D3DXMATRIX world = object.GetWorldMatrix();
    // Moving the object along y sets its distance. The expected amplitudes fit a linear fade, 1 -
    // distance / 100, clamped at 0: 75 gives 0.25 and 150 gives 0.
    world._42 = c.distance;
    object.SetWorldMatrix(world);
    MaxNoiseModifier *noise = Noise();
    noise->SetCameraFade(true, 0.0f, 100.0f);
    noise->Update(&object);
    EXPECT_NEAR(c.amplitude * full, Displacement(object, 0, D3DXVECTOR3(-1, -1, 0)), 1e-4f);
    delete noise;
  }
  // With no current camera, a camera fade moves nothing at all.
  Object::SetCurrentCamera(nullptr);
  // Camera fade without a camera moves nothing.
  GeomObject alone(Quad("Alone", 2.0f), nullptr);
  MaxNoiseModifier *noise = Noise();
  noise->SetCameraFade(true, 0.0f, 100.0f);
  noise->Update(&alone);
  EXPECT_EQ(0.0f, Displacement(alone, 0, D3DXVECTOR3(-1, -1, 0)));
  delete noise;
  delete nearNoise;
}

TEST(NoiseModifier, FalloffKeepsTheOriginStill)
{
  // A quad with a vertex at its origin: corners of a 2 x 2 quad moved so
  // that vertex 0 sits on (0, 0, 0).
  ScenePack::GeomObject pack = Quad("Fall", 2.0f);
  ScenePack::Mesh *mesh = pack.mutable_meshframe(0)->mutable_mesh(0);
  std::string bytes = mesh->vertices();
  Vertex *v = (Vertex *)&bytes[0];
  for (int i = 0; i < 4; ++i)
  {
    v[i].x += 1.0f;
    v[i].y += 1.0f;
  }
  mesh->set_vertices(bytes);
  // After the shift, vertex 0 is at the origin and vertex 2 is at (2, 2, 0), the farthest vertex.
  GeomObject object(pack, nullptr);
  MaxNoiseModifier *noise = Noise();
  noise->SetFalloff(true);
  noise->Update(&object);
  EXPECT_EQ(0.0f, Displacement(object, 0, D3DXVECTOR3(0, 0, 0)));
  EXPECT_GT(Displacement(object, 2, D3DXVECTOR3(2, 2, 0)), 0.0f);
  EXPECT_NEAR(1.0f, noise->m_records[0][2].weight, 1e-6f) << "the farthest vertex has weight 1";
  // The weights fit squared distance over the largest squared distance: a corner 2 from the origin
  // gives 4 / 8 = 0.5.
  EXPECT_NEAR(0.5f, noise->m_records[0][1].weight, 1e-6f);
  // Running the modifier switches the vertex buffer to dynamic usage.
  EXPECT_TRUE(object.GetMeshes()[0]->GetVertexBufferUsage() & D3DUSAGE_DYNAMIC);
  delete noise;

  // All vertices on the origin: no weight can be formed, nothing moves.
  ScenePack::GeomObject point = Quad("Point", 0.0f);
  GeomObject still(point, nullptr);
  MaxNoiseModifier *pointNoise = Noise();
  pointNoise->SetFalloff(true);
  // With size 0 the largest distance is 0. The checks below make sure no NaN from that case
  // reaches the buffer.
  pointNoise->Update(&still);
  for (uint32_t i = 0; i < 4; ++i)
  {
    EXPECT_EQ(0.0f, Position(still, i)[0]);
    EXPECT_FALSE(isnan(Position(still, i)[1]));
  }
  delete pointNoise;
}

TEST(NoiseModifier, NoTimeNoChange)
{
  GeomObject object(Quad("Still", 2.0f), nullptr);
  MaxNoiseModifier *noise = Noise();
  noise->Update(&object);
  const float moved = Position(object, 0)[0];
  // m_noiseTime records the time of the last write. An update at the same timer time must leave it
  // unchanged.
  const float noiseTime = noise->m_noiseTime;
  // Writing the rest position back shows whether a second update writes.
  ((float *)object.GetMeshes()[0]->GetVertexBuffer()->Lock(true))[0] = -1.0f;
  noise->Update(&object);
  EXPECT_EQ(-1.0f, Position(object, 0)[0]);
  EXPECT_EQ(noiseTime, noise->m_noiseTime);
  // A new timer time makes the next Update write the buffer again.
  noise->m_timer.SetTime(2.0f);
  noise->Update(&object);
  EXPECT_NE(-1.0f, Position(object, 0)[0]) << "a new time writes again";
  (void)moved;

  // Lights and cameras are left alone.
  Camera camera("NotGeometry");
  noise->Update(&camera);
  delete noise;
}
