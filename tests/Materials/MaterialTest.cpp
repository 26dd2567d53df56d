// Materials on the recording fake device: package settings, map slots,
// effect selection and its failures, parameters, the effect-update notice,
// the diffuse mix and the debug print.
#include "MaterialFixtures.h"

#include "Engine/Scene/Scene.h"
#include "Engine/Utils/TuningControl.h"
#include <nlohmann/json.hpp>

using namespace MaterialsTest;

namespace
{
  // Diffuse is 0.5, 0.25 and power 8; ambient, specular and emissive are created empty, so they
  // are present with their default fields, and a test can check the 0.25 green to see that package
  // colours reach the material.
  ScenePack::Material PackMaterial(const std::string &name)
  {
    ScenePack::Material m;
    m.set_name(name);
    m.mutable_diffuse()->set_r(0.5f);
    m.mutable_diffuse()->set_g(0.25f);
    m.mutable_ambient();
    m.mutable_specular();
    m.mutable_emissive();
    m.set_power(8);
    return m;
  }

  // Binds the Diffuse texture variable and the variable for its texture coordinate index, so a
  // test can read back which channel the diffuse slot handed over.
  const char *kDiffusePass = "<Stage><Texture Value=\"Variable:Diffuse\"/>"
                             "<TextureStageState State=\"TexCoordIndex\" Value=\"Variable:DiffuseTexCoordIndex\"/>"
                             "</Stage>";
}

TEST_F(FakeMaterialTest, PackageSettingsAndDefaultsReachTheDevice)
{
  // A default-built material is two-sided, has diffuse and ambient 1 and specular 0, and stays
  // dirty until an effect is chosen.
  Material plain;
  EXPECT_TRUE(plain.m_twoSided);
  EXPECT_EQ(1.0f, plain.m_material.Diffuse.r);
  EXPECT_EQ(1.0f, plain.m_material.Ambient.a);
  EXPECT_EQ(0.0f, plain.m_material.Specular.r);
  EXPECT_TRUE(plain.m_dirty);

  AddEffect("plain.xml", EffectXml("Basic", {}, TechniqueXml("T", 1)));
  Scene scene(device);
  ScenePack::Material pack = PackMaterial("Dial");
  // Truncated JSON: the material is still built, its user properties stay null, and one log line
  // names the material.
  pack.set_metadata("{\"broken\": ");
  Material material(pack, Material::TextureImages(), &scene);
  EXPECT_TRUE(material.m_userProperties.Get().is_null());
  EXPECT_EQ(1, log.Count("malformed metadata of material \"Dial\""));
  EXPECT_EQ(0.25f, material.m_material.Diffuse.g);

  // Without alphaRef and twoSided: reference 0 and back faces culled; with
  // them, as given.
  ScenePack::Material given = PackMaterial("Glass");
  given.set_alpharef(128);
  given.set_twosided(true);
  Material glass(given, Material::TextureImages(), &scene);
  struct TCase
  {
    Material *material;
    DWORD alphaRef, cull;
  } cases[] = {{&material, 0, D3DCULL_CCW}, {&glass, 128, D3DCULL_NONE}};
  for (const TCase &c : cases)
  {
    // Asking for the pass count makes the material choose its effect; the only effect, "Basic",
    // has one pass.
    ASSERT_EQ(1, c.material->GetPassCount());
    // Clearing the recorded calls makes the SetMaterial count cover this ApplyPass alone.
    device->ClearCalls();
    EXPECT_EQ(0, c.material->ApplyPass(device, 0));
    EXPECT_EQ(1, device->Count("SetMaterial"));
    EXPECT_EQ(c.alphaRef, states->GetRenderState(D3DRS_ALPHAREF));
    EXPECT_EQ(c.cull, states->GetRenderState(D3DRS_CULLMODE));
    // Stencil reference 10 comes from TechniqueXml's pass 0, so the pass's own states are applied
    // along with the material's.
    EXPECT_EQ(10u, states->GetRenderState(D3DRS_STENCILREF)); // the pass itself
  }
}

