// DeviceStateDump.cpp
#include "Engine/Graphics/DeviceStateDump.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Utils/TextFormat.h"

#include <d3dx9.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace
{
  // One row of a name table: a raw state or value number, and the text printed for it.
  struct TEntry
  {
    DWORD value;
    const char *text;
  };

  // Linear scan that returns the text of the first matching row, or NULL when no row matches.
  template <size_t N>
  const char *Lookup(const TEntry (&table)[N], DWORD value)
  {
    for (const TEntry &entry : table)
      if (entry.value == value)
        return entry.text;
    return NULL;
  }

  // Like Lookup, but a missing value becomes an empty string, so an unlisted value prints as
  // nothing after the "=".
  template <size_t N>
  std::string LookupText(const TEntry (&table)[N], DWORD value)
  {
    const char *text = Lookup(table, value);
    return text ? text : "";
  }

  // Float-valued states keep the float's bit pattern in a DWORD. memcpy reinterprets the bits
  // without a pointer cast, so 0x3F800000 prints as "1.000000".
  std::string FloatText(DWORD bits)
  {
    float value;
    memcpy(&value, &bits, sizeof(value));
    char text[64];
    snprintf(text, sizeof(text), "%f", value);
    return text;
  }

  // Render state numbers with their names. The dump walks this array in order, so the array
  // decides both which states go into RenderStates.txt and the order they appear in.
  const TEntry kRenderStates[] = {
    {7, "ZEnable"}, {8, "FillMode"}, {9, "ShadeMode"}, {14, "ZWriteEnable"},
    {15, "AlphaTestEnable"}, {16, "LastPixel"}, {19, "SrcBlend"}, {20, "DestBlend"},
    {22, "CullMode"}, {23, "ZFunc"}, {24, "AlphaRef"}, {25, "AlphaFunc"}, {26, "DitherEnable"},
    {27, "AlphaBlendEnable"}, {28, "FogEnable"}, {29, "SpecularEnable"}, {34, "FogColor"},
    {35, "FogTableMode"}, {36, "FogStart"}, {37, "FogEnd"}, {38, "FogDensity"}, {195, "DepthBias"},
    {48, "RangeFogEnable"}, {52, "StencilEnable"}, {53, "StencilFail"}, {54, "StencilZFail"},
    {55, "StencilPass"}, {56, "StencilFunc"}, {57, "StencilRef"}, {58, "StencilMask"},
    {59, "StencilWriteMask"}, {60, "TextureFactor"}, {128, "Wrap0"}, {129, "Wrap1"},
    {130, "Wrap2"}, {131, "Wrap3"}, {132, "Wrap4"}, {133, "Wrap5"}, {134, "Wrap6"},
    {135, "Wrap7"}, {136, "Clipping"}, {137, "Lighting"}, {139, "Ambient"},
    {140, "FogVertexMode"}, {141, "ColorVertex"}, {142, "LocalViewer"}, {143, "NormalizeNormals"},
    {145, "DiffuseMaterialSource"}, {146, "SpecularMaterialSource"},
    {147, "AmbientMaterialSource"}, {148, "EmissiveMaterialSource"}, {151, "VertexBlend"},
    {152, "ClipPlaneEnable"}, {154, "PointSize"}, {155, "PointSizeMin"},
    {156, "PointSpriteEnable"}, {157, "PointScaleEnable"}, {158, "PointScaleA"},
    {159, "PointScaleB"}, {160, "PointScaleC"}, {161, "MultisampleAntialias"},
    {162, "MustisampleMask"}, {163, "PatchEdgeStyle"}, {165, "DebugMonitorToken"},
    {166, "PointSizeMax"}, {167, "IndexedVertexBlendEnable"}, {168, "ColorWriteEnable"},
    {170, "TweenFactor"}, {171, "BlendOp"}};

  // Value tables for the enum-valued states; GetRenderStateValueText picks one by state number.
  const TEntry kBlend[] = {{1, "Zero"}, {2, "One"}, {3, "SrcColor"}, {4, "InvSrcColor"},
                           {5, "SrcAlpha"}, {6, "InvSrcAlpha"}, {7, "DestAlpha"},
                           {8, "InvDestAlpha"}, {9, "DestColor"}, {10, "InvDestColor"},
                           {11, "SrcAlphaSat"}, {12, "BothSrcAlpha"}, {13, "BothInvSrcAlpha"}};
  const TEntry kFill[] = {{1, "Point"}, {2, "WireFrame"}, {3, "Solid"}};
  const TEntry kShade[] = {{1, "Flat"}, {2, "Gouraud"}, {3, "Phong"}};
  const TEntry kCull[] = {{1, "None"}, {2, "Front"}, {3, "Back"}};
  const TEntry kCompare[] = {{1, "Never"}, {2, "Less"}, {3, "Equal"}, {4, "LessEqual"},
                             {5, "Greater"}, {6, "NotEqual"}, {7, "GreaterEqual"}, {8, "Always"}};
  const TEntry kFog[] = {{0, "None"}, {1, "Exp"}, {2, "Exp2"}, {3, "Linear"}};
  const TEntry kStencilOp[] = {{1, "Keep"}, {2, "Zero"}, {3, "Replace"}, {4, "IncrSat"},
                               {5, "DecrSat"}, {6, "Invert"}, {7, "Incr"}, {8, "Decr"}};
  const TEntry kMaterialSource[] = {{0, "Material"}, {1, "Diffuse"}, {2, "Specular"}};
  const TEntry kVertexBlend[] = {{0, "Disable"}, {1, "1Weights"}, {2, "2Weights"},
                                 {3, "3Weights"}, {255, "Tweening"}, {256, "0Weights"}};
  const TEntry kPatchEdge[] = {{0, "Discrete"}, {1, "Continuous"}};
  const TEntry kBlendOp[] = {{1, "Add"}, {2, "Subtract"}, {3, "RevSubtract"}, {4, "Min"}, {5, "Max"}};

  // Texture stage state numbers. DumpDeviceState writes every one of them for each of stages 0 to
  // 7.
  const TEntry kStageStates[] = {
    {1, "ColorOp"}, {2, "ColorArg1"}, {3, "ColorArg2"}, {4, "AlphaOp"}, {5, "AlphaArg1"},
    {6, "AlphaArg2"}, {7, "BumpenvMat00"}, {8, "BumpenvMat01"}, {9, "BumpenvMat10"},
    {10, "BumpenvMat11"}, {11, "TexcoordIndex"}, {22, "BumpenvScale"}, {23, "BumpenvLoffSet"},
    {24, "TextureTransformFlags"}, {26, "ColorArg0"}, {27, "AlphaArg0"}, {28, "ResultArg"}};
  const TEntry kTextureOp[] = {
    {1, "Disable"}, {2, "SelectArg1"}, {3, "SelectArg2"}, {4, "Modulate"}, {5, "Modulate2x"},
    {6, "Modulate4x"}, {7, "Add"}, {8, "AddSigned"}, {9, "AddSigned2x"}, {10, "Subtract"},
    {11, "AddSmooth"}, {12, "BlendDiffuseAlpha"}, {13, "BlendTextureAlpha"},
    {14, "BlendFactorAlpha"}, {15, "BlendTextureAlphaPM"}, {16, "BlendCurrentAlpha"},
    {17, "Premodulate"}, {18, "ModulateAlpha_AddColor"}, {19, "ModulateAlpha_AddAlpha"},
    {20, "ModulateInvAlpha_AddColor"}, {21, "ModulateInvColor_AddAlpha"}, {22, "BumpenvMap"},
    {23, "BumpenvMapLuminance"}, {24, "DotProduct3"}, {25, "MultiplyAdd"}, {26, "Lerp"}};
  // Matching is exact, so an argument combined with a modifier, such as 2 | 16 = 18, finds no row
  // and prints empty.
  const TEntry kTextureArg[] = {{0, "Diffuse"}, {1, "Current"}, {2, "Texture"}, {3, "TFactor"},
                                {4, "Specular"}, {5, "Temp"}, {15, "SelectMask"},
                                {16, "Complement"}, {32, "AlphaReplicate"}};
  const TEntry kTransformFlags[] = {{0, "Disable"}, {1, "Count1"}, {2, "Count2"},
                                    {3, "Count3"}, {4, "Count4"}, {256, "Projected"}};

  const TEntry kSamplerStates[] = {{1, "AddressU"}, {2, "AddressV"}, {3, "AddressW"},
                                   {4, "BorderColor"}, {5, "MagFilter"}, {6, "MinFilter"},
                                   {7, "MipFilter"}, {8, "MipMapLodBias"}, {9, "MaxMipLevel"},
                                   {10, "MaxAnisotropy"}};
  const TEntry kAddress[] = {{1, "Wrap"}, {2, "Mirror"}, {3, "Clamp"}, {4, "Border"}, {5, "MirrorOnce"}};
  const TEntry kFilter[] = {{0, "None"}, {1, "Point"}, {2, "Linear"}, {3, "Anisotropic"}};

  // Linear membership test, used to group state numbers by how their values print.
  bool IsOneOf(DWORD value, std::initializer_list<DWORD> list)
  {
    for (DWORD entry : list)
      if (entry == value)
        return true;
    return false;
  }

  // Writes a text file with CR LF line ends; a file that cannot be created
  // is skipped.
  void WriteTextFile(const std::string &path, const std::string &text)
  {
    // Each LF gets a CR before it. The extra sixteenth reserved covers up to one line end per 16
    // characters without the string regrowing.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text)
    {
      if (c == '\n')
        out += '\r';
      out += c;
    }
    // With share mode 0 and CREATE_ALWAYS, an existing file is truncated and replaced, and no
    // other open can share the file while it is written.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return;
    DWORD written = 0;
    WriteFile(file, out.data(), (DWORD)out.size(), &written, NULL);
    CloseHandle(file);
  }

  // Four lines of four values in the order stored in m, each value followed by a space.
  std::string RowMatrixText(const D3DMATRIX &m)
  {
    std::string text;
    char value[64];
    for (int row = 0; row < 4; ++row)
    {
      for (int column = 0; column < 4; ++column)
      {
        snprintf(value, sizeof(value), "%f ", m.m[row][column]);
        text += value;
      }
      text += "\n";
    }
    return text;
  }

  std::string ColourLine(const char *name, const D3DCOLORVALUE &c)
  {
    char line[256];
    snprintf(line, sizeof(line), "%s: R:%f G:%f B:%f A:%f\n", name, c.r, c.g, c.b, c.a);
    return line;
  }

  // Prints the address as 16 hex digits, so the width is the same whatever the pointer size.
  std::string PointerLine(const char *name, const void *pointer)
  {
    char line[128];
    snprintf(line, sizeof(line), "%s: 0x%016llX\n", name, (unsigned long long)(uintptr_t)pointer);
    return line;
  }

  // Saves the surface as BMP, then releases the reference the caller's surface getter added. A
  // null surface, as left by a failed getter, is skipped.
  void SaveSurface(IDirect3DSurface9 *surface, const std::string &path)
  {
    if (surface)
    {
      D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, NULL, NULL);
      surface->Release();
    }
  }

  // Saves every mip level of the textures bound from stage 0 upward as BMP files in folder.
  void DumpTextures(IDirect3DDevice9 *device, const std::string &folder)
  {
    // Face names in the order of the D3DCUBEMAP_FACES values 0 to 5, so the face index also
    // indexes this array.
    static const char *const kFaces[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
    for (DWORD stage = 0; stage < 8; ++stage)
    {
      IDirect3DBaseTexture9 *base = NULL;
      // The walk stops at the first stage with no texture, so textures bound to later stages are
      // not saved.
      if (FAILED(device->GetTexture(stage, &base)) || !base)
        break;
      char name[64];
      const D3DRESOURCETYPE type = base->GetType();
      if (type == D3DRTYPE_TEXTURE)
      {
        // This cast is valid because the resource type was checked just above.
        IDirect3DTexture9 *texture = (IDirect3DTexture9 *)base;
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level)
        {
          IDirect3DSurface9 *surface = NULL;
          texture->GetSurfaceLevel(level, &surface);
          // Stage 1, level 2 writes "\Texture_1_2.bmp" inside folder.
          snprintf(name, sizeof(name), "\\Texture_%u_%u.bmp", (unsigned)stage, (unsigned)level);
          SaveSurface(surface, folder + name);
        }
      }
      else if (type == D3DRTYPE_CUBETEXTURE)
      {
        IDirect3DCubeTexture9 *cube = (IDirect3DCubeTexture9 *)base;
        for (DWORD level = 0; level < cube->GetLevelCount(); ++level)
          for (int face = 0; face < 6; ++face)
          {
            IDirect3DSurface9 *surface = NULL;
            cube->GetCubeMapSurface((D3DCUBEMAP_FACES)face, level, &surface);
            // Stage 0, face NegY, level 0 writes "\Texture_0_NegY_0.bmp".
            snprintf(name, sizeof(name), "\\Texture_%u_%s_%u.bmp", (unsigned)stage, kFaces[face],
                     (unsigned)level);
            SaveSurface(surface, folder + name);
          }
      }
      // Gives back the reference GetTexture added. Other resource types, such as volume textures,
      // are released without being saved.
      base->Release();
    }
  }
}

