// Shaders compiled and created on the real device, technique validation,
// effect selection by the effect manager, and meta effects.
#include "EffectsFixtures.h"

#include "Effects/EffectFileParser.h"

using namespace EffectsTest;

namespace
{
  const char *kDeclaration =
    "<Declaration><Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
    "<Register Number=\"1\" Type=\"Float4\" Semantics=\"Tangent\"/></Stream></Declaration>";
  const char *kVertexHlsl =
    "<Code Type=\"HLSL\"><![CDATA[float4 main(float4 p : POSITION) : POSITION { return mul(p, World); }]]></Code>";
  const char *kPixelAsm = "<Code><![CDATA[ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n]]></Code>";

  std::string JoinedMessages(const std::vector<std::string> &messages)
  {
    std::string all;
    for (const std::string &m : messages)
      all += m + "|";
    return all;
  }

  std::string Effect1(const std::string &passes)
  {
    return "<Effect><Name>Shaded</Name><Technique><Name>T</Name>" + passes + "</Technique></Effect>";
  }
}

// Both passes share one technique, and the second pass refers to the first pass's shaders by Name
// through Link. One message is allowed in total: the failed "Nowhere" link. Any further message
// would mean the HLSL compile or the assembly reported something.
TEST_F(RealEffectTest, ShadersCompileWithGeneratedDeclarations)
{
  EffectFileParser parser;
  Effect effect;
  // The HLSL uses World without declaring it, so the VertexShaderConstant listed before the shader
  // is what has to supply the declaration for the compile to succeed.
  std::string xml = Effect1(std::string("<Pass><VertexShaderConstant Type=\"Matrix\" Value=\"Variable:World\"/>"
                                        "<VertexShader Name=\"V\">") +
                            kDeclaration + kVertexHlsl +
                            "</VertexShader>"
                            "<PixelShader Name=\"P\">" + kPixelAsm +
                            "</PixelShader></Pass>"
                            "<Pass><VertexShader Link=\"V\"/><PixelShader Link=\"P\"/>"
                            "<PixelShader Link=\"Nowhere\"/></Pass>");
  // ParseText is given a pointer and an explicit length rather than relying on a terminator.
  parser.ParseText(xml.data(), xml.size(), &effect);
  // On failure the joined parser messages are printed, so a compile error shows up in the test
  // output.
  ASSERT_EQ(1, effect.GetTechniqueCount()) << JoinedMessages(parser.Messages());
  const Technique &t = effect.GetTechnique(0);
  ASSERT_EQ(2, t.GetPassCount());
  EXPECT_EQ(1u, t.GetPass(0).GetVertexShaders().size());
  EXPECT_EQ(1u, t.GetPass(0).GetPixelShaders().size());
  // A linked shader is expected to be the very same device object as the one created in the first
  // pass, not a second compile of the same code.
  EXPECT_EQ(t.GetPass(0).GetVertexShaders()[0].shader, t.GetPass(1).GetVertexShaders()[0].shader);
  // The Tangent register in kDeclaration is the only tangent in the effect, so it is what
  // NeedsTangents is expected to report.
  EXPECT_TRUE(t.NeedsTangents());
  ASSERT_EQ(1u, parser.Messages().size());
  EXPECT_EQ("Can't find link to pixel shader Nowhere\n", parser.Messages()[0]);
  // The code above names World only through the generated declaration.
  EffectFileParser single;
  // A separate parser and effect are used so only this pass's constants feed the generated source.
  Effect one;
  std::string onePass = Effect1("<Pass><VertexShaderConstant Type=\"Matrix\" Value=\"Variable:World\"/>"
                                "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"8\" Value=\"Variable:L\"/>"
                                "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Eye\"/>"
                                "<Stage><Texture Value=\"Variable:Diffuse\"/></Stage></Pass>");
  single.ParseText(onePass.data(), onePass.size(), &one);
  // Worked layout: the matrix World takes c0 to c3, so the eight-element array L starts at c4. The
  // caller's code "X" is appended after the declarations, with no newline added after it.
  EXPECT_EQ("float4x4 World : register(c0);\nfloat4 L[8] : register(c4);\nX", single.BuildVertexShaderSource("X"));
  // Pixel constants are numbered apart from vertex ones, so Eye starts again at c0. The sampler
  // from the first Stage gets s0, and each group of declarations is followed by a blank line.
  EXPECT_EQ("sampler Diffuse : register(s0);\n\nfloat4 Eye : register(c0);\n\nY", single.BuildPixelShaderSource("Y"));
}