TEST_F(FakeMaterialTest, PackageMapsFillTheirSlots)
{
  struct TCase
  {
    const char *what;
    std::vector<std::pair<std::string, int>> maps; // type name, address modes
    bool lightMaps;
    uint32_t mask;
    const char *logged;
  };
  // Each mask bit is the map id under which that type's texture is cached in the table below
  // (Diffuse 0, Alpha 5, DiffuseAlpha 7, Environment 4, Light 6); address modes 2 sets bit 1,
  // which makes a diffuse map followed by an alpha map merge into slot 7.
  const TCase cases[] = {
      {"alpha before diffuse stays apart", {{"Alpha", 0}, {"Diffuse", 2}}, true, (1u << 0) | (1u << 5), NULL},
      {"diffuse with bit 1 merges the alpha", {{"Diffuse", 2}, {"Alpha", 0}}, true, 1u << 7, NULL},
      {"diffuse without bit 1 keeps both", {{"Diffuse", 0}, {"Alpha", 0}}, true, (1u << 0) | (1u << 5), NULL},
      {"own diffuse-and-alpha map", {{"DiffuseAlpha", 0}}, true, 1u << 7, NULL},
      {"environment", {{"Environment", 0}}, true, 1u << 4, NULL},
      {"projection is not read", {{"Projection", 0}}, true, 0, "ERROR: material M, unknown map id Projection\n"},
      {"specular is not read", {{"Specular", 0}}, true, 0, "ERROR: material M, unknown map id Specular\n"},
      {"unknown type", {{"diffuse", 0}}, true, 0, "ERROR: material M, unknown map id diffuse\n"},
      {"light map", {{"Light", 0}}, true, 1u << 6, NULL},
      {"light maps switched off", {{"Light", 0}}, false, 0, NULL},
  };
  // Type name to texture file and the map id it is cached under; p.bmp and s.bmp are never cached,
  // and the check on "FAILED to find and load texture" shows that those types are rejected before
  // any texture lookup.
  const std::map<std::string, std::pair<std::string, int>> textures = {
      {"Diffuse", {"d.bmp", 0}}, {"Alpha", {"a.bmp", 5}}, {"DiffuseAlpha", {"da.bmp", 7}},
      {"Environment", {"e.bmp", 4}}, {"Light", {"l.bmp", 6}}, {"Projection", {"p.bmp", 9}},
      {"Specular", {"s.bmp", 4}}, {"diffuse", {"d.bmp", 0}}};
  for (const TCase &c : cases)
  {
    TestSupport::CLogMark mark;
    Scene scene(device);
    CacheTexture(scene, "d.bmp", 0);
    CacheTexture(scene, "a.bmp", 5);
    // The merged texture's name joins the diffuse and alpha file names, and it is cached under the
    // combined slot 7.
    CacheTexture(scene, "d.bmpa.bmp", 7); // the merged texture of that pair
    CacheTexture(scene, "da.bmp", 7);
    CacheTexture(scene, "e.bmp", 4);
    CacheTexture(scene, "l.bmp", 6);
    ScenePack::Material pack = PackMaterial("M");
    for (const auto &m : c.maps)
      AddMap(pack, m.first, {textures.at(m.first).first}, m.second);
    SetLightMapsEnabled(c.lightMaps);
    Material material(pack, Material::TextureImages(), &scene);
    // Switched back on right after construction, so the setting does not carry into the next case.
    SetLightMapsEnabled(true);
    EXPECT_EQ(c.mask, material.GetPresentMask()) << c.what;
    if (c.logged)
    {
      EXPECT_EQ(1, mark.Count(c.logged)) << c.what;
    }
    EXPECT_EQ(0, mark.Count("FAILED to find and load texture")) << c.what;
    // IsAlpha is true exactly when slot 5 or slot 7 is present, as in the first four cases.
    EXPECT_EQ((c.mask & ((1u << 5) | (1u << 7))) != 0, material.IsAlpha()) << c.what;
  }
}

