// Tests of package cameras: parameters from the projection, the view rule,
// the applied camera and its frustum planes.
#include "support/GTest.h"

#include "Engine/Scene/Camera.h"
#include "Scene/GeometryHelpers.h"
#include "Engine/Graphics/StateManager.h"
#include "PackageBuilder.h"

using namespace PackageBuilder;

namespace
{
  ScenePack::Camera PackCamera(const D3DXMATRIX &projection)
  {
    ScenePack::Camera pack;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetObject(pack.mutable_object(), "Camera01", "", identity);
    SetMatrix(pack.mutable_projectionmatrix(), projection);
    return pack;
  }

  void ExpectMatrixNear(const D3DXMATRIX &a, const D3DXMATRIX &b, float tolerance)
  {
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(((const float *)a)[i], ((const float *)b)[i], tolerance) << "entry " << i;
  }
}

TEST(CameraFromPackage, ParametersFromTheProjection)
{
  D3DXMATRIX perspective;
  D3DXMatrixPerspectiveFovLH(&perspective, 0.8f, 1.5f, 2.0f, 500.0f);
  Camera camera(PackCamera(perspective));
  EXPECT_FALSE(camera.IsOrthographic());
  EXPECT_NEAR(0.8f, camera.GetFieldOfView(), 1e-5);
  EXPECT_NEAR(1.5f, camera.GetAspectRatio(), 1e-5);
  EXPECT_NEAR(2.0f, camera.GetNearPlane(), 1e-3);
  EXPECT_NEAR(500.0f, camera.GetFarPlane(), 0.05);
  ExpectMatrixNear(perspective, camera.GetProjectionMatrix(), 1e-4f);

  D3DXMATRIX ortho;
  D3DXMatrixOrthoLH(&ortho, 40.0f, 30.0f, 1.0f, 101.0f);
  Camera flat(PackCamera(ortho));
  EXPECT_TRUE(flat.IsOrthographic());
  EXPECT_NEAR(40.0f, flat.GetOrthographicWidth(), 1e-3);
  EXPECT_NEAR(30.0f, flat.GetOrthographicHeight(), 1e-3);
  EXPECT_NEAR(1.0f, flat.GetNearPlane(), 1e-4);
  EXPECT_NEAR(101.0f, flat.GetFarPlane(), 1e-2);
}

TEST(CameraFromPackage, ProjectionsThatDivideByZeroAreRefused)
{
  D3DXMATRIX good;
  D3DXMatrixPerspectiveFovLH(&good, 0.8f, 1.5f, 2.0f, 500.0f);
  EXPECT_TRUE(Camera::IsValidPackCamera(PackCamera(good)));

  struct Case
  {
    const char *what;
    int entry;
    float value;
  } cases[] = {
      {"_11 zero (aspect)", 0, 0.0f},
      {"_22 zero", 5, 0.0f},
      {"_33 one (far plane)", 10, 1.0f},
      {"_33 zero (near plane)", 10, 0.0f},
      {"_43 zero (near equals far)", 14, 0.0f},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    D3DXMATRIX bad = good;
    ((float *)bad)[c.entry] = c.value;
    EXPECT_FALSE(Camera::IsValidPackCamera(PackCamera(bad)));
  }
  ScenePack::Camera tooShort = PackCamera(good);
  tooShort.mutable_projectionmatrix()->mutable_values()->Truncate(15);
  EXPECT_FALSE(Camera::IsValidPackCamera(tooShort));
}

TEST(CameraView, Keep43WidthAndExchangedAxes)
{
  Camera camera("Free");
  camera.SetAspectRatio(4.0f / 3.0f);
  D3DXMATRIX plain = camera.GetProjectionMatrix();
  camera.SetKeep43Width(true);
  ExpectMatrixNear(plain, camera.GetProjectionMatrix(), 1e-5f);
  camera.SetAspectRatio(16.0f / 9.0f);
  // A smaller vertical angle makes _22 larger.
  D3DXMATRIX wide = camera.GetProjectionMatrix();
  camera.SetKeep43Width(false);
  EXPECT_GT(wide._22, camera.GetProjectionMatrix()._22);

  camera.SetExchangeYZ(true);
  camera.SetPosition(D3DXVECTOR3(1, 2, 3));
  EXPECT_FLOAT_EQ(3.0f, camera.GetLocalMatrix()._42);
  EXPECT_FLOAT_EQ(2.0f, camera.GetLocalMatrix()._43);
  const D3DXVECTOR3 *position = camera.GetPosition();
  EXPECT_FLOAT_EQ(1.0f, position->x);
  EXPECT_FLOAT_EQ(2.0f, position->y);
  EXPECT_FLOAT_EQ(3.0f, position->z);
}

TEST(CameraApply, PublishesItselfAndItsFrustum)
{
  // The camera sits at z = 10 looking down its local -z axis.
  Camera camera("Viewer");
  camera.SetNearPlane(1.0f);
  camera.SetFarPlane(100.0f);
  camera.SetWorldMatrix(Translation(0, 0, 10));
  camera.Apply(nullptr);
  EXPECT_EQ(&camera, Camera::GetCurrent());
  const D3DXPLANE *planes = Camera::GetCurrentFrustumPlanes();
  D3DXVECTOR3 ahead(0, 0, 0), behind(0, 0, 20), beyondFar(0, 0, -200);
  for (int p = 0; p < 6; ++p)
    EXPECT_GE(PlaneDotPoint(planes[p], ahead), 0.0f) << "plane " << p;
  EXPECT_LT(PlaneDotPoint(planes[4], behind), 0.0f);
  EXPECT_LT(PlaneDotPoint(planes[5], beyondFar), 0.0f);
  D3DXMATRIX *view = (D3DXMATRIX *)GetStateManager()->GetTransformCache(D3DTS_VIEW);
  ExpectMatrixNear(camera.GetViewMatrix(), *view, 0.0f);

  // With a target it looks at the target with world z up.
  Object target("Target");
  target.SetWorldMatrix(Translation(5, 0, 10));
  camera.SetTarget(&target);
  D3DXVECTOR3 direction = camera.GetViewDirection();
  EXPECT_NEAR(1.0f, direction.x, 1e-5);
  EXPECT_NEAR(0.0f, direction.z, 1e-5);
  EXPECT_NEAR(1.0f, camera.GetUpVector().z, 1e-5);
}
