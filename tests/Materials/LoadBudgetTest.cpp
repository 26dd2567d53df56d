// The Lua budget of a scene load: the first compilations of all the
// materials of one package share it.
#include "MaterialFixtures.h"

#include "Scene/ScenePackageLoad.h"

using namespace MaterialsTest;

// Every material of a package with a block that never ends: the first runs
// to the limit, the others are not run at all, each with one line; after the
// load a material's compilation has a budget of its own again.
TEST_F(FakeMaterialTest, TheMaterialsOfOneLoadShareOneLuaBudget)
{
  AddEffect("runaway.xml", EffectXml("MatDiffMixRunaway", {}, "<Technique><Name>T<lua>while true do end</lua>"
                                                              "</Name><Pass/></Technique>"));
  LuaState *lua = EffectManager::Instance(&storage)->GetLuaState();
  lua->SetLimits(1000000, lua->GetMemoryLimit(), 3600000);

  const int kMaterials = 20;
  ScenePack::Scene package;
  for (int i = 0; i < kMaterials; ++i)
  {
    ScenePack::Material *material = package.add_material();
    material->set_name("M" + std::to_string(i));
    for (ScenePack::Color *color : {material->mutable_ambient(), material->mutable_diffuse(),
                                    material->mutable_specular(), material->mutable_emissive()})
    {
      color->set_r(1);
      color->set_g(1);
      color->set_b(1);
      color->set_a(1);
    }
    material->set_power(1);
    material->set_twosided(false);
    material->set_metadata("{\"diffuseMixMode\": \"ADD\"}");
  }
  const std::string bytes = package.SerializeAsString();
  Scene scene(device);
  ASSERT_TRUE(LoadScenePackageMemory(scene, bytes.data(), bytes.size(), "runaway.sss"));

  TestSupport::CLogMark log;
  for (int i = 0; i < kMaterials; ++i)
  {
    Material *material = scene.FindMaterial("M" + std::to_string(i));
    ASSERT_TRUE(material != NULL) << i;
    EXPECT_EQ(0, material->GetPassCount()) << i;
  }
  EXPECT_EQ(1, log.Count("Error: Lua blocks of effect runaway.xml stopped: run limit of 1000000 instructions reached"))
      << log.Text();
  EXPECT_EQ(kMaterials - 1, log.Count("Error: Lua blocks of effect runaway.xml not run: the budget the runs share is "
                                      "spent (run limit of 1000000 instructions reached)\n"));

  TestSupport::CLogMark later;
  Material *first = scene.FindMaterial("M0");
  first->GetBinding().GetEffectMetaText().ClearOutput();
  first->m_dirty = true;
  first->GetPassCount();
  EXPECT_EQ(1, later.Count("stopped: run limit of 1000000 instructions reached"));
  EXPECT_EQ(0, later.Count("not run"));
}
