// MaterialSemantics.cpp: the variables a material fills for its technique:
// per-map variables of each slot and the semantic variables (transforms,
// camera, lights, fog, ambient, clip plane, time, normalization cube map).
#include "Engine/Materials/MaterialEffectBinding.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "Engine/Platform/DXErrorText.h"
#include "Engine/Materials/MaterialScene.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/StateManager.h"

namespace
{
  enum ESemantic
  {
    S_WorldViewProjectionMatrix = 0,
    S_ViewProjectionMatrix = 1,
    S_WorldViewMatrix = 2,
    S_WorldMatrix = 3,
    S_InverseWorldMatrix = 4,
    S_EyePosition = 5,
    S_TextureFactor = 6,
    S_InverseTransposeWorldMatrix = 7,
    S_NormalizationCubeMap = 8,
    S_LightPosition = 9,
    S_LightRangeValues = 10,
    S_LightMaterialAmbient = 11,
    S_LightMaterialDiffuse = 12,
    S_LightMaterialSpecular = 13,
    S_MaterialDiffuse = 14,
    S_EnvironmentType = 15,
    S_InverseTransposeWorldViewMatrix = 16,
    S_SpecularType = 17,
    S_InverseTransposeViewMatrix = 18,
    S_FogColor = 20,
    S_FogDensity = 21,
    S_FogLinearParameters = 22,
    S_Ambient = 23,
    S_AmbientColor = 24,
    S_LightRange = 25,
    S_LightDirection = 26,
    S_ShaderLightParameters = 27,
    S_Time = 28,
    S_ProjectionMatrix = 29,
    S_ViewMatrix = 30,
    S_DepthBias = 31,
    S_ClipPlane = 32
  };

  struct TSemanticName
  {
    const char *name;
    int id;
  };

  const TSemanticName kSemantics[] = {
      {"WorldViewProjectionMatrix", S_WorldViewProjectionMatrix},
      {"ViewProjectionMatrix", S_ViewProjectionMatrix},
      {"WorldViewMatrix", S_WorldViewMatrix},
      {"WorldMatrix", S_WorldMatrix},
      {"InverseWorldMatrix", S_InverseWorldMatrix},
      {"EyePosition", S_EyePosition},
      {"TextureFactor", S_TextureFactor},
      {"InverseTransposeWorldMatrix", S_InverseTransposeWorldMatrix},
      {"NormalizationCubeMap", S_NormalizationCubeMap},
      {"LightPosition", S_LightPosition},
      {"LightRangeValues", S_LightRangeValues},
      {"LightMaterialAmbient", S_LightMaterialAmbient},
      {"LightMaterialDiffuse", S_LightMaterialDiffuse},
      {"LightMaterialSpecular", S_LightMaterialSpecular},
      {"MaterialDiffuse", S_MaterialDiffuse},
      {"EnvironmentType", S_EnvironmentType},
      {"InverseTransposeWorldViewMatrix", S_InverseTransposeWorldViewMatrix},
      {"SpecularType", S_SpecularType},
      {"InverseTransposeViewMatrix", S_InverseTransposeViewMatrix},
      {"FogColor", S_FogColor},
      {"FogDensity", S_FogDensity},
      {"FogLinearParameters", S_FogLinearParameters},
      {"Ambient", S_Ambient},
      {"AmbientColor", S_AmbientColor},
      {"LightRange", S_LightRange},
      {"LightDirection", S_LightDirection},
      {"ShaderLightParameters", S_ShaderLightParameters},
      {"Time", S_Time},
      {"ProjectionMatrix", S_ProjectionMatrix},
      {"ViewMatrix", S_ViewMatrix},
      {"DepthBias", S_DepthBias},
      {"ClipPlane", S_ClipPlane},
  };

  // Buffers of the array forms.
  enum EBuffer
  {
    B_LightRange = 0,
    B_LightDirection,
    B_ShaderLightParameters,
    B_LightPosition,
    B_LightMaterialDiffuse,
    B_LightMaterialSpecular,
    B_LightMaterialAmbient,
    B_LightRangeValues
  };

  float BitsToFloat(DWORD bits)
  {
    float f;
    memcpy(&f, &bits, 4);
    return f;
  }

  EffectFloat4 UnpackColor(DWORD c)
  {
    return EffectFloat4(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                        ((c >> 24) & 0xFF) / 255.0f);
  }