TEST_F(FakeMaterialTest, EffectFollowsTheMapsAndAFailedChoiceKeepsTheOldOne)
{
  AddEffect("diffuse.xml", EffectXml("BasicDiffuse", {"Diffuse"}, TechniqueXml("Tex", 1, kDiffusePass)));
  AddEffect("plain.xml", EffectXml("Basic", {}, TechniqueXml("Plain", 2)));
  Scene scene(device);
  CacheTexture(scene, "d.bmp", 0);
  ScenePack::Material pack = PackMaterial("Painted");
  // Channel 1 on the diffuse map; the selection hands it to DiffuseTexCoordIndex, checked two
  // lines below.
  AddMap(pack, "Diffuse", {"d.bmp"}, 0, 1);
  Material painted(pack, Material::TextureImages(), &scene);
  ASSERT_EQ(1, painted.GetPassCount());
  EXPECT_EQ("Tex", painted.GetTechnique()->GetName());
  EXPECT_FALSE(painted.m_dirty);
  // The slot's channel reached the technique's variable at selection.
  EXPECT_EQ(1u, *painted.GetTechnique()->FindVariable("DiffuseTexCoordIndex")->GetDWORD());

  // With no diffuse map, BasicDiffuse's condition fails, so the condition-free "Basic" with its
  // two passes is chosen.
  Material bare(PackMaterial("Bare"), Material::TextureImages(), &scene);
  EXPECT_EQ(2, bare.GetPassCount());

  // A pattern nothing answers: the failure is logged, the old effect stays.
  painted.SetEffectPattern("Chrome.*");
  // Setting a pattern only marks the material dirty; the failure appears when the pass count makes
  // it choose.
  EXPECT_TRUE(painted.m_dirty);
  EXPECT_EQ(1, painted.GetPassCount());
  // The log line gives the material's name, the pattern and the names of the present maps.
  EXPECT_EQ(1, log.Count("Painted: FAILED to find suitable effect \"Chrome.*\" with maps: Diffuse\n"));
  EXPECT_EQ("Tex", painted.GetTechnique()->GetName());

  // Never an effect: no passes, nothing reaches the device, the binding's
  // own count without a technique is 1.
  Material lost(PackMaterial("Lost"), Material::TextureImages(), &scene);
  lost.SetEffectPattern("Chrome.*");
  EXPECT_EQ(0, lost.GetPassCount());
  // A binding with no technique reports one pass, for the fixed-function fallback.
  EXPECT_EQ(1, lost.GetBinding().GetPassCount());
  EXPECT_EQ(nullptr, lost.GetTechnique());
  device->ClearCalls();
  // With no technique ApplyPass returns E_FAIL before any device call.
  EXPECT_EQ(E_FAIL, lost.ApplyPass(device, 0));
  EXPECT_TRUE(device->calls.empty());

  // Drawn anyway through the binding: one report, however many frames, and
  // the fixed-function fallback.
  TestSupport::CLogMark frames;
  // Three frames through the binding give a single log line, checked below.
  for (int i = 0; i < 3; ++i)
    lost.GetBinding().ApplyPass(0);
  EXPECT_EQ(1, frames.Count("FAILED to find suitable effect \"Chrome.*\" with maps:\n"));
  // The fallback selects its first argument for colour on stage 0, takes alpha from the diffuse
  // colour and turns alpha off on stage 1.
  EXPECT_EQ((DWORD)D3DTOP_SELECTARG1, states->GetTextureStageState(0, D3DTSS_COLOROP));
  EXPECT_EQ((DWORD)D3DTA_DIFFUSE, states->GetTextureStageState(0, D3DTSS_ALPHAARG1));
  EXPECT_EQ((DWORD)D3DTOP_DISABLE, states->GetTextureStageState(1, D3DTSS_ALPHAOP));
}

TEST_F(FakeMaterialTest, ATechniquelessEffectDrawsNothing)
{
  // An effect with no techniques: it matches, but yields no passes, asks for no tangents and is
  // logged.
  AddEffect("empty.xml", EffectXml("Basic", {}, ""));
  Scene scene(device);
  Material material(PackMaterial("Void"), Material::TextureImages(), &scene);
  EXPECT_EQ(0, material.GetPassCount());
  EXPECT_FALSE(material.NeedsTangents());
  EXPECT_EQ(1, log.Count("Can't find valid technique in selected effect Basic\n"));
  EXPECT_EQ(E_FAIL, material.ApplyPass(device, 0));
}

