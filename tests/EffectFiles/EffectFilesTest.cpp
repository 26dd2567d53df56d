// The engine's own effect files, read from the program's resources as the
// engine reads them: every file parses without a message, its Lua blocks
// run, every technique that should work here validates on the Wine device,
// every file can be chosen, and DIFFUSE.XML draws the expected pixels.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectManager.h"
#include "Engine/Utils/Log.h"
#include "Storage/ResourceStorage.h"
#include "Engine/Graphics/StateManager.h"

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <tinyxml.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
  const UINT kSize = 64;

  IDirect3DDevice9 *SharedDevice()
  {
    static IDirect3DDevice9 *device =
        TestSupport::CreateTestDevice(kSize, kSize, WS_OVERLAPPEDWINDOW, "effect files");
    return device;
  }

  // Values for every static variable the Lua blocks of an effect read.
  typedef std::map<std::string, int32_t> StaticValues;

  // Compiles a meta effect as a material does: runs the blocks, gives every
  // name they read its value from the table (0 when the table lacks it) and
  // runs again until nothing new is read, then reads the generated text.
  void CompileMeta(Effect &effect, const StaticValues &table, std::string *output = NULL)
  {
    std::map<std::string, int32_t> values;
    MetaVariableMap variables;
    for (int round = 0; round < 10; ++round)
    {
      GetEffectLuaContext().logContextName = effect.GetDescription();
      CLuaMetaText::TResult result = effect.GetMetaText().Update(&variables);
      if (result.unresolved.empty())
        break;
      std::set<std::string> names = result.unresolved;
      for (const std::string &name : names)
      {
        StaticValues::const_iterator found = table.find(name);
        values[name] = found == table.end() ? 0 : found->second;
        variables[name] = &values[name];
      }
    }
    effect.CompileGeneratedText();
    if (output)
      *output = effect.GetMetaText().GetOutput();
  }

  struct TextureSet
  {
    IDirect3DTexture9 *plain = NULL;
    IDirect3DCubeTexture9 *cube = NULL;
  };

  // Fills the variables a material would write for these map names.
  void BindMaps(Technique &technique, const std::vector<std::string> &maps, const TextureSet &textures, bool cube)
  {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    std::set<std::string> all(maps.begin(), maps.end());
    for (const std::string &m : all)
    {
      bool environment = m == "Environment" || m == "Specular";
      IDirect3DBaseTexture9 *texture = environment && cube ? (IDirect3DBaseTexture9 *)textures.cube
                                                           : (IDirect3DBaseTexture9 *)textures.plain;
      const Technique::TVariables &table = technique.GetVariables();
      if (table.count(m))
        technique.SetTexture(m, texture);
      if (table.count(m + "TexCoordIndex"))
        technique.SetDWORD(m + "TexCoordIndex", environment ? (cube ? 0x30000 : 0x10000) : 0);
      if (table.count(m + "TransformFlags"))
        technique.SetDWORD(m + "TransformFlags", environment ? (cube ? 3 : 2) : 0);
      if (table.count(m + "TransformMatrix"))
        technique.SetMatrix(m + "TransformMatrix", identity);
      if (table.count(m + "AddressU"))
        technique.SetDWORD(m + "AddressU", D3DTADDRESS_WRAP);
      if (table.count(m + "AddressV"))
        technique.SetDWORD(m + "AddressV", D3DTADDRESS_WRAP);
    }
    if (technique.GetVariables().count("TextureFactor"))
      technique.SetDWORD("TextureFactor", 0xFF000000);
    if (technique.GetVariables().count("EnvironmentType"))
      technique.SetDWORD("EnvironmentType", cube ? 3 : 2);
  }

  std::vector<std::string> ConditionNames(const Effect &effect)
  {
    std::vector<std::string> names;
    effect.AppendConditionNames(names);
    return names;
  }

  // The HLSL sources of a generated effect text, each with the register
  // declarations the reader puts in front of it (vertex constants only: the
  // effect files compile only vertex shaders from HLSL).
  std::vector<std::string> HlslSources(const std::string &text)
  {
    std::vector<std::string> sources;
    TiXmlDocument document;
    document.Parse(text.c_str());
    std::vector<const TiXmlElement *> passes;
    for (const TiXmlElement *e = document.RootElement(); e; e = NULL)
      for (const TiXmlElement *t = e->FirstChildElement("Technique"); t; t = t->NextSiblingElement("Technique"))
        for (const TiXmlElement *p = t->FirstChildElement("Pass"); p; p = p->NextSiblingElement("Pass"))
          passes.push_back(p);
    for (const TiXmlElement *pass : passes)
    {
      std::string declarations;
      int reg = 0;
      for (const TiXmlElement *c = pass->FirstChildElement(); c; c = c->NextSiblingElement())
      {
        std::string name = c->Value();
        if (name == "VertexShaderConstant")
        {
          std::string type = c->Attribute("Type"), value = c->Attribute("Value");
          bool matrix = type == "Matrix";
          char line[200];
          snprintf(line, sizeof(line), "%s %s : register(c%d);\n", matrix ? "float4x4" : "float4",
                   value.substr(9).c_str(), reg);
          declarations += line;
          reg += matrix ? 4 : 1;
        }
        else if (name == "VertexShader")
          for (const TiXmlElement *code = c->FirstChildElement("Code"); code; code = code->NextSiblingElement("Code"))
            if (code->Attribute("Type") && std::string(code->Attribute("Type")) == "hlsl" && code->GetText())
              sources.push_back(declarations + code->GetText());
      }
    }
    return sources;
  }

  D3DCOLOR ReadPixel(IDirect3DDevice9 *device, UINT x, UINT y)
  {
    IDirect3DSurface9 *target = NULL, *copy = NULL;
    device->GetRenderTarget(0, &target);
    device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, NULL);
    D3DCOLOR colour = 0;
    if (target && copy && SUCCEEDED(device->GetRenderTargetData(target, copy)))
    {
      D3DLOCKED_RECT locked;
      if (SUCCEEDED(copy->LockRect(&locked, NULL, D3DLOCK_READONLY)))
      {
        colour = ((const D3DCOLOR *)((const char *)locked.pBits + y * locked.Pitch))[x] & 0x00FFFFFF;
        copy->UnlockRect();
      }
    }
    if (copy)
      copy->Release();
    if (target)
      target->Release();
    return colour;
  }

  bool Near(D3DCOLOR a, D3DCOLOR b, int tolerance = 3)
  {
    for (int shift = 0; shift < 24; shift += 8)
      if (abs((int)((a >> shift) & 255) - (int)((b >> shift) & 255)) > tolerance)
        return false;
    return true;
  }
}