  D3DXMATRIX Transposed(const D3DXMATRIX &m)
  {
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    return t;
  }

  D3DXMATRIX Inverted(const D3DXMATRIX &m)
  {
    D3DXMATRIX i;
    if (!D3DXMatrixInverse(&i, NULL, &m))
      D3DXMatrixIdentity(&i);
    return i;
  }

  BYTE CubeComponent(float c)
  {
    float v = floorf((c * 0.5f + 0.5f) * 255.0f + 0.5f);
    if (v < 0)
      v = 0;
    if (v > 255)
      v = 255;
    return (BYTE)v;
  }

  bool FillNormalizationCube(IDirect3DCubeTexture9 *cube)
  {
    const int edge = 256;
    for (int face = 0; face < 6; ++face)
    {
      D3DLOCKED_RECT locked;
      HRESULT hr = cube->LockRect((D3DCUBEMAP_FACES)face, 0, &locked, NULL, 0);
      if (FAILED(hr))
      {
        LogPrintf(MainLog, "Failed to lock normalization cube map face %d: %s\n", face, GetDXErrorName(hr));
        return false;
      }
      for (int y = 0; y < edge; ++y)
      {
        BYTE *row = (BYTE *)locked.pBits + (size_t)y * locked.Pitch;
        const float t = (float)y / edge * 2.0f - 1.0f;
        for (int x = 0; x < edge; ++x)
        {
          const float s = (float)x / edge * 2.0f - 1.0f;
          D3DXVECTOR3 d;
          switch (face)
          {
          case 0: d = D3DXVECTOR3(1, -t, -s); break;
          case 1: d = D3DXVECTOR3(-1, -t, s); break;
          case 2: d = D3DXVECTOR3(s, 1, t); break;
          case 3: d = D3DXVECTOR3(s, -1, -t); break;
          case 4: d = D3DXVECTOR3(s, -t, 1); break;
          default: d = D3DXVECTOR3(-s, -t, -1); break;
          }
          D3DXVec3Normalize(&d, &d);
          BYTE *texel = row + x * 4;
          texel[0] = CubeComponent(d.z); // blue
          texel[1] = CubeComponent(d.y); // green
          texel[2] = CubeComponent(d.x); // red
          texel[3] = 0;
        }
      }
      cube->UnlockRect((D3DCUBEMAP_FACES)face, 0);
    }
    return true;
  }

  // What the semantics of one variable write read: the cached transforms,
  // the lights, the variable's form and the binding's array buffers.
  struct TSemanticInputs
  {
    EffectVariable *v;
    int id;
    int lightIndex;
    CStateManager *states;
    IDirect3DDevice9 *device;
    D3DXMATRIX W, V, P;
    SceneLights *lights;
    uint32_t lightCount;
    bool isArray;
    uint32_t declared;
    bool advancedLighting;
    std::vector<EffectFloat4> *buffers;

    EffectFloat4 *Buffer(int which, size_t count) const
    {
      std::vector<EffectFloat4> &buffer = buffers[which];
      buffer.resize(count);
      return buffer.empty() ? NULL : &buffer[0];
    }

    // The light owner's active light of that index; null past the end.
    MaterialLight *ActiveLight(uint32_t index) const { return GetMaterialScene().GetActiveLight(lights, index); }

    D3DMATERIAL9 ReadMaterial() const
    {
      D3DMATERIAL9 material;
      memset(&material, 0, sizeof(material));
      if (device)
        device->GetMaterial(&material);
      return material;
    }

    // The first enabled light slot, if any.
    bool FirstSlotLight(D3DLIGHT9 *light) const
    {
      for (DWORD slot = 0; slot < CStateManager::kLightSlots; ++slot)
        if (states->IsLightEnabled(slot))
        {
          states->GetLight(slot, light);
          return true;
        }
      return false;
    }
  };