// An unknown number gives "Undefined: " followed by the number, so 300 gives "Undefined: 300".
std::string GetRenderStateName(DWORD state)
{
  const char *name = Lookup(kRenderStates, state);
  return name ? name : FormatText("Undefined: %u", (unsigned)state);
}

std::string GetRenderStateValueText(DWORD state, DWORD value)
{
  // Checks run in order: boolean states, enum states with a table, states printed as hex, then
  // float states. Anything else prints "Undefined:" with the state number, not the value. States
  // in this first group print "True" for any non-zero value.
  if (IsOneOf(state, {7, 14, 15, 16, 26, 27, 28, 29, 48, 52, 136, 137, 141, 142, 143, 152, 156, 157,
                      161, 165, 167, 168}))
    return value ? "True" : "False";
  switch (state)
  {
  // State 22 (CullMode) with value 3 goes to kCull and gives "Back"; a value missing from the
  // table gives "".
  case 8: return LookupText(kFill, value);
  case 9: return LookupText(kShade, value);
  case 19: case 20: return LookupText(kBlend, value);
  case 22: return LookupText(kCull, value);
  case 23: case 25: case 56: return LookupText(kCompare, value);
  case 35: case 140: return LookupText(kFog, value);
  case 53: case 54: case 55: return LookupText(kStencilOp, value);
  case 145: case 146: case 147: case 148: return LookupText(kMaterialSource, value);
  case 151: return LookupText(kVertexBlend, value);
  case 163: return LookupText(kPatchEdge, value);
  case 171: return LookupText(kBlendOp, value);
  }
  // Colours, masks, stencil reference and wrap flags print as 8 hex digits.
  if (IsOneOf(state, {24, 34, 57, 58, 59, 60, 128, 129, 130, 131, 132, 133, 134, 135, 139, 162, 195}))
    return FormatText("0x%08x", (unsigned)value);
  // These states hold floats by bit pattern, FogStart among them, so they are printed through
  // FloatText.
  if (IsOneOf(state, {36, 37, 38, 154, 155, 158, 159, 160, 166, 170}))
    return FloatText(value);
  return FormatText("Undefined: %u", (unsigned)state);
}