// Three kinds of failure are checked: one that drops a shader, an HLSL one that reports the
// generated source, and one that drops a whole technique. The last technique is a control that
// must survive.
TEST_F(RealEffectTest, BadShadersLoseTheShaderOrTheTechnique)
{
  EffectFileParser parser;
  Effect effect;
  std::string xml =
    "<Effect><Name>Bad</Name>"
    // An assembly error loses only that shader.
    "<Technique><Name>AsmError</Name><Pass><PixelShader><Code>ps_2_0\nmov oC0, r99\n</Code></PixelShader>"
    "<RenderState State=\"Lighting\" Value=\"False\"/></Pass></Technique>"
    // An HLSL error too, with a report of the generated source.
    "<Technique><Name>HlslError</Name><Pass><PixelShaderConstant Type=\"Float4\" Value=\"Variable:Tint\"/>"
    "<PixelShader><Code Type=\"hlsl\">float4 main() : COLOR { return undefinedThing; }</Code></PixelShader>"
    "</Pass></Technique>"
    // A vertex shader before any Declaration cannot be created: the technique is left out.
    "<Technique><Name>NoDeclaration</Name><Pass><VertexShader><Code>vs_2_0\ndcl_position v0\nmov oPos, v0\n"
    "</Code></VertexShader></Pass></Technique>"
    "<Technique><Name>Fine</Name><Pass/></Technique></Effect>";
  parser.ParseText(xml.data(), xml.size(), &effect);
  // Four techniques are written and three are expected, so only NoDeclaration is removed. The one
  // named Fine therefore moves to index 2.
  ASSERT_EQ(3, effect.GetTechniqueCount()) << JoinedMessages(parser.Messages());
  EXPECT_EQ("AsmError", effect.GetTechnique(0).GetName());
  // The shader that failed to assemble is dropped, but the render state in the same pass is kept.
  EXPECT_TRUE(effect.GetTechnique(0).GetPass(0).GetPixelShaders().empty());
  EXPECT_EQ(1u, effect.GetTechnique(0).GetPass(0).GetRenderStates().size());
  EXPECT_EQ("Fine", effect.GetTechnique(2).GetName());
  // Messages are searched as one joined string, so each check only needs its text to appear
  // somewhere in it.
  std::string all = JoinedMessages(parser.Messages());
  EXPECT_NE(std::string::npos, all.find("Error in pixel shader: \n")) << all;
  EXPECT_NE(std::string::npos, all.find("Effect Bad: Failed to create vertex declaration: ")) << all;
  // The HLSL report quotes the generated line that failed.
  EXPECT_NE(std::string::npos, all.find("float4 main() : COLOR { return undefinedThing; }\n")) << all;
}

