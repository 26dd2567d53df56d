// MaterialSemantics.cpp: the variables a material fills for its technique:
// per-map variables of each slot and the semantic variables (transforms,
// camera, lights, fog, ambient, clip plane, time, normalization cube map).
#include "Engine/MaterialEffectBinding.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "Engine/Camera.h"
#include "Engine/DXErrorText.h"
#include "Engine/Light.h"
#include "Engine/Log.h"
#include "Engine/StateManager.h"

namespace
{
  // The ids kSemantics maps names to and WriteSemantic switches on; 19 is not used.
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

  // Each name is looked up as a variable in the technique; CollectSemanticVariables binds those it
  // finds to the id beside them.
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
    // Indices into m_buffers, one per array semantic, so each keeps its own storage for
    // SetVectorArray.
    B_LightRange = 0,
    B_LightDirection,
    B_ShaderLightParameters,
    B_LightPosition,
    B_LightMaterialDiffuse,
    B_LightMaterialSpecular,
    B_LightMaterialAmbient,
    B_LightRangeValues
  };

  // Fog density, start, end and depth bias render states hold float bits in a DWORD; memcpy reads
  // them back without pointer aliasing.
  float BitsToFloat(DWORD bits)
  {
    float f;
    memcpy(&f, &bits, 4);
    return f;
  }

  // ARGB bytes to (r, g, b, a) in 0..1; 0xFF804000 gives (0.502, 0.251, 0, 1).
  EffectFloat4 UnpackColor(DWORD c)
  {
    return EffectFloat4(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                        ((c >> 24) & 0xFF) / 255.0f);
  }

  // Most matrices are transposed before SetMatrix; the inverse-transpose semantics pass the plain
  // inverse, which is the transpose of the inverse-transpose.
  D3DXMATRIX Transposed(const D3DXMATRIX &m)
  {
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    return t;
  }

  // A singular matrix gives identity.
  D3DXMATRIX Inverted(const D3DXMATRIX &m)
  {
    D3DXMATRIX i;
    if (!D3DXMatrixInverse(&i, NULL, &m))
      D3DXMatrixIdentity(&i);
    return i;
  }

  // Maps -1..1 to a rounded byte, clamped: -1 gives 0, 0 gives 128 (127.5 + 0.5 floored), 1 gives
  // 255.
  BYTE CubeComponent(float c)
  {
    float v = floorf((c * 0.5f + 0.5f) * 255.0f + 0.5f);
    if (v < 0)
      v = 0;
    if (v > 255)
      v = 255;
    return (BYTE)v;
  }

  // Writes four bytes per texel over a 256 by 256 area of each face, so the cube must be made with
  // that edge and a 32-bit format.
  bool FillNormalizationCube(IDirect3DCubeTexture9 *cube)
  {
    const int edge = 256;
    for (int face = 0; face < 6; ++face)
    {
      D3DLOCKED_RECT locked;
      // A failed lock stops the fill with faces already written left as they are.
      HRESULT hr = cube->LockRect((D3DCUBEMAP_FACES)face, 0, &locked, NULL, 0);
      if (FAILED(hr))
      {
        LogPrintf(MainLog, "Failed to lock normalization cube map face %d: %s\n", face, GetDXErrorName(hr));
        return false;
      }
      for (int y = 0; y < edge; ++y)
      {
        BYTE *row = (BYTE *)locked.pBits + (size_t)y * locked.Pitch;
        // Texel coordinates run from -1 to just under 1: x = 0 gives -1, x = 128 gives 0.
        const float t = (float)y / edge * 2.0f - 1.0f;
        for (int x = 0; x < edge; ++x)
        {
          const float s = (float)x / edge * 2.0f - 1.0f;
          D3DXVECTOR3 d;
          // Faces in D3DCUBEMAP_FACES order: +X, -X, +Y, -Y, +Z, -Z; each case gives the direction
          // through the texel.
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
          // Alpha is left at 0.
          texel[3] = 0;
        }
      }
      cube->UnlockRect((D3DCUBEMAP_FACES)face, 0);
    }
    return true;
  }
}

