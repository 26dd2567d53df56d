// The scene's lights as tuning leaves: the paths made from light names, the
// defaults taken from the lights, and what the handlers write.
#include "CullingFixture.h"

#include "Engine/Scene/Light.h"
#include "Engine/Utils/TuningControl.h"

using namespace CullingTest;
using namespace PackageBuilder;

namespace
{
  void Change(TuningControl &tuning, const std::string &path, float value)
  {
    *tuning.GetValue(path) = value;
    tuning.CallHandlers(path);
  }
}

TEST_F(FakeDeviceScene, LightsFollowTheirTuningLeaves)
{
  ScenePack::Scene pack;
  ScenePack::Light *lightPack = AddPointLight(pack, "Omni 01.a", Translation(0, 0, 5), 50);
  lightPack->set_attenlinear(0.25f);
  SetColor(lightPack->mutable_diffuse(), 0.5f, 0.25f, 1.0f, 1.0f);
  Scene &scene = LoadScene(pack);
  Light *light = scene.FindLight("Omni 01.a");
  ASSERT_NE(nullptr, light);

  // Notifications before any registration change nothing.
  scene.OnEffectUpdate(nullptr);

  TuningControl tuning;
  scene.RegisterTuning(&tuning, "Scene.");
  const std::string base = "Scene.Omni_01_a.";
  for (const char *leaf : {"AttenuationConst", "AttenuationLinear", "AttenuationQuadratic", "Range",
                           "ShaderAttenuationSmooth", "Enable", "Color.r", "Color.g", "Color.b"})
    EXPECT_TRUE(tuning.HasValue(base + leaf)) << leaf;
  EXPECT_FLOAT_EQ(0.25f, *tuning.GetValue(base + "AttenuationLinear"));
  EXPECT_FLOAT_EQ(0.25f, *tuning.GetValue(base + "Color.g"));
  EXPECT_FLOAT_EQ(1.0f, *tuning.GetValue(base + "Enable"));
  EXPECT_TRUE(light->IsEnabled());
  EXPECT_FLOAT_EQ(0.25f, light->m_light.Attenuation1);

  struct Case
  {
    float value;
    bool enabled;
  } cases[] = {{0.5f, false}, {0.51f, true}, {0.0f, false}, {1.0f, true}};
  for (const Case &c : cases)
  {
    tuning.SetValue(base + "Enable", c.value);
    EXPECT_EQ(c.enabled, light->IsEnabled()) << c.value;
  }

  Change(tuning, base + "AttenuationQuadratic", 0.125f);
  EXPECT_FLOAT_EQ(1.0f, light->m_light.Attenuation0);
  EXPECT_FLOAT_EQ(0.25f, light->m_light.Attenuation1);
  EXPECT_FLOAT_EQ(0.125f, light->m_light.Attenuation2);
  Change(tuning, base + "Range", 12.0f);
  EXPECT_FLOAT_EQ(12.0f, light->GetShaderRange());
  Change(tuning, base + "ShaderAttenuationSmooth", 0.75f);
  EXPECT_FLOAT_EQ(0.75f, light->GetShaderAttenuationSmooth());

  // The colour goes to diffuse and specular alike, always opaque.
  light->m_light.Diffuse.a = 0.5f;
  Change(tuning, base + "Color.b", 0.0f);
  const D3DLIGHT9 &d3d = light->GetD3DLight();
  EXPECT_EQ(0.5f, d3d.Diffuse.r);
  EXPECT_EQ(0.25f, d3d.Diffuse.g);
  EXPECT_EQ(0.0f, d3d.Diffuse.b);
  EXPECT_EQ(1.0f, d3d.Diffuse.a);
  EXPECT_EQ(0.5f, d3d.Specular.r);
  EXPECT_EQ(0.25f, d3d.Specular.g);
  EXPECT_EQ(0.0f, d3d.Specular.b);
  EXPECT_EQ(1.0f, d3d.Specular.a);

  // An effect update calls every handler with the present values.
  *tuning.GetValue(base + "Range") = 30.0f;
  scene.OnEffectUpdate(nullptr);
  EXPECT_FLOAT_EQ(30.0f, light->GetShaderRange());

  // A scene going away unbinds its lights (the tree may outlive it).
  scene.UnregisterTuning();
  Change(tuning, base + "Range", 99.0f);
  Change(tuning, base + "Color.r", 0.0f);
  EXPECT_FLOAT_EQ(30.0f, light->GetShaderRange());
  EXPECT_EQ(0.5f, light->GetD3DLight().Diffuse.r);
  m_scene.reset();
  tuning.CallAllHandlers();
}
