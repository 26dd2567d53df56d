// The binding's variables and passes on the fake device: semantic and map
// variables, advanced lighting, and meta effects compiled per material.
#include "MaterialFixtures.h"

#include <float.h>
#include <math.h>

#include "Engine/Scene/Camera.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/Timer.h"

using namespace MaterialsTest;

namespace
{
  const char *const kSemanticNames[] = {
      "WorldViewProjectionMatrix", "ViewProjectionMatrix", "WorldViewMatrix", "WorldMatrix",
      "InverseWorldMatrix", "EyePosition", "TextureFactor", "InverseTransposeWorldMatrix",
      "NormalizationCubeMap", "LightPosition", "LightRangeValues", "LightMaterialAmbient",
      "LightMaterialDiffuse", "LightMaterialSpecular", "MaterialDiffuse", "EnvironmentType",
      "InverseTransposeWorldViewMatrix", "SpecularType", "InverseTransposeViewMatrix", "FogColor",
      "FogDensity", "FogLinearParameters", "Ambient", "AmbientColor", "LightRange", "LightDirection",
      "ShaderLightParameters", "Time", "ProjectionMatrix", "ViewMatrix", "DepthBias", "ClipPlane"};

  // A pass body that declares the names as shader constants.
  std::string Declare(const std::vector<std::string> &names, const std::string &type = "Float4",
                      int arraySize = 0)
  {
    std::string xml;
    for (const std::string &n : names)
    {
      xml += "<VertexShaderConstant Type=\"" + type + "\" Value=\"Variable:" + n + "\"";
      if (arraySize)
        xml += " ArraySize=\"" + std::to_string(arraySize) + "\"";
      xml += "/>";
    }
    return xml;
  }

  ScenePack::Material Named(const std::string &name)
  {
    ScenePack::Material m;
    m.set_name(name);
    m.mutable_diffuse()->set_r(1);
    m.mutable_diffuse()->set_g(1);
    m.mutable_diffuse()->set_b(1);
    m.mutable_ambient()->set_r(0.5f);
    m.mutable_specular()->set_r(0.5f);
    m.mutable_specular()->set_g(0.25f);
    m.mutable_specular()->set_a(1);
    m.mutable_emissive();
    m.set_power(1);
    return m;
  }

  // Point lights at x = 1, 2, 3 ... in slots 0, 1, 2 ...
  class LightRig
  {
  public:
    explicit LightRig(int count)
    {
      for (int i = 0; i < count; ++i)
      {
        ScenePack::Light pack;
        pack.mutable_object()->set_name("L" + std::to_string(i));
        pack.set_type(ScenePack::Light::POINT);
        pack.mutable_diffuse()->set_r(1);
        pack.mutable_specular()->set_r(1);
        pack.mutable_specular()->set_g(1);
        pack.mutable_specular()->set_a(1);
        pack.mutable_ambient();
        pack.set_range(100.0f + i);
        pack.set_attenlinear(0.5f);
        Light *light = new Light(pack);
        D3DXMATRIX world = light->GetWorldMatrix();
        world._41 = (float)(i + 1);
        light->SetWorldMatrix(world);
        light->Enable();
        m_lights.Add(light, false);
        m_owned.push_back(light);
      }
      m_lights.Update();
    }
    ~LightRig()
    {
      for (DWORD i = 0; i < 8; ++i)
        GetStateManager()->LightEnable(i, FALSE);
      GetStateManager()->SetLightOwner(NULL);
      for (Light *l : m_owned)
        delete l;
    }

  private:
    SceneLights m_lights;
    std::vector<Light *> m_owned;
  };

  EffectFloat4 Vec(const EffectVariablePtr &v)
  {
    return *v->GetVector();
  }
}

TEST_F(FakeMaterialTest, SemanticNamesAreCollectedInNameOrder)
{
  std::vector<std::string> all(std::begin(kSemanticNames), std::end(kSemanticNames));
  AddEffect("none.xml", EffectXml("BasicNone", {}, TechniqueXml("T", 1, Declare({"Tint"}))));
  AddEffect("all.xml", EffectXml("AllOfThem", {}, TechniqueXml("T", 1, Declare(all))));
  Scene scene(device);
  Material none(Named("None"), Material::TextureImages(), &scene);
  ASSERT_EQ(1, none.GetPassCount());
  EXPECT_TRUE(none.GetBinding().GetSemanticVariables().empty());

  Material every(Named("Every"), Material::TextureImages(), &scene);
  every.SetEffectPattern("All.*");
  ASSERT_EQ(1, every.GetPassCount());
  const std::vector<SemanticBinding> &list = every.GetBinding().GetSemanticVariables();
  ASSERT_EQ(32u, list.size());
  std::vector<std::string> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(sorted[i], list[i].variable->GetName());
}