TEST_F(FakeMaterialTest, ParametersBindLazilyAndOnlyStaticChangesDirty)
{
  AddEffect("plain.xml", EffectXml("Basic", {}, TechniqueXml("Plain", 1, "<RenderState State=\"TextureFactor\" "
                                                                        "Value=\"Variable:Tint\"/>")));
  Scene scene(device);
  Material material(PackMaterial("Tinted"), Material::TextureImages(), &scene);
  // These names are unknown to the plain effect, so the selection run by BindParameters drops
  // them.
  material.SetParameter("Early", 3);
  material.SetParameter("Later", 4);
  // Binding a dirty material chooses its effect first, which drops the
  // parameters of a plain effect under the walk.
  material.BindParameters();
  EXPECT_FALSE(material.m_dirty);
  EXPECT_TRUE(material.GetParameters().empty()) << "a plain effect drops the parameters";
  ASSERT_EQ(1, material.GetPassCount());

  // Setting a non-static parameter, even twice with the same value, never dirties the material;
  // its variable is bound when the pass is applied, and the value reaches TEXTUREFACTOR.
  material.SetParameter("Tint", 0x12345678);
  EXPECT_FALSE(material.m_dirty);
  material.SetParameter("Tint", 0x12345678);
  EXPECT_FALSE(material.m_dirty);
  ASSERT_EQ(0, material.ApplyPass(device, 0));
  EXPECT_EQ(0x12345678u, states->GetRenderState(D3DRS_TEXTUREFACTOR));
  ASSERT_TRUE(material.GetParameters().at("Tint").variable);

  // A static parameter: a changed value makes the material dirty and gets
  // a private variable, so the technique never sees it.
  material.m_parameters["Fixed"].isStatic = true;
  material.SetParameter("Fixed", 0);
  EXPECT_FALSE(material.m_dirty);
  material.SetParameter("Fixed", 2);
  EXPECT_TRUE(material.m_dirty);
  EXPECT_TRUE(material.GetParameters().at("Fixed").variable);
  // The static parameter's variable is private to the material, so the technique has no variable
  // of that name.
  EXPECT_EQ(nullptr, material.GetBinding().GetTechnique()->FindVariable("Fixed"));
}

TEST_F(FakeMaterialTest, EffectUpdatesReachOnlyTheirMaterials)
{
  AddEffect("plain.xml", EffectXml("Basic", {}, TechniqueXml("Plain", 1, "<RenderState State=\"TextureFactor\" "
                                                                        "Value=\"Variable:Tint\"/>")));
  Scene scene(device);
  Material material(PackMaterial("Tinted"), Material::TextureImages(), &scene);
  ASSERT_EQ(1, material.GetPassCount());
  material.SetParameter("Tint", 9);
  material.ApplyPass(device, 0);
  ASSERT_TRUE(material.GetParameters().at("Tint").variable);

  std::shared_ptr<Effect> other = std::make_shared<Effect>();
  other->SetName("Chrome");
  // A notice about an effect of another name changes nothing: the material stays clean and Tint
  // stays bound.
  EffectManager::Peek()->NotifyObservers(other);
  EXPECT_FALSE(material.m_dirty);
  EXPECT_TRUE(material.GetParameters().at("Tint").variable);

  std::shared_ptr<Effect> same = std::make_shared<Effect>();
  same->SetName("Basic");
  // A notice about the effect the material uses dirties it and unbinds Tint's variable, while the
  // value 9 is kept for the next binding.
  EffectManager::Peek()->NotifyObservers(same);
  EXPECT_TRUE(material.m_dirty);
  EXPECT_FALSE(material.GetParameters().at("Tint").variable);
  EXPECT_EQ(9u, material.GetParameters().at("Tint").value);
}

