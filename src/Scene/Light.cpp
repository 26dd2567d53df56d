// Light.cpp: package lights and the per-frame light-slot assignment.
#include "Engine/Scene/Light.h"

#include <string.h>

#include "Engine/Graphics/StateManager.h"
#include "Scene/LightSlotAccess.h"
#include "Engine/Materials/ScenePack.h"

Light::Light(const ScenePack::Light &pack)
  : Object(pack.object()), m_slot(0), m_stateCache(GetStateManager()), m_enabled(false),
    m_shaderAttenuationSmooth(0.0f), m_shaderRange(0.0f)
{
  memset(&m_light, 0, sizeof(m_light));
  m_light.Ambient = ColorFromPack(pack.ambient());
  m_light.Diffuse = ColorFromPack(pack.diffuse());
  m_light.Specular = ColorFromPack(pack.specular());
  switch (pack.type())
  {
  case ScenePack::Light::SPOT:
    m_light.Type = D3DLIGHT_SPOT;
    m_light.Falloff = pack.falloff();
    m_light.Theta = pack.theta();
    m_light.Phi = pack.phi();
    // A spot light has the point light's range and attenuation.
    [[fallthrough]];
  case ScenePack::Light::POINT:
    if (m_light.Type == 0)
      m_light.Type = D3DLIGHT_POINT;
    m_light.Range = pack.range();
    m_light.Attenuation0 = pack.attenconst();
    m_light.Attenuation1 = pack.attenlinear();
    m_light.Attenuation2 = pack.attenquad();
    m_shaderRange = pack.range();
    break;
  default:
    m_light.Type = D3DLIGHT_DIRECTIONAL;
    break;
  }
  for (int i = 0; i < pack.excludedobject_size(); ++i)
    m_excludedObjects.push_back(pack.excludedobject(i));
}

Light::~Light()
{
}

void Light::BindTuning(TuningControl &tuning, const std::string &base)
{
  TuningControl::TBindings &bindings = m_tuningBindings[base];
  bindings.clear();
  const D3DLIGHT9 defaults = m_light;

  tuning.GetValueDefault(base + "AttenuationConst", defaults.Attenuation0);
  tuning.GetValueDefault(base + "AttenuationLinear", defaults.Attenuation1);
  tuning.GetValueDefault(base + "AttenuationQuadratic", defaults.Attenuation2);
  tuning.GetValueDefault(base + "Range", m_shaderRange);
  tuning.GetValueDefault(base + "Enable", 1.0f);

  bindings.push_back(tuning.AddChangeHandler3(base + "AttenuationConst", base + "AttenuationLinear",
                                              base + "AttenuationQuadratic",
                                              [this](float a0, float a1, float a2) { SetAttenuation(a0, a1, a2); }));
  bindings.push_back(tuning.AddChangeHandler(base + "Range", [this](float value) { SetShaderRange(value); }));
  bindings.push_back(tuning.AddChangeHandler(base + "ShaderAttenuationSmooth",
                                             [this](float value) { SetShaderAttenuationSmooth(value); }));
  bindings.push_back(tuning.AddChangeHandler(base + "Enable", [this](float value) {
    if (value > 0.5f)
      Enable();
    else
      Disable();
  }));

  tuning.GetValueDefault(base + "Color.r", defaults.Diffuse.r);
  tuning.GetValueDefault(base + "Color.g", defaults.Diffuse.g);
  tuning.GetValueDefault(base + "Color.b", defaults.Diffuse.b);
  bindings.push_back(tuning.AddChangeHandler3(base + "Color.r", base + "Color.g", base + "Color.b",
                                              [this](float r, float g, float b) {
                                                SetDiffuse(r, g, b);
                                                SetSpecular(r, g, b);
                                              }));
}

void Light::UpdateWorldMatrix(const D3DXMATRIX *parentWorld)
{
  if (!m_enabled)
    return;
  Object::UpdateWorldMatrix(parentWorld);
  const D3DXMATRIX &world = GetWorldMatrix();
  m_light.Position.x = world._41;
  m_light.Position.y = world._42;
  m_light.Position.z = world._43;
  m_light.Direction.x = -world._31;
  m_light.Direction.y = -world._32;
  m_light.Direction.z = -world._33;
}

void Light::ApplyEnable(bool on)
{
  if (m_enabled && m_slot >= 0 && m_slot < 8)
    m_stateCache->LightEnable(m_slot, on ? TRUE : FALSE);
}

bool Light::IsObjectExcluded(const std::string &name) const
{
  for (const std::string &excluded : m_excludedObjects)
    if (excluded == name)
      return true;
  return false;
}

void Light::SetDiffuse(float r, float g, float b)
{
  m_light.Diffuse.r = r;
  m_light.Diffuse.g = g;
  m_light.Diffuse.b = b;
  m_light.Diffuse.a = 1.0f;
}

void Light::SetSpecular(float r, float g, float b)
{
  m_light.Specular.r = r;
  m_light.Specular.g = g;
  m_light.Specular.b = b;
  m_light.Specular.a = 1.0f;
}

void Light::SetAttenuation(float a0, float a1, float a2)
{
  m_light.Attenuation0 = a0;
  m_light.Attenuation1 = a1;
  m_light.Attenuation2 = a2;
}

D3DXVECTOR3 Light::GetDirection() const
{
  return D3DXVECTOR3(m_light.Direction.x, m_light.Direction.y, m_light.Direction.z);
}

SceneLights::SceneLights() : m_stateCache(GetStateManager())
{
}

void SceneLights::Add(Light *light, bool assignSlots)
{
  m_lights.push_back(light);
  if (assignSlots)
    AssignSlots();
}

int SceneLights::AssignSlots()
{
  int n = 0;
  for (Light *light : m_lights)
  {
    if (light->IsEnabled())
      light->m_slot = n++;
    else
      light->m_slot = -1;
  }
  return n;
}

void SceneLights::Update()
{
  m_stateCache->SetLightOwner(this);
  for (int slot = 0; slot < 8; ++slot)
    if (LightSlots::IsOn(m_stateCache, slot))
      LightSlots::Switch(m_stateCache, slot, false);
  m_activeLights.clear();
  int n = 0;
  for (Light *light : m_lights)
  {
    if (n >= 8)
      break;
    if (!light->IsEnabled())
      continue;
    light->m_slot = n;
    const D3DXVECTOR3 *position = light->GetPosition();
    light->m_light.Position.x = position->x;
    light->m_light.Position.y = position->y;
    light->m_light.Position.z = position->z;
    LightSlots::Set(m_stateCache, n, light->m_light);
    if (!LightSlots::IsOn(m_stateCache, n))
      LightSlots::Switch(m_stateCache, n, true);
    m_activeLights.push_back(light);
    ++n;
  }
}