TEST_F(FakeMaterialTest, SemanticValuesFollowStatesLightsAndMaps)
{
  AddEffect("scalar.xml",
            EffectXml("BasicScalar", {"Diffuse"},
                      TechniqueXml("T", 1,
                                   Declare({"TextureFactor", "ClipPlane", "FogLinearParameters",
                                            "LightMaterialSpecular", "LightRange", "AmbientColor"}) +
                                       "<RenderState State=\"TextureFactor\" Value=\"Variable:TextureFactor\"/>")));
  AddEffect("array.xml", EffectXml("ArrayForms", {"Diffuse"},
                                   TechniqueXml("T", 1, Declare({"LightPosition", "LightMaterialSpecular"},
                                                                "Float4Array", 8))));
  LightRig lights(3);
  states->SetRenderState(D3DRS_FOGSTART, FloatBits(10.0f));
  states->SetRenderState(D3DRS_FOGEND, FloatBits(110.0f));
  states->SetRenderState(D3DRS_AMBIENT, 0x80FF0000);

  Scene scene(device);
  CacheTexture(scene, "d.bmp", 0);
  ScenePack::Material pack = Named("Lit");
  AddMap(pack, "Diffuse", {"d.bmp"});
  Material scalar(pack, Material::TextureImages(), &scene);
  Material arrays(pack, Material::TextureImages(), &scene);
  arrays.SetEffectPattern("Array.*");
  ASSERT_EQ(1, scalar.GetPassCount());
  ASSERT_EQ(1, arrays.GetPassCount());
  ASSERT_EQ(0, scalar.ApplyPass(device, 0));
  ASSERT_EQ(0, arrays.ApplyPass(device, 0));

  Technique *s = scalar.GetTechnique();
  EXPECT_EQ(0xFF000000u, *s->FindVariable("TextureFactor")->GetDWORD());
  EXPECT_EQ(0xFF000000u, states->GetRenderState(D3DRS_TEXTUREFACTOR));
  EXPECT_EQ(EffectFloat4(0, 0, 0, 1), Vec(s->FindVariable("ClipPlane")));
  EffectFloat4 fog = Vec(s->FindVariable("FogLinearParameters"));
  EXPECT_FLOAT_EQ(0.01f, fog.x);
  EXPECT_FLOAT_EQ(110.0f, fog.y);
  EXPECT_EQ(0.0f, fog.z);
  EffectFloat4 ambient = Vec(s->FindVariable("AmbientColor"));
  EXPECT_FLOAT_EQ(1.0f, ambient.x);
  EXPECT_FLOAT_EQ(128.0f / 255.0f, ambient.w);
  // The pass's light (slot 0) gives the scalar range (r, r, r, r).
  EXPECT_EQ(EffectFloat4(100, 100, 100, 100), Vec(s->FindVariable("LightRange")));

  Technique *a = arrays.GetTechnique();
  EffectVariablePtr positions = a->FindVariable("LightPosition");
  ASSERT_EQ(8u, positions->GetVectorArrayCount());
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(EffectFloat4((float)(i + 1), 0, 0, 0), positions->GetVectorArray()[i]);
  for (int i = 3; i < 8; ++i)
    EXPECT_EQ(EffectFloat4(FLT_MAX, FLT_MAX, FLT_MAX, 0), positions->GetVectorArray()[i]);
  EffectVariablePtr specular = a->FindVariable("LightMaterialSpecular");
  ASSERT_EQ(3u, specular->GetVectorArrayCount());
  EffectFloat4 single = Vec(s->FindVariable("LightMaterialSpecular"));
  EXPECT_FLOAT_EQ(3.3f * specular->GetVectorArray()[0].x, single.x);
  EXPECT_FLOAT_EQ(3.3f * specular->GetVectorArray()[0].y, single.y);
  EXPECT_FLOAT_EQ(0.25f, specular->GetVectorArray()[0].y);
}

