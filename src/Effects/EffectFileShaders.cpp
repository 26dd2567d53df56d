// EffectFileShaders.cpp: shader constants, shaders with their generated
// register declarations, and vertex declarations of effect-file passes.
#include "Effects/EffectFileParser.h"

#include "Engine/Platform/DXErrorText.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Utils/TextFormat.h"
#include "Effects/EffectFileText.h"

#include <tinyxml.h>

#include <d3dx9.h>
#include <algorithm>
#include <stdlib.h>
#include <string.h>

using namespace EffectFileText;

namespace
{
  // A constant's elements beyond this are refused: the register counter and
  // the capacity stay far from overflow, and no device has that many registers.
  const long kMaxArraySize = 65536;

  // One row per accepted constant Type: the kind stored in the pass, how many c registers one
  // element takes, and the HLSL type written into the generated declaration.
  struct TConstantType
  {
    const char *name;
    ShaderConstantKind kind;
    // For MatrixArray4x3 this is 1 because ReadShaderConstant first multiplies the element count
    // by 3; a Matrix takes 4, so a lone Matrix at c4 moves the counter to c8.
    int registersPerElement;
    const char *hlslType;
  };
  const TConstantType kConstantTypes[] = {{"Float4", SCK_Float4, 1, "float4"},
                                          {"Matrix", SCK_Matrix, 4, "float4x4"},
                                          {"MatrixArray", SCK_MatrixArray, 4, "float4x4"},
                                          {"MatrixArray4x3", SCK_MatrixArray4x3, 1, "float4x3"},
                                          {"Float4Array", SCK_Float4Array, 1, "float4"}};

  // Linear scan with case-insensitive comparison; null when the text matches no row, which callers
  // turn into an error message.
  const TConstantType *FindConstantType(const std::string &text)
  {
    for (const TConstantType &type : kConstantTypes)
      if (EqualNoCase(text, type.name))
        return &type;
    return NULL;
  }

  // Returns the buffer's text up to its first NUL; an absent buffer or one without data gives an
  // empty string.
  std::string BufferText(ID3DXBuffer *buffer)
  {
    if (!buffer || !buffer->GetBufferPointer())
      return std::string();
    // The buffer may lack a terminating NUL.
    std::string text((const char *)buffer->GetBufferPointer(), buffer->GetBufferSize());
    size_t nul = text.find('\0');
    if (nul != std::string::npos)
      text.resize(nul);
    return text;
  }

  // Takes the pointer by reference so the caller's variable is nulled and a second call does
  // nothing.
  void ReleaseBuffer(ID3DXBuffer *&buffer)
  {
    if (buffer)
      buffer->Release();
    buffer = NULL;
  }

  // size is the byte width of one vertex element of that type and drives the stream offsets;
  // usages carry 0 because they take no space.
  struct TDeclEntry
  {
    const char *name;
    int value;
    UINT size;
  };
  const TDeclEntry kDeclTypes[] = {{"COLOR", D3DDECLTYPE_D3DCOLOR, 4}, {"FLOAT1", D3DDECLTYPE_FLOAT1, 4},
                                   {"FLOAT2", D3DDECLTYPE_FLOAT2, 8},  {"FLOAT3", D3DDECLTYPE_FLOAT3, 12},
                                   {"FLOAT4", D3DDECLTYPE_FLOAT4, 16}, {"SHORT2", D3DDECLTYPE_SHORT2, 4},
                                   {"SHORT4", D3DDECLTYPE_SHORT4, 8},  {"UBYTE4", D3DDECLTYPE_UBYTE4, 4}};
  const TDeclEntry kDeclUsages[] = {
    {"BINORMAL", D3DDECLUSAGE_BINORMAL, 0}, {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES, 0},
    {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT, 0}, {"COLOR", D3DDECLUSAGE_COLOR, 0},
    {"NORMAL", D3DDECLUSAGE_NORMAL, 0}, {"POSITION", D3DDECLUSAGE_POSITION, 0},
    {"TANGENT", D3DDECLUSAGE_TANGENT, 0}, {"TEXCOORD", D3DDECLUSAGE_TEXCOORD, 0}};

