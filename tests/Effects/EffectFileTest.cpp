// The effect-file reader: document structure, state names and values,
// shader constants, vertex declarations, shaders on the real device, and
// damaged files.
#include "EffectsFixtures.h"

#include "Effects/EffectFileParser.h"

using namespace EffectsTest;

namespace
{
  // The outcome of one parse: the effect the text filled, the reader's messages, and whether
  // ParseText reported that it found an Effect element.
  struct Parsed
  {
    Effect effect;
    std::vector<std::string> messages;
    bool found = false;
  };

  // A fresh EffectFileParser for each call, so the messages of one case never carry into the next;
  // found takes ParseText's return value as it is.
  void Parse(const std::string &xml, Parsed &out)
  {
    EffectFileParser parser;
    out.found = parser.ParseText(xml.data(), xml.size(), &out.effect);
    out.messages = parser.Messages();
  }

  // Puts a pass body inside the smallest effect that holds it, with one technique named T and one
  // pass, so the test reaches it as GetTechnique(0).GetPass(0).
  std::string Wrap(const std::string &passBody)
  {
    return "<?xml version=\"1.0\"?><Effect><Name>Test</Name><Technique><Name>T</Name><Pass>" + passBody +
           "</Pass></Technique></Effect>";
  }

  // Ends every message with "|" so a test can search the joined text with find; some messages end
  // in "\n", and the expected strings include that newline.
  std::string Joined(const std::vector<std::string> &messages)
  {
    std::string all;
    for (const std::string &m : messages)
      all += m + "|";
    return all;
  }
}

// Each state name is looked up first, and the number it returns is then given to the value parser;
// a refused value leaves the list of accepted words in expected.
TEST(EffectFileValues, StateValuesAcceptedAndRefused)
{
  enum Kind
  {
    Stage,
    Sampler,
    Render
  };
  struct Case
  {
    Kind kind;
    const char *state;
    const char *value;
    bool accepted;
    // The DWORD the value becomes: named values map to their D3D constants (Modulate2x to 5,
    // Mirror to 2, ccw to 3), "count2|projected" ORs 2 and 256 into 258, and float states hold the
    // float's bits ("1.0" gives 0x3F800000).
    DWORD expected;        // when accepted
    const char *expectedText;  // start of the expected list when refused
  } cases[] = {
    {Stage, "ColorOp", "Modulate2x", true, 5, ""},
    {Stage, "ColorOp", "MODULATEALPHA_ADDCOLOR", false, 0, "ADD, ADDSIGNED, ADDSIGNED2X, ADDSMOOTH"},
    {Stage, "TexCoordIndex", "CameraSpaceReflectionVector", true, 0x30000, ""},
    {Stage, "TexCoordIndex", "2", true, 2, ""},
    {Stage, "TexCoordIndex", "0x10001", true, 0x10001, ""},
    {Stage, "TexCoordIndex", "Sphere", false, 0,
     "Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR"},
    {Stage, "BumpEnvMat01", "0.0", true, 0, ""},
    {Stage, "BumpEnvMat01", "1.0", true, 0x3F800000, ""},
    {Stage, "TextureTransformFlags", "count2|projected", true, 258, ""},
    {Stage, "ColorArg1", "texture", true, 2, ""},
    {Sampler, "AddressU", "Mirror", true, 2, ""},
    {Sampler, "MinFilter", "GaussianQuad", false, 0, "ANISOTROPIC, LINEAR, NONE, POINT"},
    {Sampler, "MaxAnisotropy", "four", false, 0, "dec or hex number"},
    {Render, "TextureFactor", "0xFF808080", true, 0xFF808080, ""},
    {Render, "TextureFactor", "red", false, 0, "dec or hex number"},
    {Render, "DepthBias", "-0.0001", true, FloatBits(-0.0001f), ""},
    {Render, "AlphaBlendEnable", "1", false, 0, "TRUE or FALSE"},
    {Render, "AlphaBlendEnable", "true", true, 1, ""},
    {Render, "CullMode", "ccw", true, 3, ""},
    {Render, "SrcBlend", "BlendFactor", false, 0, "BOTHINVSRCALPHA, BOTHSRCALPHA, DESTALPHA"},
    {Render, "VertexBlend", "0Weights", true, 256, ""},
  };
  for (const Case &c : cases)
  {
    std::string expected;
    // 0xDEAD stays in value if an accepted parse writes nothing, so the equality check fails
    // instead of matching a zero.
    DWORD state = 0, value = 0xDEAD;
    bool accepted = false;
    if (c.kind == Stage)
    {
      state = EffectFileParser::LookupTextureStageStateName(c.state, expected);
      accepted = EffectFileParser::ParseTextureStageStateValue(state, c.value, value, expected);
    }
    else if (c.kind == Sampler)
    {
      state = EffectFileParser::LookupSamplerStateName(c.state, expected);
      accepted = EffectFileParser::ParseSamplerStateValue(state, c.value, value, expected);
    }
    else
    {
      state = EffectFileParser::LookupRenderStateName(c.state, expected);
      // The render-state parser takes the value before the state, the reverse of the stage and
      // sampler parsers.
      accepted = EffectFileParser::ParseRenderStateValue(c.value, state, value, expected);
    }
    // Every name in the table must be known; a 0 here would mean the value step was handed an
    // unknown state.
    ASSERT_NE(0u, state) << c.state;
    EXPECT_EQ(c.accepted, accepted) << c.state << " " << c.value;
    if (c.accepted)
      EXPECT_EQ(c.expected, value) << c.state << " " << c.value;
    else
      EXPECT_EQ(0u, expected.find(c.expectedText)) << c.state << " " << c.value << ": " << expected;
  }
}