TEST_F(FakeMaterialTest, StaticMapsAreRewrittenOnlyWhenChangedOrAtSelection)
{
  AddEffect("diffuse.xml",
            EffectXml("BasicDiffuse", {"Diffuse"},
                      TechniqueXml("T", 1, "<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>")));
  Scene scene(device);
  IDirect3DTexture9 *texture = CacheTexture(scene, "d.bmp", 0);
  ScenePack::Material pack = Named("Static");
  AddMap(pack, "Diffuse", {"d.bmp"});
  Material material(pack, Material::TextureImages(), &scene);
  ASSERT_EQ(1, material.GetPassCount());
  EffectVariablePtr variable = material.GetTechnique()->FindVariable("Diffuse");
  EXPECT_EQ(texture, *variable->GetTexture());

  IDirect3DBaseTexture9 *other = NULL;
  variable->SetTexture(other);
  material.GetBinding().RefreshMapsAndSemantics(-1);
  EXPECT_EQ(nullptr, *variable->GetTexture()) << "an unchanged static map is not written again";
  material.GetBinding().BuildSlotVariables();
  EXPECT_EQ(texture, *variable->GetTexture());

  // An animated map is written every time.
  material.GetBinding().GetMap(MAP_DIFFUSE)->SetFixedFrame(0);
  variable->SetTexture(other);
  material.GetBinding().RefreshMapsAndSemantics(-1);
  EXPECT_EQ(texture, *variable->GetTexture());
}

TEST_F(FakeMaterialTest, OmniPassDrawsAmbientThenEveryLight)
{
  AddEffect("omni.xml", EffectXml("BasicOmni", {},
                                  TechniqueXml("OmniPass", 2, Declare({"LightPosition", "TextureFactor"}))));
  AddEffect("ambient.xml", EffectXml("AmbientPlain", {}, TechniqueXml("A", 1, Declare({"TextureFactor"}))));
  LightRig lights(3);
  states->SetRenderState(D3DRS_AMBIENT, 0x00404040);
  SetMultipassDepthBias(0.002f);
  Scene scene(device);
  Material material(Named("Omni"), Material::TextureImages(), &scene);
  material.SetAmbientPattern("Ambient.*");
  ASSERT_EQ(7, material.GetPassCount());
  EXPECT_TRUE(material.IsOmniPass());
  // n = (pass - ambient passes) / passes per light, truncated toward zero:
  // the ambient pass sees the first light.
  const int lightOfPass[7] = {0, 0, 0, 1, 1, 2, 2};
  for (int pass = 0; pass < 7; ++pass)
    EXPECT_EQ(lightOfPass[pass], material.GetBinding().LightIndexForPass(pass)) << pass;

  struct TExpect
  {
    float lightX; // 0: the ambient pass
    DWORD zwrite;
  };
  const TExpect expected[7] = {{0, TRUE}, {1, FALSE}, {1, FALSE}, {2, FALSE}, {2, FALSE}, {3, FALSE}, {3, FALSE}};
  EffectVariablePtr position = material.GetTechnique()->FindVariable("LightPosition");
  for (int pass = 0; pass < 7; ++pass)
  {
    ASSERT_EQ(0, material.ApplyPass(device, pass));
    EXPECT_EQ(expected[pass].zwrite, states->GetRenderState(D3DRS_ZWRITEENABLE)) << pass;
    EXPECT_EQ(pass == 0 ? 0u : FloatBits(0.002f), states->GetRenderState(D3DRS_DEPTHBIAS)) << pass;
    if (pass == 0)
    {
      EXPECT_EQ((DWORD)D3DTA_TFACTOR, states->GetTextureStageState(0, D3DTSS_COLORARG2));
      EXPECT_EQ((DWORD)FALSE, states->GetRenderState(D3DRS_LIGHTING));
      EXPECT_EQ(0x00404040u, *material.GetAmbientTechnique()->FindVariable("TextureFactor")->GetDWORD());
    }
    else
      EXPECT_EQ(expected[pass].lightX, position->GetVector()->x) << pass;
  }
  SetMultipassDepthBias(0.001f);

  // Lights in slots 0 and 2 only: the second light's passes use slot 2.
  states->LightEnable(1, FALSE);
  ASSERT_EQ(5, material.GetPassCount());
  EXPECT_EQ(2, material.GetBinding().LightIndexForPass(3));
  material.ApplyPass(device, 3);
  EXPECT_EQ(3.0f, position->GetVector()->x);
  EXPECT_EQ(-1, material.GetBinding().LightIndexForPass(5));
  TestSupport::CLogMark lost;
  material.ApplyPass(device, 5);
  EXPECT_EQ(1, lost.Count("FAILED to setup advanced lighting technique: can't find any light source for material Omni.\n"));
}