class EffectFilesTest : public testing::Test
{
protected:
  void SetUp() override
  {
    device = SharedDevice();
    ASSERT_TRUE(device != NULL);
    SetStateManager(new CStateManager());
    states = GetStateManager();
    states->SetDevice(device);
    EffectManager::DestroyInstance();
    manager = EffectManager::Instance(&storage);
    manager->FindEffect(std::vector<std::string>(), "Basic.*");
    ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures.plain, NULL));
    ASSERT_EQ(D3D_OK, device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures.cube, NULL));
  }

  void TearDown() override
  {
    if (textures.plain)
      textures.plain->Release();
    if (textures.cube)
      textures.cube->Release();
    EffectManager::DestroyInstance();
    SetStateManager(NULL);
  }

  // The effect of one listed file, compiled with the values when it is a
  // meta effect.
  Effect Load(const EffectFileRecord &record, const StaticValues &values = StaticValues(),
              std::string *output = NULL)
  {
    Effect effect = *const_cast<EffectFileRecord &>(record).LoadEffect();
    if (effect.IsMeta())
      CompileMeta(effect, values, output);
    return effect;
  }

  Storage::CResourceStorage storage;
  IDirect3DDevice9 *device = NULL;
  CStateManager *states = NULL;
  EffectManager *manager = NULL;
  TextureSet textures;
};