  // Tables are listed in ascending byte order already.
  template <size_t N> int LookupDecl(const TDeclEntry (&table)[N], const std::string &name, std::string &expected)
  {
    // Names match after upper-casing, so "float3" finds FLOAT3; -1 marks a miss because 0 is a
    // real value here (FLOAT1 and POSITION).
    std::string upper = Upper(name);
    for (const TDeclEntry &entry : table)
      if (upper == entry.name)
        return entry.value;
    // On a miss expected becomes every name of the table, comma-separated, in table order.
    expected.clear();
    for (const TDeclEntry &entry : table)
    {
      if (!expected.empty())
        expected += ", ";
      expected += entry.name;
    }
    return -1;
  }

  // Lines of an error text: split at "\n" and "\r", no empty lines.
  std::vector<std::string> ErrorLines(const std::string &text)
  {
    // Consecutive separators give no empty entries, so "a\r\n\r\nb" yields just "a" and "b".
    std::vector<std::string> lines;
    std::string line;
    for (char c : text)
    {
      if (c == '\n' || c == '\r')
      {
        if (!line.empty())
          lines.push_back(line);
        line.clear();
      }
      else
        line += c;
    }
    if (!line.empty())
      lines.push_back(line);
    return lines;
  }

  // The digits from 'at' on, as a number that stops growing at a limit far
  // beyond any line or column; false when there is none.
  bool ReadNumber(const std::string &text, size_t &at, long &number)
  {
    size_t first = at;
    number = 0;
    // Each step multiplies at most 1000000000 by 10 before the min, so long runs of digits cannot
    // overflow a long.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
      number = std::min(number * 10 + (text[at] - '0'), 1000000000L);
    // at is left just past the last digit, where the caller checks the next delimiter.
    return at > first;
  }

  // Whether "(LINE,COLUMN):" starts at 'at'.
  bool ReadWindowsPosition(const std::string &line, size_t at, long &lineNumber, long &column)
  {
    return line[at] == '(' && ReadNumber(line, ++at, lineNumber) && at < line.size() && line[at] == ',' &&
           ReadNumber(line, ++at, column) && line.compare(at, 2, "):") == 0;
  }

  // The place a compiler message names: the Windows compiler writes
  // "file(line,col): ..." (the last such group counts), Wine's
  // "file:line:col: ..." (the first colon starts it). Read by hand: the
  // standard regular expressions recurse once per character and a long
  // message line overflows the stack.
  bool ReadErrorPosition(const std::string &line, long &lineNumber, long &column)
  {
    // Tries each '(' from the right; the at ? ... : npos step ends the loop after position 0 is
    // checked instead of searching from an index below zero.
    for (size_t at = line.rfind('('); at != std::string::npos; at = at ? line.rfind('(', at - 1) : std::string::npos)
      if (ReadWindowsPosition(line, at, lineNumber, column))
        return true;
    size_t at = line.find(':');
    return at != std::string::npos && ReadNumber(line, ++at, lineNumber) && at < line.size() && line[at] == ':' &&
           ReadNumber(line, ++at, column) && at < line.size() && line[at] == ':';
  }
}

// --- Shader constants ----------------------------------------------------------

int EffectFileParser::ParseConstantType(const std::string &text, std::string &expected)
{
  const TConstantType *type = FindConstantType(text);
  if (type)
    return type->kind;
  // On a miss the expected text lists all five names of kConstantTypes.
  expected = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
  return -1;
}

bool EffectFileParser::ParseFloat4Literal(const std::string &text, EffectVariable &variable)
{
  // The four components are read in order; on failure the variable is left as it was.
  EffectFloat4 v;
  // Blanks may stand before a number but not before a comma; the closing
  // parenthesis is not required.
  if (sscanf(text.c_str(), "(%f,%f,%f,%f", &v.x, &v.y, &v.z, &v.w) != 4)
    return false;
  variable.SetVector(v);
  return true;
}