TEST_F(FakeMaterialTest, AmbientEffectIsAskedForByItsOwnMapRule)
{
  AddEffect("omni.xml", EffectXml("BasicOmni", {"Environment", "Bump"}, TechniqueXml("OmniPass", 1)));
  AddEffect("omni2.xml", EffectXml("BasicOmniBump", {"Bump"}, TechniqueXml("OmniPass", 1)));
  Scene scene(device);
  CacheTexture(scene, "b.bmp", 0);
  CacheTexture(scene, "e.bmp", 4);
  struct TCase
  {
    std::vector<std::string> maps;
    const char *asked;
  };
  const TCase cases[] = {{{"Environment", "Bump"}, "with maps: Environment Bump\n"}, {{"Bump"}, "with maps:\n"}};
  for (const TCase &c : cases)
  {
    ScenePack::Material pack = Named("M");
    for (const std::string &m : c.maps)
      AddMap(pack, m, {m == "Bump" ? "b.bmp" : "e.bmp"});
    Material material(pack, Material::TextureImages(), &scene);
    material.SetAmbientPattern("Nowhere.*");
    TestSupport::CLogMark mark;
    material.GetPassCount();
    EXPECT_EQ(1, mark.Count("M: FAILED to find suitable ambient effect \"Nowhere.*\" " + std::string(c.asked)));
  }
}

TEST_F(FakeMaterialTest, MetaEffectsCompileOncePerStaticValues)
{
  // The generated text holds a state the reader rejects, so every parse of
  // it leaves one message in the log.
  const std::string mix =
      EffectXml("MatDiffMixMeta", {"Diffuse"},
                "<Technique><Name>T<lua>print(tostring(Variable.MatDiffMixType) .. '_' .. "
                "tostring(Variable.MatDiffMixIndex))</lua></Name><Pass><RenderState State=\"NoSuchState\" "
                "Value=\"1\"/></Pass></Technique>");
  AddEffect("mix.xml", mix);
  Scene scene(device);
  CacheTexture(scene, "d.bmp", 0);
  const char *metadata[] = {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": 1}",
                            "{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": 1}", "{\"diffuseMixMode\": \"SCREEN\"}"};
  const char *techniques[] = {"T3_1", "T3_1", "T5_0"};
  const int compiles[] = {1, 1, 2};
  std::vector<std::unique_ptr<Material>> materials;
  for (int i = 0; i < 3; ++i)
  {
    ScenePack::Material pack = Named("M" + std::to_string(i));
    AddMap(pack, "Diffuse", {"d.bmp"});
    pack.set_metadata(metadata[i]);
    materials.emplace_back(new Material(pack, Material::TextureImages(), &scene));
    ASSERT_EQ(1, materials.back()->GetPassCount());
    EXPECT_EQ(techniques[i], materials.back()->GetTechnique()->GetName());
    EXPECT_EQ(compiles[i], log.Count("Messages on load meta effect MatDiffMixMeta:")) << i;
  }
}

TEST_F(FakeMaterialTest, MetaEffectsReadTexCoordChannelsAndParameters)
{
  AddEffect("light.xml", EffectXml("BasicLit", {"Diffuse", "Light"},
                                   "<Technique><Name>L<lua>print(tostring(Variable.LightTexCoordIndex))</lua>_B"
                                   "<lua>print(tostring(Variable.BumpTexCoordIndex))</lua></Name><Pass/></Technique>"));
  Scene scene(device);
  CacheTexture(scene, "d.bmp", 0);
  CacheTexture(scene, "l.bmp", 6);
  ScenePack::Material pack = Named("Lightmapped");
  AddMap(pack, "Diffuse", {"d.bmp"});
  AddMap(pack, "Light", {"l.bmp"}, 0, 1);
  Material material(pack, Material::TextureImages(), &scene);
  ASSERT_EQ(1, material.GetPassCount());
  // The light map's channel; no bump map: the parameter of that name, 0.
  EXPECT_EQ("L1_B0", material.GetTechnique()->GetName());
  EXPECT_TRUE(material.GetParameters().at("BumpTexCoordIndex").isStatic);

  // The mesh moves the light map to channel 0: the next frame recompiles.
  material.SetMapTexCoordIndex(MAP_LIGHT, 0);
  ASSERT_EQ(0, material.ApplyPass(device, 0));
  EXPECT_TRUE(material.m_dirty);
  EXPECT_EQ("L0_B0", material.GetTechnique()->GetName());

  material.SetParameter("BumpTexCoordIndex", 3);
  EXPECT_TRUE(material.m_dirty);
  EXPECT_EQ("L0_B3", material.GetTechnique()->GetName());
}