TEST_F(FakeMaterialTest, DebugPrintListsPresentMapsByName)
{
  Material material;
  material.SetName("Glass");
  TestSupport::CLogMark empty;
  material.DebugPrint();
  EXPECT_EQ(1, empty.Count("Material: Glass\n"));
  EXPECT_EQ(1, empty.Count("Maps: \n"));
  // Each SetMapPresent marks the material dirty; the names are printed in an order that does not
  // follow the order in which they were set.
  material.SetMapPresent(MAP_LIGHT, true);
  material.SetMapPresent(MAP_DIFFUSE_ALPHA, true);
  material.SetMapPresent(MAP_BUMP, true);
  EXPECT_TRUE(material.m_dirty);
  TestSupport::CLogMark three;
  material.DebugPrint();
  EXPECT_EQ(1, three.Count("Maps: Bump, DiffuseAlpha, Light\n"));
}

TEST_F(FakeMaterialTest, DiffuseMixComesFromTheUserProperties)
{
  AddEffect("plain.xml", EffectXml("Basic", {"Diffuse"}, TechniqueXml("Plain", 1)));
  // A meta effect: the static mode and index are compiled into its text.
  AddEffect("mix.xml", EffectXml("MatDiffMixPlain", {"Diffuse"},
                                 TechniqueXml("Mix<lua>print(tostring(Variable.MatDiffMixType) .. '_' .. "
                                              "tostring(Variable.MatDiffMixIndex))</lua>",
                                              1)));
  struct TCase
  {
    const char *metadata;
    bool mixed;
    uint32_t type, index;
    const char *logged;
  };
  // Modes read as SCREEN 5, ADD 3, OVERLAY 2, COLOR 4 and fall back to 1; indexes are truncated
  // (2.9 gives 2, true gives 1), and with no mode, or metadata that is not an object, no mix is
  // chosen and the pattern stays "Basic.*".
  const TCase cases[] = {
      {"{\"diffuseMixMode\": \"SCREEN\"}", true, 5, 0, NULL},
      {"{\"diffuseMixMode\": \"screen\"}", true, 1, 0, "Error: Unknown color mix mode: screen in material M.\n"},
      {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": 2.9}", true, 3, 2, NULL},
      {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": true}", true, 3, 1, NULL},
      {"{\"diffuseMixMode\": \"OVERLAY\", \"diffuseMixIndex\": 4}", true, 2, 4, NULL},
      {"{\"diffuseMixIndex\": 3}", false, 0, 0, NULL},
      {"[\"diffuseMixMode\"]", false, 0, 0, NULL},
      {"\"diffuseMixMode\"", false, 0, 0, NULL},
      // Wrong JSON types are logged and the frame goes on with the defaults.
      {"{\"diffuseMixMode\": 4}", true, 1, 0, "diffuseMixMode"},
      {"{\"diffuseMixMode\": \"COLOR\", \"diffuseMixIndex\": \"2\"}", true, 4, 0, "type must be number"},
      // Numbers past the range of an int are held at its ends, with a line;
      // those that would wrap back into the range too.
      {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": 3.7}", true, 3, 3, NULL},
      {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": 1e300}", true, 3, 2147483647u,
       "Error: material M: diffuseMixIndex: 1e+300 is past the range of an integer; it is read as 2147483647\n"},
      {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": -1e300}", true, 3, 2147483648u,
       "Error: material M: diffuseMixIndex: -1e+300 is past the range of an integer; it is read as -2147483648\n"},
      {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": 2147483648}", true, 3, 2147483647u,
       "Error: material M: diffuseMixIndex: 2147483648 is past the range of an integer; it is read as 2147483647\n"},
      {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": -2147483649}", true, 3, 2147483648u,
       "Error: material M: diffuseMixIndex: -2147483649 is past the range of an integer; it is read as -2147483648\n"},
      {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": 4294967297}", true, 3, 2147483647u,
       "Error: material M: diffuseMixIndex: 4294967297 is past the range of an integer; it is read as 2147483647\n"},
      {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": 18446744073709551615}", true, 3, 2147483647u,
       "Error: material M: diffuseMixIndex: 18446744073709551615 is past the range of an integer; it is read as 2147483647\n"},
  };
  for (const TCase &c : cases)
  {
    TestSupport::CLogMark mark;
    Scene scene(device);
    CacheTexture(scene, "d.bmp", 0);
    ScenePack::Material pack = PackMaterial("M");
    AddMap(pack, "Diffuse", {"d.bmp"});
    pack.set_metadata(c.metadata);
    Material material(pack, Material::TextureImages(), &scene);
    ASSERT_EQ(1, material.GetPassCount()) << c.metadata;
    EXPECT_EQ(c.mixed ? "MatDiffMix.*" : "Basic.*", material.GetBinding().GetEffectPattern()) << c.metadata;
    // The index is printed as int32_t, so the stored 2147483648u reads -2147483648, as the lua
    // text printed it.
    EXPECT_EQ(c.mixed ? "Mix" + std::to_string(c.type) + "_" + std::to_string((int32_t)c.index) : std::string("Plain"),
              material.GetTechnique()->GetName())
        << c.metadata;
    const auto &p = material.GetParameters();
    EXPECT_EQ(c.mixed ? 1u : 0u, p.count("MatDiffMixType")) << c.metadata;
    if (c.mixed)
    {
      EXPECT_EQ(c.type, p.at("MatDiffMixType").value) << c.metadata;
      EXPECT_EQ(c.index, p.at("MatDiffMixIndex").value) << c.metadata;
      // The index is static, so a new value makes the material choose its effect again rather than
      // only setting a variable.
      EXPECT_TRUE(p.at("MatDiffMixIndex").isStatic) << c.metadata;
    }
    if (c.logged)
    {
      // The expected line must appear at least once.
      EXPECT_GE(mark.Count(c.logged), 1) << c.metadata;
    }
    else
    {
      // A case without an expected line must not have clamped its index.
      EXPECT_EQ(0, mark.Count("past the range")) << c.metadata;
    }
  }
}