TEST_F(RealEffectTest, MatchSelectorsAndDefaults)
{
  EffectFileParser parser;
  Effect effect;
  std::string shaders;
  // The first value closes the Equal quote itself and adds Default="3". That first Match therefore
  // reads Equal="3" Default="3", which is why Mode later starts at 3.
  const char *equals[] = {"3\" Default=\"3", "4", "5"};
  for (const char *equal : equals)
    shaders += std::string("<PixelShader><Match Value=\"Variable:Mode\" Equal=\"") + equal + "\"/>" + kPixelAsm +
               "</PixelShader>";
  // Here the Match comes after the Code, so it is expected to leave the shader unconditional.
  shaders += std::string("<PixelShader>") + kPixelAsm + "<Match Value=\"Variable:Late\" Equal=\"1\"/></PixelShader>";
  // This shader has neither a variable in Value nor an integer in Equal, and it has no Code. Only
  // four of the five shaders are expected as entries, so it is not kept.
  shaders += "<PixelShader><Match Value=\"7\" Equal=\"1\"/><Match Value=\"Variable:Q\" Equal=\"x\"/></PixelShader>";
  // The temporary string behind c_str lives until the end of the full expression, so the pointer
  // stays valid for the call. The second Effect1 call builds identical text, so the length
  // matches.
  parser.ParseText(Effect1("<Pass>" + shaders + "</Pass>").c_str(), Effect1("<Pass>" + shaders + "</Pass>").size(),
                   &effect);
  ASSERT_EQ(1, effect.GetTechniqueCount());
  Technique &t = effect.GetTechnique(0);
  const std::vector<PassPixelShader> &entries = t.GetPass(0).GetPixelShaders();
  ASSERT_EQ(4u, entries.size());
  // selectValue holds the number from Equal: 3 for the first entry and 5 for the third.
  EXPECT_EQ(3u, entries[0].selectValue);
  EXPECT_EQ(5u, entries[2].selectValue);
  EXPECT_EQ(3u, *t.GetVariable("Mode")->GetDWORD());
  // A Match after the Code does not make that shader conditional.
  EXPECT_TRUE(entries[3].selectVariable == NULL);
  std::string all = JoinedMessages(parser.Messages());
  EXPECT_NE(std::string::npos, all.find("Expected variable in 'Value' attribute\n"));
  EXPECT_NE(std::string::npos, all.find("Expected integer in 'Equal' attribute\n"));

  // The selected shader follows the variable.
  t.SetDWORD("Mode", 4);
  t.ApplyPass(0);
  IDirect3DPixelShader9 *bound = NULL;
  // GetPixelShader adds a COM reference to the shader it returns, hence the Release below.
  s_device->GetPixelShader(&bound);
  EXPECT_EQ(entries[1].shader, bound);
  if (bound)
    bound->Release();
  // The shader is unbound so later tests on the shared device start without it.
  s_device->SetPixelShader(NULL);
}

TEST_F(RealEffectTest, FindValidTechniqueSkipsWhatTheDeviceRejects)
{
  Effect effect;
  // The first technique uses ColorArg1 Temp with Lerp, a setup the device may refuse when
  // validating. The second technique sets only the cull mode.
  std::string xml = "<Effect><Name>V</Name>"
                    "<Technique><Name>Rejected</Name><Pass><Stage><TextureStageState State=\"ColorOp\" "
                    "Value=\"Lerp\"/><TextureStageState State=\"ColorArg1\" Value=\"Temp\"/></Stage>"
                    "<RenderState State=\"CullMode\" Value=\"CW\"/></Pass></Technique>"
                    "<Technique><Name>Plain</Name><Pass><RenderState State=\"CullMode\" Value=\"CW\"/></Pass>"
                    "</Technique></Effect>";
  EffectFileParser parser;
  parser.ParseText(xml.data(), xml.size(), &effect);
  // The cull mode is read before the search, to check that validating techniques leaves the device
  // states as they were.
  DWORD before = states->GetRenderState(D3DRS_CULLMODE);
  Technique *chosen = effect.FindValidTechnique();
  ASSERT_TRUE(chosen != NULL);
  // Either the device takes the first, or the search moves on; states come back either way.
  EXPECT_EQ(before, states->GetRenderState(D3DRS_CULLMODE));
  EXPECT_NE("", chosen->GetName());

  // An effect with no techniques still yields a technique, one with no passes, and logs the error
  // exactly once.
  Effect empty;
  empty.SetName("Nothing");
  Technique none;
  TestSupport::CLogMark log;
  Technique *fallback = empty.FindValidTechnique();
  EXPECT_EQ(0, fallback->GetPassCount());
  EXPECT_EQ(1, log.Count("Error: Can't find valid technique in effect Nothing\n"));

  Effect first;
  first.AddTechnique(none);
  // A technique with no passes counts as valid, so the effect's own stored copy is returned, not a
  // fallback.
  EXPECT_EQ(&first.GetTechnique(0), first.FindValidTechnique());
}