void EffectFileParser::ReadShaderConstant(const TiXmlElement *element, bool vertex)
{
  // kind only names the element in messages; counter is a reference, so the register counter of
  // the matching shader kind is moved in place.
  const char *kind = vertex ? "VertexShaderConstant" : "PixelShaderConstant";
  int32_t &counter = vertex ? m_nextVertexRegister : m_nextPixelRegister;

  std::string typeText = AttributeText(element, "Type");
  const char *valueText = Attribute(element, "Value");
  const char *registerText = Attribute(element, "Register");
  const char *arraySize = Attribute(element, "ArraySize");

  const TConstantType *type = FindConstantType(typeText);
  if (!type)
  {
    std::string expected;
    ParseConstantType(typeText, expected);
    AddMessage(FormatText("Error in %s->Type: Find %s; Expected %s\n", kind, typeText.c_str(), expected.c_str()));
    return;
  }

  // Without a Register attribute the constant takes the next free register after the previous
  // constant of the same shader kind.
  long long reg = counter;
  if (registerText)
  {
    // A Register that is not an integer or lies outside -1..INT32_MAX becomes -1, which is
    // reported below; the counter is set to it first.
    if (!ReadInteger(registerText, &reg) || reg < -1 || reg > INT32_MAX)
      reg = -1;
    counter = (int32_t)reg;
  }
  // No ArraySize means one element; atol gives 0 for non-numeric text, which passes as an empty
  // array.
  long n = 1;
  if (arraySize)
  {
    n = atol(arraySize);
    if (n < 0 || n > kMaxArraySize)
    {
      AddMessage(FormatText("Error in %s->ArraySize: Find %s; Expected a count from 0 to %li\n", kind, arraySize,
                        kMaxArraySize));
      return;
    }
  }
  // For example a MatrixArray4x3 with ArraySize 2 at c10: n becomes 6, six registers are taken,
  // the counter moves to c16, and the pass gets a count of 6.
  if (type->kind == SCK_MatrixArray4x3)
    n *= 3;
  // Computed in long long and clamped at INT32_MAX, so a register near the top cannot wrap the
  // counter.
  long long next = reg + (long long)n * type->registersPerElement;
  counter = next > INT32_MAX ? INT32_MAX : (int32_t)next;
  // Checked only after the counter has moved, so later constants without a Register still start
  // past this one.
  if (reg == -1)
  {
    AddMessage(FormatText("Error in %s->Register: Find %s; Expected Integer\n", kind, registerText ? registerText : ""));
    return;
  }

  std::string name;
  // A reference Value binds a named variable for this pass; the record pushed below is what the
  // generated HLSL declares under that name.
  if (IsReference(valueText, &name))
  {
    const char *params = Attribute(element, "Params");
    std::string names[4];
    // Each ParamX..ParamW attribute wins over Params, which fills in for the missing ones; with
    // neither, that parameter is an empty string.
    static const char *const kParamNames[4] = {"ParamX", "ParamY", "ParamZ", "ParamW"};
    for (int i = 0; i < 4; ++i)
    {
      const char *p = Attribute(element, kParamNames[i]);
      names[i] = p ? p : (params ? params : "");
    }
    EffectVariablePtr variable = BindReference(name, names);
    // The capacity is the register-derived element count, so a MatrixArray4x3 gets 3 per matrix;
    // array kinds are given an empty array value before any data arrives.
    variable->SetArrayCapacity((uint32_t)n);
    if (type->kind == SCK_MatrixArray)
      variable->SetMatrixArray(NULL, 0);
    else if (type->kind == SCK_MatrixArray4x3 || type->kind == SCK_Float4Array)
      variable->SetVectorArray(NULL, 0);
    if (vertex)
      m_pass.AddVertexShaderConstant((uint32_t)reg, type->kind, variable, (uint32_t)n);
    else
      m_pass.AddPixelShaderConstant((uint32_t)reg, type->kind, variable, (uint32_t)n);
    (vertex ? m_vertexConstants : m_pixelConstants).push_back({(int32_t)reg, typeText, name, (uint32_t)n});
    return;
  }

  // A literal gets a nameless variable and no declaration record, so HLSL code gets no generated
  // declaration for it.
  EffectVariable literal("", "");
  if (valueText && ParseFloat4Literal(valueText, literal))
  {
    if (vertex)
      m_pass.AddVertexShaderConstant((uint32_t)reg, type->kind, literal);
    else
      m_pass.AddPixelShaderConstant((uint32_t)reg, type->kind, literal);
    return;
  }
  // Reached when Value is missing, not a reference, or not a four-number vector.
  AddMessage(FormatText("Error in %s->Value: Find %s; Expected variable or vector\n", kind, valueText ? valueText : ""));
}

// --- Shaders -----------------------------------------------------------------