TEST_F(FakeMaterialTest, TuningFollowsTheMaterialAndStopsWithIt)
{
  AddEffect("plain.xml",
            EffectXml("Basic", {}, "<Technique><Name>T</Name><Pass><PixelShaderConstant Type=\"Float4\" "
                                   "Value=\"Variable:Glow\" Params=\"GlowTune\"/></Pass></Technique>"));
  Scene scene(device);
  TuningControl control;
  {
    Material material(PackMaterial("Lamp"), Material::TextureImages(), &scene);
    // The prefix joined to the effect's "GlowTune" gives the control's path; one value drives all
    // four components, so x and w both read 0.5.
    material.RegisterTuning(control, "Materials.Lamp.");
    control.SetValue("Materials.Lamp.GlowTune", 0.5f);
    const EffectFloat4 *glow = material.GetTechnique()->FindVariable("Glow")->GetVector();
    EXPECT_FLOAT_EQ(0.5f, glow->x);
    EXPECT_FLOAT_EQ(0.5f, glow->w);
  }
  // The material is gone: a later change must not reach it.
  control.SetValue("Materials.Lamp.GlowTune", 0.25f);
}

TEST_F(FakeMaterialTest, AClonedMaterialHasMapsAndEffectOfItsOwn)
{
  AddEffect("diffuse.xml", EffectXml("BasicDiffuse", {"Diffuse"}, TechniqueXml("Tex", 1, kDiffusePass)));
  Scene scene(device);
  IDirect3DTexture9 *texture = CacheTexture(scene, "d.bmp", 0);
  ScenePack::Material pack = PackMaterial("Hand");
  AddMap(pack, "Diffuse", {"d.bmp"});
  std::unique_ptr<Material> source(new Material(pack, Material::TextureImages(), &scene));
  ASSERT_EQ(1, source->GetPassCount());
  Material clone(*source, "Hand copy");
  EXPECT_EQ("Hand copy", clone.GetName());
  // A clone starts dirty, with its own diffuse map object, and is built without leaning on the
  // source.
  EXPECT_TRUE(clone.m_dirty);
  EXPECT_NE(source->GetBinding().GetMap(MAP_DIFFUSE), clone.GetBinding().GetMap(MAP_DIFFUSE));
  source.reset(); // the copy must not lean on the original
  ASSERT_EQ(1, clone.GetPassCount());
  EXPECT_EQ(0, clone.ApplyPass(device, 0));
  // The clone's technique is bound to the same cached texture as the source's.
  EXPECT_EQ(texture, *clone.GetTechnique()->FindVariable("Diffuse")->GetTexture());
}