// With two ambient passes and two passes per light only the first ambient
// pass is without a light.
TEST_F(FakeMaterialTest, AmbientPassesBeforeTheLightPassesFindTheFirstLight)
{
  AddEffect("omni.xml", EffectXml("BasicOmni", {}, TechniqueXml("OmniPass", 2)));
  AddEffect("ambient.xml", EffectXml("AmbientTwo", {}, TechniqueXml("A", 2)));
  LightRig lights(2);
  Scene scene(device);
  Material material(Named("Omni"), Material::TextureImages(), &scene);
  material.SetAmbientPattern("Ambient.*");
  ASSERT_EQ(6, material.GetPassCount());
  const int lightOfPass[7] = {-1, 0, 0, 0, 1, 1, -1};
  for (int pass = 0; pass < 7; ++pass)
    EXPECT_EQ(lightOfPass[pass], material.GetBinding().LightIndexForPass(pass)) << pass;
}

// The shape of the engine's water effects: a meta effect reads the bump
// map's channel as a static value and its stage takes the channel from the
// map variable of the same name. The static parameter never overwrites it.
TEST_F(FakeMaterialTest, StaticParametersNeverReachTheTechnique)
{
  AddEffect("water.xml",
            EffectXml("BasicWater", {"Bump"},
                      "<Technique><Name>T<lua>print(tostring(Variable.BumpTexCoordIndex))</lua></Name><Pass><Stage>"
                      "<Texture Value=\"Variable:Bump\"/>"
                      "<TextureStageState State=\"TexCoordIndex\" Value=\"Variable:BumpTexCoordIndex\"/>"
                      "</Stage></Pass></Technique>"));
  Scene scene(device);
  CacheTexture(scene, "b.bmp", 0);
  ScenePack::Material pack = Named("Water");
  AddMap(pack, "Bump", {"b.bmp"}, 0, 1);
  Material material(pack, Material::TextureImages(), &scene);
  ASSERT_EQ(1, material.GetPassCount()) << log.Text();
  EXPECT_EQ("T1", material.GetTechnique()->GetName());
  EXPECT_TRUE(material.GetParameters().at("BumpTexCoordIndex").isStatic);
  for (int frame = 0; frame < 3; ++frame)
  {
    ASSERT_EQ(0, material.ApplyPass(device, 0));
    EXPECT_EQ(1u, states->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX)) << frame;
    EXPECT_EQ(1u, *material.GetTechnique()->FindVariable("BumpTexCoordIndex")->GetDWORD()) << frame;
  }
}

TEST_F(FakeMaterialTest, CompiledMetaEffectsAreWrittenOnlyWhenAskedFor)
{
  AddEffect("meta.xml", EffectXml("BasicMeta", {}, "<Technique><Name>T<lua>print('x')</lua></Name><Pass/></Technique>"));
  Scene scene(device);
  RemoveDirectoryA("CompiledMetaEffects");
  {
    Material quiet(Named("Quiet"), Material::TextureImages(), &scene);
    ASSERT_EQ(1, quiet.GetPassCount());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("CompiledMetaEffects"));
  }
  SetDebugCompiledMetaEffects(true);
  Material loud(Named("Loud"), Material::TextureImages(), &scene);
  ASSERT_EQ(1, loud.GetPassCount());
  SetDebugCompiledMetaEffects(false);
  HANDLE file = CreateFileA("CompiledMetaEffects\\BasicMeta.xml", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            0, NULL);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  char text[512] = {};
  DWORD read = 0;
  ReadFile(file, text, sizeof(text) - 1, &read, NULL);
  CloseHandle(file);
  EXPECT_NE(nullptr, strstr(text, "<Name>Tx</Name>")) << text;
  DeleteFileA("CompiledMetaEffects\\BasicMeta.xml");

  // The file name comes from the effect text and never leaves the folder.
  AddEffect("escape.xml", EffectXml("..\\..\\BasicEscape", {},
                                    "<Technique><Name>T<lua>print('y')</lua></Name><Pass/></Technique>"));
  SetDebugCompiledMetaEffects(true);
  Material escape(Named("Escape"), Material::TextureImages(), &scene);
  escape.SetEffectPattern("\\.\\.\\\\.*");
  ASSERT_EQ(1, escape.GetPassCount());
  SetDebugCompiledMetaEffects(false);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("..\\BasicEscape.xml"));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("CompiledMetaEffects\\.._.._BasicEscape.xml"));
  DeleteFileA("..\\BasicEscape.xml");
  DeleteFileA("CompiledMetaEffects\\.._.._BasicEscape.xml");
  RemoveDirectoryA("CompiledMetaEffects");
}