TEST_F(EffectFilesTest, TheResourcesHoldTheEffectFilesAndTheirLuaModules)
{
  std::vector<std::string> xml, lua, fx;
  storage.FindFiles(".*\\.xml", &xml);
  storage.FindFiles(".*\\.lua", &lua);
  storage.FindFiles(".*\\.fx", &fx);
  EXPECT_EQ(36u, xml.size());
  std::set<std::string> luaNames(lua.begin(), lua.end());
  EXPECT_EQ((std::set<std::string>{"BUMPPS.LUA", "BUMPVS.LUA", "ENVIRONMENTBUMPPS.LUA", "ENVIRONMENTBUMPVS.LUA",
                                   "PHOTOSHOPMATHFP.LUA"}),
            luaNames);
  EXPECT_EQ(std::vector<std::string>{"WATER.FX"}, fx);
  EXPECT_EQ(36u, manager->GetEffectFiles().size());
}

// Every file reads without a message from the reader or the Lua blocks,
// under every static value its blocks can meet, and keeps all its
// techniques (a shader object that could not be created would drop one).
TEST_F(EffectFilesTest, EveryFileLoadsWithoutMessages)
{
  std::vector<StaticValues> variants;
  for (int mode = 0; mode <= 6; ++mode)
    for (int index = 0; index <= 1; ++index)
      variants.push_back({{"MatDiffMixType", mode}, {"MatDiffMixIndex", index}});
  variants.push_back({{"BumpTexCoordIndex", 1}, {"LightTexCoordIndex", 1}, {"DiffuseTexCoordIndex", 0}});
  variants.push_back({{"BumpTexCoordIndex", 9}, {"AlphaTexCoordIndex", -1}});

  for (const EffectFileRecord &record : manager->GetEffectFiles())
  {
    SCOPED_TRACE(record.path);
    TestSupport::CLogMark log;
    Effect first = Load(record);
    std::string text = log.Text();
    EXPECT_EQ(std::string::npos, text.find("Messages on load")) << text;
    EXPECT_EQ(std::string::npos, text.find("Error")) << text;
    ASSERT_GE(first.GetTechniqueCount(), 1);
    EXPECT_EQ(record.headerName, first.GetName());
    for (int t = 0; t < first.GetTechniqueCount(); ++t)
      EXPECT_GE(first.GetTechnique(t).GetPassCount(), 1);
    // The generated conditions agree with the header the manager selects by.
    std::vector<std::string> names = ConditionNames(first);
    EXPECT_EQ(record.conditionTextures, names);

    if (!first.IsMeta())
      continue;
    for (const StaticValues &values : variants)
    {
      TestSupport::CLogMark variantLog;
      Effect compiled = Load(record, values);
      EXPECT_EQ("", variantLog.Text());
      EXPECT_EQ(first.GetTechniqueCount(), compiled.GetTechniqueCount());
    }
  }
}

// Wine's HLSL compiler reports unsupported intrinsics in its messages while
// still answering success: the vertex shaders of the effect files must
// compile here without a single message.
TEST_F(EffectFilesTest, GeneratedVertexShadersCompileWithoutMessages)
{
  int compiled = 0;
  for (const EffectFileRecord &record : manager->GetEffectFiles())
  {
    std::string output;
    Effect effect = Load(record, {{"BumpTexCoordIndex", 1}}, &output);
    if (!effect.IsMeta())
      continue;
    for (const std::string &source : HlslSources(output))
    {
      SCOPED_TRACE(record.path + "\n" + source);
      ID3DXBuffer *code = NULL, *errors = NULL;
      HRESULT hr = D3DXCompileShader(source.c_str(), (UINT)source.size(), NULL, NULL, "main", "vs_2_0", 0, &code,
                                     &errors, NULL);
      EXPECT_EQ(D3D_OK, hr);
      std::string messages = errors ? std::string((const char *)errors->GetBufferPointer(), errors->GetBufferSize())
                                     : std::string();
      EXPECT_STREQ("", messages.c_str());
      if (code)
        code->Release();
      if (errors)
        errors->Release();
      ++compiled;
    }
  }
  EXPECT_GE(compiled, 8);
}