// --- Map slot variables -------------------------------------------------------------

void MapSlotVariables::Bind(Technique &technique, const std::string &slotName)
{
  // Bit i of flags stands for suffix i, so this order must match the flag constants Write tests;
  // slot "Bump" looks up "Bump", "BumpTexCoordIndex" and so on.
  const char *const suffixes[6] = {"", "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU", "AddressV"};
  EffectVariable **targets[6] = {&textureVariable,        &texCoordIndexVariable, &transformMatrixVariable,
                                 &transformFlagsVariable, &addressUVariable,      &addressVVariable};
  for (int i = 0; i < 6; ++i)
  {
    const std::string name = slotName + suffixes[i];
    // A missing variable is nulled and its bit cleared, so Write skips it.
    if (technique.FindVariable(name))
    {
      *targets[i] = technique.GetVariable(name).get();
      flags |= (uint8_t)(1u << i);
    }
    else
    {
      *targets[i] = NULL;
      flags &= (uint8_t)~(1u << i);
    }
  }
}

// Frame-animated maps are written on every call; others only when TakeChanged reports a change or
// force is set.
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
  // One variable set per slot, at the same index.
  m_slotVariables.resize(m_slots.size());
  for (size_t i = 0; i < m_slots.size(); ++i)
  {
    if (m_technique)
      m_slotVariables[i].Bind(*m_technique, m_slots[i].name);
    else
      m_slotVariables[i].Clear();
    // Forced first write so the variables hold the map's values even if nothing has changed since.
    if (m_slots[i].present && m_slots[i].map)
    {
      m_slots[i].map->UpdateTransform(0, 0);
      m_slotVariables[i].Write(*m_slots[i].map, true);
    }
  }
}

// Per-draw refresh: unforced map writes, then every bound semantic for this light index.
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
  // The name table is rebuilt each call; list is appended to, not cleared.
  m_semanticNames.clear();
  for (const TSemanticName &s : kSemantics)
    m_semanticNames[s.name] = s.id;
  // Only names the technique declares end up in the list.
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

// Resizes the buffer to count and returns its start, or NULL for a count of 0; the pointer holds
// only until the same buffer is resized again.
EffectFloat4 *MaterialEffectBinding::Buffer(int which, size_t count)
{
  std::vector<EffectFloat4> &buffer = m_buffers[which];
  buffer.resize(count);
  return buffer.empty() ? NULL : &buffer[0];
}

// The cube lives in the state manager and is made and filled once; a failure is marked there, so
// later calls return null without trying again.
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