// --- Effect manager ---------------------------------------------------------------

namespace
{
  // Builds effect file text with an optional Condition listing the given textures and one
  // technique named after the effect plus "T". When withCondition is false, no Condition element
  // is written at all.
  std::string Header(const std::string &name, const std::vector<std::string> &textures, bool withCondition = true)
  {
    std::string xml = "<?xml version=\"1.0\"?>\n<Effect>\n<Name>" + name + "</Name>\n";
    if (withCondition)
    {
      xml += "<Condition>";
      for (const std::string &t : textures)
        xml += "<Texture>" + t + "</Texture>";
      xml += "</Condition>\n";
    }
    return xml + "<Technique><Name>" + name + "T</Name><Pass/></Technique>\n</Effect>\n";
  }
}

TEST_F(FakeEffectTest, SelectionByPatternAndExactTextures)
{
  TestSupport::CMemoryStorage storage;
  storage.Add("A.XML", Header("XBasic", {"Diffuse", "Bump"}));
  storage.Add("B.XML", Header("BasicBump", {"Bump", "Diffuse"}));
  storage.Add("C.XML", Header("Basic", {"Diffuse", "Diffuse"}));
  storage.Add("D.XML", Header("BasicLight", {"Diffuse", "Light"}));
  storage.Add("E.XML", Header("BasicNone", {}, false));
  storage.Add("F.XML", "this is not xml at all");
  // The length is given explicitly because the leading NUL would otherwise end the string at once.
  storage.Add("G.XML", std::string("\0\xff\xfe<", 4));
  storage.Add("NOTES.TXT", Header("BasicNotes", {}));
  EffectManager *manager = EffectManager::Instance(&storage);
  // A second Instance call, even with no storage, returns the same manager.
  EXPECT_EQ(manager, EffectManager::Instance(NULL));

  struct Case
  {
    std::vector<std::string> names;
    const char *pattern;
    const char *effect;  // null: no match
  } cases[] = {
    {{"Diffuse", "Bump"}, "Basic.*", "BasicBump"},
    {{"Bump", "Diffuse"}, "Basic.*", "BasicBump"},
    {{"Diffuse", "Bump"}, "Basic", NULL},
    // One-directional: every requested name must be listed, and the counts equal.
    {{"Diffuse", "Diffuse"}, "Basic.*", "BasicBump"},
    {{"Diffuse", "Light"}, "Basic.*", "BasicLight"},
    {{"Diffuse"}, "Basic.*", NULL},
    {{}, "Basic.*", "BasicNone"},
    {{"Diffuse", "Light", "Bump"}, "Basic.*", NULL},
    {{"Diffuse", "Bump"}, "(", NULL},
  };
  for (const Case &c : cases)
  {
    std::shared_ptr<Effect> found = manager->FindEffect(c.names, c.pattern);
    if (!c.effect)
      EXPECT_TRUE(found == NULL) << c.pattern;
    else
    {
      ASSERT_TRUE(found != NULL) << c.effect;
      EXPECT_EQ(c.effect, found->GetName());
    }
  }
  // Every *.xml file is listed, also those without a usable header.
  EXPECT_EQ(7u, manager->GetEffectFiles().size());
  // Repeated lookups, in either texture order, must return the same shared effect without opening
  // any storage file again.
  int opens = storage.opens;
  std::shared_ptr<Effect> again = manager->FindEffect({"Bump", "Diffuse"}, "Basic.*");
  EXPECT_EQ(manager->FindEffect({"Diffuse", "Bump"}, "Basic.*"), again);
  EXPECT_EQ(opens, storage.opens);
  // The description holds the file name the effect came from.
  EXPECT_EQ("B.XML", again->GetDescription());
  // Every file the manager opened has been closed again.
  EXPECT_EQ(0, storage.openFiles);

  EXPECT_EQ("BasicLight", manager->FindEffectByName("BasicLight")->GetName());
  // A missing file is expected to give an effect, while the unparsable F.XML gives none.
  EXPECT_TRUE(manager->LoadEffectFile("MISSING.XML") != NULL);
  EXPECT_TRUE(manager->LoadEffectFile("F.XML") == NULL);
}