TEST_F(FakeMaterialTest, UnusualTechniquesAndMetaTextsDoNotStopTheFrame)
{
  // An "OmniPass" without passes: only the ambient passes remain.
  AddEffect("omni.xml", EffectXml("BasicOmni", {}, "<Technique><Name>OmniPass</Name></Technique>"));
  AddEffect("ambient.xml", EffectXml("AmbientPlain", {}, TechniqueXml("A", 1)));
  // A block that reads a new name on every run: each run starts from a fresh
  // Lua state, so the name comes from the clock, which it waits to move on
  // (the Windows clock counts whole milliseconds).
  AddEffect("greedy.xml", EffectXml("Greedy", {}, "<Technique><Name>T<lua>local start, now = os.clock() "
                                                  "repeat now = os.clock() until now ~= start "
                                                  "print(tostring(Variable['v' .. tostring(now)]))</lua></Name>"
                                                  "<Pass/></Technique>"));
  LightRig lights(2);
  Scene scene(device);
  Material omni(Named("Omni"), Material::TextureImages(), &scene);
  omni.SetAmbientPattern("Ambient.*");
  ASSERT_EQ(1, omni.GetPassCount());
  EXPECT_EQ(-1, omni.GetBinding().LightIndexForPass(0));
  EXPECT_EQ(0, omni.GetBinding().PassIndexInTechnique(0));
  EXPECT_EQ(0, omni.ApplyPass(device, 0));

  Material greedy(Named("Greedy"), Material::TextureImages(), &scene);
  greedy.SetEffectPattern("Greedy");
  EXPECT_EQ(1, greedy.GetPassCount());
  EXPECT_EQ(1, log.Count("Error: meta effect Greedy keeps reading new static variables\n"));
}

// The runs of one compilation share one Lua budget: a block that works for
// a while and asks for one new name on every run is stopped once the
// runs together reach the limit, instead of getting the limit 32 times.
TEST_F(FakeMaterialTest, AllRunsOfAMetaEffectShareOneBudget)
{
  AddEffect("slow.xml", EffectXml("Slow", {}, "<Technique><Name>T<lua>for i = 1, 400000 do end "
                                              "local start, now = os.clock() repeat now = os.clock() until now ~= start "
                                              "print(tostring(Variable['v' .. tostring(now)]))</lua></Name>"
                                              "<Pass/></Technique>"));
  EffectManager::Instance(&storage)->GetLuaState()->SetLimits(2000000, 64 * 1024 * 1024, 3600000);
  Scene scene(device);
  TestSupport::CLogMark log;
  Material slow(Named("Slow"), Material::TextureImages(), &scene);
  slow.SetEffectPattern("Slow");
  slow.GetPassCount();
  EXPECT_EQ(0, log.Count("keeps reading new static variables"));
  EXPECT_EQ(1, log.Count("Lua blocks of effect slow.xml stopped: run limit of 2000000 instructions reached"))
      << log.Text();
}

// Matrices reach the shaders transposed (products left to right); the
// "InverseTranspose" names hold the plain inverse, which a shader reads as
// its transpose. The eye is the applied camera's position; Time is the
// binding's own clock.
TEST_F(FakeMaterialTest, MatrixEyeAndTimeSemantics)
{
  const char *const matrices[] = {"WorldViewProjectionMatrix", "ViewProjectionMatrix", "WorldViewMatrix",
                                  "WorldMatrix", "InverseWorldMatrix", "InverseTransposeWorldMatrix",
                                  "InverseTransposeWorldViewMatrix", "InverseTransposeViewMatrix",
                                  "ProjectionMatrix", "ViewMatrix"};
  AddEffect("matrices.xml",
            EffectXml("BasicMatrices", {},
                      TechniqueXml("T", 1,
                                   Declare(std::vector<std::string>(std::begin(matrices), std::end(matrices)),
                                           "Matrix") +
                                       Declare({"EyePosition", "Time"}))));
  CTimer *global = GetGlobalTimer();
  const double start = global->GetTime();
  Scene scene(device);
  Material material(Named("Math"), Material::TextureImages(), &scene);
  ASSERT_EQ(1, material.GetPassCount());

  Camera camera("Eye");
  camera.SetPosition(D3DXVECTOR3(1, 2, 3));
  camera.Apply(device);
  D3DXMATRIX scale, turn, move, W, V, P;
  D3DXMatrixScaling(&scale, 2, 3, 4);
  D3DXMatrixRotationZ(&turn, 0.3f);
  D3DXMatrixTranslation(&move, 5, 6, 7);
  W = scale * turn * move;
  D3DXVECTOR3 eye(1, 2, 3), at(0, 0, 10), up(0, 1, 0);
  D3DXMatrixLookAtLH(&V, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&P, 0.8f, 1.5f, 1, 100);
  states->SetTransform(D3DTS_WORLD, &W);
  states->SetTransform(D3DTS_VIEW, &V);
  states->SetTransform(D3DTS_PROJECTION, &P);
  global->SetTime((float)start + 2.5f);
  ASSERT_EQ(0, material.ApplyPass(device, 0));
  global->SetTime((float)start);

  auto T = [](const D3DXMATRIX &m) {
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    return t;
  };
  auto I = [](const D3DXMATRIX &m) {
    D3DXMATRIX i;
    D3DXMatrixInverse(&i, NULL, &m);
    return i;
  };
  const D3DXMATRIX expected[] = {T(W * V * P), T(V * P), T(W * V), T(W), T(I(W)), I(W), I(W * V), I(V), T(P), T(V)};
  Technique *technique = material.GetTechnique();
  for (size_t i = 0; i < sizeof(matrices) / sizeof(matrices[0]); ++i)
  {
    const D3DXMATRIX *got = technique->FindVariable(matrices[i])->GetMatrix();
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(expected[i](r, c), (*got)(r, c), 1e-4f * (1 + fabsf(expected[i](r, c))))
            << matrices[i] << " (" << r << ", " << c << ")";
  }
  EXPECT_EQ(EffectFloat4(1, 2, 3, 0), Vec(technique->FindVariable("EyePosition")));
  EXPECT_EQ(EffectFloat4(2.5f, 2.5f, 2.5f, 2.5f), Vec(technique->FindVariable("Time")));
}