std::string EffectFileParser::FormatShaderErrors(const std::string &errors, const std::string &source)
{
  // The source is split only at '\n', keeping any '\r', so source line k is sourceLines[k-1]; a
  // trailing newline leaves a final empty entry.
  std::vector<std::string> sourceLines;
  size_t start = 0;
  for (;;)
  {
    size_t end = source.find('\n', start);
    if (end == std::string::npos)
    {
      sourceLines.push_back(source.substr(start));
      break;
    }
    sourceLines.push_back(source.substr(start, end - start));
    start = end + 1;
  }

  std::string report;
  // Compiler lines without a recognizable position are dropped from the report.
  for (const std::string &line : ErrorLines(errors))
  {
    long lineNumber = 0, column = 0;
    if (!ReadErrorPosition(line, lineNumber, column))
      continue;
    report += line + "\n";
    // A line outside the source gets no source line and caret.
    if (lineNumber < 1 || lineNumber > (long)sourceLines.size())
      continue;
    // The source passed in is the text actually compiled, generated declarations included, so the
    // compiler's line numbers index it directly.
    std::string text = sourceLines[lineNumber - 1];
    while (!text.empty() && text.back() == '\r')
      text.pop_back();
    report += text + "\n";
    // The column is clamped to 0..4096 so a huge number cannot build a huge caret line; that many
    // spaces precede the caret.
    if (column < 0)
      column = 0;
    if (column > 4096)
      column = 4096;
    report += std::string(column, ' ') + "^\n";
  }
  return report;
}

// One declaration line per recorded constant, in recording order; for example a Float4Array of 8
// named lights at c20 gives "float4 lights[8] : register(c20);".
std::string EffectFileParser::DeclareConstants(const std::vector<TConstantDeclaration> &constants)
{
  std::string source;
  for (const TConstantDeclaration &c : constants)
  {
    const TConstantType *type = FindConstantType(c.typeText);
    if (!type)
      continue;
    // A MatrixArray4x3 record counts 3 registers per matrix, so dividing by 3 gives back the
    // matrix count; a length of 0 or 1 is written without brackets.
    uint32_t length = 1;
    if (type->kind == SCK_MatrixArray || type->kind == SCK_Float4Array)
      length = c.count;
    else if (type->kind == SCK_MatrixArray4x3)
      length = c.count / 3;
    if (length > 1)
      source += FormatText("%s %s[%u] : register(c%u);\n", type->hlslType, c.name.c_str(), length, (unsigned)c.reg);
    else
      source += FormatText("%s %s : register(c%u);\n", type->hlslType, c.name.c_str(), (unsigned)c.reg);
  }
  return source;
}

std::string EffectFileParser::BuildVertexShaderSource(const std::string &code) const
{
  // Declarations come straight before the code with no separator, so the compiler's line numbers
  // count them too.
  return DeclareConstants(m_vertexConstants) + code;
}

std::string EffectFileParser::BuildPixelShaderSource(const std::string &code) const
{
  // Sampler lines, a blank line, constant lines, a blank line, then the code; FormatShaderErrors
  // receives this same text, so its line numbers still match.
  std::string source;
  for (const TSamplerBinding &s : m_samplers)
    source += FormatText("sampler %s : register(s%u);\n", s.name.c_str(), s.stage);
  source += "\n";
  source += DeclareConstants(m_pixelConstants);
  source += "\n";
  return source + code;
}

// Sets the selector for the shader element being read; only shaders created after this Match in
// the element's child order use it, since each takes the selector when it is added.
void EffectFileParser::ReadShaderMatch(const TiXmlElement *element)
{
  std::string name;
  if (!IsReference(Attribute(element, "Value"), &name))
  {
    AddMessage("Expected variable in 'Value' attribute\n");
    return;
  }
  m_selectorName = name;
  const char *equal = Attribute(element, "Equal");
  unsigned long long value = 0;
  if (!equal || !ReadUnsigned(equal, &value))
  {
    AddMessage("Expected integer in 'Equal' attribute\n");
    return;
  }
  m_selectorEqual = (uint32_t)value;
  // A missing or non-integer Default leaves -1, meaning no default.
  const char *defaultText = Attribute(element, "Default");
  long long defaultValue = -1;
  if (!defaultText || !ReadInteger(defaultText, &defaultValue))
    defaultValue = -1;
  m_selectorDefault = (int32_t)defaultValue;
}

EffectVariablePtr EffectFileParser::ResolveSelector()
{
  // No Match since BeginShader: no selector, and callers then pass 0 as the match value.
  if (m_selectorName.empty())
    return EffectVariablePtr();
  EffectVariablePtr variable = BindReference(m_selectorName);
  // The default is written only into a variable with no type yet or one already holding a DWORD,
  // so a variable of another type keeps its value.
  if (m_selectorDefault >= 0 && (variable->GetType() == TVUndefined || variable->GetType() == TVDWORD))
    variable->SetDWORD((uint32_t)m_selectorDefault);
  return variable;
}

