// Pass.cpp: one pass of a technique and its application to the device.
#include "Engine/Effects/Pass.h"

#include "Engine/Graphics/StateManager.h"

#include <algorithm>

namespace
{
  // Builds a new variable named by kind with an empty second argument. The returned pointer is its
  // only holder.
  EffectVariablePtr LocalVariable(const char *kind)
  {
    return std::make_shared<EffectVariable>(kind, std::string());
  }

  // When the caller gives a variable, it is returned as is, so the state follows that variable at
  // apply time. Otherwise the fixed value is wrapped in a new local variable. Either way every
  // stored state entry has a non-null variable, and Apply reads them all the same way.
  EffectVariablePtr LocalDword(const char *kind, uint32_t value, const EffectVariablePtr &variable)
  {
    if (variable)
      return variable;
    EffectVariablePtr local = LocalVariable(kind);
    local->SetDWORD(value);
    return local;
  }

  // First alternative whose selector is absent or holds its value.
  template <class TEntry> const TEntry *SelectShader(const std::vector<TEntry> &entries)
  {
    // Entries are tried in the order they were added. An alternative without a selector matches at
    // once and hides every alternative after it.
    for (const TEntry &entry : entries)
      if (!entry.selectVariable || *entry.selectVariable->GetDWORD() == entry.selectValue)
        return &entry;
    // No match makes Apply set a null pixel shader, or leave the vertex shader state as it was.
    return NULL;
  }

  // A member pointer to the device's float-constant setter lets one upload routine serve both
  // SetPixelShaderConstantF and SetVertexShaderConstantF.
  typedef HRESULT (STDMETHODCALLTYPE IDirect3DDevice9::*ConstantSetter)(UINT, const float *, UINT);

  void UploadConstants(IDirect3DDevice9 *device, ConstantSetter setter,
                       const std::vector<PassShaderConstant> &constants)
  {
    // Register counts follow the kind: a float4 takes one register, a matrix four, and a matrix
    // array four per matrix, so 3 matrices fill 12 registers. Vector arrays and 4x3 matrix arrays
    // take one register per stored vector.
    for (const PassShaderConstant &c : constants)
    {
      const EffectVariable *v = c.variable.get();
      // A constant with no variable is skipped, so its registers keep whatever was uploaded
      // before.
      if (!v)
        continue;
      switch (c.kind)
      {
      case SCK_Float4:
        (device->*setter)(c.firstRegister, (const float *)v->GetVector(), 1);
        break;
      case SCK_Matrix:
        (device->*setter)(c.firstRegister, (const float *)v->GetMatrix(), 4);
        break;
      case SCK_MatrixArray:
        // An absent or empty array sends nothing and leaves the registers as they were.
        if (v->GetMatrixArray() && v->GetMatrixArrayCount() > 0)
          (device->*setter)(c.firstRegister, (const float *)v->GetMatrixArray(), 4 * v->GetMatrixArrayCount());
        break;
      case SCK_MatrixArray4x3:
      case SCK_Float4Array:
        if (v->GetVectorArray() && v->GetVectorArrayCount() > 0)
          (device->*setter)(c.firstRegister, (const float *)v->GetVectorArray(), v->GetVectorArrayCount());
        break;
      }
    }
  }
}

Pass::Pass() : m_vertexComponents(0)
{
}

// The copy starts with empty shader lists, so the release inside operator= finds nothing to
// release.
Pass::Pass(const Pass &other) : m_vertexComponents(0)
{
  *this = other;
}

Pass &Pass::operator=(const Pass &other)
{
  // Self-assignment must return early: the release below would otherwise drop the shared shader
  // references before they are copied back.
  if (this == &other)
    return *this;
  // Releases this pass's shader and declaration references and empties those lists, so the copies
  // below replace rather than add.
  ReleaseReferences();
  m_textureStageStates = other.m_textureStageStates;
  m_samplerStates = other.m_samplerStates;
  m_renderStates = other.m_renderStates;
  m_textures = other.m_textures;
  m_transforms = other.m_transforms;
  m_pixelShaders = other.m_pixelShaders;
  m_vertexShaders = other.m_vertexShaders;
  m_pixelShaderConstants = other.m_pixelShaderConstants;
  m_vertexShaderConstants = other.m_vertexShaderConstants;
  m_vertexComponents = other.m_vertexComponents;
  // The copied lists hold the same interface pointers as other. AddRef gives this pass its own
  // reference to each, so destroying either pass releases only its own share.
  AddReferences();
  return *this;
}

