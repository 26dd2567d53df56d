// EffectFileStates.cpp: render states, stage states, sampler states, stage
// textures and transforms of effect-file passes, with their name tables.
#include "Effects/EffectFileParser.h"

#include "Engine/Utils/TextFormat.h"
#include "Effects/EffectFileText.h"

#include <tinyxml.h>

#include <string.h>

using namespace EffectFileText;

namespace
{
  // Keys are the upper-case names; std::map keeps them sorted by byte value, and that order is the
  // order of the miss lists.
  typedef std::map<std::string, DWORD> TTable;

  // The names must be ASCII upper case, because Find upper-cases the searched text; a lower-case
  // key could never be found.
  struct TEntry
  {
    const char *name;
    DWORD value;
  };

  // An ordered table built once; its miss list is every name in ascending
  // byte order, separated by ", ".
  struct TNamedTable
  {
    // A template on the array size, so the whole array is read with no separate count. When a name
    // occurs twice, the later entry overwrites the earlier one. For example, kFilters gives the
    // miss list "ANISOTROPIC, LINEAR, NONE, POINT".
    template <size_t N> explicit TNamedTable(const TEntry (&entries)[N])
    {
      for (size_t i = 0; i < N; ++i)
        table[entries[i].name] = entries[i].value;
      for (const TTable::value_type &entry : table)
      {
        if (!list.empty())
          list += ", ";
        list += entry.first;
      }
    }
    // The search ignores ASCII case because the text is upper-cased first, so "linear" finds
    // LINEAR. Other characters must match exactly, with no trimming of spaces. On a miss, value is
    // left untouched and the caller resets it.
    bool Find(const std::string &text, DWORD &value) const
    {
      TTable::const_iterator found = table.find(Upper(text));
      if (found == table.end())
        return false;
      value = found->second;
      return true;
    }
    TTable table;
    // Built once in the constructor and handed out as the expected text of error messages.
    std::string list;
  };