// Called first for each shader element so a Match or Name from an earlier shader element does not
// carry over.
void EffectFileParser::BeginShader(const TiXmlElement *element)
{
  m_selectorName.clear();
  m_selectorEqual = 0;
  m_selectorDefault = -1;
  m_shaderName = AttributeText(element, "Name");
}

void EffectFileParser::ReadVertexShader(const TiXmlElement *element)
{
  BeginShader(element);
  // Children are read in order: a Declaration must come before the Code that uses it, and each
  // Code creates its shader at once.
  for (const TiXmlElement *child = element->FirstChildElement(); child; child = child->NextSiblingElement())
  {
    if (IsNamed(child, "Declaration"))
      ReadDeclaration(child);
    else if (IsNamed(child, "Code"))
      CompileVertexShaderCode(child);
    else if (IsNamed(child, "Match"))
      ReadShaderMatch(child);
  }
  // Link reuses a shader named by an earlier Code, with its declaration and semantics; it is
  // handled after the children, so any shader from this element's own Code is added first.
  const char *link = Attribute(element, "Link");
  if (!link)
    return;
  std::map<std::string, TNamedVertexShader>::const_iterator found = m_namedVertexShaders.find(link);
  if (found == m_namedVertexShaders.end())
  {
    AddMessage(FormatText("Can't find link to vertex shader %s\n", link));
    return;
  }
  EffectVariablePtr selector = ResolveSelector();
  m_pass.AddVertexShader(found->second.shader, found->second.declaration, selector ? m_selectorEqual : 0, selector);
  m_pass.SetVertexComponents(found->second.semantics);
}

void EffectFileParser::ReadPixelShader(const TiXmlElement *element)
{
  BeginShader(element);
  for (const TiXmlElement *child = element->FirstChildElement(); child; child = child->NextSiblingElement())
  {
    if (IsNamed(child, "Code"))
      CompilePixelShaderCode(child);
    else if (IsNamed(child, "Match"))
      ReadShaderMatch(child);
  }
  const char *link = Attribute(element, "Link");
  if (!link)
    return;
  // Same lookup as the vertex case, against pixel shaders named by earlier Code elements.
  std::map<std::string, IDirect3DPixelShader9 *>::const_iterator found = m_namedPixelShaders.find(link);
  if (found == m_namedPixelShaders.end())
  {
    AddMessage(FormatText("Can't find link to pixel shader %s\n", link));
    return;
  }
  EffectVariablePtr selector = ResolveSelector();
  m_pass.AddPixelShader(found->second, selector ? m_selectorEqual : 0, selector);
}

namespace
{
  // Compiles HLSL or assembles the text; the code buffer on success, else
  // null with the error text.
  ID3DXBuffer *BuildShader(const TiXmlElement *element, const std::string &hlslSource, const std::string &text,
                           const char *defaultProfile, bool hlsl, std::string *errors)
  {
    ID3DXBuffer *code = NULL;
    ID3DXBuffer *errorBuffer = NULL;
    HRESULT hr;
    if (hlsl)
    {
      // Profile and Entry apply only to HLSL; they default to the given profile and "main".
      const char *profile = Attribute(element, "Profile");
      const char *entry = Attribute(element, "Entry");
      hr = D3DXCompileShader(hlslSource.c_str(), (UINT)hlslSource.size(), NULL, NULL, entry ? entry : "main",
                             profile ? profile : defaultProfile, 0, &code, &errorBuffer, NULL);
    }
    else
      hr = D3DXAssembleShader(text.c_str(), (UINT)text.size(), NULL, NULL, 0, &code, &errorBuffer);
    // A code buffer shorter than one DWORD holds no shader token, so it counts as a failure just
    // like a failed HRESULT.
    if (FAILED(hr) || !code || !code->GetBufferPointer() || code->GetBufferSize() < sizeof(DWORD))
    {
      *errors = BufferText(errorBuffer);
      // With no compiler text the HRESULT's name becomes the error, so the message is never empty.
      if (errors->empty())
        *errors = GetDXErrorName(hr);
      ReleaseBuffer(code);
      ReleaseBuffer(errorBuffer);
      return NULL;
    }
    ReleaseBuffer(errorBuffer);
    return code;
  }
}

