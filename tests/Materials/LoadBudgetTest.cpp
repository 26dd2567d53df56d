// The budgets of a scene load: the first compilations of all the materials
// of one package share the Lua budget's count (the clock bounds them only as
// a last resort); the textures the package's maps make share the texture
// budget, which has them back when the scene goes.
#include "MaterialFixtures.h"

#include "Engine/Graphics/TextureBudget.h"
#include "Scene/ScenePackageLoad.h"
#include "support/MixPackage.h"

using namespace MaterialsTest;

namespace
{
  // A clock that moves 5 ms every time it is read: a machine too busy to
  // give the blocks their time (about 25 ms for each material's small
  // block, as measured beside a busy machine).
  uint64_t g_busyNow = 5000;
  uint64_t BusyClock() { return g_busyNow += 5; }

  // A package of count materials P0.bmp ... each with a diffuse map of its
  // own 512 x 512 picture (1 MiB to decode, 1 MiB as a texture of one level).
  std::string PicturePackage(int count)
  {
    ScenePack::Scene package;
    const std::string picture = SolidBmp(512, 512, 90, 120, 150);
    for (int i = 0; i < count; ++i)
    {
      const std::string name = "P" + std::to_string(i) + ".bmp";
      ScenePack::TextureImage *image = package.add_textureimage();
      image->set_name(name);
      image->set_data(picture);
      ScenePack::Material *material = AddPlainMaterial(package, "M" + std::to_string(i));
      AddMap(*material, "Diffuse", {name});
      material->mutable_texturemap(0)->set_width(512);
      material->mutable_texturemap(0)->set_height(512);
    }
    return package.SerializeAsString();
  }

  // The package's textures the scene's cache holds.
  int LoadedPictures(Scene &scene, int count)
  {
    int loaded = 0;
    for (int i = 0; i < count; ++i)
      loaded += scene.FindTexture("P" + std::to_string(i) + ".bmp", 0) ? 1 : 0;
    return loaded;
  }
}

// The textures of one load share the budget: eight pictures of 512 x 512
// (1 MiB to decode, 1 MiB as a texture of one level) against 6.5 MiB. Five
// are made whole; the next two at 256 x 256, where they fit beside the
// decoding; the last is left out, with one line that names it and figures
// that show why. What is held never passes the budget.
TEST_F(FakeMaterialTest, TheTexturesOfOneLoadShareOneBudget)
{
  CTextureBudget &budget = states->GetTextureBudget();
  budget.SetLimit(13u << 19);
  ASSERT_EQ(13u << 19, budget.GetLimit());
  const std::string bytes = PicturePackage(8);
  TestSupport::CLogMark mark;
  Scene scene(device);
  ASSERT_TRUE(LoadScenePackageMemory(scene, bytes.data(), bytes.size(), "pictures.sss"));
  EXPECT_EQ(7, LoadedPictures(scene, 8));
  EXPECT_EQ((5u << 20) + (2u << 18), budget.GetHeld());
  EXPECT_EQ(2, mark.Count(" made at 256 x 256: at 512 x 512 it would take 1 MiB beside 1 MiB to decode")) << mark.Text();
  EXPECT_EQ(1, mark.Count("Texture P7.bmp left out: it would take 1.1 MiB (1 MiB to decode, 1 KiB as a 1 x 1 "
                          "texture), more than the 1 MiB left of the 6.5 MiB texture budget\n"))
      << mark.Text();
  for (int i = 0; i < 8; ++i)
  {
    const std::string name = "P" + std::to_string(i) + ".bmp";
    EXPECT_EQ(scene.FindTexture(name, 0) ? 0 : 1, mark.Count("Texture " + name + " left out")) << name;
  }
}

// What a scene's textures hold goes back to the budget when the scene is
// freed: the same package loads whole a second time, and a third.
TEST_F(FakeMaterialTest, AFreedSceneGivesItsTexturesBack)
{
  CTextureBudget &budget = states->GetTextureBudget();
  budget.SetLimit(6u << 20);
  const std::string bytes = PicturePackage(4);
  for (int load = 0; load < 3; ++load)
  {
    TestSupport::CLogMark mark;
    {
      Scene scene(device);
      ASSERT_TRUE(LoadScenePackageMemory(scene, bytes.data(), bytes.size(), "pictures.sss"));
      EXPECT_EQ(4, LoadedPictures(scene, 4)) << "load " << load << ": " << mark.Text();
      EXPECT_EQ(4u << 20, budget.GetHeld()) << "load " << load;
    }
    EXPECT_EQ(0u, budget.GetHeld()) << "load " << load;
    EXPECT_EQ(0, mark.Count("left out")) << mark.Text();
  }
}

// Every material of a package with a block that never ends: the first runs
// to the limit, the others are not run at all, each with one line; after the
// load a material's compilation has a budget of its own again.
TEST_F(FakeMaterialTest, TheMaterialsOfOneLoadShareOneLuaBudget)
{
  AddEffect("runaway.xml", EffectXml("MatDiffMixRunaway", {}, "<Technique><Name>T<lua>while true do end</lua>"
                                                              "</Name><Pass/></Technique>"));
  LuaState *lua = EffectManager::Instance(&storage)->GetLuaState();
  lua->SetLimits(1000000, lua->GetMemoryLimit(), 3600000);

  const int kMaterials = 200;
  const std::string bytes = MixPackage(kMaterials);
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

// What a package shows must not depend on how busy the machine is: a
// thousand materials, each with a small block, all get their effect when
// the clock runs fast (a busy machine, where the blocks of one load took
// tens of seconds), because the counts decide and each material gets the
// last-resort time limit afresh. Each material's block prints its own mix
// index into the technique's name, so each must run.
TEST_F(FakeMaterialTest, AThousandSmallBlocksAllRunOnABusyMachine)
{
  AddEffect("small.xml", EffectXml("MatDiffMixSmall", {}, "<Technique><Name>T<lua>local n = 0 for i = 1, 10 do "
                                                          "n = n + i end print(n + 1000 * Variable.MatDiffMixIndex)"
                                                          "</lua></Name><Pass/></Technique>"));
  LuaState *lua = EffectManager::Instance(&storage)->GetLuaState();
  lua->SetClock(BusyClock);

  const int kMaterials = 1000;
  const std::string bytes = MixPackage(kMaterials);
  Scene scene(device);
  ASSERT_TRUE(LoadScenePackageMemory(scene, bytes.data(), bytes.size(), "small.sss"));

  TestSupport::CLogMark log;
  int drawn = 0;
  for (int i = 0; i < kMaterials; ++i)
  {
    Material *material = scene.FindMaterial("M" + std::to_string(i));
    ASSERT_TRUE(material != NULL) << i;
    Technique *technique = material->GetTechnique();
    drawn += technique && technique->GetName() == "T" + std::to_string(55 + 1000 * i) ? 1 : 0;
  }
  EXPECT_EQ(kMaterials, drawn) << log.Text().substr(0, 2000);
  EXPECT_EQ(0, log.Count("Lua blocks of effect small.xml"));
  lua->SetClock(NULL);
}