  // Every number in this table and in the sampler, render-state and transform tables is nonzero.
  // Lookup returns 0 for a miss, and the Read methods treat 0 as an unknown name, so an entry
  // valued 0 would always be rejected.
  const TEntry kStageStates[] = {
    {"COLOROP", 1}, {"COLORARG1", 2}, {"COLORARG2", 3}, {"ALPHAOP", 4}, {"ALPHAARG1", 5}, {"ALPHAARG2", 6},
    {"BUMPENVMAT00", 7}, {"BUMPENVMAT01", 8}, {"BUMPENVMAT10", 9}, {"BUMPENVMAT11", 10},
    {"TEXCOORDINDEX", 11}, {"BUMPENVLSCALE", 22}, {"BUMPENVLOFFSET", 23}, {"TEXTURETRANSFORMFLAGS", 24},
    {"COLORARG0", 26}, {"ALPHAARG0", 27}, {"RESULTARG", 28}};
  const TEntry kSamplerStates[] = {
    {"ADDRESSU", 1}, {"ADDRESSV", 2}, {"ADDRESSW", 3}, {"BORDERCOLOR", 4}, {"MAGFILTER", 5},
    {"MINFILTER", 6}, {"MIPFILTER", 7}, {"MIPMAPLODBIAS", 8}, {"MAXMIPLEVEL", 9}, {"MAXANISOTROPY", 10}};
  const TEntry kRenderStates[] = {
    {"ZENABLE", 7}, {"FILLMODE", 8}, {"SHADEMODE", 9}, {"ZWRITEENABLE", 14}, {"ALPHATESTENABLE", 15},
    {"LASTPIXEL", 16}, {"SRCBLEND", 19}, {"DESTBLEND", 20}, {"CULLMODE", 22}, {"ZFUNC", 23},
    {"ALPHAREF", 24}, {"ALPHAFUNC", 25}, {"DITHERENABLE", 26}, {"ALPHABLENDENABLE", 27}, {"FOGENABLE", 28},
    {"SPECULARENABLE", 29}, {"FOGCOLOR", 34}, {"FOGTABLEMODE", 35}, {"FOGSTART", 36}, {"FOGEND", 37},
    {"FOGDENSITY", 38}, {"RANGEFOGENABLE", 48}, {"STENCILENABLE", 52}, {"STENCILFAIL", 53},
    {"STENCILZFAIL", 54}, {"STENCILPASS", 55}, {"STENCILFUNC", 56}, {"STENCILREF", 57}, {"STENCILMASK", 58},
    {"STENCILWRITEMASK", 59}, {"TEXTUREFACTOR", 60}, {"WRAP0", 128}, {"WRAP1", 129}, {"WRAP2", 130},
    {"WRAP3", 131}, {"WRAP4", 132}, {"WRAP5", 133}, {"WRAP6", 134}, {"WRAP7", 135}, {"CLIPPING", 136},
    {"LIGHTING", 137}, {"AMBIENT", 139}, {"FOGVERTEXMODE", 140}, {"COLORVERTEX", 141}, {"LOCALVIEWER", 142},
    {"NORMALIZENORMALS", 143}, {"DIFFUSEMATERIALSOURCE", 145}, {"SPECULARMATERIALSOURCE", 146},
    {"AMBIENTMATERIALSOURCE", 147}, {"EMISSIVEMATERIALSOURCE", 148}, {"VERTEXBLEND", 151},
    {"CLIPPLANEENABLE", 152}, {"POINTSIZE", 154}, {"POINTSIZEMIN", 155}, {"POINTSPRITEENABLE", 156},
    {"POINTSCALEENABLE", 157}, {"POINTSCALEA", 158}, {"POINTSCALEB", 159}, {"POINTSCALEC", 160},
    {"MULTISAMPLEANTIALIAS", 161}, {"MULTISAMPLEMASK", 162}, {"PATCHEDGESTYLE", 163},
    {"DEBUGMONITORTOKEN", 165}, {"POINTSIZEMAX", 166}, {"INDEXEDVERTEXBLENDENABLE", 167},
    {"COLORWRITEENABLE", 168}, {"TWEENFACTOR", 170}, {"BLENDOP", 171}, {"DEPTHBIAS", 195}};
  const TEntry kTransforms[] = {{"VIEW", 2}, {"PROJECTION", 3}, {"TEXTURE0", 16}, {"TEXTURE1", 17},
                                {"TEXTURE2", 18}, {"TEXTURE3", 19}, {"TEXTURE4", 20}, {"TEXTURE5", 21},
                                {"TEXTURE6", 22}, {"TEXTURE7", 23}};

