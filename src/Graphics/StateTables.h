// StateTables.h
//
// The state cache's tables: the render, texture-stage and sampler states a
// freshly created or reset device is taken to hold, their names for the
// consistency check's log lines, and the value ranges that check draws from.
#pragma once

#include <windows.h>
#include <d3d9.h>

namespace StateTables
{
  enum ValueRange
  {
    kRange,   // 0 to maximum
    kFloat,   // a float from 0 to 1, as its bit pattern
    kAny      // any 32-bit value
  };

  // 1.0f as a state value.
  const DWORD kOne = 0x3F800000;

  struct TRenderState
  {
    D3DRENDERSTATETYPE state;
    const char *name;
    DWORD resetValue;
    // False where the value is not the device's for sure: then the first
    // set after an attach always reaches the device.
    bool resetKnown;
    ValueRange range;
    DWORD maximum;
  };

  const TRenderState kRenderStates[] = {
    { D3DRS_ZENABLE, "ZEnable", 1, true, kRange, 1 },
    { D3DRS_FILLMODE, "FillMode", 3, true, kRange, 3 },
    { D3DRS_SHADEMODE, "ShadeMode", 2, true, kRange, 2 },
    { D3DRS_ZWRITEENABLE, "ZWriteEnable", 1, true, kRange, 1 },
    { D3DRS_ALPHATESTENABLE, "AlphaTestEnable", 0, true, kRange, 1 },
    { D3DRS_LASTPIXEL, "LastPixel", 1, true, kRange, 1 },
    { D3DRS_SRCBLEND, "SrcBlend", 2, true, kRange, 13 },
    { D3DRS_DESTBLEND, "DestBlend", 1, true, kRange, 13 },
    { D3DRS_CULLMODE, "CullMode", 3, true, kRange, 3 },
    { D3DRS_ZFUNC, "ZFunc", 4, true, kRange, 8 },
    { D3DRS_ALPHAREF, "AlphaRef", 0, true, kRange, 255 },
    { D3DRS_ALPHAFUNC, "AlphaFunc", 8, true, kRange, 8 },
    { D3DRS_DITHERENABLE, "DitherEnable", 0, true, kRange, 1 },
    { D3DRS_ALPHABLENDENABLE, "AlphaBlendEnable", 0, true, kRange, 1 },
    { D3DRS_FOGENABLE, "FogEnable", 0, true, kRange, 1 },
    { D3DRS_SPECULARENABLE, "SpecularEnable", 0, true, kRange, 1 },
    { D3DRS_FOGCOLOR, "FogColor", 0, true, kAny, 0 },
    { D3DRS_FOGTABLEMODE, "FogTableMode", 0, true, kRange, 3 },
    // Direct3D 9 resets the fog start to 0.0.
    { D3DRS_FOGSTART, "FogStart", 0, true, kFloat, 0 },
    { D3DRS_FOGEND, "FogEnd", kOne, true, kFloat, 0 },
    { D3DRS_FOGDENSITY, "FogDensity", kOne, true, kFloat, 0 },
    { D3DRS_RANGEFOGENABLE, "RangeFogEnable", 0, true, kRange, 1 },
    { D3DRS_STENCILENABLE, "StencilEnable", 0, true, kRange, 1 },
    { D3DRS_STENCILFAIL, "StencilFail", 1, true, kRange, 8 },
    { D3DRS_STENCILZFAIL, "StencilZFail", 1, true, kRange, 8 },
    { D3DRS_STENCILPASS, "StencilPass", 1, true, kRange, 8 },
    { D3DRS_STENCILFUNC, "StencilFunc", 8, true, kRange, 8 },
    { D3DRS_STENCILREF, "StencilRef", 0, true, kRange, 255 },
    { D3DRS_STENCILMASK, "StencilMask", 0xFFFFFFFF, true, kAny, 0 },
    { D3DRS_STENCILWRITEMASK, "StencilWriteMask", 0xFFFFFFFF, true, kAny, 0 },
    { D3DRS_TEXTUREFACTOR, "TextureFactor", 0xFFFFFFFF, true, kAny, 0 },
    { D3DRS_WRAP0, "Wrap0", 0, true, kRange, 15 },
    { D3DRS_WRAP1, "Wrap1", 0, true, kRange, 15 },
    { D3DRS_WRAP2, "Wrap2", 0, true, kRange, 15 },
    { D3DRS_WRAP3, "Wrap3", 0, true, kRange, 15 },
    { D3DRS_WRAP4, "Wrap4", 0, true, kRange, 15 },
    { D3DRS_WRAP5, "Wrap5", 0, true, kRange, 15 },
    { D3DRS_WRAP6, "Wrap6", 0, true, kRange, 15 },
    { D3DRS_WRAP7, "Wrap7", 0, true, kRange, 15 },
    { D3DRS_CLIPPING, "Clipping", 1, true, kRange, 1 },
    { D3DRS_LIGHTING, "Lighting", 1, true, kRange, 1 },
    { D3DRS_AMBIENT, "Ambient", 0, true, kAny, 0 },
    { D3DRS_FOGVERTEXMODE, "FogVertexMode", 0, true, kRange, 3 },
    { D3DRS_COLORVERTEX, "ColorVertex", 1, true, kRange, 1 },
    { D3DRS_LOCALVIEWER, "LocalViewer", 1, true, kRange, 1 },
    { D3DRS_NORMALIZENORMALS, "NormalizeNormals", 0, true, kRange, 1 },
    { D3DRS_DIFFUSEMATERIALSOURCE, "DiffuseMaterialSource", 1, true, kRange, 2 },
    { D3DRS_SPECULARMATERIALSOURCE, "SpecularMaterialSource", 2, true, kRange, 2 },
    { D3DRS_AMBIENTMATERIALSOURCE, "AmbientMaterialSource", 0, true, kRange, 2 },
    { D3DRS_EMISSIVEMATERIALSOURCE, "EmissiveMaterialSource", 0, true, kRange, 2 },
    { D3DRS_VERTEXBLEND, "VertexBlend", 0, true, kRange, 3 },
    { D3DRS_CLIPPLANEENABLE, "ClipPlaneEnable", 0, true, kRange, 63 },
    { D3DRS_POINTSIZE, "PointSize", kOne, true, kFloat, 0 },
    { D3DRS_POINTSIZE_MIN, "PointSizeMin", kOne, true, kFloat, 0 },
    { D3DRS_POINTSPRITEENABLE, "PointSpriteEnable", 0, true, kRange, 1 },
    { D3DRS_POINTSCALEENABLE, "PointScaleEnable", 0, true, kRange, 1 },
    { D3DRS_POINTSCALE_A, "PointScaleA", kOne, true, kFloat, 0 },
    // Direct3D 9 resets the B and C point-scale factors to 0.0.
    { D3DRS_POINTSCALE_B, "PointScaleB", 0, true, kFloat, 0 },
    { D3DRS_POINTSCALE_C, "PointScaleC", 0, true, kFloat, 0 },
    { D3DRS_MULTISAMPLEANTIALIAS, "MultiSampleAntialias", 1, true, kRange, 1 },
    { D3DRS_MULTISAMPLEMASK, "MultiSampleMask", 0xFFFFFFFF, true, kAny, 0 },
    { D3DRS_PATCHEDGESTYLE, "PatchEdgeStyle", 0, true, kRange, 1 },
    { D3DRS_DEBUGMONITORTOKEN, "DebugMonitorToken", 0xBAADCAFE, true, kRange, 1 },
    // The device's largest point size depends on the adapter.
    { D3DRS_POINTSIZE_MAX, "PointSizeMax", 0, false, kFloat, 0 },
    { D3DRS_INDEXEDVERTEXBLENDENABLE, "IndexedVertexBlendEnable", 0, true, kRange, 1 },
    { D3DRS_COLORWRITEENABLE, "ColorWriteEnable", 0x0F, true, kRange, 15 },
    { D3DRS_TWEENFACTOR, "TweenFactor", 0, true, kFloat, 0 },
    { D3DRS_BLENDOP, "BlendOp", 1, true, kRange, 5 },
    { D3DRS_DEPTHBIAS, "DepthBias", 0, true, kFloat, 0 },
  };