// An unknown name returns 0 and fills expected with every accepted name, separated by ", ".
TEST(EffectFileValues, NameTables)
{
  std::string expected;
  EXPECT_EQ(0u, EffectFileParser::LookupRenderStateName("WRAP8", expected));
  // The count starts at 1 because n names need n - 1 commas; 69 names means 68 commas.
  size_t names = 1;
  for (char c : expected)
    names += c == ',';
  EXPECT_EQ(69u, names);
  // Lookup ignores case: "depthbias" finds D3DRS_DEPTHBIAS, 195.
  EXPECT_EQ(195u, EffectFileParser::LookupRenderStateName("depthbias", expected));
  EXPECT_EQ(0u, EffectFileParser::LookupRenderStateName("SCISSORTESTENABLE", expected));
  EXPECT_EQ(0u, EffectFileParser::LookupTextureStageStateName("Constant", expected));
  EXPECT_EQ(0u, EffectFileParser::LookupSamplerStateName("SRGBTexture", expected));
  // WORLD is missing from the transform table, so the list printed after the refusal starts at
  // PROJECTION.
  EXPECT_EQ(0u, EffectFileParser::LookupTransformName("World", expected));
  EXPECT_EQ("PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW",
            expected);
}

// Element names are read without regard to case (technique, PASS), a CDATA name is read as its
// text, and a Disabled child drops the technique or pass that holds it.
TEST_F(FakeEffectTest, DocumentStructureAndDisabledParts)
{
  Parsed p;
  Parse("<?xml version=\"1.0\"?>\n"
        "<Effect xmlns:xsi=\"x\"><Name><![CDATA[Gold]]></Name>\n"
        "<!-- comment --><Description>free</Description>\n"
        "<Condition><Texture Type=\"2D\">Diffuse</Texture><Texture/><Texture>Bump</Texture></Condition>\n"
        "<technique><Name>First</Name><Disabled/></technique>\n"
        "<Technique><Name>Second</Name>\n"
        "  <Pass><RenderState State=\"ZEnable\" Value=\"True\"/></Pass>\n"
        "  <PASS><RenderState State=\"FogEnable\" Value=\"True\"/><Disabled/></PASS>\n"
        "  <Pass><RenderState State=\"Variable:Z\" Value=\"1\"/><RenderState State=\"AlphaRef\" Value=\"Variable:Ref\"/></Pass>\n"
        "</Technique>\n"
        "<Technique><Pass/><Pass/><Disabled/></Technique>\n"
        "<Technique><Pass><Stage><TextureStageState State=\"ColorOp\" Value=\"Modulate\"/><Disabled/>"
        "<TextureStageState State=\"AlphaOp\" Value=\"Modulate\"/></Stage>"
        "<Stage><RenderState State=\"x\" Value=\"y\"/></Stage>"
        "<Stage><Texture Value=\"variable:Env\"/><Texture Value=\"0\"/></Stage></Pass></Technique>\n"
        "</Effect>",
        p);
  EXPECT_TRUE(p.found);
  EXPECT_EQ("Gold", p.effect.GetName());
  // Three Texture elements, but the empty one is dropped, which leaves two conditions.
  ASSERT_EQ(2u, p.effect.GetConditions().size());
  EXPECT_EQ("Diffuse", p.effect.GetConditions()[0].texture);
  EXPECT_EQ("2D", p.effect.GetConditions()[0].type);
  EXPECT_EQ("", p.effect.GetConditions()[1].type);

  // First and the third technique are both disabled, so the two left are Second and the unnamed
  // last one.
  ASSERT_EQ(2, p.effect.GetTechniqueCount());
  const Technique &second = p.effect.GetTechnique(0);
  EXPECT_EQ("Second", second.GetName());
  // Second lists three passes; the middle one is disabled, so two remain.
  ASSERT_EQ(2, second.GetPassCount());
  EXPECT_EQ(D3DRS_ZENABLE, second.GetPass(0).GetRenderStates()[0].state);
  // The pass after the disabled one takes its index.
  EXPECT_TRUE(second.IsVariableUsedByPass(1, "Ref"));
  // A technique variable records the name of the effect it came from, here the CDATA name Gold.
  EXPECT_EQ("Gold", second.GetVariables().at("Ref").variable->GetEffectName());

  const Technique &last = p.effect.GetTechnique(1);
  EXPECT_EQ("", last.GetName());
  const Pass &pass = last.GetPass(0);
  // Stage 0 holds two stage states around a Disabled element, but only one state is kept for it.
  ASSERT_EQ(1u, pass.GetTextureStageStates().size());
  EXPECT_EQ(0u, pass.GetTextureStageStates()[0].stage);
  // Stage elements count even when they hold nothing usable.
  ASSERT_EQ(1u, pass.GetTextures().size());
  // The texture belongs to stage 2 because the three Stage elements are counted by position, even
  // the one that holds only a RenderState; "variable:" is accepted in lower case.
  EXPECT_EQ(2u, pass.GetTextures()[0].stage);
  EXPECT_EQ("Env", pass.GetTextures()[0].variable->GetName());

  std::string all = Joined(p.messages);
  // A variable used as a state name is refused as an unknown state, with the list of render-state
  // names after it.
  EXPECT_NE(std::string::npos, all.find("Error: Find: Variable:Z; expected: ALPHABLENDENABLE, ALPHAFUNC"));
  EXPECT_NE(std::string::npos, all.find("Warning: Texture value is not a variable(\"0\")."));
}