std::string GetTextureStageStateName(DWORD type)
{
  const char *name = Lookup(kStageStates, type);
  return name ? name : FormatText("Undefined: %u", (unsigned)type);
}

// Ops and arguments use tables, bump-env matrix, scale and offset print as floats, and
// TexcoordIndex prints as hex. Any other type prints "Undefined:" with the type number.
std::string GetTextureStageStateValueText(DWORD type, DWORD value)
{
  switch (type)
  {
  case 1: case 4: return LookupText(kTextureOp, value);
  case 2: case 3: case 5: case 6: case 26: case 27: case 28: return LookupText(kTextureArg, value);
  case 7: case 8: case 9: case 10: case 22: case 23: return FloatText(value);
  case 11: return FormatText("0x%08x", (unsigned)value);
  case 24: return LookupText(kTransformFlags, value);
  }
  return FormatText("Undefined: %u", (unsigned)type);
}

std::string GetSamplerStateName(DWORD type)
{
  const char *name = Lookup(kSamplerStates, type);
  return name ? name : FormatText("Undefined: %u", (unsigned)type);
}

// Unlike the other value printers, an unknown sampler type still shows its value in hex rather
// than "Undefined".
std::string GetSamplerStateValueText(DWORD type, DWORD value)
{
  switch (type)
  {
  case 1: case 2: case 3: return LookupText(kAddress, value);
  case 5: case 6: case 7: return LookupText(kFilter, value);
  case 8: return FloatText(value);
  }
  return FormatText("0x%08x", (unsigned)value);
}