  bool WriteTransformSemantic(const TSemanticInputs &in)
  {
    const D3DXMATRIX &W = in.W, &V = in.V, &P = in.P;
    switch (in.id)
    {
    case S_WorldViewProjectionMatrix: in.v->SetMatrix(Transposed(W * V * P)); return true;
    case S_ViewProjectionMatrix: in.v->SetMatrix(Transposed(V * P)); return true;
    case S_WorldViewMatrix: in.v->SetMatrix(Transposed(W * V)); return true;
    case S_WorldMatrix: in.v->SetMatrix(Transposed(W)); return true;
    case S_InverseWorldMatrix: in.v->SetMatrix(Transposed(Inverted(W))); return true;
    case S_InverseTransposeWorldMatrix: in.v->SetMatrix(Inverted(W)); return true;
    case S_InverseTransposeWorldViewMatrix: in.v->SetMatrix(Inverted(W * V)); return true;
    case S_InverseTransposeViewMatrix: in.v->SetMatrix(Inverted(V)); return true;
    case S_ProjectionMatrix: in.v->SetMatrix(Transposed(P)); return true;
    case S_ViewMatrix: in.v->SetMatrix(Transposed(V)); return true;
    default: return false;
    }
  }

  void WriteLightPosition(const TSemanticInputs &in)
  {
    if (in.isArray)
    {
      if (!in.lights)
        return;
      EffectFloat4 *out = in.Buffer(B_LightPosition, in.declared);
      for (uint32_t i = 0; i < in.declared; ++i)
      {
        MaterialLight *light = i < in.lightCount ? in.ActiveLight(i) : NULL;
        const D3DXVECTOR3 *p = light ? light->GetPosition() : NULL;
        out[i] = p ? EffectFloat4(p->x, p->y, p->z, 0) : EffectFloat4(FLT_MAX, FLT_MAX, FLT_MAX, 0);
      }
      in.v->SetVectorArray(out, in.declared);
    }
    else if (!in.advancedLighting)
    {
      D3DLIGHT9 light;
      if (in.FirstSlotLight(&light))
        in.v->SetVector(EffectFloat4(light.Position.x, light.Position.y, light.Position.z, 0));
    }
  }

  EffectFloat4 RangeValues(const D3DLIGHT9 &l)
  {
    return EffectFloat4(l.Attenuation0, l.Attenuation1, l.Attenuation2, 0.04f / l.Attenuation1);
  }

  void WriteLightRangeValues(const TSemanticInputs &in)
  {
    if (in.isArray)
    {
      if (!in.lights || in.lightCount == 0)
        return;
      EffectFloat4 *out = in.Buffer(B_LightRangeValues, in.lightCount);
      for (uint32_t i = 0; i < in.lightCount; ++i)
        out[i] = RangeValues(in.ActiveLight(i)->GetD3DLight());
      in.v->SetVectorArray(out, in.lightCount);
    }
    else if (!in.advancedLighting)
    {
      D3DLIGHT9 l;
      if (in.FirstSlotLight(&l))
        in.v->SetVector(RangeValues(l));
    }
  }

  // The light colour times the material colour: ambient (with the ambient
  // render state added to the light's), diffuse or specular.
  EffectFloat4 LightMaterialColour(int id, const D3DMATERIAL9 &material, const D3DLIGHT9 &l, const EffectFloat4 &A)
  {
    if (id == S_LightMaterialAmbient)
      return EffectFloat4(material.Ambient.r * (l.Ambient.r + A.x), material.Ambient.g * (l.Ambient.g + A.y),
                          material.Ambient.b * (l.Ambient.b + A.z), 0);
    if (id == S_LightMaterialDiffuse)
      return EffectFloat4(material.Diffuse.r * l.Diffuse.r, material.Diffuse.g * l.Diffuse.g,
                          material.Diffuse.b * l.Diffuse.b, 1);
    return EffectFloat4(material.Specular.r * l.Specular.r, material.Specular.g * l.Specular.g,
                        material.Specular.b * l.Specular.b, material.Specular.a * l.Specular.a);
  }