// The first technique is the one a material takes: with its maps bound it
// must validate on this device, for a cube and for a plain environment.
TEST_F(EffectFilesTest, FirstTechniquesValidateOnTheDevice)
{
  for (const EffectFileRecord &record : manager->GetEffectFiles())
    for (bool cube : {true, false})
    {
      SCOPED_TRACE(record.path + (cube ? " (cube)" : " (plain)"));
      Effect effect = Load(record, {{"MatDiffMixType", 2}});
      ASSERT_GE(effect.GetTechniqueCount(), 1);
      for (int t = 0; t < effect.GetTechniqueCount(); ++t)
        BindMaps(effect.GetTechnique(t), record.conditionTextures, textures, cube);
      TestSupport::CLogMark log;
      EXPECT_EQ(&effect.GetTechnique(0), effect.FindValidTechnique()) << log.Text();
    }
}

// Shader techniques come first and carry their shaders; the fixed-function
// technique after them is what a device without shaders keeps.
TEST_F(EffectFilesTest, ShaderTechniquesHaveFixedFunctionFallbacks)
{
  const std::map<std::string, std::string> firstTechnique = {
    {"BUMP.XML", "OmniPass"},           {"DIFFUSEBUMP.XML", "OmniPass"},
    {"BUMPLIGHT.XML", "OmniPass"},      {"DIFFUSEBUMPLIGHT.XML", "OmniPass"},
    {"ENVIRONMENTBUMP.XML", "EnvironmentBump"}, {"DIFFUSEENVIRONMENTBUMP.XML", "EnvironmentBump"},
    {"WATER.XML", "Water"},             {"WATERDEPTH.XML", "Water"},
  };
  for (const EffectFileRecord &record : manager->GetEffectFiles())
  {
    SCOPED_TRACE(record.path);
    Effect effect = Load(record);
    const Technique &first = effect.GetTechnique(0);
    const Technique &last = effect.GetTechnique(effect.GetTechniqueCount() - 1);
    EXPECT_EQ("FixedFunction", last.GetName());
    for (int p = 0; p < last.GetPassCount(); ++p)
    {
      EXPECT_TRUE(last.GetPass(p).GetPixelShaders().empty());
      EXPECT_TRUE(last.GetPass(p).GetVertexShaders().empty());
    }
    bool mix = record.path.compare(0, 11, "MATDIFFMIX_") == 0 && record.path != "MATDIFFMIX_EMPTY.XML";
    std::map<std::string, std::string>::const_iterator named = firstTechnique.find(record.path);
    if (named == firstTechnique.end() && !mix)
    {
      EXPECT_EQ(1, effect.GetTechniqueCount());
      continue;
    }
    ASSERT_EQ(2, effect.GetTechniqueCount());
    EXPECT_EQ(mix ? std::string("MatDiffMix") : named->second, first.GetName());
    const Pass &pass = first.GetPass(0);
    EXPECT_FALSE(pass.GetPixelShaders().empty());
    EXPECT_EQ(!mix, !pass.GetVertexShaders().empty());
    EXPECT_EQ(!mix, pass.NeedsTangents());
  }
}

// Each file answers a request for its own maps under its own name pattern,
// so no file is hidden behind another with the same condition.
TEST_F(EffectFilesTest, EveryFileCanBeChosen)
{
  std::set<std::string> headers;
  for (const EffectFileRecord &record : manager->GetEffectFiles())
  {
    SCOPED_TRACE(record.path);
    std::string family = record.headerName.substr(0, record.headerName.find('.'));
    std::shared_ptr<Effect> chosen = manager->FindEffect(record.conditionTextures, family + "(\\..*)?");
    ASSERT_TRUE(chosen != NULL);
    EXPECT_EQ(record.headerName, chosen->GetName());
    EXPECT_TRUE(headers.insert(record.headerName).second) << "duplicate name";
  }
  // The built-in clock package's materials: a diffuse map (also a combined
  // diffuse-and-alpha map, which answers to the same slot name).
  std::shared_ptr<Effect> diffuse = manager->FindEffect({"Diffuse"}, "Basic.*");
  ASSERT_TRUE(diffuse != NULL);
  EXPECT_EQ("Basic.Diffuse", diffuse->GetName());
  ASSERT_TRUE(manager->FindEffect({}, "Basic.*") != NULL);
  EXPECT_EQ("MatDiffMix.Diffuse", manager->FindEffect({"Diffuse"}, "MatDiffMix.*")->GetName());
}

