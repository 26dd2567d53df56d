// The light slots and the per-object light switching, on the recording
// fake device: which lights reach the device, and in which order the
// switches surround an object's draw.
#include "support/GTest.h"

#include "support/FakeDevice.h"

#include "Engine/Storage/DiskStorage.h"
#include "Engine/Effects/EffectManager.h"
#include "Engine/Materials/Material.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"
#include "FakeDeviceScene.h"
#include "PackageBuilder.h"

using namespace PackageBuilder;
using TestSupport::FakeCall;

namespace
{
  using FakeDeviceScene = SceneOnFakeDevice;

  D3DXMATRIX Identity()
  {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }
}

TEST_F(FakeDeviceScene, EightSlotsAndExcludedLightsAroundADraw)
{
  ScenePack::Scene pack;
  AddMaterial(pack, "White", 1, 1, 1);
  for (int i = 0; i < 10; ++i)
  {
    ScenePack::Light *light = AddPointLight(pack, "L" + std::to_string(i), Translation((float)i, 0, 5), 100);
    if (i == 3 || i == 9)
      light->add_excludedobject("Quad01");
  }
  AddQuadObject(pack, "Quad01", "", Identity(), 2, "White");
  AddCamera(pack, "Camera01", Translation(0, 0, 10), 1.5f, 1.0f, 1.0f, 100.0f);
  WritePackage(pack, "lights.sss");

  Scene scene(m_device);
  ASSERT_TRUE(scene.Load("lights.sss", nullptr));
  EXPECT_EQ(8, scene.FindLight("L8")->GetSlot());
  EXPECT_EQ(9, scene.FindLight("L9")->GetSlot());
  // Past the end: no light.
  EXPECT_EQ(nullptr, SceneLights().GetLight(0));
  EXPECT_EQ(nullptr, scene.GetSceneLights()->GetLight(10));
  EXPECT_EQ(nullptr, scene.GetSceneLights()->GetLight(0xFFFFFFFFu));
  scene.FindGeomObject("Quad01")->SetZWriteEnable(0);

  m_device->ClearCalls();
  scene.Render();
  EXPECT_EQ(8, m_device->Count("SetLight"));
  EXPECT_EQ(8u, scene.GetSceneLights()->GetActiveLightCount());
  EXPECT_EQ(8, GetStateManager()->GetEnabledLightCount());

  // Around the one draw: light 3 goes off before it and on again after it;
  // light 9 has no slot and makes no call.
  int draw = -1, off = -1, on = -1, zwrite = -1;
  for (size_t i = 0; i < m_device->calls.size(); ++i)
  {
    const FakeCall &call = m_device->calls[i];
    if (call.name == "DrawIndexedPrimitive")
      draw = (int)i;
    else if (call.name == "LightEnable" && call.a == 3 && call.b == FALSE && draw < 0)
      off = (int)i;
    else if (call.name == "LightEnable" && call.a == 3 && call.b == TRUE && draw >= 0)
      on = (int)i;
    else if (call.name == "SetRenderState" && call.a == D3DRS_ZWRITEENABLE && call.b == 0)
      zwrite = (int)i;
    else if (call.name == "LightEnable" && call.a >= 8)
      ADD_FAILURE() << "a light beyond slot 7 reached the device";
  }
  ASSERT_GE(draw, 0);
  EXPECT_GE(off, 0);
  EXPECT_GT(on, draw);
  EXPECT_GE(zwrite, 0);
  EXPECT_LT(zwrite, draw);
  EXPECT_TRUE(GetStateManager()->IsLightEnabled(3));
  EXPECT_EQ(1, m_device->Count("DrawIndexedPrimitive"));

  // The override is popped after the draw.
  EXPECT_EQ(1u, GetStateManager()->GetRenderState(D3DRS_ZWRITEENABLE));
}

TEST_F(FakeDeviceScene, RangeCullingNeverDropsADirectionalLight)
{
  // An object lit light by light ("OmniPass") drops the point lights whose
  // range misses its box, but a directional light reaches it from anywhere.
  WriteBytes("<?xml version=\"1.0\"?>\n<Effect><Name>Basic</Name><Condition></Condition>\n"
             "<Technique><Name>OmniPass</Name><Pass><Stage>"
             "<TextureStageState State=\"ColorOp\" Value=\"SelectArg1\"/>"
             "<TextureStageState State=\"ColorArg1\" Value=\"Diffuse\"/></Stage></Pass></Technique></Effect>\n",
             "scene_basic.xml");
  EffectManager::DestroyInstance();

  ScenePack::Scene pack;
  AddMaterial(pack, "White", 1, 1, 1);
  AddPointLight(pack, "FarLamp", Translation(1000, 0, 0), 1);
  AddPointLight(pack, "NearLamp", Translation(0, 0, 1), 10);
  ScenePack::Light *sun = AddPointLight(pack, "Sun", Translation(1000, 0, 0), 0);
  sun->set_type(ScenePack::Light::DIRECTIONAL);
  AddQuadObject(pack, "Quad01", "", Identity(), 2, "White");
  AddCamera(pack, "Camera01", Translation(0, 0, 10), 1.5f, 1.0f, 1.0f, 100.0f);
  WritePackage(pack, "sun.sss");

  Scene scene(m_device);
  ASSERT_TRUE(scene.Load("sun.sss", nullptr));
  scene.Render();
  GeomObject *quad = scene.FindGeomObject("Quad01");
  ASSERT_NE(nullptr, quad);
  ASSERT_FALSE(quad->GetMeshes().empty());
  ASSERT_TRUE(quad->GetMeshes()[0]->GetMaterial() && quad->GetMeshes()[0]->GetMaterial()->IsOmniPass());
  ASSERT_EQ(D3DLIGHT_DIRECTIONAL, scene.FindLight("Sun")->GetD3DLight().Type);

  std::vector<Light *> switchedOff;
  quad->DisableLightsForDraw(switchedOff);
  ASSERT_EQ(1u, switchedOff.size());
  EXPECT_EQ(scene.FindLight("FarLamp"), switchedOff[0]);
  EXPECT_TRUE(GetStateManager()->IsLightEnabled(scene.FindLight("Sun")->GetSlot()));
  EXPECT_FALSE(GetStateManager()->IsLightEnabled(scene.FindLight("FarLamp")->GetSlot()));
}