  // Documented defaults of the states the table above leaves out. They are
  // written on attach but never trusted to suppress a set.
  struct TRenderDefault
  {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };

  const TRenderDefault kUnlistedRenderDefaults[] = {
    { D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC },
    { D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR },
    { D3DRS_SCISSORTESTENABLE, 0 },
    { D3DRS_SLOPESCALEDEPTHBIAS, 0 },
    { D3DRS_ANTIALIASEDLINEENABLE, 0 },
    { D3DRS_MINTESSELLATIONLEVEL, kOne },
    { D3DRS_MAXTESSELLATIONLEVEL, kOne },
    { D3DRS_ADAPTIVETESS_X, 0 },
    { D3DRS_ADAPTIVETESS_Y, 0 },
    { D3DRS_ADAPTIVETESS_Z, kOne },
    { D3DRS_ADAPTIVETESS_W, 0 },
    { D3DRS_ENABLEADAPTIVETESSELLATION, 0 },
    { D3DRS_TWOSIDEDSTENCILMODE, 0 },
    { D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP },
    { D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP },
    { D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP },
    { D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS },
    { D3DRS_COLORWRITEENABLE1, 0x0F },
    { D3DRS_COLORWRITEENABLE2, 0x0F },
    { D3DRS_COLORWRITEENABLE3, 0x0F },
    { D3DRS_BLENDFACTOR, 0xFFFFFFFF },
    { D3DRS_SRGBWRITEENABLE, 0 },
    { D3DRS_WRAP8, 0 },
    { D3DRS_WRAP9, 0 },
    { D3DRS_WRAP10, 0 },
    { D3DRS_WRAP11, 0 },
    { D3DRS_WRAP12, 0 },
    { D3DRS_WRAP13, 0 },
    { D3DRS_WRAP14, 0 },
    { D3DRS_WRAP15, 0 },
    { D3DRS_SEPARATEALPHABLENDENABLE, 0 },
    { D3DRS_SRCBLENDALPHA, D3DBLEND_ONE },
    { D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO },
    { D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD },
  };