// A quad drawn with DIFFUSE.XML reads back the texture times the lit
// material colour; with alpha in the texture and the opacity in the texture
// factor it blends as the scene's alpha and additive parts do.
TEST_F(EffectFilesTest, DiffuseQuadDrawsTheExpectedPixels)
{
  struct Case
  {
    const char *name;
    D3DCOLOR texel;
    float ambient;         // material ambient under white ambient light
    DWORD textureFactor;   // the opacity in the alpha byte
    DWORD srcBlend, destBlend;  // 0: no blending
    D3DCOLOR expected;
  };
  const D3DCOLOR background = 0x00204060;
  const Case cases[] = {
    {"opaque diffuse map", 0xFFC08040, 1.0f, 0xFF000000, 0, 0, 0x00C08040},
    {"lit at half strength", 0xFFC08040, 0.5f, 0xFF000000, 0, 0, 0x00604020},
    {"diffuse-and-alpha map over the scene", 0x80FFFFFF, 1.0f, 0xFF000000, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
     0x008F9FAF},
    {"faded label", 0xFFFFFFFF, 1.0f, 0x40000000, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x00577087},
    {"additive glow", 0x80808080, 1.0f, 0xFF000000, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0x006080A0},
  };
  std::shared_ptr<Effect> found = manager->FindEffect({"Diffuse"}, "Basic.*");
  ASSERT_TRUE(found != NULL);
  IDirect3DTexture9 *texture = NULL;
  ASSERT_EQ(D3D_OK, device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL));
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, NULL, 0));
    *(D3DCOLOR *)locked.pBits = c.texel;
    texture->UnlockRect(0);

    Effect effect = *found;
    Technique &technique = effect.GetTechnique(0);
    TextureSet set;
    set.plain = texture;
    BindMaps(technique, {"Diffuse"}, set, false);
    technique.SetDWORD("TextureFactor", c.textureFactor);

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DMATERIAL9 material = {};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {c.ambient, c.ambient, c.ambient, 1};
    device->SetMaterial(&material);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    ASSERT_EQ(D3D_OK, device->BeginScene());
    states->PushStates();
    states->SetTransform(D3DTS_WORLD, &identity);
    states->SetTransform(D3DTS_VIEW, &identity);
    states->SetTransform(D3DTS_PROJECTION, &identity);
    states->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, c.srcBlend ? TRUE : FALSE);
    if (c.srcBlend)
    {
      states->SetRenderState(D3DRS_SRCBLEND, c.srcBlend);
      states->SetRenderState(D3DRS_DESTBLEND, c.destBlend);
    }
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    device->SetVertexShader(NULL);
    ASSERT_EQ(1, technique.GetPassCount());
    technique.ApplyPass(0);
    const float quad[4][8] = {
      {-1, -1, 0.5f, 0, 0, -1, 0, 1}, {-1, 1, 0.5f, 0, 0, -1, 0, 0},
      {1, -1, 0.5f, 0, 0, -1, 1, 1},  {1, 1, 0.5f, 0, 0, -1, 1, 0},
    };
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0]));
    states->PopStates();
    device->EndScene();
    D3DCOLOR pixel = ReadPixel(device, kSize / 2, kSize / 2);
    EXPECT_TRUE(Near(c.expected, pixel)) << std::hex << "expected " << c.expected << ", read " << pixel;
  }
  texture->Release();
}