// The fake device cannot make cube textures: the failure is logged once,
// never retried, and the variable keeps what it held.
TEST_F(FakeMaterialTest, ANormalizationCubeMapThatCannotBeMadeIsNotAskedForAgain)
{
  AddEffect("cube.xml", EffectXml("BasicCube", {},
                                  TechniqueXml("T", 1, "<Stage><Texture Value=\"Variable:NormalizationCubeMap\"/></Stage>")));
  Scene scene(device);
  Material material(Named("Cube"), Material::TextureImages(), &scene);
  ASSERT_EQ(1, material.GetPassCount());
  for (int frame = 0; frame < 3; ++frame)
    ASSERT_EQ(0, material.ApplyPass(device, 0));
  EXPECT_EQ(1, device->Count("CreateCubeTexture"));
  EXPECT_EQ(1, log.Count("Failed to create normalization cube map: D3DERR_NOTAVAILABLE\n"));
  EXPECT_EQ(NULL, *material.GetTechnique()->FindVariable("NormalizationCubeMap")->GetTexture());
}

// SelectTechniqueByName picks a technique of the selected effect by its
// exact name and binds its variables; anything else changes nothing.
TEST_F(FakeMaterialTest, SelectTechniqueByName)
{
  AddEffect("two.xml", EffectXml("BasicTwo", {},
                                 TechniqueXml("First", 1) + TechniqueXml("Second", 2, Declare({"WorldMatrix"}, "Matrix"))));
  Scene scene(device);
  Material material(Named("Two"), Material::TextureImages(), &scene);
  EXPECT_FALSE(material.SelectTechniqueByName("Second")) << "no effect selected yet";
  ASSERT_EQ(1, material.GetPassCount());
  EXPECT_EQ("First", material.GetTechnique()->GetName());

  EXPECT_FALSE(material.SelectTechniqueByName("second"));
  EXPECT_FALSE(material.SelectTechniqueByName("Third"));
  EXPECT_EQ("First", material.GetTechnique()->GetName());

  EXPECT_TRUE(material.SelectTechniqueByName("Second"));
  EXPECT_EQ("Second", material.GetTechnique()->GetName());
  EXPECT_FALSE(material.SelectTechniqueByName("Second")) << "already chosen";
  D3DXMATRIX W;
  D3DXMatrixTranslation(&W, 4, 5, 6);
  states->SetTransform(D3DTS_WORLD, &W);
  material.GetBinding().ApplyPass(1);
  EXPECT_EQ(6.0f, (*material.GetTechnique()->FindVariable("WorldMatrix")->GetMatrix())(2, 3));
  EXPECT_TRUE(material.SelectTechniqueByName("First"));
}