// A document with no Effect root is not found and leaves no message.
TEST_F(FakeEffectTest, DocumentsWithoutEffectsAndWithTwo)
{
  Parsed none;
  Parse("<Other/>", none);
  EXPECT_FALSE(none.found);
  EXPECT_TRUE(none.messages.empty());

  // With two roots, the second Effect's name replaces the first, its technique adds to the first
  // one's, and its empty Condition element adds nothing.
  Parsed two;
  Parse("<Effect><Name>A</Name><Technique><Name>1</Name></Technique></Effect>"
        "<Effect><Name>B</Name><Technique><Name>2</Name></Technique><Condition/></Effect>",
        two);
  // TinyXML reads the second root element as well.
  EXPECT_TRUE(two.found);
  EXPECT_EQ("B", two.effect.GetName());
  EXPECT_EQ(2, two.effect.GetTechniqueCount());
  EXPECT_TRUE(two.effect.GetConditions().empty());
}

// Only the Texture1 transform that names a variable is kept: WORLD is not in the table, and a
// transform given a literal matrix is refused.
TEST_F(FakeEffectTest, TransformsAndMissingAttributes)
{
  Parsed p;
  Parse(Wrap("<Transform State=\"World\" Value=\"Variable:W\"/>"
             "<Transform State=\"Texture1\" Value=\"1 0 0 1\"/>"
             "<Transform State=\"Texture1\" Value=\"Variable:TexMatrix\"/>"
             "<RenderState Value=\"1\"/><RenderState State=\"Lighting\"/>"
             "<Stage><SamplerState State=\"AddressU\" Value=\"Variable:DiffuseAddressU\"/></Stage>"),
        p);
  const Pass &pass = p.effect.GetTechnique(0).GetPass(0);
  ASSERT_EQ(1u, pass.GetTransforms().size());
  EXPECT_EQ(D3DTS_TEXTURE1, pass.GetTransforms()[0].type);
  EXPECT_EQ(1u, pass.GetSamplerStates().size());
  EXPECT_EQ("DiffuseAddressU", pass.GetSamplerStates()[0].variable->GetName());
  std::string all = Joined(p.messages);
  EXPECT_NE(std::string::npos, all.find("Error: Find World; Expected: PROJECTION, TEXTURE0"));
  EXPECT_NE(std::string::npos, all.find("Transformation value must be variable\n"));
  // A RenderState with no State attribute is looked up as an empty name; one with no Value is
  // parsed as an empty boolean, so both are refused and no render state is kept.
  EXPECT_NE(std::string::npos, all.find("Error: Find: ; expected: ALPHABLENDENABLE"));
  EXPECT_NE(std::string::npos, all.find("Error: Find: ; expected: TRUE or FALSE."));
  EXPECT_TRUE(pass.GetRenderStates().empty());
}