ID3DXBuffer *EffectFileParser::CompileShaderCode(const TiXmlElement *element, bool vertex, const char *failureText)
{
  // An empty Code element is skipped without a message.
  std::string text = ReadElementText(element);
  if (text.empty())
    return NULL;
  // Any Type other than hlsl (in any case), or none, means assembly of the raw text without
  // generated declarations.
  bool hlsl = EqualNoCase(AttributeText(element, "Type"), "hlsl");
  std::string source = !hlsl ? text : vertex ? BuildVertexShaderSource(text) : BuildPixelShaderSource(text);
  std::string errors;
  // BuildShader picks between the HLSL source and the raw text by hlsl; errors are formatted
  // against the text that was built.
  ID3DXBuffer *code = BuildShader(element, source, text, vertex ? "vs_2_0" : "ps_2_0", hlsl, &errors);
  if (!code)
    AddMessage(FormatText("%s%s\n", failureText, FormatShaderErrors(errors, source).c_str()));
  return code;
}

void EffectFileParser::CompileVertexShaderCode(const TiXmlElement *element)
{
  // From here the code buffer is released on every path, once the shader is created or creation
  // fails.
  ID3DXBuffer *code = CompileShaderCode(element, true, "Error in vertex shader: ");
  if (!code)
    return;

  IDirect3DDevice9 *device = GetStateManager()->GetDevice();
  IDirect3DVertexDeclaration9 *declaration = NULL;
  // m_declElements ends with D3DDECL_END (Stream 0xFF) only after a Declaration element finished,
  // so a Code without an earlier Declaration fails here and throws.
  HRESULT hr = D3DERR_INVALIDCALL;
  // A declaration that was never read has no end marker: nothing to create.
  if (device && !m_declElements.empty() && m_declElements.back().Stream == 0xFF)
    hr = device->CreateVertexDeclaration(m_declElements.data(), &declaration);
  // A null declaration with a success code is reported as E_FAIL.
  if (FAILED(hr) || !declaration)
  {
    code->Release();
    std::string message = FormatText("Effect %s: Failed to create vertex declaration: %s\n",
                                 m_target->GetName().c_str(), GetDXErrorName(FAILED(hr) ? hr : E_FAIL));
    AddMessage(message);
    // The exception carries the same text as the message and unwinds out of the pass being read.
    throw ErrorVertexShaderLoading(message);
  }
  IDirect3DVertexShader9 *shader = NULL;
  hr = device->CreateVertexShader((const DWORD *)code->GetBufferPointer(), &shader);
  code->Release();
  if (FAILED(hr) || !shader)
  {
    declaration->Release();
    std::string message = FormatText("Effect %s: Failed to create vertex shader: %s\n", m_target->GetName().c_str(),
                                 GetDXErrorName(FAILED(hr) ? hr : E_FAIL));
    AddMessage(message);
    throw ErrorVertexShaderLoading(message);
  }

  // Resolved now, so only a Match read before this Code applies.
  EffectVariablePtr selector = ResolveSelector();
  m_pass.AddVertexShader(shader, declaration, selector ? m_selectorEqual : 0, selector);
  // The pass gets the semantics texts as written, including registers that were left out of the
  // declaration.
  m_pass.SetVertexComponents(m_declSemantics);
  // With a Name, the table keeps this shader and declaration for later Link elements, releasing
  // those an earlier element of the same name left; without one, the reader's references are
  // released here.
  if (!m_shaderName.empty())
  {
    TNamedVertexShader &named = m_namedVertexShaders[m_shaderName];
    if (named.shader)
      named.shader->Release();
    if (named.declaration)
      named.declaration->Release();
    named.shader = shader;
    named.declaration = declaration;
    named.semantics = m_declSemantics;
  }
  else
  {
    shader->Release();
    declaration->Release();
  }
}

