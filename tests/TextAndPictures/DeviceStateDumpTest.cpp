// Device-state dump: value texts of the state tables, and a dump of the real
// device (CR LF text files, the texture files by stage, level and face, the
// shader references given back).
#include "TextAndPictures/TextAndPicturesFixtures.h"

#include "Engine/Graphics/DeviceStateDump.h"

#include <string.h>

namespace
{
  // Gives the float's bit pattern as a DWORD, the form float states are passed in; memcpy copies
  // the bits without a cast through pointers.
  DWORD Bits(float value)
  {
    DWORD bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
  }

  bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

  // Lists the names of the .bmp files directly in the folder; it returns an empty list when the
  // search finds nothing, including when the folder does not exist.
  std::vector<std::string> BmpFiles(const std::string &folder)
  {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*.bmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
      return names;
    do
      names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
  }
}

TEST(DeviceStateTextTest, NamesAndValueTexts)
{
  struct Case
  {
    DWORD state, value;
    const char *name, *text;
  };
  // Value texts depend on the state: enum states give names, FogStart is printed as a float,
  // DepthBias as hex bits, an unknown enum value gives an empty text, and a state outside the
  // table (194) gives "Undefined: 194" as both name and value.
  const Case renderCases[] = {
    {D3DRS_CULLMODE, D3DCULL_CCW, "CullMode", "Back"},
    {D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR, "SrcBlend", ""},
    {D3DRS_FOGSTART, Bits(1.0f), "FogStart", "1.000000"},
    {D3DRS_DEPTHBIAS, Bits(0.5f), "DepthBias", "0x3f000000"},
    {D3DRS_ZENABLE, 2, "ZEnable", "True"},
    {D3DRS_VERTEXBLEND, 256, "VertexBlend", "0Weights"},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF, "MustisampleMask", "0xffffffff"},
    {D3DRS_SRGBWRITEENABLE, 1, "Undefined: 194", "Undefined: 194"},
  };
  for (const Case &c : renderCases)
  {
    EXPECT_EQ(c.name, GetRenderStateName(c.state));
    EXPECT_EQ(c.text, GetRenderStateValueText(c.state, c.value)) << c.name;
  }
  // A modifier bit such as complement makes the argument text empty, TexcoordIndex is printed as
  // eight hex digits, and state 32 lies outside the table.
  const Case stageCases[] = {
    {D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, "ColorArg1", ""},
    {D3DTSS_COLORARG1, D3DTA_TEXTURE, "ColorArg1", "Texture"},
    {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2, "TextureTransformFlags", "Count2"},
    {D3DTSS_BUMPENVMAT01, Bits(-0.25f), "BumpenvMat01", "-0.250000"},
    {D3DTSS_TEXCOORDINDEX, 0x10001, "TexcoordIndex", "0x00010001"},
    {D3DTSS_CONSTANT, 5, "Undefined: 32", "Undefined: 32"},
  };
  for (const Case &c : stageCases)
  {
    EXPECT_EQ(c.name, GetTextureStageStateName(c.state));
    EXPECT_EQ(c.text, GetTextureStageStateValueText(c.state, c.value)) << c.name;
  }
  EXPECT_EQ("Clamp", GetSamplerStateValueText(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP));
  EXPECT_EQ("Texture3", GetTransformStateName(D3DTS_TEXTURE3));
  // 258 is the world matrix with index 2 (256 plus 2).
  EXPECT_EQ("World2", GetTransformStateName(258));
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The matrix's first row is four %f values joined by commas and ended by a newline, 39
  // characters.
  EXPECT_EQ("1.000000, 0.000000, 0.000000, 0.000000\n", MatrixToText(identity).substr(0, 39));
}

class DeviceStateDumpTest : public RealDeviceTest
{
};