  void WriteLightMaterial(const TSemanticInputs &in)
  {
    const D3DMATERIAL9 material = in.ReadMaterial();
    const EffectFloat4 A = in.id == S_LightMaterialAmbient ? UnpackColor(in.states->GetRenderState(D3DRS_AMBIENT))
                                                           : EffectFloat4(0, 0, 0, 0);
    if (in.isArray)
    {
      if (!in.lights)
        return;
      // Diffuse fills every declared entry (zero past the lights), specular
      // as many as both allow, ambient one per light.
      uint32_t count = in.lightCount;
      int which = B_LightMaterialAmbient;
      if (in.id == S_LightMaterialDiffuse)
      {
        count = in.declared;
        which = B_LightMaterialDiffuse;
      }
      else if (in.id == S_LightMaterialSpecular)
      {
        count = in.declared < in.lightCount ? in.declared : in.lightCount;
        which = B_LightMaterialSpecular;
      }
      EffectFloat4 *out = in.Buffer(which, count);
      for (uint32_t i = 0; i < count; ++i)
        out[i] = i < in.lightCount
                     ? LightMaterialColour(in.id, material, in.ActiveLight(i)->GetD3DLight(), A)
                     : EffectFloat4(0, 0, 0, 0);
      in.v->SetVectorArray(out, count);
    }
    else if (!in.advancedLighting)
    {
      D3DLIGHT9 l;
      memset(&l, 0, sizeof(l));
      in.FirstSlotLight(&l);
      EffectFloat4 value = LightMaterialColour(in.id, material, l, A);
      if (in.id == S_LightMaterialSpecular)
        value = value * 3.3f;
      in.v->SetVector(value);
    }
  }

  // Range, direction or attenuation parameters of a scene light.
  EffectFloat4 ShaderLightValue(int id, MaterialLight *light)
  {
    const float r = light->GetShaderRange();
    if (id == S_LightRange)
      return EffectFloat4(r, r, r, 0);
    if (id == S_LightDirection)
    {
      const D3DVECTOR &d = light->GetD3DLight().Direction;
      return EffectFloat4(d.x, d.y, d.z, 0);
    }
    const float s = light->GetShaderAttenuationSmooth();
    const float k = r / s + 1.0f;
    return EffectFloat4(-1.0f / r, -1.0f / s, k, 1.0f / k);
  }

  void WriteShaderLight(const TSemanticInputs &in)
  {
    if (!in.lights)
      return;
    const int which = in.id == S_LightRange ? B_LightRange : in.id == S_LightDirection ? B_LightDirection
                                                                                         : B_ShaderLightParameters;
    if (in.isArray)
    {
      uint32_t count = in.declared;
      if (in.id == S_ShaderLightParameters)
        count = in.declared < in.lightCount ? in.declared : in.lightCount;
      EffectFloat4 *out = in.Buffer(which, count);
      for (uint32_t i = 0; i < count; ++i)
        out[i] = i < in.lightCount ? ShaderLightValue(in.id, in.ActiveLight(i)) : EffectFloat4(0, 0, 0, 0);
      in.v->SetVectorArray(out, count);
    }
    else
    {
      if (in.lightIndex < 0 || (uint32_t)in.lightIndex >= in.lightCount)
        return;
      EffectFloat4 one = ShaderLightValue(in.id, in.ActiveLight(in.lightIndex));
      if (in.id == S_LightRange)
        one.w = one.x;
      in.v->SetVector(one);
    }
  }

  bool WriteLightSemantic(const TSemanticInputs &in)
  {
    switch (in.id)
    {
    case S_LightPosition: WriteLightPosition(in); return true;
    case S_LightRangeValues: WriteLightRangeValues(in); return true;
    case S_LightMaterialAmbient:
    case S_LightMaterialDiffuse:
    case S_LightMaterialSpecular: WriteLightMaterial(in); return true;
    case S_LightRange:
    case S_LightDirection:
    case S_ShaderLightParameters: WriteShaderLight(in); return true;
    default: return false;
    }
  }

  EffectFloat4 EyePosition()
  {
    EffectFloat4 eye(0, 0, 0, 0);
    if (MaterialCamera *camera = GetMaterialScene().GetAppliedCamera())
    {
      const D3DXVECTOR3 *p = camera->GetPosition();
      if (p)
        eye = EffectFloat4(p->x, p->y, p->z, 0);
    }
    return eye;
  }

  EffectFloat4 ClipPlane(const TSemanticInputs &in)
  {
    EffectFloat4 plane(0, 0, 0, 1);
    if ((in.states->GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) && in.device)
    {
      float p[4] = {0, 0, 0, 1};
      if (SUCCEEDED(in.device->GetClipPlane(0, p)))
        plane = EffectFloat4(p[0], p[1], p[2], p[3]);
    }
    return plane;
  }