void EffectFileParser::CompilePixelShaderCode(const TiXmlElement *element)
{
  // Same steps as the vertex case without a declaration; a missing device counts as a creation
  // failure.
  ID3DXBuffer *code = CompileShaderCode(element, false, "Error in pixel shader: \n");
  if (!code)
    return;
  IDirect3DDevice9 *device = GetStateManager()->GetDevice();
  IDirect3DPixelShader9 *shader = NULL;
  HRESULT hr = D3DERR_INVALIDCALL;
  if (device)
    hr = device->CreatePixelShader((const DWORD *)code->GetBufferPointer(), &shader);
  code->Release();
  if (FAILED(hr) || !shader)
  {
    std::string message = FormatText("Effect %s: Failed to create pixel shader: %s\n", m_target->GetName().c_str(),
                                 GetDXErrorName(FAILED(hr) ? hr : E_FAIL));
    AddMessage(message);
    throw ErrorPixelShaderLoading(message);
  }
  EffectVariablePtr selector = ResolveSelector();
  m_pass.AddPixelShader(shader, selector ? m_selectorEqual : 0, selector);
  if (!m_shaderName.empty())
  {
    // operator[] starts a new name's entry as null, so only a replaced shader is released.
    IDirect3DPixelShader9 *&named = m_namedPixelShaders[m_shaderName];
    if (named)
      named->Release();
    named = shader;
  }
  else
    shader->Release();
}

// --- Vertex declarations -------------------------------------------------------

int EffectFileParser::LookupDeclType(const std::string &name, std::string &expected)
{
  return LookupDecl(kDeclTypes, name, expected);
}

int EffectFileParser::LookupDeclUsage(const std::string &name, std::string &expected)
{
  return LookupDecl(kDeclUsages, name, expected);
}

// 0 for a type not in the table; ReadStreamRegister only calls it with a type the table found.
UINT EffectFileParser::DeclTypeSize(int type)
{
  for (const TDeclEntry &entry : kDeclTypes)
    if (entry.value == type)
      return entry.size;
  return 0;
}

// Each Declaration starts over: elements, semantics, usage indexes and stream numbers are reset,
// and the end marker is appended even when every register was refused.
void EffectFileParser::ReadDeclaration(const TiXmlElement *element)
{
  m_declElements.clear();
  m_declSemantics.clear();
  m_usageCounters.clear();
  m_streamNumber = 0;
  for (const TiXmlElement *child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    if (IsNamed(child, "Stream"))
      ReadStream(child);
  D3DVERTEXELEMENT9 end = D3DDECL_END();
  m_declElements.push_back(end);
}

// Each Stream element gets the next stream number, counted from 0 within the Declaration, and its
// offsets restart at 0.
void EffectFileParser::ReadStream(const TiXmlElement *element)
{
  m_streamOffset = 0;
  for (const TiXmlElement *child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    if (IsNamed(child, "Register"))
      ReadStreamRegister(child);
  ++m_streamNumber;
}

// Offsets accumulate within a stream: FLOAT3 then FLOAT2 land at offsets 0 and 12.
void EffectFileParser::ReadStreamRegister(const TiXmlElement *element)
{
  const char *semantics = Attribute(element, "Semantics");
  if (!semantics)
  {
    AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
    return;
  }
  const char *number = Attribute(element, "Number");
  long long value = 0;
  // A bad Number drops the register before the usage counter or the semantics list changes.
  if (!number || !ReadInteger(number, &value))
  {
    AddMessage(FormatText("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                      number ? number : ""));
    return;
  }
  std::string typeText = AttributeText(element, "Type");
  std::string typeExpected, usageExpected;
  int type = LookupDeclType(typeText, typeExpected);
  // The usage index counts registers of one usage across all streams of the Declaration, so the
  // first and second TEXCOORD get 0 and 1; it advances even when the register is refused.
  int usage = LookupDeclUsage(semantics, usageExpected);
  // A usage that was not found counts as POSITION.
  int usageIndex = m_usageCounters[usage < 0 ? (int)D3DDECLUSAGE_POSITION : usage]++;
  if (type < 0)
    AddMessage(FormatText("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                      typeText.c_str(), typeExpected.c_str()));
  if (usage < 0)
    AddMessage(FormatText("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n", semantics,
                      usageExpected.c_str()));
  // Only a register with both a known type and a known usage becomes an element and advances the
  // offset.
  if (type >= 0 && usage >= 0)
  {
    D3DVERTEXELEMENT9 e;
    e.Stream = (WORD)m_streamNumber;
    e.Offset = (WORD)m_streamOffset;
    e.Type = (BYTE)type;
    e.Method = D3DDECLMETHOD_DEFAULT;
    e.Usage = (BYTE)usage;
    e.UsageIndex = (BYTE)usageIndex;
    m_declElements.push_back(e);
    m_streamOffset += DeclTypeSize(type);
  }
  // The semantics text is kept for every register that got this far, so this list can be longer
  // than the element list.
  m_declSemantics.push_back(semantics);
}