TEST_F(FakeEffectTest, ConstantRegistersAndValues)
{
  Parsed p;
  // Automatic registers go on from the previous constant: a Matrix takes four, a Float4 takes one,
  // and an explicit Register moves the count to that number.
  Parse(Wrap("<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:ViewProjection\"/>"
             "<VertexShaderConstant Type=\"matrix\" Value=\"Variable:World\"/>"
             "<VertexShaderConstant Type=\"Float4\" Register=\"9\" Value=\"(0.5, 0.5, 0.5, 0.25)\"/>"
             "<VertexShaderConstant Type=\"Float4\" Value=\"(1,2,3,4\"/>"
             "<VertexShaderConstant Type=\"MatrixArray4x3\" ArraySize=\"26\" Value=\"Variable:Bones\"/>"
             "<VertexShaderConstant Type=\"Float4\" Value=\"(1 ,2,3,4)\"/>"
             "<VertexShaderConstant Type=\"Vector\" Value=\"(1,2,3,4)\"/>"
             "<PixelShaderConstant Type=\"Float4\" Register=\"r3\" Value=\"Variable:A\"/>"
             "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:B\"/>"
             "<PixelShaderConstant Type=\"Float4Array\" ArraySize=\"0\" Value=\"Variable:C\"/>"
             "<PixelShaderConstant Type=\"Float4\" Params=\"Gain\" ParamY=\"Shift\" Value=\"Variable:D\"/>"
             "<PixelShaderConstant Type=\"Float4\" ArraySize=\"-5\" Value=\"Variable:E\"/>"),
        p);
  const Technique &t = p.effect.GetTechnique(0);
  const Pass &pass = t.GetPass(0);
  const std::vector<PassShaderConstant> &vertex = pass.GetVertexShaderConstants();
  // Five of the seven vertex constants are kept; the vector with a space before its comma and the
  // Vector type are refused.
  ASSERT_EQ(5u, vertex.size());
  EXPECT_EQ(0u, vertex[0].firstRegister);
  EXPECT_EQ(4u, vertex[1].firstRegister);
  EXPECT_EQ(9u, vertex[2].firstRegister);
  EXPECT_EQ(0.25f, vertex[2].variable->GetVector()->w);
  EXPECT_EQ(0u, vertex[2].declaredCount);
  // The vector missing its closing parenthesis is still read, with w = 4, and takes register 10,
  // the one after the explicit 9.
  EXPECT_EQ(10u, vertex[3].firstRegister);
  EXPECT_EQ(4.0f, vertex[3].variable->GetVector()->w);
  EXPECT_EQ(11u, vertex[4].firstRegister);
  // A MatrixArray4x3 of 26 takes three registers per element: 26 * 3 = 78, which is both its
  // declared count and the capacity of its vector array.
  EXPECT_EQ(78u, vertex[4].declaredCount);
  EXPECT_EQ(78u, vertex[4].variable->GetArrayCapacity());
  EXPECT_EQ(TVVectorArray, vertex[4].variable->GetType());

  // A bad register: the next automatic one continues from -1 + 1.
  const std::vector<PassShaderConstant> &pixel = pass.GetPixelShaderConstants();
  // Of the five pixel constants, A (register "r3") and E (ArraySize -5) are refused; B, C and D
  // remain.
  ASSERT_EQ(3u, pixel.size());
  EXPECT_EQ("B", pixel[0].variable->GetName());
  EXPECT_EQ(0u, pixel[0].firstRegister);
  EXPECT_EQ(1u, pixel[1].firstRegister);
  EXPECT_EQ(0u, pixel[1].declaredCount);
  // C, an array of size 0, takes no registers, so D also starts at register 1.
  EXPECT_EQ(1u, pixel[2].firstRegister);
  const TechniqueVariable &d = t.GetVariables().at("D");
  // Params="Gain" fills the parameter slots and ParamY puts "Shift" in slot 1, leaving Gain in
  // slots 0 and 3.
  EXPECT_EQ("Gain", d.params[0]);
  EXPECT_EQ("Shift", d.params[1]);
  EXPECT_EQ("Gain", d.params[3]);

  std::string all = Joined(p.messages);
  EXPECT_NE(std::string::npos,
            all.find("Error in VertexShaderConstant->Value: Find (1 ,2,3,4); Expected variable or vector\n"));
  EXPECT_NE(std::string::npos,
            all.find("Error in VertexShaderConstant->Type: Find Vector; Expected \"Matrix\", \"Float4\", "
                     "\"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"\n"));
  EXPECT_NE(std::string::npos, all.find("Error in PixelShaderConstant->Register: Find r3; Expected Integer\n"));
  EXPECT_NE(std::string::npos, all.find("Error in PixelShaderConstant->ArraySize: Find -5"));
}

// Offsets add up the sizes of the kept elements of one stream and start again at 0 in the next
// stream; refused registers add no element.
TEST_F(FakeEffectTest, VertexDeclarationsCountUsagesAcrossStreams)
{
  EffectFileParser parser;
  Effect effect;
  std::string xml = Wrap("<VertexShader><Declaration>"
                         "<Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
                         "<Register Number=\"1\" Type=\"Float3\" Semantics=\"Normal\"/>"
                         "<Register Number=\"2\" Type=\"Float2\" Semantics=\"TexCoord\"/>"
                         "<Register Number=\"3\" Type=\"Half2\" Semantics=\"Texcoord\"/></Stream>"
                         "<Stream><Register Number=\"4\" Type=\"Float4\" Semantics=\"Tangent\"/>"
                         "<Register Number=\"5\" Type=\"Float2\" Semantics=\"TEXCOORD\"/>"
                         "<Register Number=\"x\" Type=\"Float4\" Semantics=\"Binormal\"/>"
                         "<Register Number=\"6\" Type=\"Float4\" Semantics=\"PSize\"/>"
                         "<Register Number=\"7\" Type=\"Float4\"/></Stream>"
                         "</Declaration></VertexShader>");
  parser.ParseText(xml.data(), xml.size(), &effect);
  const std::vector<D3DVERTEXELEMENT9> &e = parser.GetDeclarationElements();
  // Five elements were kept, plus the end marker, whose Stream is 0xFF.
  ASSERT_EQ(6u, e.size());
  struct Expected
  {
    WORD stream, offset;
    BYTE type, usage, index;
  } expected[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
                  {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
                  {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
                  {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TANGENT, 0},
                  {1, 16, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 2}};
  for (int i = 0; i < 5; ++i)
  {
    EXPECT_EQ(expected[i].stream, e[i].Stream) << i;
    EXPECT_EQ(expected[i].offset, e[i].Offset) << i;
    EXPECT_EQ(expected[i].type, e[i].Type) << i;
    EXPECT_EQ(expected[i].usage, e[i].Usage) << i;
    // The usage index counts TEXCOORD registers across both streams, including the refused Half2
    // one: TexCoord is 0, Texcoord is 1, so TEXCOORD in stream 1 is 2.
    EXPECT_EQ(expected[i].index, e[i].UsageIndex) << i;
  }
  EXPECT_EQ(0xFF, e[5].Stream);
  // The list of semantics includes registers refused for their type (Texcoord) or semantic
  // (PSize), but not Binormal, whose Number was refused, or the register that has none.
  EXPECT_EQ((std::vector<std::string>{"Position", "Normal", "TexCoord", "Texcoord", "Tangent", "TEXCOORD", "PSize"}),
            parser.GetDeclarationSemantics());
  std::string all = Joined(parser.Messages());
  EXPECT_NE(std::string::npos, all.find("Error in Declaration->Stream->Register->Type: Find Half2; Expected one of: "
                                        "COLOR, FLOAT1, FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4\n"));
  EXPECT_NE(std::string::npos, all.find("Error in Declaration->Stream->Register->Number: Find x; Expected Integer\n"));
  EXPECT_NE(std::string::npos, all.find("Error in Declaration->Stream->Register->Semantic: Find PSize; Expected one "
                                        "of: BINORMAL, BLENDINDICES"));
  EXPECT_NE(std::string::npos, all.find("Error in Declaration->Stream->Register->Semantics: empty value\n"));
}

TEST(EffectFileErrors, ReportShowsTheSourceLineAndCaret)
{
  std::string source = "float4x4 World : register(c0);\nfloat4 main() : POSITION\n{\n    return bad;\n}\n";
  struct Case
  {
    const char *errors;
    const char *report;
  } cases[] = {
    {"memory(4,12): error X3004: undeclared identifier 'bad'\n",
     "memory(4,12): error X3004: undeclared identifier 'bad'\n    return bad;\n            ^\n"},
    {"<anonymous>:4:12: E5010: undeclared identifier 'bad'\r\n\r\nwarning without place\n",
     "<anonymous>:4:12: E5010: undeclared identifier 'bad'\n    return bad;\n            ^\n"},
    {"memory(40,1): error past the end\n", "memory(40,1): error past the end\n"},
    {"memory(1,1): call (4,12): the last place counts\n",
     "memory(1,1): call (4,12): the last place counts\n    return bad;\n            ^\n"},
    {"no position at all", ""},
  };
  // Both "name(line,col)" and "name:line:col" positions are read; CRLF becomes "\n", lines without
  // a position are dropped, a line past the end of the source keeps the message without a quote,
  // the last position on a line is the one used, and text with no position gives "".
  for (const Case &c : cases)
    EXPECT_EQ(c.report, EffectFileParser::FormatShaderErrors(c.errors, source)) << c.errors;

  // A message quoting a name of 100,000 characters (a damaged effect file)
  // is read like any other.
  for (const std::string &line : {"<anonymous>:4:12: E5005: Field \"" + std::string(100000, 'A') + "\" is unknown.",
                                  "memory(4,12): error X3018: '" + std::string(100000, 'A') + "' is unknown"})
    EXPECT_EQ(line + "\n    return bad;\n            ^\n", EffectFileParser::FormatShaderErrors(line + "\n", source));
}

// A fixed seed makes the 3000 damaged texts the same on every run, so a failure can be reproduced.
TEST(EffectFileRobustness, DamagedFilesNeverCrash)
{
  SetStateManager(new CStateManager());
  const std::string good = Wrap("<Stage><TextureStageState State=\"ColorOp\" Value=\"Modulate\"/>"
                                "<Texture Value=\"Variable:Diffuse\"/></Stage>"
                                "<RenderState State=\"CullMode\" Value=\"CCW\"/>"
                                "<VertexShaderConstant Type=\"MatrixArray\" ArraySize=\"4\" Value=\"Variable:B\"/>"
                                "<PixelShaderConstant Type=\"Float4\" Register=\"2\" Value=\"(1, 2, 3, 4)\"/>"
                                "<VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"Float3\" "
                                "Semantics=\"Position\"/></Stream></Declaration><Match Value=\"Variable:M\" "
                                "Equal=\"1\" Default=\"1\"/></VertexShader>");
  unsigned seed = 12345;
  // A linear congruential step; bits 16 to 30 give values from 0 to 32767.
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 3000; ++round)
  {
    std::string text = good;
    // One to four edits per round: overwrite a byte, erase up to 16 characters, insert a copy of
    // up to 24 characters from elsewhere in the text, or cut the text short.
    int edits = 1 + next() % 4;
    for (int i = 0; i < edits; ++i)
    {
      size_t at = next() % text.size();
      switch (next() % 4)
      {
      case 0:
        text[at] = (char)(next() & 0xFF);
        break;
      case 1:
        text.erase(at, 1 + next() % 16);
        break;
      case 2:
        text.insert(at, text.substr(next() % text.size(), 1 + next() % 24));
        break;
      default:
        text.resize(at);
        break;
      }
      // An empty text would make next() % text.size() divide by zero on the next edit, so at least
      // one character is kept.
      if (text.empty())
        text = "<";
    }
    Parsed p;
    Parse(text, p);
    Effect copy;
    // Copy-assigning the half-filled effect covers the copy path as well as the parse itself.
    copy = p.effect;
  }
  SetStateManager(NULL);
}

// The XML library parses recursively: a file of ten thousand nested
// elements would exhaust the stack. Every reader of effect XML refuses such
// a text, names it in the log and goes on.
TEST(EffectFileRobustness, MetaNameIsTheFirstOneLineBlock)
{
  // The name is the first block whose tags and content stand on one line,
  // however many opening tags come without one before it.
  const std::string unclosed(20000, 'x');
  // Twenty thousand opening tags with nothing else on their line.
  std::string many;
  for (int i = 0; i < 20000; ++i)
    many += "<Name>";
  struct TCase
  {
    std::string text;
    const char *name;
  } cases[] = {
    {"<Name>A</Name>", "A"},
    {"<Name>\n</Name><Name>B</Name>", "B"},
    {"<Name>x <Name>y\n<Name>C</Name>", "C"},
    {"<Name>x\n<Name>D</Name>\n<Name>E</Name>", "D"},
    {many + "\n<Name>F</Name>", "F"},
    {many + unclosed, ""},
    {"<Name>" + unclosed + "\n" + many + "\n<Name>G</Name>", "G"},
  };
  for (const TCase &c : cases)
  {
    // LoadMeta reads the name from the text before the lua block; it returns true even when no
    // name is found.
    std::string meta = "<Effect>\n" + c.text + "\n<lua></lua></Effect>";
    Effect effect;
    EXPECT_TRUE(effect.LoadMeta(meta.data(), meta.size()));
    // Cases: a tag with no content on its line is skipped, so B wins; C is the first complete
    // block; D comes before E; the long run of bare tags is skipped before F and G; unclosed text
    // with no closing tag leaves the name empty.
    EXPECT_EQ(c.name, effect.GetName()) << c.text.substr(0, 40);
  }
}

TEST(EffectFileRobustness, DeepNestingIsRefusedBeforeParsing)
{
  SetStateManager(new CStateManager());
  std::string deep;
  for (int i = 0; i < 10000; ++i)
    deep += "<Pass>";
  for (int i = 0; i < 10000; ++i)
    deep += "</Pass>";

  {
    TestSupport::CLogMark log;
    Effect effect;
    effect.SetDescription("DEEP.XML");
    EffectFileParser parser;
    // The text is refused before it reaches the XML library: ParseText fails, logs exactly one
    // message naming the effect's description, and adds no technique.
    EXPECT_FALSE(parser.ParseText(deep.data(), deep.size(), &effect));
    EXPECT_EQ(1, log.Count("Error: DEEP.XML: elements nested deeper than 256 levels, not read\n"));
    EXPECT_EQ(0, effect.GetTechniqueCount());
  }
  {
    // A one-line block of a meta effect.
    TestSupport::CLogMark log;
    // The deep text is inside the Condition block of a meta effect: the load still succeeds and
    // the one-line Name block is read, while the block itself is refused and logged.
    std::string meta = "<Effect>\n<Name>Deep</Name>\n<Condition>" + deep + "</Condition>\n<lua></lua></Effect>";
    Effect effect;
    effect.SetDescription("DEEPMETA.XML");
    EXPECT_TRUE(effect.LoadMeta(meta.data(), meta.size()));
    EXPECT_EQ("Deep", effect.GetName());
    EXPECT_EQ(1, log.Count("Error: DEEPMETA.XML: elements nested deeper than 256 levels"));
  }
  {
    // A generated text.
    EffectManager::DestroyInstance();
    TestSupport::CMemoryStorage storage;
    EffectManager *manager = EffectManager::Instance(&storage);
    std::string meta = "<Effect><lua>print(string.rep('<Pass>', 10000))</lua></Effect>";
    // The Lua block prints 10000 opening Pass tags, so the depth appears only in the generated
    // text.
    std::shared_ptr<Effect> effect = LoadEffectText(meta.data(), meta.size(), "DEEPGEN.XML", manager->GetLuaState());
    TestSupport::CLogMark log;
    // Generating and reading the text logs the depth error once and leaves the effect with no
    // technique.
    MakeMetaEffectWithoutStaticVariables(effect.get());
    EXPECT_EQ(1, log.Count("Error: DEEPGEN.XML: elements nested deeper than 256 levels"));
    EXPECT_EQ(0, effect->GetTechniqueCount());
    EffectManager::DestroyInstance();
  }
  // A nesting the engine's files could use is read as before.
  std::string nested = "<Effect><Name>N</Name>";
  // 200 levels is under the 256 limit, so this nesting is read and its one technique kept.
  for (int i = 0; i < 200; ++i)
    nested += "<Unknown>";
  for (int i = 0; i < 200; ++i)
    nested += "</Unknown>";
  nested += "<Technique><Name>T</Name><Pass/></Technique></Effect>";
  Parsed p;
  Parse(nested, p);
  EXPECT_TRUE(p.found);
  EXPECT_EQ(1, p.effect.GetTechniqueCount());
  SetStateManager(NULL);
}