  // Semantics read from the device's state: camera, material, fog, ambient,
  // depth bias and clip plane.
  bool WriteDeviceStateSemantic(const TSemanticInputs &in)
  {
    CStateManager *states = in.states;
    switch (in.id)
    {
    case S_EyePosition: in.v->SetVector(EyePosition()); return true;
    case S_MaterialDiffuse:
    {
      const D3DMATERIAL9 material = in.ReadMaterial();
      in.v->SetVector(EffectFloat4(material.Diffuse.r, material.Diffuse.g, material.Diffuse.b, material.Diffuse.a));
      return true;
    }
    case S_FogColor: in.v->SetVector(UnpackColor(states->GetRenderState(D3DRS_FOGCOLOR))); return true;
    case S_FogDensity:
    {
      float d = BitsToFloat(states->GetRenderState(D3DRS_FOGDENSITY));
      in.v->SetVector(EffectFloat4(d, d, d, d));
      return true;
    }
    case S_FogLinearParameters:
    {
      float start = BitsToFloat(states->GetRenderState(D3DRS_FOGSTART));
      float end = BitsToFloat(states->GetRenderState(D3DRS_FOGEND));
      in.v->SetVector(EffectFloat4(1.0f / (end - start), end, 0, 0));
      return true;
    }
    case S_Ambient: in.v->SetDWORD(states->GetRenderState(D3DRS_AMBIENT)); return true;
    case S_AmbientColor: in.v->SetVector(UnpackColor(states->GetRenderState(D3DRS_AMBIENT))); return true;
    case S_DepthBias:
      in.v->SetVector(EffectFloat4(BitsToFloat(states->GetRenderState(D3DRS_DEPTHBIAS)), 0, 0, 0));
      return true;
    case S_ClipPlane: in.v->SetVector(ClipPlane(in)); return true;
    default: return false;
    }
  }
}

// --- Map slot variables -------------------------------------------------------------

void MapSlotVariables::Bind(Technique &technique, const std::string &slotName)
{
  const char *const suffixes[6] = {"", "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU", "AddressV"};
  EffectVariablePtr *targets[6] = {&textureVariable,        &texCoordIndexVariable, &transformMatrixVariable,
                                 &transformFlagsVariable, &addressUVariable,      &addressVVariable};
  for (int i = 0; i < 6; ++i)
  {
    const std::string name = slotName + suffixes[i];
    if (technique.FindVariable(name))
    {
      *targets[i] = technique.GetVariable(name);
      flags |= (uint8_t)(1u << i);
    }
    else
    {
      targets[i]->reset();
      flags &= (uint8_t)~(1u << i);
    }
  }
}

void MapSlotVariables::Write(Map &map, bool force)
{
  if (!map.HasFrameAnimation())
  {
    bool changed = map.TakeChanged();
    if (!changed && !force)
      return;
  }
  if ((flags & kTexture) && textureVariable)
  {
    IDirect3DBaseTexture9 *texture = map.GetCurrentTexture();
    textureVariable->SetTexture(texture);
  }
  if ((flags & kTexCoordIndex) && texCoordIndexVariable)
    texCoordIndexVariable->SetDWORD(map.GetTexCoordIndex());
  if ((flags & kTransformMatrix) && transformMatrixVariable)
    transformMatrixVariable->SetMatrix(*map.GetTextureMatrix());
  if ((flags & kTransformFlags) && transformFlagsVariable)
    transformFlagsVariable->SetDWORD(map.GetTransformFlags());
  if ((flags & kAddressU) && addressUVariable)
    addressUVariable->SetDWORD(map.GetAddressU());
  if ((flags & kAddressV) && addressVVariable)
    addressVVariable->SetDWORD(map.GetAddressV());
}

void MaterialEffectBinding::BuildSlotVariables()
{
  Technique *technique = GetTechnique();
  m_slotVariables.resize(m_slots.size());
  for (size_t i = 0; i < m_slots.size(); ++i)
  {
    if (technique)
      m_slotVariables[i].Bind(*technique, m_slots[i].name);
    else
      m_slotVariables[i].Clear();
    if (m_slots[i].present && m_slots[i].map)
    {
      m_slots[i].map->UpdateTransform(0, 0);
      m_slotVariables[i].Write(*m_slots[i].map, true);
    }
  }
}

