// Pass.h
//
// Pass: one rendering pass of a technique. It holds the render, texture-stage
// and sampler states, stage textures, transforms, shader constants and shader
// alternatives that must be in force before a mesh part is drawn once. Every
// entry reads its value from an EffectVariable when the pass is applied; an
// entry given a literal gets a pass-local variable of its own, named after
// its kind ("LocalRenderState", ...).
//
// States and transforms go through the state cache; textures, shaders,
// shader constants and the vertex declaration go straight to the device.
// Apply restores nothing: callers bracket drawing with PushStates/PopStates.
//
// Render thread only; no locks.
#pragma once

#include "Engine/Effects/EffectVariable.h"

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>
#include <string>
#include <unordered_map>
#include <vector>

// The "Type" of a shader constant in an effect file.
enum ShaderConstantKind
{
  SCK_Float4 = 0,
  SCK_Matrix = 1,
  SCK_MatrixArray = 2,
  SCK_MatrixArray4x3 = 3,
  SCK_Float4Array = 4
};

struct PassStageState
{
  uint32_t stage;
  uint32_t type;
  EffectVariablePtr variable;
};

struct PassRenderState
{
  D3DRENDERSTATETYPE state;
  EffectVariablePtr variable;
};

struct PassTexture
{
  uint32_t stage;
  EffectVariablePtr variable;
};

struct PassTransform
{
  D3DTRANSFORMSTATETYPE type;
  EffectVariablePtr variable;
};

struct PassPixelShader
{
  uint32_t selectValue;
  EffectVariablePtr selectVariable;
  IDirect3DPixelShader9 *shader;
};

struct PassVertexShader
{
  uint32_t selectValue;
  EffectVariablePtr selectVariable;
  IDirect3DVertexShader9 *shader;
  IDirect3DVertexDeclaration9 *declaration;
};

struct PassShaderConstant
{
  uint32_t firstRegister;
  ShaderConstantKind kind;
  EffectVariablePtr variable;
  uint32_t declaredCount;
};

class Pass
{
public:
  // Vertex components a pass's declaration uses (bit numbers).
  enum
  {
    kPosition = 0,
    kNormal = 1,
    kTexCoord = 2,
    kTangent = 3,
    kBinormal = 4,
    kComponentCount = 5
  };

  Pass();
  Pass(const Pass &other);
  Pass &operator=(const Pass &other);
  ~Pass();

  // Adders; an empty variable where a literal is allowed makes a pass-local one.
  void AddTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value,
                            const EffectVariablePtr &variable);
  void AddSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value,
                       const EffectVariablePtr &variable);
  void AddRenderState(D3DRENDERSTATETYPE state, uint32_t value, const EffectVariablePtr &variable);
  void AddTexture(uint32_t stage, const EffectVariablePtr &variable);
  void AddTransform(D3DTRANSFORMSTATETYPE type, const EffectVariablePtr &variable);
  // The entries take their own references to the objects.
  void AddPixelShader(IDirect3DPixelShader9 *shader, uint32_t selectValue, const EffectVariablePtr &selectVariable);
  void AddVertexShader(IDirect3DVertexShader9 *shader, IDirect3DVertexDeclaration9 *declaration,
                       uint32_t selectValue, const EffectVariablePtr &selectVariable);
  // A named variable with its declared element count ...
  void AddPixelShaderConstant(uint32_t firstRegister, ShaderConstantKind kind, const EffectVariablePtr &variable,
                              uint32_t declaredCount);
  void AddVertexShaderConstant(uint32_t firstRegister, ShaderConstantKind kind, const EffectVariablePtr &variable,
                               uint32_t declaredCount);
  // ... or a literal, copied into a pass-local variable.
  void AddPixelShaderConstant(uint32_t firstRegister, ShaderConstantKind kind, const EffectVariable &literal);
  void AddVertexShaderConstant(uint32_t firstRegister, ShaderConstantKind kind, const EffectVariable &literal);

  // Semantics texts of a vertex declaration; sets the flags it names.
  void SetVertexComponents(const std::vector<std::string> &semantics);
  bool NeedsTangents() const { return (m_vertexComponents & (1u << kTangent)) != 0; }
  uint32_t GetVertexComponents() const { return m_vertexComponents; }

  // Puts the pass in force on the state cache's device.
  void Apply() const;

  // Entries whose variable's name the table holds share the table's variable.
  template <class TTable> void RebindVariables(const TTable &table);

  void Clear();

  const std::vector<PassStageState> &GetTextureStageStates() const { return m_textureStageStates; }
  const std::vector<PassStageState> &GetSamplerStates() const { return m_samplerStates; }
  const std::vector<PassRenderState> &GetRenderStates() const { return m_renderStates; }
  const std::vector<PassTexture> &GetTextures() const { return m_textures; }
  const std::vector<PassTransform> &GetTransforms() const { return m_transforms; }
  const std::vector<PassPixelShader> &GetPixelShaders() const { return m_pixelShaders; }
  const std::vector<PassVertexShader> &GetVertexShaders() const { return m_vertexShaders; }
  const std::vector<PassShaderConstant> &GetPixelShaderConstants() const { return m_pixelShaderConstants; }
  const std::vector<PassShaderConstant> &GetVertexShaderConstants() const { return m_vertexShaderConstants; }

private:
  void AddReferences();
  void ReleaseReferences();
  static void Rebind(EffectVariablePtr &variable, const EffectVariablePtr *found);
  template <class TTable> static const EffectVariablePtr *Lookup(const TTable &table, const EffectVariablePtr &v);

  std::vector<PassStageState> m_textureStageStates;
  std::vector<PassStageState> m_samplerStates;
  std::vector<PassRenderState> m_renderStates;
  std::vector<PassTexture> m_textures;
  std::vector<PassTransform> m_transforms;
  std::vector<PassPixelShader> m_pixelShaders;
  std::vector<PassVertexShader> m_vertexShaders;
  std::vector<PassShaderConstant> m_pixelShaderConstants;
  std::vector<PassShaderConstant> m_vertexShaderConstants;
  uint32_t m_vertexComponents;
};

// The table is any map from name to a record with a `variable` member.
template <class TTable> const EffectVariablePtr *Pass::Lookup(const TTable &table, const EffectVariablePtr &v)
{
  if (!v)
    return NULL;
  typename TTable::const_iterator found = table.find(v->GetName());
  return found == table.end() ? NULL : &found->second.variable;
}

template <class TTable> void Pass::RebindVariables(const TTable &table)
{
  for (PassStageState &e : m_textureStageStates)
    Rebind(e.variable, Lookup(table, e.variable));
  for (PassStageState &e : m_samplerStates)
    Rebind(e.variable, Lookup(table, e.variable));
  for (PassRenderState &e : m_renderStates)
    Rebind(e.variable, Lookup(table, e.variable));
  for (PassTexture &e : m_textures)
    Rebind(e.variable, Lookup(table, e.variable));
  for (PassTransform &e : m_transforms)
    Rebind(e.variable, Lookup(table, e.variable));
  for (PassPixelShader &e : m_pixelShaders)
    Rebind(e.selectVariable, Lookup(table, e.selectVariable));
  for (PassVertexShader &e : m_vertexShaders)
    Rebind(e.selectVariable, Lookup(table, e.selectVariable));
  for (PassShaderConstant &e : m_pixelShaderConstants)
    Rebind(e.variable, Lookup(table, e.variable));
  for (PassShaderConstant &e : m_vertexShaderConstants)
    Rebind(e.variable, Lookup(table, e.variable));
}