Pass::~Pass()
{
  ReleaseReferences();
}

void Pass::AddReferences()
{
  for (PassPixelShader &e : m_pixelShaders)
    if (e.shader)
      e.shader->AddRef();
  for (PassVertexShader &e : m_vertexShaders)
  {
    if (e.shader)
      e.shader->AddRef();
    if (e.declaration)
      e.declaration->AddRef();
  }
}

void Pass::ReleaseReferences()
{
  for (PassPixelShader &e : m_pixelShaders)
    if (e.shader)
      e.shader->Release();
  for (PassVertexShader &e : m_vertexShaders)
  {
    if (e.shader)
      e.shader->Release();
    if (e.declaration)
      e.declaration->Release();
  }
  // Emptying the lists keeps a later release, from Clear, assignment or the destructor, from
  // releasing the same interfaces twice.
  m_pixelShaders.clear();
  m_vertexShaders.clear();
}

void Pass::Clear()
{
  ReleaseReferences();
  m_textureStageStates.clear();
  m_samplerStates.clear();
  m_renderStates.clear();
  m_textures.clear();
  m_transforms.clear();
  m_pixelShaderConstants.clear();
  m_vertexShaderConstants.clear();
  m_vertexComponents = 0;
}

void Pass::AddTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value,
                                const EffectVariablePtr &variable)
{
  // The state type is stored as a plain number; Apply casts it back to the texture-stage type.
  m_textureStageStates.push_back({stage, (uint32_t)type, LocalDword("LocalTextureStageState", value, variable)});
}

void Pass::AddSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value,
                           const EffectVariablePtr &variable)
{
  m_samplerStates.push_back({sampler, (uint32_t)type, LocalDword("LocalSamplerState", value, variable)});
}

void Pass::AddRenderState(D3DRENDERSTATETYPE state, uint32_t value, const EffectVariablePtr &variable)
{
  m_renderStates.push_back({state, LocalDword("LocalRenderState", value, variable)});
}

void Pass::AddTexture(uint32_t stage, const EffectVariablePtr &variable)
{
  EffectVariablePtr v = variable;
  if (!v)
  {
    // Without a variable the stage gets a local one holding a null texture, so Apply unbinds that
    // stage.
    v = LocalVariable("LocalTexture");
    IDirect3DBaseTexture9 *none = NULL;
    v->SetTexture(none);
  }
  m_textures.push_back({stage, v});
}

void Pass::AddTransform(D3DTRANSFORMSTATETYPE type, const EffectVariablePtr &variable)
{
  m_transforms.push_back({type, variable ? variable : LocalVariable("LocalTransformationVariable")});
}

void Pass::AddPixelShader(IDirect3DPixelShader9 *shader, uint32_t selectValue, const EffectVariablePtr &selectVariable)
{
  // The pass takes its own reference, which ReleaseReferences gives back. The caller keeps the
  // reference it had.
  if (shader)
    shader->AddRef();
  m_pixelShaders.push_back({selectValue, selectVariable, shader});
}

void Pass::AddVertexShader(IDirect3DVertexShader9 *shader, IDirect3DVertexDeclaration9 *declaration,
                           uint32_t selectValue, const EffectVariablePtr &selectVariable)
{
  if (shader)
    shader->AddRef();
  if (declaration)
    declaration->AddRef();
  m_vertexShaders.push_back({selectValue, selectVariable, shader, declaration});
}

void Pass::AddPixelShaderConstant(uint32_t firstRegister, ShaderConstantKind kind, const EffectVariablePtr &variable,
                                  uint32_t declaredCount)
{
  m_pixelShaderConstants.push_back({firstRegister, kind, variable, declaredCount});
}

void Pass::AddVertexShaderConstant(uint32_t firstRegister, ShaderConstantKind kind,
                                   const EffectVariablePtr &variable, uint32_t declaredCount)
{
  m_vertexShaderConstants.push_back({firstRegister, kind, variable, declaredCount});
}