  struct TStageState
  {
    D3DTEXTURESTAGESTATETYPE type;
    const char *name;
    // Stage 0's value; the colour and alpha operations of the other stages
    // are D3DTOP_DISABLE and stage s uses texture coordinates s.
    DWORD resetValue;
    ValueRange range;
    DWORD maximum;
  };

  const TStageState kTextureStageStates[] = {
    { D3DTSS_COLOROP, "ColorOp", D3DTOP_MODULATE, kRange, 13 },
    { D3DTSS_COLORARG1, "ColorArg1", D3DTA_TEXTURE, kRange, 4 },
    { D3DTSS_COLORARG2, "ColorArg2", D3DTA_CURRENT, kRange, 4 },
    { D3DTSS_ALPHAOP, "AlphaOp", D3DTOP_SELECTARG1, kRange, 13 },
    { D3DTSS_ALPHAARG1, "AlphaArg1", D3DTA_TEXTURE, kRange, 4 },
    { D3DTSS_ALPHAARG2, "AlphaArg2", D3DTA_CURRENT, kRange, 4 },
    { D3DTSS_BUMPENVMAT00, "BumpEnvMat00", 0, kFloat, 0 },
    { D3DTSS_BUMPENVMAT01, "BumpEnvMat01", 0, kFloat, 0 },
    { D3DTSS_BUMPENVMAT10, "BumpEnvMat10", 0, kFloat, 0 },
    { D3DTSS_BUMPENVMAT11, "BumpEnvMat11", 0, kFloat, 0 },
    { D3DTSS_TEXCOORDINDEX, "TexCoordIndex", 0, kRange, 7 },
    { D3DTSS_BUMPENVLSCALE, "BumpEnvLScale", 0, kFloat, 0 },
    { D3DTSS_BUMPENVLOFFSET, "BumpEnvLOffset", 0, kFloat, 0 },
    { D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags", 0, kRange, 4 },
    { D3DTSS_COLORARG0, "ColorArg0", D3DTA_CURRENT, kRange, 4 },
    { D3DTSS_ALPHAARG0, "AlphaArg0", D3DTA_CURRENT, kRange, 4 },
    { D3DTSS_RESULTARG, "ResultArg", D3DTA_CURRENT, kRange, 1 },
  };

  struct TSamplerDefault
  {
    D3DSAMPLERSTATETYPE type;
    DWORD value;
    // False where the value is not the device's for sure (as for render
    // states): the first set after an attach always reaches the device.
    bool resetKnown;
  };

  const TSamplerDefault kSamplerDefaults[] = {
    { D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP, true },
    { D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP, true },
    { D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP, true },
    { D3DSAMP_BORDERCOLOR, 0, true },
    { D3DSAMP_MAGFILTER, D3DTEXF_POINT, true },
    { D3DSAMP_MINFILTER, D3DTEXF_POINT, true },
    { D3DSAMP_MIPFILTER, D3DTEXF_NONE, true },
    { D3DSAMP_MIPMAPLODBIAS, 0, true },
    { D3DSAMP_MAXMIPLEVEL, 0, true },
    // The device's own default is the integer 1; the cache keeps the
    // pattern of 1.0 and so cannot be sure of either.
    { D3DSAMP_MAXANISOTROPY, kOne, false },
    { D3DSAMP_SRGBTEXTURE, 0, true },
    { D3DSAMP_ELEMENTINDEX, 0, true },
    { D3DSAMP_DMAPOFFSET, 0, true },
  };
}