  // Stage-state values.
  const TEntry kTextureOps[] = {
    {"DISABLE", 1}, {"SELECTARG1", 2}, {"SELECTARG2", 3}, {"MODULATE", 4}, {"MODULATE2X", 5},
    {"MODULATE4X", 6}, {"ADD", 7}, {"ADDSIGNED", 8}, {"ADDSIGNED2X", 9}, {"SUBTRACT", 10},
    {"ADDSMOOTH", 11}, {"BLENDDIFFUSEALPHA", 12}, {"BLENDTEXTUREALPHA", 13}, {"BLENDFACTORALPHA", 14},
    {"BLENDTEXTUREALPHAPM", 15}, {"BLENDCURRENTALPHA", 16}, {"PREMODULATE", 17},
    {"MODULATEALPHAADDCOLOR", 18}, {"MODULATECOLORADDALPHA", 19}, {"MODULATEINVALPHAADDCOLOR", 20},
    {"MODULATEINVCOLORADDALPHA", 21}, {"BUMPENVMAP", 22}, {"BUMPENVMAPLUMINANCE", 23}, {"DOTPRODUCT3", 24},
    {"MULTIPLYADD", 25}, {"LERP", 26}};
  const TEntry kTextureArgs[] = {{"DIFFUSE", 0}, {"CURRENT", 1}, {"TEXTURE", 2}, {"TFACTOR", 3},
                                 {"SPECULAR", 4}, {"TEMP", 5}, {"SELECTMASK", 15}};
  const TEntry kTexCoordFlags[] = {{"CAMERASPACENORMAL", 0x10000}, {"CAMERASPACEPOSITION", 0x20000},
                                   {"CAMERASPACEREFLECTIONVECTOR", 0x30000}};
  // Combined flags are spelled out as whole names, because Find does not split text at '|'. Only
  // these exact spellings are accepted, e.g. "count3|projected" gives 259.
  const TEntry kTransformFlags[] = {{"DISABLE", 0}, {"COUNT1", 1}, {"COUNT2", 2}, {"COUNT3", 3}, {"COUNT4", 4},
                                    {"PROJECTED", 256}, {"COUNT1|PROJECTED", 257}, {"COUNT2|PROJECTED", 258},
                                    {"COUNT3|PROJECTED", 259}, {"COUNT4|PROJECTED", 260}};
  // Sampler values.
  const TEntry kAddressModes[] = {{"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRRORONCE", 5}};
  const TEntry kFilters[] = {{"NONE", 0}, {"POINT", 1}, {"LINEAR", 2}, {"ANISOTROPIC", 3}};
  // Render-state values.
  const TEntry kZEnable[] = {{"FALSE", 0}, {"TRUE", 1}, {"USEW", 2}};
  const TEntry kFillModes[] = {{"POINT", 1}, {"WIREFRAME", 2}, {"SOLID", 3}};
  const TEntry kShadeModes[] = {{"FLAT", 1}, {"GOURAUD", 2}, {"PHONG", 3}};
  const TEntry kBlends[] = {{"ZERO", 1}, {"ONE", 2}, {"SRCCOLOR", 3}, {"INVSRCCOLOR", 4}, {"SRCALPHA", 5},
                            {"INVSRCALPHA", 6}, {"DESTALPHA", 7}, {"INVDESTALPHA", 8}, {"DESTCOLOR", 9},
                            {"INVDESTCOLOR", 10}, {"SRCALPHASAT", 11}, {"BOTHSRCALPHA", 12},
                            {"BOTHINVSRCALPHA", 13}};
  const TEntry kCullModes[] = {{"NONE", 1}, {"CW", 2}, {"CCW", 3}};
  const TEntry kCompares[] = {{"NEVER", 1}, {"LESS", 2}, {"EQUAL", 3}, {"LESSEQUAL", 4}, {"GREATER", 5},
                              {"NOTEQUAL", 6}, {"GREATEREQUAL", 7}, {"ALWAYS", 8}};
  const TEntry kFogModes[] = {{"NONE", 0}, {"EXP", 1}, {"EXP2", 2}, {"LINEAR", 3}};
  const TEntry kStencilOps[] = {{"KEEP", 1}, {"ZERO", 2}, {"REPLACE", 3}, {"INCRSAT", 4}, {"DECRSAT", 5},
                                {"INVERT", 6}, {"INCR", 7}, {"DECR", 8}};
  const TEntry kMaterialSources[] = {{"MATERIAL", 0}, {"COLOR1", 1}, {"COLOR2", 2}};
  // Names that start with a digit work here because VERTEXBLEND values go only through Named,
  // never through ReadInteger.
  const TEntry kVertexBlends[] = {{"DISABLE", 0}, {"1WEIGHTS", 1}, {"2WEIGHTS", 2}, {"3WEIGHTS", 3},
                                  {"TWEENING", 255}, {"0WEIGHTS", 256}};
  const TEntry kPatchEdges[] = {{"DISCRETE", 0}, {"CONTINUOUS", 1}};
  const TEntry kDebugMonitor[] = {{"ENABLE", 0}, {"DISABLE", 1}};
  const TEntry kBlendOps[] = {{"ADD", 1}, {"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};

  // Holds one lookup table for each name list above; its single instance comes from Tables().
  struct TTables
  {
    TTables()
      : stageStates(kStageStates), samplerStates(kSamplerStates), renderStates(kRenderStates),
        transforms(kTransforms), textureOps(kTextureOps), textureArgs(kTextureArgs),
        texCoordFlags(kTexCoordFlags), transformFlags(kTransformFlags), addressModes(kAddressModes),
        filters(kFilters), zEnable(kZEnable), fillModes(kFillModes), shadeModes(kShadeModes), blends(kBlends),
        cullModes(kCullModes), compares(kCompares), fogModes(kFogModes), stencilOps(kStencilOps),
        materialSources(kMaterialSources), vertexBlends(kVertexBlends), patchEdges(kPatchEdges),
        debugMonitor(kDebugMonitor), blendOps(kBlendOps)
    {
    }
    TNamedTable stageStates, samplerStates, renderStates, transforms;
    TNamedTable textureOps, textureArgs, texCoordFlags, transformFlags, addressModes, filters;
    TNamedTable zEnable, fillModes, shadeModes, blends, cullModes, compares, fogModes, stencilOps,
      materialSources, vertexBlends, patchEdges, debugMonitor, blendOps;
  };

  // A function-local static, built on the first call from any parser method. The language runs
  // that initialization only once, even when the first calls are concurrent. Every later call
  // returns the same object.
  const TTables &Tables()
  {
    static const TTables s_tables;
    return s_tables;
  }

  // On a hit, returns the number and leaves expected unchanged. On a miss, returns 0 and fills
  // expected with the table's name list.
  DWORD Lookup(const TNamedTable &table, const std::string &name, std::string &expected)
  {
    DWORD value = 0;
    if (table.Find(name, value))
      return value;
    expected = table.list;
    return 0;
  }

  // Unlike Lookup, the miss is reported through the result, so 0 is a valid value here (e.g. FALSE
  // in zEnable). On a miss, value is reset to 0 and expected gets the table's name list.
  bool Named(const TNamedTable &table, const std::string &text, DWORD &value, std::string &expected)
  {
    if (table.Find(text, value))
      return true;
    value = 0;
    expected = table.list;
    return false;
  }

  // expectedText becomes the error's expected text. The value read is cut to 32 bits: "-1" becomes
  // 0xFFFFFFFF and "0x100000001" becomes 1. Because of ReadInteger, a leading 0 means octal, so
  // "010" gives 8.
  bool Integer(const std::string &text, DWORD &value, std::string &expected, const char *expectedText)
  {
    long long v = 0;
    if (ReadInteger(text, &v))
    {
      value = (DWORD)(uint32_t)v;
      return true;
    }
    value = 0;
    expected = expectedText;
    return false;
  }

  // The float's bit pattern is copied into the DWORD rather than converted, so "1.0" gives
  // 0x3F800000. memcpy does the copy without reading the float through a pointer of another type.
  bool Float(const std::string &text, DWORD &value, std::string &expected)
  {
    float f = 0.0f;
    if (ReadFloat(text, &f))
    {
      memcpy(&value, &f, sizeof(value));
      return true;
    }
    value = 0;
    expected = "float number";
    return false;
  }

  // Only the words TRUE and FALSE are accepted, in any case; "1" and "0" are rejected.
  bool Boolean(const std::string &text, DWORD &value, std::string &expected)
  {
    if (EqualNoCase(text, "TRUE"))
    {
      value = 1;
      return true;
    }
    if (EqualNoCase(text, "FALSE"))
    {
      value = 0;
      return true;
    }
    value = 0;
    expected = "TRUE or FALSE";
    return false;
  }
}

// Callers treat a result of 0 as an unknown name and find the accepted names in expected.
DWORD EffectFileParser::LookupTextureStageStateName(const std::string &name, std::string &expected)
{
  return Lookup(Tables().stageStates, name, expected);
}

DWORD EffectFileParser::LookupSamplerStateName(const std::string &name, std::string &expected)
{
  return Lookup(Tables().samplerStates, name, expected);
}

DWORD EffectFileParser::LookupRenderStateName(const std::string &name, std::string &expected)
{
  return Lookup(Tables().renderStates, name, expected);
}

DWORD EffectFileParser::LookupTransformName(const std::string &name, std::string &expected)
{
  return Lookup(Tables().transforms, name, expected);
}

// The state number chooses the value grammar: named table, float bits, or a number. A state number
// with no case fails with "nothing" as the expected text.
bool EffectFileParser::ParseTextureStageStateValue(DWORD state, const std::string &text, DWORD &value,
                                                   std::string &expected)
{
  const TTables &t = Tables();
  switch (state)
  {
  case D3DTSS_COLOROP:
  case D3DTSS_ALPHAOP:
    return Named(t.textureOps, text, value, expected);
  case D3DTSS_COLORARG0:
  case D3DTSS_COLORARG1:
  case D3DTSS_COLORARG2:
  case D3DTSS_ALPHAARG0:
  case D3DTSS_ALPHAARG1:
  case D3DTSS_ALPHAARG2:
  case D3DTSS_RESULTARG:
    return Named(t.textureArgs, text, value, expected);
  case D3DTSS_BUMPENVMAT00:
  case D3DTSS_BUMPENVMAT01:
  case D3DTSS_BUMPENVMAT10:
  case D3DTSS_BUMPENVMAT11:
  case D3DTSS_BUMPENVLSCALE:
  case D3DTSS_BUMPENVLOFFSET:
    return Float(text, value, expected);
  // A number is tried first, so text with a leading number never reaches the name table. A failure
  // lists both forms. A name yields only its flag value, e.g. CAMERASPACEPOSITION gives 0x20000
  // with 0 in the low bits.
  case D3DTSS_TEXCOORDINDEX:
  {
    long long v = 0;
    if (ReadInteger(text, &v))
    {
      value = (DWORD)(uint32_t)v;
      return true;
    }
    if (t.texCoordFlags.Find(text, value))
      return true;
    value = 0;
    expected = "Dec or Hex number or " + t.texCoordFlags.list;
    return false;
  }
  case D3DTSS_TEXTURETRANSFORMFLAGS:
    return Named(t.transformFlags, text, value, expected);
  }
  // Reached for a state with no case, so the caller's message says that no value is expected.
  value = 0;
  expected = "nothing";
  return false;
}

bool EffectFileParser::ParseSamplerStateValue(DWORD state, const std::string &text, DWORD &value,
                                              std::string &expected)
{
  const TTables &t = Tables();
  switch (state)
  {
  case D3DSAMP_ADDRESSU:
  case D3DSAMP_ADDRESSV:
  case D3DSAMP_ADDRESSW:
    return Named(t.addressModes, text, value, expected);
  case D3DSAMP_MAGFILTER:
  case D3DSAMP_MINFILTER:
  case D3DSAMP_MIPFILTER:
    return Named(t.filters, text, value, expected);
  case D3DSAMP_MIPMAPLODBIAS:
    return Float(text, value, expected);
  // BORDERCOLOR goes through Integer, so a colour is written as one number, e.g. "0xFF000000".
  case D3DSAMP_BORDERCOLOR:
  case D3DSAMP_MAXMIPLEVEL:
  case D3DSAMP_MAXANISOTROPY:
    return Integer(text, value, expected, "dec or hex number");
  }
  value = 0;
  expected = "nothing";
  return false;
}

// The text comes before the state here, unlike in the stage and sampler parsers; swapping the
// arguments would still compile with the wrong meaning.
bool EffectFileParser::ParseRenderStateValue(const std::string &text, DWORD state, DWORD &value,
                                             std::string &expected)
{
  const TTables &t = Tables();
  switch (state)
  {
  // ZENABLE has its own table instead of Boolean because it also accepts USEW.
  case D3DRS_ZENABLE:
    return Named(t.zEnable, text, value, expected);
  case D3DRS_FILLMODE:
    return Named(t.fillModes, text, value, expected);
  case D3DRS_SHADEMODE:
    return Named(t.shadeModes, text, value, expected);
  case D3DRS_ZWRITEENABLE:
  case D3DRS_ALPHATESTENABLE:
  case D3DRS_LASTPIXEL:
  case D3DRS_DITHERENABLE:
  case D3DRS_ALPHABLENDENABLE:
  case D3DRS_FOGENABLE:
  case D3DRS_SPECULARENABLE:
  case D3DRS_RANGEFOGENABLE:
  case D3DRS_STENCILENABLE:
  case D3DRS_CLIPPING:
  case D3DRS_LIGHTING:
  case D3DRS_COLORVERTEX:
  case D3DRS_LOCALVIEWER:
  case D3DRS_NORMALIZENORMALS:
  case D3DRS_POINTSPRITEENABLE:
  case D3DRS_POINTSCALEENABLE:
  case D3DRS_MULTISAMPLEANTIALIAS:
  case D3DRS_INDEXEDVERTEXBLENDENABLE:
    return Boolean(text, value, expected);
  case D3DRS_SRCBLEND:
  case D3DRS_DESTBLEND:
    return Named(t.blends, text, value, expected);
  case D3DRS_CULLMODE:
    return Named(t.cullModes, text, value, expected);
  case D3DRS_ZFUNC:
  case D3DRS_ALPHAFUNC:
  case D3DRS_STENCILFUNC:
    return Named(t.compares, text, value, expected);
  // These states take raw numbers (masks, colours, reference values) in decimal, hex or octal
  // form.
  case D3DRS_ALPHAREF:
  case D3DRS_FOGCOLOR:
  case D3DRS_STENCILREF:
  case D3DRS_STENCILMASK:
  case D3DRS_STENCILWRITEMASK:
  case D3DRS_TEXTUREFACTOR:
  case D3DRS_WRAP0:
  case D3DRS_WRAP1:
  case D3DRS_WRAP2:
  case D3DRS_WRAP3:
  case D3DRS_WRAP4:
  case D3DRS_WRAP5:
  case D3DRS_WRAP6:
  case D3DRS_WRAP7:
  case D3DRS_AMBIENT:
  case D3DRS_CLIPPLANEENABLE:
  case D3DRS_MULTISAMPLEMASK:
  case D3DRS_COLORWRITEENABLE:
    return Integer(text, value, expected, "dec or hex number");
  case D3DRS_FOGTABLEMODE:
  case D3DRS_FOGVERTEXMODE:
    return Named(t.fogModes, text, value, expected);
  // These values are stored as float bit patterns.
  case D3DRS_FOGSTART:
  case D3DRS_FOGEND:
  case D3DRS_FOGDENSITY:
  case D3DRS_POINTSIZE:
  case D3DRS_POINTSIZE_MIN:
  case D3DRS_POINTSCALE_A:
  case D3DRS_POINTSCALE_B:
  case D3DRS_POINTSCALE_C:
  case D3DRS_POINTSIZE_MAX:
  case D3DRS_TWEENFACTOR:
  case D3DRS_DEPTHBIAS:
    return Float(text, value, expected);
  case D3DRS_STENCILFAIL:
  case D3DRS_STENCILZFAIL:
  case D3DRS_STENCILPASS:
    return Named(t.stencilOps, text, value, expected);
  case D3DRS_DIFFUSEMATERIALSOURCE:
  case D3DRS_SPECULARMATERIALSOURCE:
  case D3DRS_AMBIENTMATERIALSOURCE:
  case D3DRS_EMISSIVEMATERIALSOURCE:
    return Named(t.materialSources, text, value, expected);
  case D3DRS_VERTEXBLEND:
    return Named(t.vertexBlends, text, value, expected);
  case D3DRS_PATCHEDGESTYLE:
    return Named(t.patchEdges, text, value, expected);
  case D3DRS_DEBUGMONITORTOKEN:
    return Named(t.debugMonitor, text, value, expected);
  case D3DRS_BLENDOP:
    return Named(t.blendOps, text, value, expected);
  }
  value = 0;
  expected = "nothing";
  return false;
}

// Reads the State and Value attributes of one element and appends at most one render state to
// m_pass. A missing State attribute becomes empty text, which fails the lookup. On any error, a
// message is added and nothing is appended.
void EffectFileParser::ReadRenderState(const TiXmlElement *element)
{
  std::string stateText = AttributeText(element, "State");
  const char *valueText = Attribute(element, "Value");
  std::string expected;
  DWORD state = LookupRenderStateName(stateText, expected);
  if (!state)
  {
    AddMessage(FormatText("Error: Find: %s; expected: %s.", stateText.c_str(), expected.c_str()));
    return;
  }
  std::string name;
  // A value written as "Variable:name" is stored as 0 together with the bound variable, and the
  // text is not parsed.
  if (IsReference(valueText, &name))
  {
    m_pass.AddRenderState((D3DRENDERSTATETYPE)state, 0, BindReference(name));
    return;
  }
  DWORD value = 0;
  // A missing Value attribute becomes empty text, which every value grammar rejects. The error
  // message then names an empty value.
  std::string text = valueText ? valueText : "";
  if (!ParseRenderStateValue(text, state, value, expected))
  {
    AddMessage(FormatText("Error: Find: %s; expected: %s.", text.c_str(), expected.c_str()));
    return;
  }
  m_pass.AddRenderState((D3DRENDERSTATETYPE)state, value, EffectVariablePtr());
}

// Follows the same steps as ReadRenderState for one texture stage; stage is passed through as
// given.
void EffectFileParser::ReadTextureStageState(const TiXmlElement *element, uint32_t stage)
{
  std::string stateText = AttributeText(element, "State");
  const char *valueText = Attribute(element, "Value");
  std::string expected;
  DWORD state = LookupTextureStageStateName(stateText, expected);
  if (!state)
  {
    AddMessage(FormatText("Error: Find: %s; expected: %s.", stateText.c_str(), expected.c_str()));
    return;
  }
  std::string name;
  if (IsReference(valueText, &name))
  {
    m_pass.AddTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)state, 0, BindReference(name));
    return;
  }
  DWORD value = 0;
  std::string text = valueText ? valueText : "";
  if (!ParseTextureStageStateValue(state, text, value, expected))
  {
    AddMessage(FormatText("Error: Find: %s; expected: %s.", text.c_str(), expected.c_str()));
    return;
  }
  m_pass.AddTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)state, value, EffectVariablePtr());
}