TEST_F(FakeEffectTest, SelectionReadsVeryLongEffectNames)
{
  // Effect names come from the files: a long one is matched like any other,
  // whichever way the pattern ends.
  const std::string tail(100000, 'x');
  TestSupport::CMemoryStorage storage;
  storage.Add("A.XML", Header("Other" + tail, {"Diffuse"}));
  storage.Add("B.XML", Header("Basic" + tail, {"Diffuse"}));
  storage.Add("C.XML", Header("Basic" + tail + "y", {"Bump"}));
  EffectManager *manager = EffectManager::Instance(&storage);
  struct Case
  {
    std::vector<std::string> names;
    std::string pattern;
    std::string effect;  // empty: no match
  } cases[] = {
    {{"Diffuse"}, "Basic.*", "Basic" + tail},
    {{"Diffuse"}, "Other.*", "Other" + tail},
    {{"Diffuse"}, "(Basic|Other)x*", "Other" + tail},  // the first file listed
    {{"Bump"}, "Basic.*y", "Basic" + tail + "y"},
    {{"Bump"}, "Basic.*z", ""},
    {{"Diffuse"}, "Basic", ""},
  };
  for (const Case &c : cases)
  {
    std::shared_ptr<Effect> found = manager->FindEffect(c.names, c.pattern);
    if (c.effect.empty())
      EXPECT_TRUE(found == NULL) << c.pattern;
    else
    {
      ASSERT_TRUE(found != NULL) << c.pattern;
      EXPECT_TRUE(c.effect == found->GetName()) << c.pattern;
    }
  }
}

namespace
{
  class CountingObserver : public EffectUpdateObserver
  {
  public:
    void OnEffectUpdate(const std::shared_ptr<Effect> &) override { ++calls; }
    int calls = 0;
  };
}

TEST_F(FakeEffectTest, ObserversAndTheCompiledCache)
{
  TestSupport::CMemoryStorage storage;
  EffectManager *manager = EffectManager::Instance(&storage);
  {
    // The observer is removed before the block ends, so the manager is not left holding a pointer
    // to a destroyed object.
    CountingObserver observer;
    EXPECT_EQ(1u, manager->GetObserverCount());
    manager->AddObserver(&observer);
    manager->NotifyObservers(std::shared_ptr<Effect>());
    EXPECT_EQ(2, observer.calls);
    manager->RemoveObserver(&observer);
    EXPECT_EQ(0u, manager->GetObserverCount());
  }

  CompiledEffectKey a{"GOLD.XML", {{"MatDiffMixType", 1}}};
  CompiledEffectKey b{"GOLD.XML", {{"MatDiffMixType", 2}}};
  CompiledEffectKey prefix{"GOLD.XML", {}};
  // Keys sort first by file and then by variables. An empty variable list sorts before any
  // non-empty one for the same file, and for the same variable Mix 1 sorts before 2.
  EXPECT_TRUE(prefix < a);
  EXPECT_TRUE(a < b);
  Effect compiled;
  compiled.SetName("Compiled");
  manager->AddCompiledEffect(a, compiled);
  ASSERT_TRUE(manager->FindCompiledEffect(a) != NULL);
  EXPECT_EQ("Compiled", manager->FindCompiledEffect(a)->GetName());
  // A key that differs only in a variable value finds nothing, so lookup needs an exact key.
  EXPECT_TRUE(manager->FindCompiledEffect(b) == NULL);

  TestSupport::CLogMark log;
  manager->SetMaterialSetName("Set");
  // Setting the material set name a second time is expected to log once.
  manager->SetMaterialSetName("Other");
  EXPECT_EQ(1, log.Count("Material set name is already set"));
}