void Pass::AddPixelShaderConstant(uint32_t firstRegister, ShaderConstantKind kind, const EffectVariable &literal)
{
  // The literal's contents are copied into a new local variable, so later changes to literal do
  // not reach the pass. The declared count is recorded as 0.
  EffectVariablePtr local = LocalVariable("LocalPixelShaderConstant");
  *local = literal;
  m_pixelShaderConstants.push_back({firstRegister, kind, local, 0});
}

void Pass::AddVertexShaderConstant(uint32_t firstRegister, ShaderConstantKind kind, const EffectVariable &literal)
{
  EffectVariablePtr local = LocalVariable("LocalVertexShaderConstant");
  *local = literal;
  m_vertexShaderConstants.push_back({firstRegister, kind, local, 0});
}

void Pass::SetVertexComponents(const std::vector<std::string> &semantics)
{
  // Names are matched exactly, case included. Bit i stands for names[i]: {"Position","Tangent"}
  // sets bits 0 and 3, giving 9. Unknown semantics are ignored. The mask is OR-ed into the
  // existing one, never cleared here.
  static const char *const names[kComponentCount] = {"Position", "Normal", "TexCoord", "Tangent", "Binormal"};
  for (const std::string &s : semantics)
    for (int i = 0; i < kComponentCount; ++i)
      if (s == names[i])
        m_vertexComponents |= 1u << i;
}

void Pass::Rebind(EffectVariablePtr &variable, const EffectVariablePtr *found)
{
  // Keeps the current variable when the lookup found nothing or found a null entry.
  if (found && *found)
    variable = *found;
}

void Pass::Apply() const
{
  CStateManager *states = GetStateManager();
  IDirect3DDevice9 *device = states->GetDevice();
  // With no device, no state of any kind is applied.
  if (!device)
    return;

  for (const PassRenderState &e : m_renderStates)
    states->SetRenderState(e.state, *e.variable->GetDWORD());
  // highest is the largest stage touched by a texture-stage state, a sampler state or a texture;
  // -1 means no stage was touched.
  int highest = -1;
  for (const PassStageState &e : m_textureStageStates)
  {
    states->SetTextureStageState(e.stage, (D3DTEXTURESTAGESTATETYPE)e.type, *e.variable->GetDWORD());
    highest = std::max(highest, (int)e.stage);
  }
  for (const PassStageState &e : m_samplerStates)
  {
    states->SetSamplerState(e.stage, (D3DSAMPLERSTATETYPE)e.type, *e.variable->GetDWORD());
    highest = std::max(highest, (int)e.stage);
  }
  for (const PassTexture &e : m_textures)
  {
    device->SetTexture(e.stage, *e.variable->GetTexture());
    highest = std::max(highest, (int)e.stage);
  }
  // The stage after the last one used is switched off. With stages 0 and 2 set, stage 3 gets its
  // color and alpha ops disabled and its texture unbound. With nothing set, stage 0 is disabled.
  // When stage 7 is used, no stage follows it.
  if (highest < 7)
  {
    states->SetTextureStageState(highest + 1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(highest + 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(highest + 1, NULL);
  }
  for (const PassTransform &e : m_transforms)
    states->SetTransform(e.type, e.variable->GetMatrix());

  const PassPixelShader *pixel = SelectShader(m_pixelShaders);
  // Pixel constants are uploaded only when a pixel shader is chosen; otherwise the pixel shader is
  // set to null.
  if (pixel)
  {
    UploadConstants(device, &IDirect3DDevice9::SetPixelShaderConstantF, m_pixelShaderConstants);
    device->SetPixelShader(pixel->shader);
  }
  else
    device->SetPixelShader(NULL);

  const PassVertexShader *vertex = SelectShader(m_vertexShaders);
  // When no vertex alternative matches, the vertex constants, the texture-coordinate settings and
  // the current vertex shader and declaration are all left untouched.
  if (!vertex)
    return;
  UploadConstants(device, &IDirect3DDevice9::SetVertexShaderConstantF, m_vertexShaderConstants);
  // Each of the 8 stages is set to read the coordinate set with its own index, with no texture
  // transform.
  for (DWORD stage = 0; stage < 8; ++stage)
  {
    states->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    states->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
  device->SetVertexShader(vertex->shader);
  device->SetVertexDeclaration(vertex->declaration);
}