TEST_F(DeviceStateDumpTest, WritesStatesTexturesAndShaders)
{
  // States are set through the state wrapper, so the dump has to show these values.
  states->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  states->SetRenderState(D3DRS_FOGSTART, Bits(1.0f));
  states->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);

  IDirect3DCubeTexture9 *cube = NULL;
  // A 16-pixel cube with 3 levels on stage 0 and an 8x8 texture with 2 levels on stage 1 decide
  // the picture count checked below.
  ASSERT_TRUE(SUCCEEDED(device->CreateCubeTexture(16, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, NULL)));
  device->SetTexture(0, cube);
  IDirect3DTexture9 *flat = NULL;
  ASSERT_TRUE(SUCCEEDED(device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &flat, NULL)));
  device->SetTexture(1, flat);

  ID3DXBuffer *code = NULL;
  const char *source = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
  ASSERT_TRUE(SUCCEEDED(D3DXAssembleShader(source, (UINT)strlen(source), NULL, NULL, 0, &code, NULL)));
  IDirect3DVertexShader9 *shader = NULL;
  ASSERT_TRUE(SUCCEEDED(device->CreateVertexShader((const DWORD *)code->GetBufferPointer(), &shader)));
  code->Release();
  device->SetVertexShader(shader);
  // Release after AddRef returns the current count, which is compared again after the dump.
  shader->AddRef();
  const ULONG referencesBefore = shader->Release();

  const std::string folder = TestSupport::TempDir() + "Clock_Mesh01_Pass00";
  DumpDeviceState(folder);

  shader->AddRef();
  EXPECT_EQ(referencesBefore, shader->Release()) << "the dump kept a shader reference";

  const std::string renderStates = TestSupport::ReadFileBytes(folder + "\\RenderStates.txt");
  EXPECT_EQ(0u, renderStates.find("ZEnable = True\r\n"));
  EXPECT_NE(std::string::npos, renderStates.find("\r\nCullMode = Back\r\n"));
  EXPECT_NE(std::string::npos, renderStates.find("\r\nFogStart = 1.000000\r\n"));
  EXPECT_NE(std::string::npos, renderStates.find("\r\nDepthBias = 0x00000000\r\n"));
  size_t lines = 0;
  // Every newline must follow a carriage return; the loop also counts the lines, 69 in all.
  for (size_t at = renderStates.find('\n'); at != std::string::npos; at = renderStates.find('\n', at + 1))
  {
    EXPECT_EQ('\r', renderStates[at - 1]);
    ++lines;
  }
  EXPECT_EQ(69u, lines);

  const std::string stages = TestSupport::ReadFileBytes(folder + "\\TextureStageStates.txt");
  // Stage 0 comes first with tab-indented entries, and stage 7 must be present too.
  EXPECT_EQ(0u, stages.find("Stage: 0\r\n\tColorOp = Modulate\r\n"));
  EXPECT_NE(std::string::npos, stages.find("\tTextureTransformFlags = Count2\r\n"));
  EXPECT_NE(std::string::npos, stages.find("Stage: 7\r\n"));

  const std::string matrices = TestSupport::ReadFileBytes(folder + "\\Matrices.txt");
  EXPECT_EQ(0u, matrices.find("World:\r\n"));
  EXPECT_NE(std::string::npos, matrices.find("Projections:\r\n"));
  EXPECT_NE(std::string::npos, matrices.find("Texture07:\r\n"));
  EXPECT_NE(std::string::npos, TestSupport::ReadFileBytes(folder + "\\Material.txt").find("Power: 0.000000\r\n"));

  const std::string shaders = TestSupport::ReadFileBytes(folder + "\\Shaders.txt");
  char expected[64];
  // The shader pointer is printed as 16 uppercase hex digits, so a null pixel shader prints as
  // zeros.
  snprintf(expected, sizeof(expected), "VertexShader: 0x%016llX\r\n", (unsigned long long)(uintptr_t)shader);
  EXPECT_EQ(0u, shaders.find(expected));
  EXPECT_NE(std::string::npos, shaders.find("PixelShader: 0x0000000000000000\r\n"));

  // Stage 0's cube: 3 levels x 6 faces; stage 1's two levels.
  const std::vector<std::string> bmps = BmpFiles(folder);
  // 18 cube pictures (3 levels times 6 faces) and 2 flat levels give 20.
  EXPECT_EQ(20u, bmps.size());
  const char *faces[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
  for (int level = 0; level < 3; ++level)
    for (const char *face : faces)
      EXPECT_TRUE(Exists(folder + "\\Texture_0_" + face + "_" + std::to_string(level) + ".bmp")) << face << level;
  EXPECT_TRUE(Exists(folder + "\\Texture_1_1.bmp"));

  // Without a texture on stage 0 no picture is written, whatever later stages hold.
  device->SetTexture(0, NULL);
  const std::string second = TestSupport::TempDir() + "NoStage0";
  DumpDeviceState(second);
  EXPECT_TRUE(Exists(second + "\\Shaders.txt"));
  EXPECT_TRUE(BmpFiles(second).empty());

  // The shader and textures are unbound before the test's own references are released.
  device->SetVertexShader(NULL);
  device->SetTexture(1, NULL);
  shader->Release();
  cube->Release();
  flat->Release();
}