// 16 to 23 map to Texture0 to Texture7, and 257 to 259 map to World1 to World3, so 258 gives
// "World2". Numbers outside these ranges give "Undefined".
std::string GetTransformStateName(DWORD type)
{
  if (type == 2)
    return "View";
  if (type == 3)
    return "Projection";
  if (type >= 16 && type <= 23)
    return FormatText("Texture%u", (unsigned)(type - 16));
  if (type == 256)
    return "World";
  if (type >= 257 && type <= 259)
    return FormatText("World%u", (unsigned)(type - 256));
  return "Undefined";
}

// Values are comma-separated with a line end after the fourth column of each row, unlike the
// space-separated form the dump files use.
std::string MatrixToText(const D3DMATRIX &m)
{
  std::string text;
  char value[64];
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
    {
      snprintf(value, sizeof(value), "%f", m.m[row][column]);
      text += value;
      text += column == 3 ? "\n" : ", ";
    }
  return text;
}

std::string GetRenderStateText(IDirect3DDevice9 *device, DWORD state)
{
  // value stays 0 when device is null or the read fails, so the text is then the one printed for
  // 0.
  DWORD value = 0;
  if (device)
    device->GetRenderState((D3DRENDERSTATETYPE)state, &value);
  return GetRenderStateValueText(state, value);
}

