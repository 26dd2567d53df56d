// EffectFileParser.h
//
// EffectFileParser: the reader of XML effect files. It walks one document
// (Effect > Name, Condition > Texture, Technique > Name, Pass > Stage,
// RenderState, Transform, shader constants, VertexShader, PixelShader) and
// fills an Effect: techniques with their passes and variable tables, shaders
// compiled or assembled with D3DX and created on the state cache's device.
//
// The reader never stops at a bad entry: each entry it cannot use is left
// out with one message, and everything else is read. A shader object that
// cannot be created leaves its whole technique out. The caller takes the
// messages afterwards and writes them to the log under a heading line.
//
// Element names compare without regard to ASCII case, attribute names
// exactly. One reader per document; render thread only.
#pragma once

#include "Engine/Effects/Effect.h"

#include <windows.h>
#include <d3d9.h>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct ID3DXBuffer;
class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

// Raised while a pass is read when a shader object cannot be created; the
// reader catches it at the technique, which it leaves out.
class ErrorShaderLoading : public std::runtime_error
{
public:
  explicit ErrorShaderLoading(const std::string &what) : std::runtime_error(what) {}
};
class ErrorVertexShaderLoading : public ErrorShaderLoading
{
public:
  explicit ErrorVertexShaderLoading(const std::string &what) : ErrorShaderLoading(what) {}
};
class ErrorPixelShaderLoading : public ErrorShaderLoading
{
public:
  explicit ErrorPixelShaderLoading(const std::string &what) : ErrorShaderLoading(what) {}
};

class EffectFileParser
{
public:
  EffectFileParser();
  ~EffectFileParser();
  EffectFileParser(const EffectFileParser &) = delete;
  EffectFileParser &operator=(const EffectFileParser &) = delete;

  // Reads length bytes as one effect document into the (emptied) effect;
  // true when the document has an Effect element.
  bool ParseText(const char *text, size_t length, Effect *effect);
  // The same on a parsed document; the target must have been set.
  bool ReadDocument(const TiXmlDocument &document);
  void SetTarget(Effect *effect) { m_target = effect; }

  const std::vector<std::string> &Messages() const { return m_messages; }
  void AddMessage(const std::string &message) { m_messages.push_back(message); }

  // Adds the Texture entries of one Condition element to the target.
  void ReadConditionTextures(const TiXmlElement *condition);
  // The value of the element's first child when it is text or CDATA.
  static std::string ReadElementText(const TiXmlNode *element);

  // Name and value tables (upper-case names). On a miss: 0, and expected
  // gets the table's names.
  static DWORD LookupTextureStageStateName(const std::string &name, std::string &expected);
  static DWORD LookupSamplerStateName(const std::string &name, std::string &expected);
  static DWORD LookupRenderStateName(const std::string &name, std::string &expected);
  static DWORD LookupTransformName(const std::string &name, std::string &expected);
  // Literal values; false (value 0) with the expected text when not accepted.
  static bool ParseTextureStageStateValue(DWORD state, const std::string &text, DWORD &value, std::string &expected);
  static bool ParseSamplerStateValue(DWORD state, const std::string &text, DWORD &value, std::string &expected);
  static bool ParseRenderStateValue(const std::string &text, DWORD state, DWORD &value, std::string &expected);
  // Constant types: -1 with the expected list when unknown.
  static int ParseConstantType(const std::string &text, std::string &expected);
  static bool ParseFloat4Literal(const std::string &text, EffectVariable &variable);
  // Vertex declaration tables.
  static int LookupDeclType(const std::string &name, std::string &expected);
  static int LookupDeclUsage(const std::string &name, std::string &expected);
  static UINT DeclTypeSize(int type);

  // The report of a shader compiler's errors, each with its source line and
  // a caret under the column.
  static std::string FormatShaderErrors(const std::string &errors, const std::string &source);
  // The HLSL source with the pass's generated register declarations.
  std::string BuildVertexShaderSource(const std::string &code) const;
  std::string BuildPixelShaderSource(const std::string &code) const;

  // The current vertex declaration (elements ending in D3DDECL_END once a
  // Declaration is complete) and its semantics texts as written.
  const std::vector<D3DVERTEXELEMENT9> &GetDeclarationElements() const { return m_declElements; }
  const std::vector<std::string> &GetDeclarationSemantics() const { return m_declSemantics; }

private:
  struct TConstantDeclaration
  {
    int32_t reg;
    std::string typeText;
    std::string name;
    uint32_t count;
  };
  struct TSamplerBinding
  {
    uint32_t stage;
    std::string name;
  };
  // "type name[length] : register(cN);" lines of the constants.
  static std::string DeclareConstants(const std::vector<TConstantDeclaration> &constants);

  struct TNamedVertexShader
  {
    IDirect3DVertexDeclaration9 *declaration;
    std::vector<std::string> semantics;
    IDirect3DVertexShader9 *shader;
  };

  void ReadEffect(const TiXmlElement *effect);
  void ReadTechnique(const TiXmlElement *technique);
  // False when the pass ended at a Disabled element.
  bool ReadPass(const TiXmlElement *pass);
  void ReadStage(const TiXmlElement *stage, uint32_t stageNumber);

  void ReadRenderState(const TiXmlElement *element);
  void ReadTransform(const TiXmlElement *element);
  void ReadTextureStageState(const TiXmlElement *element, uint32_t stage);
  void ReadSamplerState(const TiXmlElement *element, uint32_t stage);
  void ReadTexture(const TiXmlElement *element, uint32_t stage);
  // The use of a referenced variable by the current pass.
  EffectVariablePtr BindReference(const std::string &name, const std::string params[4] = NULL);

  void ReadShaderConstant(const TiXmlElement *element, bool vertex);

  void ReadVertexShader(const TiXmlElement *element);
  void ReadPixelShader(const TiXmlElement *element);
  // The start of a VertexShader or PixelShader element: no selector yet,
  // the element's Name.
  void BeginShader(const TiXmlElement *element);
  void ReadShaderMatch(const TiXmlElement *element);
  // The code buffer of a Code element (HLSL with the generated declarations
  // in source, or assembly), or null: empty, or failed with a message that
  // starts with failureText.
  ID3DXBuffer *CompileShaderCode(const TiXmlElement *element, bool vertex, const char *failureText);
  void CompileVertexShaderCode(const TiXmlElement *element);
  void CompilePixelShaderCode(const TiXmlElement *element);
  EffectVariablePtr ResolveSelector();

  void ReadDeclaration(const TiXmlElement *element);
  void ReadStream(const TiXmlElement *element);
  void ReadStreamRegister(const TiXmlElement *element);

  std::vector<std::string> m_messages;
  Effect *m_target;
  Technique m_technique;
  Pass m_pass;
  int32_t m_passIndex;

  std::vector<TConstantDeclaration> m_vertexConstants;
  std::vector<TConstantDeclaration> m_pixelConstants;
  std::vector<TSamplerBinding> m_samplers;
  int32_t m_nextVertexRegister;
  int32_t m_nextPixelRegister;

  std::vector<D3DVERTEXELEMENT9> m_declElements;
  std::vector<std::string> m_declSemantics;
  std::map<int, int> m_usageCounters;
  uint32_t m_streamNumber;
  uint32_t m_streamOffset;

  std::string m_shaderName;
  std::string m_selectorName;
  uint32_t m_selectorEqual;
  int32_t m_selectorDefault;
  std::map<std::string, TNamedVertexShader> m_namedVertexShaders;
  std::map<std::string, IDirect3DPixelShader9 *> m_namedPixelShaders;
};