void MaterialEffectBinding::WriteSemantic(const SemanticBinding &binding, int a)
{
  EffectVariable *v = binding.variable.get();
  if (!v)
    return;
  // The binding's own state manager and device, when set, take the place of the global ones.
  CStateManager *states = m_stateManager ? m_stateManager : GetStateManager();
  const D3DXMATRIX W(*states->GetTransformCache(D3DTS_WORLD));
  const D3DXMATRIX V(*states->GetTransformCache(D3DTS_VIEW));
  const D3DXMATRIX P(*states->GetTransformCache(D3DTS_PROJECTION));
  SceneLights *lights = states->GetLightOwner();
  const uint32_t lightCount = lights ? lights->GetActiveLightCount() : 0;
  // Array variables take the per-light path; their declared capacity sets most array lengths
  // below.
  const bool isArray = v->GetType() == TVVectorArray;
  const uint32_t declared = v->GetArrayCapacity();

  D3DMATERIAL9 material;
  memset(&material, 0, sizeof(material));
  IDirect3DDevice9 *device = m_device ? m_device : states->GetDevice();
  auto readMaterial = [&]() {
    if (device)
      device->GetMaterial(&material);
  };
  // The first enabled light slot, if any.
  auto firstSlotLight = [&](D3DLIGHT9 *light) -> bool {
    for (DWORD slot = 0; slot < CStateManager::kLightSlots; ++slot)
      if (states->IsLightEnabled(slot))
      {
        states->GetLight(slot, light);
        return true;
      }
    return false;
  };

  switch (binding.semanticId)
  {
  case S_WorldViewProjectionMatrix:
    // W * V * P in row-vector order, transposed for the effect.
    v->SetMatrix(Transposed(W * V * P));
    break;
  case S_ViewProjectionMatrix:
    v->SetMatrix(Transposed(V * P));
    break;
  case S_WorldViewMatrix:
    v->SetMatrix(Transposed(W * V));
    break;
  case S_WorldMatrix:
    v->SetMatrix(Transposed(W));
    break;
  case S_InverseWorldMatrix:
    v->SetMatrix(Transposed(Inverted(W)));
    break;
  case S_EyePosition:
  {
    EffectFloat4 eye(0, 0, 0, 0);
    if (Camera *camera = Camera::GetCurrent())
    {
      const D3DXVECTOR3 *p = camera->GetPosition();
      if (p)
        eye = EffectFloat4(p->x, p->y, p->z, 0);
    }
    v->SetVector(eye);
    break;
  }
  case S_TextureFactor:
  {
    // The flag comes from the diffuse map, else the projection map, else the diffuse-alpha map,
    // and goes to the top byte: 0x80 gives 0x80000000.
    uint8_t flag = m_slots[MAP_DIFFUSE].present      ? m_diffuseMap.GetFlag()
                   : m_slots[MAP_PROJECTION].present ? m_projectionMap.GetFlag()
                                                     : m_diffuseAlphaMap.GetFlag();
    v->SetDWORD((uint32_t)flag << 24);
    break;
  }
  case S_InverseTransposeWorldMatrix:
    v->SetMatrix(Inverted(W));
    break;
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
  case S_LightPosition:
    if (isArray)
    {
      if (!lights)
        break;
      // All declared entries are filled; those past the active lights, or whose light has no
      // position, get FLT_MAX.
      EffectFloat4 *out = Buffer(B_LightPosition, declared);
      for (uint32_t i = 0; i < declared; ++i)
      {
        Light *light = i < lightCount ? lights->GetActiveLight(i) : NULL;
        const D3DXVECTOR3 *p = light ? light->GetPosition() : NULL;
        out[i] = p ? EffectFloat4(p->x, p->y, p->z, 0) : EffectFloat4(FLT_MAX, FLT_MAX, FLT_MAX, 0);
      }
      v->SetVectorArray(out, declared);
    }
    else if (!m_advancedLighting)
    {
      D3DLIGHT9 light;
      // The non-array form is written only without advanced lighting and only when a slot light is
      // enabled; otherwise the variable keeps its value.
      if (firstSlotLight(&light))
        v->SetVector(EffectFloat4(light.Position.x, light.Position.y, light.Position.z, 0));
    }
    break;
  case S_LightRangeValues:
    if (isArray)
    {
      if (!lights || lightCount == 0)
        break;
      // This array has the active light count as its length, and nothing is written when there are
      // no lights.
      EffectFloat4 *out = Buffer(B_LightRangeValues, lightCount);
      for (uint32_t i = 0; i < lightCount; ++i)
      {
        const D3DLIGHT9 &l = lights->GetActiveLight(i)->GetD3DLight();
        // w is 0.04 / Attenuation1: an Attenuation1 of 0.02 gives 2.
        out[i] = EffectFloat4(l.Attenuation0, l.Attenuation1, l.Attenuation2, 0.04f / l.Attenuation1);
      }
      v->SetVectorArray(out, lightCount);
    }
    else if (!m_advancedLighting)
    {
      D3DLIGHT9 l;
      if (firstSlotLight(&l))
        v->SetVector(EffectFloat4(l.Attenuation0, l.Attenuation1, l.Attenuation2, 0.04f / l.Attenuation1));
    }
    break;
  case S_LightMaterialAmbient:
  {
    readMaterial();
    const EffectFloat4 A = UnpackColor(states->GetRenderState(D3DRS_AMBIENT));
    // Per channel, material ambient times (light ambient + global ambient render state).
    auto value = [&](const D3DCOLORVALUE &L) {
      return EffectFloat4(material.Ambient.r * (L.r + A.x), material.Ambient.g * (L.g + A.y),
                          material.Ambient.b * (L.b + A.z), 0);
    };
    if (isArray)
    {
      if (!lights)
        break;
      EffectFloat4 *out = Buffer(B_LightMaterialAmbient, lightCount);
      for (uint32_t i = 0; i < lightCount; ++i)
        out[i] = value(lights->GetActiveLight(i)->GetD3DLight().Ambient);
      v->SetVectorArray(out, lightCount);
    }
    else if (!m_advancedLighting)
    {
      D3DLIGHT9 l;
      // Zeroed first, so with no enabled slot the light adds nothing and only the global ambient
      // remains.
      memset(&l, 0, sizeof(l));
      firstSlotLight(&l);
      v->SetVector(value(l.Ambient));
    }
    break;
  }
  case S_LightMaterialDiffuse:
  {
    readMaterial();
    auto value = [&](const D3DCOLORVALUE &L) {
      return EffectFloat4(material.Diffuse.r * L.r, material.Diffuse.g * L.g, material.Diffuse.b * L.b, 1);
    };
    if (isArray)
    {
      if (!lights)
        break;
      EffectFloat4 *out = Buffer(B_LightMaterialDiffuse, declared);
      for (uint32_t i = 0; i < declared; ++i)
        out[i] = i < lightCount ? value(lights->GetActiveLight(i)->GetD3DLight().Diffuse) : EffectFloat4(0, 0, 0, 0);
      v->SetVectorArray(out, declared);
    }
    else if (!m_advancedLighting)
    {
      D3DLIGHT9 l;
      memset(&l, 0, sizeof(l));
      firstSlotLight(&l);
      v->SetVector(value(l.Diffuse));
    }
    break;
  }
  case S_LightMaterialSpecular:
  {
    readMaterial();
    auto value = [&](const D3DCOLORVALUE &L) {
      return EffectFloat4(material.Specular.r * L.r, material.Specular.g * L.g, material.Specular.b * L.b,
                          material.Specular.a * L.a);
    };
    if (isArray)
    {
      if (!lights)
        break;
      // Length is the smaller of the declared capacity and the active light count.
      uint32_t count = declared < lightCount ? declared : lightCount;
      EffectFloat4 *out = Buffer(B_LightMaterialSpecular, count);
      for (uint32_t i = 0; i < count; ++i)
        out[i] = value(lights->GetActiveLight(i)->GetD3DLight().Specular);
      v->SetVectorArray(out, count);
    }
    else if (!m_advancedLighting)
    {
      D3DLIGHT9 l;
      memset(&l, 0, sizeof(l));
      firstSlotLight(&l);
      // The single-light specular is scaled by 3.3.
      v->SetVector(value(l.Specular) * 3.3f);
    }
    break;
  }
  case S_MaterialDiffuse:
    readMaterial();
    v->SetVector(EffectFloat4(material.Diffuse.r, material.Diffuse.g, material.Diffuse.b, material.Diffuse.a));
    break;
  case S_EnvironmentType:
    // 3 when the environment map has a cube texture, else 2; SpecularType below follows the same
    // rule.
    v->SetDWORD(m_environmentMap.GetCubeTexture() ? 3 : 2);
    break;
  case S_InverseTransposeWorldViewMatrix:
    v->SetMatrix(Inverted(W * V));
    break;
  case S_SpecularType:
    v->SetDWORD(m_specularMap.GetCubeTexture() ? 3 : 2);
    break;
  case S_InverseTransposeViewMatrix:
    v->SetMatrix(Inverted(V));
    break;
  case S_FogColor:
    v->SetVector(UnpackColor(states->GetRenderState(D3DRS_FOGCOLOR)));
    break;
  case S_FogDensity:
  {
    float d = BitsToFloat(states->GetRenderState(D3DRS_FOGDENSITY));
    v->SetVector(EffectFloat4(d, d, d, d));
    break;
  }
  case S_FogLinearParameters:
  {
    float start = BitsToFloat(states->GetRenderState(D3DRS_FOGSTART));
    float end = BitsToFloat(states->GetRenderState(D3DRS_FOGEND));
    // Start 10 and end 110 give (0.01, 110, 0, 0).
    v->SetVector(EffectFloat4(1.0f / (end - start), end, 0, 0));
    break;
  }
  case S_Ambient:
    v->SetDWORD(states->GetRenderState(D3DRS_AMBIENT));
    break;
  case S_AmbientColor:
    v->SetVector(UnpackColor(states->GetRenderState(D3DRS_AMBIENT)));
    break;
  case S_LightRange:
  case S_LightDirection:
  case S_ShaderLightParameters:
  {
    if (!lights)
      break;
    auto value = [&](Light *light) -> EffectFloat4 {
      const float r = light->GetShaderRange();
      if (binding.semanticId == S_LightRange)
        return EffectFloat4(r, r, r, 0);
      if (binding.semanticId == S_LightDirection)
      {
        const D3DVECTOR &d = light->GetD3DLight().Direction;
        return EffectFloat4(d.x, d.y, d.z, 0);
      }
      const float s = light->GetShaderAttenuationSmooth();
      // With range 10 and smooth 2: k = 6, giving (-0.1, -0.5, 6, 1/6).
      const float k = r / s + 1.0f;
      return EffectFloat4(-1.0f / r, -1.0f / s, k, 1.0f / k);
    };
    const int which = binding.semanticId == S_LightRange       ? B_LightRange
                      : binding.semanticId == S_LightDirection ? B_LightDirection
                                                               : B_ShaderLightParameters;
    if (isArray)
    {
      uint32_t count = declared;
      // Only the light parameters are cut to the active count; range and direction fill the
      // declared length, padding with zeros.
      if (binding.semanticId == S_ShaderLightParameters)
        count = declared < lightCount ? declared : lightCount;
      EffectFloat4 *out = Buffer(which, count);
      for (uint32_t i = 0; i < count; ++i)
        out[i] = i < lightCount ? value(lights->GetActiveLight(i)) : EffectFloat4(0, 0, 0, 0);
      v->SetVectorArray(out, count);
    }
    else
    {
      // The single form uses the light index a and leaves the variable unchanged when a is outside
      // the active lights.
      if (a < 0 || (uint32_t)a >= lightCount)
        break;
      EffectFloat4 one = value(lights->GetActiveLight(a));
      // The range becomes (r, r, r, r).
      if (binding.semanticId == S_LightRange)
        one.w = one.x;
      v->SetVector(one);
    }
    break;
  }
  case S_Time:
  {
    // The timer's value is broadcast into all four components.
    float t = (float)m_timer.GetTime();
    v->SetVector(EffectFloat4(t, t, t, t));
    break;
  }
  case S_ProjectionMatrix:
    v->SetMatrix(Transposed(P));
    break;
  case S_ViewMatrix:
    v->SetMatrix(Transposed(V));
    break;
  case S_DepthBias:
    v->SetVector(EffectFloat4(BitsToFloat(states->GetRenderState(D3DRS_DEPTHBIAS)), 0, 0, 0));
    break;
  case S_ClipPlane:
  {
    EffectFloat4 plane(0, 0, 0, 1);
    // Only clip plane 0 is read, and only when bit 0 of the enable state is set and a device
    // exists; otherwise (0, 0, 0, 1) is written.
    if ((states->GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) && device)
    {
      float p[4] = {0, 0, 0, 1};
      if (SUCCEEDED(device->GetClipPlane(0, p)))
        plane = EffectFloat4(p[0], p[1], p[2], p[3]);
    }
    v->SetVector(plane);
    break;
  }
  // Ids with no case leave the variable untouched.
  default:
    break;
  }
}