std::string GetTextureStageStateText(IDirect3DDevice9 *device, DWORD stage, DWORD type)
{
  DWORD value = 0;
  if (device)
    device->GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)type, &value);
  return GetTextureStageStateValueText(type, value);
}

// Writes render states, texture stage states, cached matrices, bound textures, the material and
// the shader addresses as separate files in folder.
void DumpDeviceState(const std::string &folder)
{
  CStateManager *stateManager = GetStateManager();
  IDirect3DDevice9 *device = stateManager->GetDevice();
  // The folder is created before the device check, so it appears even when there is no device. If
  // the folder already exists the call fails, which is ignored, and the files are written into it.
  CreateDirectoryA(folder.c_str(), NULL);
  if (!device)
    return;

  std::string text;
  for (const TEntry &entry : kRenderStates)
  {
    DWORD value = 0;
    device->GetRenderState((D3DRENDERSTATETYPE)entry.value, &value);
    // Each line reads "name = value", for example "CullMode = Back".
    text += std::string(entry.text) + " = " + GetRenderStateValueText(entry.value, value) + "\n";
  }
  WriteTextFile(folder + "\\RenderStates.txt", text);

  text.clear();
  for (DWORD stage = 0; stage < 8; ++stage)
  {
    text += FormatText("Stage: %u\n", (unsigned)stage);
    for (const TEntry &entry : kStageStates)
    {
      DWORD value = 0;
      device->GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)entry.value, &value);
      text += "\t" + std::string(entry.text) + " = " +
              GetTextureStageStateValueText(entry.value, value) + "\n";
    }
  }
  WriteTextFile(folder + "\\TextureStageStates.txt", text);

  // Matrices are read from the state manager's transform cache, not from the device.
  text = "World:\n" + RowMatrixText(*stateManager->GetTransformCache(D3DTS_WORLD));
  text += "View:\n" + RowMatrixText(*stateManager->GetTransformCache(D3DTS_VIEW));
  text += "Projections:\n" + RowMatrixText(*stateManager->GetTransformCache(D3DTS_PROJECTION));
  for (int i = 0; i < 8; ++i)
  {
    char head[32];
    // %02i pads to two digits, giving Texture00 to Texture07.
    snprintf(head, sizeof(head), "Texture%02i:\n", i);
    text += head + RowMatrixText(*stateManager->GetTransformCache((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + i)));
  }
  WriteTextFile(folder + "\\Matrices.txt", text);

  DumpTextures(device, folder);

  D3DMATERIAL9 material;
  // The material is zeroed first, so a failed GetMaterial writes zeros rather than leftover stack
  // contents.
  memset(&material, 0, sizeof(material));
  device->GetMaterial(&material);
  char power[64];
  snprintf(power, sizeof(power), "Power: %f\n", material.Power);
  WriteTextFile(folder + "\\Material.txt",
                ColourLine("Ambient", material.Ambient) + ColourLine("Diffuse", material.Diffuse) +
                  ColourLine("Emissive", material.Emissive) + ColourLine("Specular", material.Specular) +
                  power);

  // Both getters add a reference, given back at once.
  IDirect3DVertexShader9 *vertexShader = NULL;
  IDirect3DPixelShader9 *pixelShader = NULL;
  device->GetVertexShader(&vertexShader);
  device->GetPixelShader(&pixelShader);
  // Only the shader object addresses are written; a null shader prints as all zeros.
  WriteTextFile(folder + "\\Shaders.txt",
                PointerLine("VertexShader", vertexShader) + PointerLine("PixelShader", pixelShader));
  if (vertexShader)
    vertexShader->Release();
  if (pixelShader)
    pixelShader->Release();
}
