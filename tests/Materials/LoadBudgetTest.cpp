// The Lua budget of a scene load: the first compilations of all the
// materials of one package share its count; the clock bounds them only as a
// last resort.
#include "MaterialFixtures.h"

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