// An effect file changed on disk is read again, the compiled effects are
// dropped and the materials that use it choose again.
TEST_F(FakeMaterialTest, ReloadChangedEffectsReadsChangedFilesAgain)
{
  const std::string path = TestSupport::TempDir() + "ReloadTest.xml";
  const std::string path2 = TestSupport::TempDir() + "ReloadOther.xml";
  auto write = [](const std::string &file, const std::string &text, int minute) {
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    WriteFile(h, text.data(), (DWORD)text.size(), &written, NULL);
    SYSTEMTIME st = {2024, 1, 0, 1, 12, (WORD)minute, 0, 0};
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    SetFileTime(h, NULL, NULL, &ft);
    CloseHandle(h);
  };
  write(path, "old", 0);
  write(path2, "other", 0);
  storage.files[path2] = EffectXml("OtherReload", {}, TechniqueXml("O", 1));
  AddEffect(path, EffectXml("BasicReload", {}, TechniqueXml("Old", 1)));
  Scene scene(device);
  Material material(Named("Reloaded"), Material::TextureImages(), &scene);
  ASSERT_EQ(1, material.GetPassCount());
  EXPECT_EQ("Old", material.GetTechnique()->GetName());
  EffectManager *manager = EffectManager::Instance(&storage);

  TestSupport::CLogMark quiet;
  manager->ReloadChangedEffects();
  EXPECT_EQ(0, quiet.Count("Update effect file"));
  EXPECT_FALSE(material.m_dirty);

  storage.files[path] = EffectXml("BasicReload", {}, TechniqueXml("New", 2));
  write(path, "new", 5);
  TestSupport::CLogMark changed;
  manager->ReloadChangedEffects();
  EXPECT_EQ(1, changed.Count("Update effect file: " + EscapeControlCharacters(path) + "\n"));
  EXPECT_EQ(0, changed.Count("ReloadOther"));
  EXPECT_TRUE(material.m_dirty);
  ASSERT_EQ(2, material.GetPassCount());
  EXPECT_EQ("New", material.GetTechnique()->GetName());

  TestSupport::CLogMark again;
  manager->ReloadChangedEffects();
  EXPECT_EQ(0, again.Count("Update effect file"));
  DeleteFileA(path.c_str());
  DeleteFileA(path2.c_str());
}

// The normalization cube map on the real device: every face points its
// texels at the direction of the face and the texel, as colours.
TEST_F(RealMaterialTest, NormalizationCubeMapTexelsAreDirections)
{
  AddEffect("cube.xml", EffectXml("BasicCube", {},
                                  TechniqueXml("T", 1, "<Stage><Texture Value=\"Variable:NormalizationCubeMap\"/></Stage>")));
  Scene scene(s_device);
  Material material(Named("Cube"), Material::TextureImages(), &scene);
  ASSERT_EQ(1, material.GetPassCount());
  ASSERT_EQ(0, material.ApplyPass(s_device, 0));
  IDirect3DBaseTexture9 *texture = *material.GetTechnique()->FindVariable("NormalizationCubeMap")->GetTexture();
  ASSERT_NE(nullptr, texture);
  IDirect3DCubeTexture9 *cube = NULL;
  ASSERT_EQ(S_OK, texture->QueryInterface(IID_IDirect3DCubeTexture9, (void **)&cube));
  D3DSURFACE_DESC desc;
  cube->GetLevelDesc(0, &desc);
  EXPECT_EQ(256u, desc.Width);
  EXPECT_EQ(D3DFMT_X8R8G8B8, desc.Format);
  EXPECT_EQ(1u, cube->GetLevelCount());
  struct
  {
    int face, x, y;
    BYTE r, g, b;
  } texels[] = {{0, 128, 128, 255, 128, 128}, {0, 32, 200, 221, 75, 197}, {1, 128, 128, 0, 128, 128},
                {1, 32, 200, 34, 75, 58},     {2, 128, 128, 128, 255, 128}, {2, 32, 200, 58, 221, 180},
                {3, 128, 128, 128, 0, 128},   {3, 32, 200, 58, 34, 75},     {4, 128, 128, 128, 128, 255},
                {4, 32, 200, 58, 75, 221},    {5, 128, 128, 128, 128, 0},   {5, 32, 200, 197, 75, 34},
                {0, 0, 0, 201, 201, 201}};
  for (const auto &t : texels)
  {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(S_OK, cube->LockRect((D3DCUBEMAP_FACES)t.face, 0, &locked, NULL, D3DLOCK_READONLY));
    const BYTE *texel = (const BYTE *)locked.pBits + t.y * locked.Pitch + t.x * 4;
    EXPECT_EQ(t.b, texel[0]) << t.face << " " << t.x << " " << t.y;
    EXPECT_EQ(t.g, texel[1]) << t.face << " " << t.x << " " << t.y;
    EXPECT_EQ(t.r, texel[2]) << t.face << " " << t.x << " " << t.y;
    cube->UnlockRect((D3DCUBEMAP_FACES)t.face, 0);
  }
  cube->Release();
}
