// Light.h
//
// Light: the scene node of one package light, turned into a Direct3D
// fixed-function light that follows its node's world matrix. SceneLights:
// the scene's light list; once a frame it switches the eight device light
// slots off and gives the enabled lights, in list order, slots 0 to 7.
#pragma once

#include "Engine/Scene/Object.h"
#include "Engine/Utils/TuningControl.h"
#include "Engine/Materials/MaterialScene.h"

#include <map>
#include <string>
#include <vector>

namespace ScenePack
{
  class Light;
}
class CStateManager;

class alignas(16) Light : public Object, public MaterialLight
{
public:
  explicit Light(const ScenePack::Light &pack);
  ~Light() override;

  int GetType() override { return kTypeLight; }
  void UpdateWorldMatrix(const D3DXMATRIX *parentWorld) override;
  const D3DXVECTOR3 *GetPosition() override { return Object::GetPosition(); }

  void Enable() { m_enabled = true; }
  void Disable() { m_enabled = false; }
  bool IsEnabled() const { return m_enabled; }
  void ApplyEnable(bool on);
  bool IsObjectExcluded(const std::string &name) const;
  const std::vector<std::string> &GetExcludedObjects() const { return m_excludedObjects; }

  void SetDiffuse(const D3DCOLORVALUE &color) { m_light.Diffuse = color; }
  void SetDiffuse(float r, float g, float b);
  void SetSpecular(const D3DCOLORVALUE &color) { m_light.Specular = color; }
  void SetSpecular(float r, float g, float b);
  void SetAttenuation(float a0, float a1, float a2);
  void SetRange(float range) { m_light.Range = range; }
  D3DXVECTOR3 GetDirection() const;
  void SetShaderAttenuationSmooth(float value) { m_shaderAttenuationSmooth = value; }
  float GetShaderAttenuationSmooth() const override { return m_shaderAttenuationSmooth; }
  void SetShaderRange(float value) { m_shaderRange = value; }
  float GetShaderRange() const override { return m_shaderRange; }
  int GetSlot() const { return m_slot; }
  const D3DLIGHT9 &GetD3DLight() const override { return m_light; }

  // The light as tuning leaves under base ("<prefix><name>."): attenuation,
  // range, smoothing, enable and colour, with the light's values as the
  // defaults. The light keeps the bindings (a second call under the same
  // base replaces them), so they go with it.
  void BindTuning(TuningControl &tuning, const std::string &base);
  void ReleaseTuning() { m_tuningBindings.clear(); }

  D3DLIGHT9 m_light;
  int32_t m_slot;
  std::vector<std::string> m_excludedObjects;
  CStateManager *m_stateCache;

private:
  bool m_enabled;
  float m_shaderAttenuationSmooth;
  float m_shaderRange;
  std::map<std::string, TuningControl::TBindings> m_tuningBindings;
};

class SceneLights
{
public:
  SceneLights();

  void Add(Light *light, bool assignSlots);
  int AssignSlots();
  void Update();

  uint32_t GetLightCount() const { return (uint32_t)m_lights.size(); }
  // NULL past the end.
  Light *GetLight(uint32_t index) const { return index < m_lights.size() ? m_lights[index] : NULL; }
  uint32_t GetActiveLightCount() const { return (uint32_t)m_activeLights.size(); }
  Light *GetActiveLight(uint32_t index) const
  {
    return index < m_activeLights.size() ? m_activeLights[index] : NULL;
  }

  std::vector<Light *> m_lights;
  std::vector<Light *> m_activeLights;
  CStateManager *m_stateCache;
};