// A clone's parameters are written into its own technique, never into the
// technique of the material it was copied from.
TEST_F(FakeMaterialTest, AClonedMaterialBindsItsParametersToItsOwnTechnique)
{
  // A lua-built technique name makes this a meta effect, so each material compiles a technique of
  // its own and the two Glow values stay apart.
  AddEffect("meta.xml", EffectXml("BasicMeta", {},
                                  "<Technique><Name>T<lua>print('m')</lua></Name><Pass>"
                                  "<RenderState State=\"StencilRef\" Value=\"Variable:Glow\"/></Pass></Technique>"));
  Scene scene(device);
  Material source(PackMaterial("Lamp"), Material::TextureImages(), &scene);
  source.SetParameter("Glow", 5);
  ASSERT_EQ(1, source.GetPassCount());
  ASSERT_EQ(0, source.ApplyPass(device, 0));
  EXPECT_EQ(5u, states->GetRenderState(D3DRS_STENCILREF));

  Material clone(source, "Lamp copy");
  clone.SetParameter("Glow", 9);
  ASSERT_EQ(1, clone.GetPassCount());
  ASSERT_EQ(0, clone.ApplyPass(device, 0));
  EXPECT_EQ(9u, states->GetRenderState(D3DRS_STENCILREF));
  EXPECT_EQ(9u, *clone.GetTechnique()->FindVariable("Glow")->GetDWORD());
  EXPECT_EQ(5u, *source.GetTechnique()->FindVariable("Glow")->GetDWORD());
  ASSERT_EQ(0, source.ApplyPass(device, 0));
  // Applying the source again restores its own 5, so the clone's 9 never leaked into it.
  EXPECT_EQ(5u, states->GetRenderState(D3DRS_STENCILREF));
}

TEST_F(RealMaterialTest, TangentsAreAskedForByTheTechniquesDeclaration)
{
  AddEffect("bumpy.xml",
            EffectXml("BasicBumpy", {},
                      "<Technique><Name>T</Name><Pass><VertexShaderConstant Type=\"Matrix\" Value=\"Variable:World\"/>"
                      "<VertexShader><Declaration><Stream>"
                      "<Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
                      "<Register Number=\"1\" Type=\"Float4\" Semantics=\"Tangent\"/></Stream></Declaration>"
                      "<Code Type=\"HLSL\"><![CDATA[float4 main(float4 p : POSITION) : POSITION "
                      "{ return mul(p, World); }]]></Code></VertexShader></Pass></Technique>"));
  AddEffect("flat.xml", EffectXml("Flat", {}, TechniqueXml("T", 1)));
  // s_device is the real device, so the HLSL vertex shader and its declaration are actually built.
  Scene scene(s_device);
  Material bumpy(PackMaterial("Bumpy"), Material::TextureImages(), &scene);
  // Tangents are known only once a technique is chosen; the declaration's Tangent register then
  // asks for them.
  EXPECT_FALSE(bumpy.NeedsTangents()) << "nothing chosen yet";
  ASSERT_EQ(1, bumpy.GetPassCount());
  EXPECT_TRUE(bumpy.NeedsTangents());
  Material flat(PackMaterial("Flat"), Material::TextureImages(), &scene);
  // An exact pattern picks the effect "Flat", whose technique has no declaration, so no tangents
  // are asked for.
  flat.SetEffectPattern("Flat");
  ASSERT_EQ(1, flat.GetPassCount());
  EXPECT_FALSE(flat.NeedsTangents());
}
