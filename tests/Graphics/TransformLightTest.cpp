// Transforms, light slots and clip plane 0 of the state cache, on the fake device.
#include "FakeRenderFixture.h"

#include <d3dx9.h>
#include <math.h>

class TransformLightTest : public FakeRenderTest
{
};

TEST_F(TransformLightTest, TransformSlotsAndDeviceCalls)
{
  D3DXMATRIX world1, scratch;
  D3DXMatrixTranslation(&world1, 1, 2, 3);
  D3DXMatrixScaling(&scratch, 4, 4, 4);
  states->SetTransform((D3DTRANSFORMSTATETYPE)257, &world1);
  EXPECT_NE(states->GetTransformCache((D3DTRANSFORMSTATETYPE)257), states->GetTransformCache(D3DTS_WORLD));
  EXPECT_EQ(0, memcmp(&world1, states->GetTransformCache((D3DTRANSFORMSTATETYPE)257), sizeof(D3DMATRIX)));

  // Types without a slot share the scratch matrix.
  *states->GetTransformCache((D3DTRANSFORMSTATETYPE)1) = scratch;
  EXPECT_EQ(states->GetTransformCache((D3DTRANSFORMSTATETYPE)1), states->GetTransformCache((D3DTRANSFORMSTATETYPE)300));
  EXPECT_EQ(4.0f, states->GetTransformCache((D3DTRANSFORMSTATETYPE)300)->_11);

  // Every set reaches the device, the projection unchanged while no offset is set.
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 100.0f);
  device.ClearCalls();
  states->SetTransform(D3DTS_PROJECTION, &projection);
  states->SetTransform(D3DTS_PROJECTION, &projection);
  EXPECT_EQ(2, device.Count("SetTransform"));
  EXPECT_EQ(0, memcmp(&projection, &device.transforms[D3DTS_PROJECTION], sizeof(D3DMATRIX)));

  // With a depth offset the device gets the near plane pushed away; the cache keeps the original.
  states->SetProjectionDepthOffset(0.5f);
  const D3DMATRIX &sent = device.transforms[D3DTS_PROJECTION];
  const float nearPlane = -sent._43 / sent._33;
  EXPECT_NEAR(1.5f, nearPlane, 1e-3f);
  EXPECT_EQ(0, memcmp(&projection, states->GetTransformCache(D3DTS_PROJECTION), sizeof(D3DMATRIX)));
}

TEST_F(TransformLightTest, LightSlotsSkipRedundantCallsAndCount)
{
  struct TStep
  {
    DWORD index;
    BOOL enable;
    int deviceCalls;
    int countAfter;
  };
  const TStep steps[] = {
    { 2, TRUE, 1, 1 },
    { 2, TRUE, 0, 1 },   // already on
    { 5, FALSE, 0, 1 },  // already off
    { 5, TRUE, 1, 2 },
    { 2, FALSE, 1, 1 },
    { 9, TRUE, 1, 1 },   // beyond the slots: the device's own, not counted
    { 9, TRUE, 1, 1 },
  };
  for (const TStep &step : steps)
  {
    device.ClearCalls();
    EXPECT_EQ(D3D_OK, states->LightEnable(step.index, step.enable));
    EXPECT_EQ(step.deviceCalls, device.Count("LightEnable")) << "light " << step.index;
    EXPECT_EQ(step.countAfter, states->GetEnabledLightCount());
  }
  EXPECT_TRUE(states->IsLightEnabled(5));
  EXPECT_FALSE(states->IsLightEnabled(9));

  D3DLIGHT9 light = {};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction.z = 1.0f;
  light.Diffuse.r = 0.5f;
  EXPECT_EQ(D3D_OK, states->SetLight(5, &light));
  D3DLIGHT9 refused = light;
  refused.Type = (D3DLIGHTTYPE)0;
  EXPECT_NE(D3D_OK, states->SetLight(5, &refused));

  D3DLIGHT9 out = {};
  EXPECT_EQ(S_OK, states->GetLight(5, &out));
  EXPECT_EQ(D3DLIGHT_DIRECTIONAL, out.Type);
  EXPECT_EQ(0.5f, out.Diffuse.r);
  EXPECT_EQ(E_FAIL, states->GetLight(2, &out));  // off: copied, but E_FAIL
  EXPECT_EQ(D3DLIGHT_POINT, out.Type);
  EXPECT_EQ(E_INVALIDARG, states->GetLight(8, &out));
}

TEST_F(TransformLightTest, ClipPlaneGoesInClipSpaceWhileAShaderIsBound)
{
  const float plane[4] = { 0.0f, 1.0f, 0.0f, -2.0f };
  states->SetClipPlane(0, plane);

  // Clipping off: nothing is sent.
  device.ClearCalls();
  EXPECT_FALSE(states->UpdateClipPlane());
  EXPECT_TRUE(device.calls.empty());

  states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  D3DXMATRIX view, projection;
  D3DXMatrixTranslation(&view, 0, 0, 5);
  D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.0f);
  states->SetTransform(D3DTS_VIEW, &view);
  states->SetTransform(D3DTS_PROJECTION, &projection);

  // No shader: the world-space plane.
  EXPECT_FALSE(states->UpdateClipPlane());
  EXPECT_EQ(-2.0f, device.clipPlanes[0][3]);

  IDirect3DVertexShader9 *shader = TestSupport::CreateFakeVertexShader();
  device.vertexShader = shader;
  EXPECT_TRUE(states->UpdateClipPlane());  // switched to clip space
  D3DXMATRIX viewProjection, inverse, inverseTranspose;
  D3DXMatrixMultiply(&viewProjection, &view, &projection);
  D3DXMatrixInverse(&inverse, NULL, &viewProjection);
  D3DXMatrixTranspose(&inverseTranspose, &inverse);
  D3DXPLANE expected;
  D3DXPlaneTransform(&expected, (const D3DXPLANE *)plane, &inverseTranspose);
  EXPECT_NEAR(expected.b, device.clipPlanes[0][1], 1e-5f);
  EXPECT_NEAR(expected.d, device.clipPlanes[0][3], 1e-5f);

  // Again without a view change: the same plane, no switch.
  device.ClearCalls();
  EXPECT_FALSE(states->UpdateClipPlane());
  EXPECT_EQ(1, device.Count("SetClipPlane"));
  EXPECT_NEAR(expected.d, device.clipPlanes[0][3], 1e-5f);

  // The shader reference the query took is given back every time.
  EXPECT_EQ(1u, TestSupport::FakeVertexShaderRefs(shader));
  device.vertexShader = NULL;
  shader->Release();
}