// Follows the same steps as ReadRenderState for the sampler of the given stage.
void EffectFileParser::ReadSamplerState(const TiXmlElement *element, uint32_t stage)
{
  std::string stateText = AttributeText(element, "State");
  const char *valueText = Attribute(element, "Value");
  std::string expected;
  DWORD state = LookupSamplerStateName(stateText, expected);
  if (!state)
  {
    AddMessage(FormatText("Error: Find: %s; expected: %s.", stateText.c_str(), expected.c_str()));
    return;
  }
  std::string name;
  if (IsReference(valueText, &name))
  {
    m_pass.AddSamplerState(stage, (D3DSAMPLERSTATETYPE)state, 0, BindReference(name));
    return;
  }
  DWORD value = 0;
  std::string text = valueText ? valueText : "";
  if (!ParseSamplerStateValue(state, text, value, expected))
  {
    AddMessage(FormatText("Error: Find: %s; expected: %s.", text.c_str(), expected.c_str()));
    return;
  }
  m_pass.AddSamplerState(stage, (D3DSAMPLERSTATETYPE)state, value, EffectVariablePtr());
}

// A texture can only be bound through a variable. A literal value draws a warning, not an error,
// and is skipped. On success, the stage and variable name are also recorded in m_samplers.
void EffectFileParser::ReadTexture(const TiXmlElement *element, uint32_t stage)
{
  const char *valueText = Attribute(element, "Value");
  std::string name;
  if (!IsReference(valueText, &name))
  {
    AddMessage(FormatText("Warning: Texture value is not a variable(\"%s\").", valueText ? valueText : ""));
    return;
  }
  m_pass.AddTexture(stage, BindReference(name));
  m_samplers.push_back({stage, name});
}

// A transform accepts only a variable reference, because there is no literal value parser for
// transforms. On success, m_pass gets the transform bound to that variable.
void EffectFileParser::ReadTransform(const TiXmlElement *element)
{
  std::string stateText = AttributeText(element, "State");
  const char *valueText = Attribute(element, "Value");
  std::string expected;
  DWORD state = LookupTransformName(stateText, expected);
  if (!state)
  {
    AddMessage(FormatText("Error: Find %s; Expected: %s\n", stateText.c_str(), expected.c_str()));
    return;
  }
  std::string name;
  if (!IsReference(valueText, &name))
  {
    AddMessage("Transformation value must be variable\n");
    return;
  }
  m_pass.AddTransform((D3DTRANSFORMSTATETYPE)state, BindReference(name));
}