TEST_F(FakeEffectTest, MetaEffectsLoadTheirHeaderAndCompile)
{
  TestSupport::CMemoryStorage storage;
  // The test expects require('blend.lua') in the meta effect to load this BLEND.LUA entry and make
  // Body available.
  storage.Add("BLEND.LUA", "function Body(n) return '<Name>Generated' .. n .. '</Name>' end\n");
  storage.Add("META.XML",
              "<?xml version=\"1.0\"?>\n<Effect>\n<Name>Gold</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
              "<Condition><Texture>Bump</Texture></Condition>\n"
              "<Technique><lua>require('blend.lua') print(Body(Variable.Mix))</lua>"
              "<Pass><RenderState State=\"AlphaRef\" Value=\"<lua>print(Variable.Mix * 16)</lua>\"/></Pass>"
              "</Technique>\n</Effect>\n");
  storage.Add("PLAIN.XML", Header("Plain", {}));
  EffectManager *manager = EffectManager::Instance(&storage);
  TestSupport::CLogMark log;
  // The meta effect is found through its first Condition. The second Condition is rejected with a
  // logged error, and no techniques exist until it is compiled.
  std::shared_ptr<Effect> meta = manager->FindEffect({"Diffuse"}, "Gold");
  ASSERT_TRUE(meta != NULL);
  EXPECT_TRUE(meta->IsMeta());
  EXPECT_FALSE(meta->IsCompiled());
  EXPECT_EQ("Gold", meta->GetName());
  ASSERT_EQ(1u, meta->GetConditions().size());
  EXPECT_EQ(1, log.Count("Error: second Condition block in meta effect \n"));
  EXPECT_EQ(0, meta->GetTechniqueCount());

  // Without values: the unresolved name is reported and the text compiled all the same.
  Effect copy;
  // Compiling works on a copy, so the stored meta effect stays uncompiled for the next step.
  copy = *meta;
  MakeMetaEffectWithoutStaticVariables(&copy);
  EXPECT_EQ(1, log.Count("Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n"));
  EXPECT_TRUE(copy.IsCompiled());
  ASSERT_EQ(1, copy.GetTechniqueCount());
  // The name comes out as Generated0, so the unresolved Mix is read as zero.
  EXPECT_EQ("Generated0", copy.GetTechnique(0).GetName());

  int32_t mix = 3;
  // The map holds a pointer to mix, so the Lua code reads the caller's value.
  MetaVariableMap values = {{"Mix", &mix}};
  Effect withValues;
  withValues = *meta;
  MakeMetaEffectWithoutStaticVariables(&withValues, &values);
  ASSERT_EQ(1, withValues.GetTechniqueCount());
  EXPECT_EQ("Generated3", withValues.GetTechnique(0).GetName());
  // Worked value: AlphaRef is Mix * 16, and with Mix = 3 that gives 48.
  EXPECT_EQ(48u, *withValues.GetTechnique(0).GetPass(0).GetRenderStates()[0].variable->GetDWORD());

  // A plain text is not a meta effect and is left untouched.
  Effect plain;
  plain.SetName("Keep");
  std::string text = Header("Plain", {});
  // LoadMeta returns false on text that is not a meta effect, and the effect keeps its earlier
  // name.
  EXPECT_FALSE(plain.LoadMeta(text.data(), text.size()));
  EXPECT_EQ("Keep", plain.GetName());
}
