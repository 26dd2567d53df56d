// Occluders on the fake device: the set's states, the volumes seen from
// either side of the rectangle, occluders out of view, rectangles that
// collapse and a switched-off set.
#include "CullingFixture.h"

#include <math.h>

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Scene/GeometryHelpers.h"
#include "Scene/OccluderSet.h"

using namespace CullingTest;
using namespace PackageBuilder;

namespace
{
  // The eye on the z axis at the given height, looking toward the origin.
  D3DXMATRIX EyeAt(float z)
  {
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, z < 0 ? D3DX_PI : 0.0f);
    return turn * Translation(0, 0, z);
  }

  // A camera at eyeZ, a 4 x 4 occluder rectangle at z = 5, a unit quad
  // straight behind it at z = 0 and one beside its shadow at x = 6.
  ScenePack::Scene OccluderScene(float eyeZ, float occluderSize, float occluderZ = 5)
  {
    ScenePack::Scene pack;
    AddMaterial(pack, "White", 1, 1, 1);
    AddCamera(pack, "Camera01", EyeAt(eyeZ), 1.5f, 1.0f, 1.0f, 100.0f);
    AddQuadObject(pack, "Occluder01", "", Translation(0, 0, occluderZ), occluderSize, "White");
    AddQuadObject(pack, "Behind", "", Translation(0, 0, eyeZ > 0 ? 0.0f : 10.0f), 1, "White");
    AddQuadObject(pack, "Beside", "", Translation(6, 0, eyeZ > 0 ? 0.0f : 10.0f), 1, "White");
    return pack;
  }
}

TEST(Occluders, ANewSetIsActiveOnlyOnceACameraIsRecorded)
{
  OccluderSet set;
  EXPECT_FALSE(set.IsActive());
  EXPECT_EQ(nullptr, set.GetCamera());
  set.Enable();
  EXPECT_FALSE(set.IsActive());

  // An object without geometry is no occluder.
  GeomObject empty("Occluder00");
  set.AddOccluder(&empty);
  EXPECT_TRUE(set.GetSources().empty());
  EXPECT_FALSE(set.IsActive());

  Camera camera("Camera01");
  set.Update(&camera);
  EXPECT_TRUE(set.IsActive());
  EXPECT_EQ(&camera, set.GetCamera());
}

TEST_F(FakeDeviceScene, MeshesStraightBehindTheRectangleAreHiddenFromEitherSide)
{
  for (float eyeZ : {10.0f, -10.0f})
  {
    SCOPED_TRACE(eyeZ);
    Scene &scene = LoadScene(OccluderScene(eyeZ, 4));
    EXPECT_FALSE(scene.FindGeomObject("Occluder01")->IsVisible());
    EXPECT_EQ(1, RenderAndCountDraws()) << "only the quad beside the shadow is drawn";
    ASSERT_EQ(1u, scene.GetOccluders()->GetVolumeCount());
    EXPECT_TRUE(scene.FindGeomObject("Behind")->GetMesh(0)->GetOccluded());
    EXPECT_FALSE(scene.FindGeomObject("Beside")->GetMesh(0)->GetOccluded());

    // Every corner of the rectangle lies on the volume's boundary, and the
    // eye lies outside the volume.
    const OccluderRecord &volume = scene.GetOccluders()->GetVolumes()[0];
    D3DXVECTOR3 eye(0, 0, eyeZ);
    bool eyeOutside = false;
    for (int p = 0; p < 5; ++p)
      eyeOutside = eyeOutside || PlaneDotPoint(volume.planes[p], eye) > 0;
    EXPECT_TRUE(eyeOutside);
    for (const D3DXVECTOR3 &corner : volume.corners)
      EXPECT_NEAR(0.0f, PlaneDotPoint(volume.planes[0], corner), 1e-4f);
  }
}

TEST_F(FakeDeviceScene, OccludersOutOfViewOrWithoutAreaMakeNoVolume)
{
  // The rectangle behind the camera: nothing is hidden.
  LoadScene(OccluderScene(10, 4, 20));
  EXPECT_EQ(2, RenderAndCountDraws());
  EXPECT_EQ(0u, m_scene->GetOccluders()->GetVolumeCount());

  // A rectangle squashed to a point has planes without normals; it must
  // not hide the whole scene.
  LoadScene(OccluderScene(10, 0));
  EXPECT_EQ(2, RenderAndCountDraws());
  EXPECT_EQ(0u, m_scene->GetOccluders()->GetVolumeCount());
}

TEST_F(FakeDeviceScene, SwitchedOffOccludersHideNothing)
{
  LoadScene(OccluderScene(10, 4));
  EXPECT_EQ(1, RenderAndCountDraws());
  m_scene->DisableOccluders();
  EXPECT_EQ(2, RenderAndCountDraws()) << "volumes of an earlier frame must not linger";
  EXPECT_EQ(0u, m_scene->GetOccluders()->GetVolumeCount());
  m_scene->EnableOccluders();
  EXPECT_EQ(1, RenderAndCountDraws());

  // An occluder that leaves the scene stops hiding.
  GeomObject *occluder = m_scene->FindGeomObject("Occluder01");
  std::unique_ptr<Object> removed = m_scene->RemoveObject(occluder);
  EXPECT_EQ(occluder, removed.get());
  EXPECT_EQ(2, RenderAndCountDraws());
  m_scene->GetRoot()->RemoveChild(occluder);
}