void MaterialEffectBinding::RefreshMapsAndSemantics(int lightIndex)
{
  for (size_t i = 0; i < m_slots.size() && i < m_slotVariables.size(); ++i)
  {
    if (!m_slots[i].present || !m_slots[i].map)
      continue;
    m_slots[i].map->UpdateTransform(0, 0);
    m_slotVariables[i].Write(*m_slots[i].map, false);
  }
  SetSemanticVariables(lightIndex);
}

void MaterialEffectBinding::CollectSemanticVariables(Technique &technique, std::vector<SemanticBinding> &list)
{
  m_semanticNames.clear();
  for (const TSemanticName &s : kSemantics)
    m_semanticNames[s.name] = s.id;
  for (const auto &entry : m_semanticNames)
  {
    EffectVariablePtr variable = technique.FindVariable(entry.first);
    if (variable)
      list.push_back({variable, entry.second});
  }
}

void MaterialEffectBinding::SetSemanticVariables(int lightIndex)
{
  for (const SemanticBinding &binding : m_semanticVariables)
    WriteSemantic(binding, lightIndex);
}

IDirect3DCubeTexture9 *MaterialEffectBinding::GetNormalizationCubeMap()
{
  CStateManager *states = GetStateManager();
  if (states->HasSharedCubeTextureFailed())
    return NULL;
  if (IDirect3DCubeTexture9 *cube = states->GetSharedCubeTexture())
    return cube;
  HRESULT hr = states->CreateCubeTexture();
  IDirect3DCubeTexture9 *cube = states->GetSharedCubeTexture();
  if (FAILED(hr) || !cube)
  {
    LogPrintf(MainLog, "Failed to create normalization cube map: %s\n", GetDXErrorName(hr));
    states->MarkSharedCubeTextureFailed();
    return NULL;
  }
  if (!FillNormalizationCube(cube))
  {
    states->MarkSharedCubeTextureFailed();
    return NULL;
  }
  return cube;
}

// Semantics of the material's own maps and timer.
void MaterialEffectBinding::WriteMapSemantic(EffectVariable *v, int id)
{
  switch (id)
  {
  case S_TextureFactor:
  {
    uint8_t flag = m_slots[MAP_DIFFUSE].present      ? m_diffuseMap.GetFlag()
                   : m_slots[MAP_PROJECTION].present ? m_projectionMap.GetFlag()
                                                     : m_diffuseAlphaMap.GetFlag();
    v->SetDWORD((uint32_t)flag << 24);
    break;
  }
  case S_NormalizationCubeMap:
  {
    IDirect3DCubeTexture9 *cube = GetNormalizationCubeMap();
    if (cube)
    {
      IDirect3DBaseTexture9 *texture = cube;
      v->SetTexture(texture);
    }
    break;
  }
  case S_EnvironmentType:
    v->SetDWORD(m_environmentMap.GetCubeTexture() ? 3 : 2);
    break;
  case S_SpecularType:
    v->SetDWORD(m_specularMap.GetCubeTexture() ? 3 : 2);
    break;
  case S_Time:
  {
    float t = (float)m_timer.GetTime();
    v->SetVector(EffectFloat4(t, t, t, t));
    break;
  }
  default:
    break;
  }
}

void MaterialEffectBinding::WriteSemantic(const SemanticBinding &binding, int lightIndex)
{
  EffectVariable *v = binding.variable.get();
  if (!v)
    return;
  TSemanticInputs in;
  in.v = v;
  in.id = binding.semanticId;
  in.lightIndex = lightIndex;
  in.states = States();
  in.W = *in.states->GetTransformCache(D3DTS_WORLD);
  in.V = *in.states->GetTransformCache(D3DTS_VIEW);
  in.P = *in.states->GetTransformCache(D3DTS_PROJECTION);
  in.lights = in.states->GetLightOwner();
  in.lightCount = in.lights ? GetMaterialScene().GetActiveLightCount(in.lights) : 0;
  in.isArray = v->GetType() == TVVectorArray;
  in.declared = v->GetArrayCapacity();
  in.device = m_device ? m_device : in.states->GetDevice();
  in.advancedLighting = m_advancedLighting;
  in.buffers = m_buffers;
  if (!WriteTransformSemantic(in) && !WriteLightSemantic(in) && !WriteDeviceStateSemantic(in))
    WriteMapSemantic(v, in.id);
}
