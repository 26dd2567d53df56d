// What the scene graph reads of its materials: the effect parameters bound
// as scene tuning leaves, and the selected technique, effect and ambient
// effect that meshes ask for.
#include "MaterialFixtures.h"

#include "Engine/Scene/Scene.h"
#include "Engine/Effects/Technique.h"
#include "Engine/Utils/TuningControl.h"
#include "Scene/MaterialTechniqueAccess.h"

using namespace MaterialsTest;

namespace
{
  ScenePack::Material BareMaterial(const std::string &name)
  {
    ScenePack::Material m;
    m.set_name(name);
    return m;
  }

  // An effect whose one technique reads the float4 "Glow", its four
  // components tuned by the named parameter.
  std::string TunedEffect(const std::string &name, const std::string &param)
  {
    return EffectXml(name, {},
                     "<Technique><Name>T</Name><Pass><PixelShaderConstant Type=\"Float4\" "
                     "Value=\"Variable:Glow\" Params=\"" + param + "\"/></Pass></Technique>");
  }

  Material *AddMaterial(Scene &scene, const std::string &name)
  {
    Material *material = new Material(BareMaterial(name), Material::TextureImages(), &scene);
    scene.SetMaterial(name, material);
    return material;
  }
}

TEST_F(FakeMaterialTest, SceneTuningBindsMaterialParametersOnceAcrossReRegistrations)
{
  AddEffect("glow.xml", TunedEffect("BasicGlow", "GlowTune"));
  AddEffect("other.xml", TunedEffect("OtherGlow", "OtherTune"));
  Scene scene(device);
  Material *lamp = AddMaterial(scene, "Lamp 1.a");
  Material *bump = AddMaterial(scene, "Bump_Metal_shiny");
  Material *flat = AddMaterial(scene, "Flat");
  flat->SetEffectPattern("Nowhere.*"); // no effect: nothing to bind

  TuningControl tuning;
  const std::string lampPath = "Scene.Materials.Lamp_1_a.GlowTune";
  const std::string bumpPath = "Scene.Materials.Bump_Metal_shiny.GlowTune";
  const std::string bumpAlias = "BumpMaterials.Metal.GlowTune";
  // "Params" names all four components: one handler each.
  const size_t bound = 4;
  struct Expect
  {
    const std::string &path;
    size_t handlers;
  };
  auto check = [&](const char *when, std::initializer_list<Expect> expected) {
    for (const Expect &e : expected)
      EXPECT_EQ(e.handlers, tuning.GetHandlerCount(e.path)) << when << ": " << e.path;
  };

  scene.RegisterTuning(&tuning, "Scene.");
  check("registered", {{lampPath, bound}, {bumpPath, 0}, {bumpAlias, bound}});
  EXPECT_FALSE(tuning.HasValue("Scene.Materials.Flat.GlowTune"));

  tuning.SetValue(lampPath, 0.5f);
  const EffectFloat4 *glow = lamp->GetTechnique()->FindVariable("Glow")->GetVector();
  EXPECT_FLOAT_EQ(0.5f, glow->x);
  EXPECT_FLOAT_EQ(0.5f, glow->w);
  tuning.SetValue(bumpAlias, 0.25f);
  EXPECT_FLOAT_EQ(0.25f, bump->GetTechnique()->FindVariable("Glow")->GetVector()->y);

  // Every effect reload registers the materials again.
  scene.OnEffectUpdate(nullptr);
  scene.OnEffectUpdate(nullptr);
  check("reloaded twice", {{lampPath, bound}, {bumpPath, 0}, {bumpAlias, bound}});
  scene.RegisterTuning(&tuning, "Scene.");
  check("registered again", {{lampPath, bound}, {bumpAlias, bound}});

  // A material that now selects an effect with another parameter name is
  // no longer driven by the old leaf.
  lamp->SetEffectPattern("Other.*");
  scene.OnEffectUpdate(nullptr);
  const std::string otherPath = "Scene.Materials.Lamp_1_a.OtherTune";
  check("effect changed", {{lampPath, 0}, {otherPath, bound}, {bumpAlias, bound}});
  tuning.SetValue(otherPath, 0.75f);
  EXPECT_FLOAT_EQ(0.75f, lamp->GetTechnique()->FindVariable("Glow")->GetVector()->z);

  // Bindings under another prefix live beside those under "Scene.".
  scene.RegisterTuning(&tuning, "Other.");
  check("second prefix", {{otherPath, bound}, {"Other.Materials.Lamp_1_a.OtherTune", bound}});

  scene.UnregisterTuning();
  check("unregistered", {{otherPath, 0}, {"Other.Materials.Lamp_1_a.OtherTune", 0}, {bumpAlias, 0}});
}

TEST_F(FakeMaterialTest, MeshesSeeTheSelectedTechniqueEffectAndAmbientEffect)
{
  AddEffect("omni.xml", EffectXml("BasicOmni", {}, TechniqueXml("OmniPass", 2)));
  AddEffect("ambient.xml", EffectXml("AmbientPlain", {}, TechniqueXml("A", 3)));
  AddEffect("plain.xml", EffectXml("PlainOnly", {}, TechniqueXml("P", 1)));
  Scene scene(device);

  struct Case
  {
    const char *effectPattern;
    const char *effect;    // selected effect's name; empty: none
    const char *technique; // empty: no technique
    bool ambient;
  } cases[] = {
      {"Basic.*", "BasicOmni", "OmniPass", true},
      {"Plain.*", "PlainOnly", "P", false},
      {"Nowhere.*", "", "", false},
  };
  for (const Case &c : cases)
  {
    // A fresh material has not chosen yet: asking makes it choose.
    Material material(BareMaterial("M"), Material::TextureImages(), &scene);
    material.SetEffectPattern(c.effectPattern);
    material.SetAmbientPattern("Ambient.*");
    ASSERT_TRUE(material.m_dirty);

    Technique *technique = GetSelectedTechnique(&material);
    EXPECT_FALSE(material.m_dirty) << c.effectPattern;
    EXPECT_EQ(std::string(c.technique), technique ? technique->GetName() : std::string()) << c.effectPattern;
    EXPECT_EQ(material.GetTechnique(), technique) << c.effectPattern;
    EXPECT_EQ(c.effect, GetSelectedEffectName(&material)) << c.effectPattern;

    std::string ambientName = "untouched";
    unsigned ambientPasses = 99;
    EXPECT_EQ(c.ambient, GetAmbientEffectInfo(&material, &ambientName, &ambientPasses)) << c.effectPattern;
    EXPECT_EQ(c.ambient ? "A" : "untouched", ambientName) << c.effectPattern;
    EXPECT_EQ(c.ambient ? 3u : 99u, ambientPasses) << c.effectPattern;
  }

  EXPECT_EQ(nullptr, GetSelectedTechnique(nullptr));
  EXPECT_EQ("", GetSelectedEffectName(nullptr));
  EXPECT_FALSE(GetAmbientEffectInfo(nullptr, nullptr, nullptr));
}
