// SceneTuning.cpp: the scene's lights and materials as tuning leaves.
//
// Under the prefix P, a light K has P + K + ".AttenuationConst",
// ".AttenuationLinear", ".AttenuationQuadratic", ".Range",
// ".ShaderAttenuationSmooth", ".Enable" and ".Color.r/.g/.b"; a material K
// has its effect parameters under P + "Materials." + K + ".". In a name K
// every blank and then every "." becomes "_". The handlers write the lights
// directly; the next frame's slot assignment takes the changes to the device.
// Each light and material keeps the bindings of its own handlers, so a
// handler goes with the object it writes.
#include "Engine/Scene/Scene.h"

#include <algorithm>

#include "Engine/Effects/EffectUpdateObserver.h"
#include "Engine/Scene/Light.h"
#include "Engine/Materials/Material.h"
#include "Engine/Effects/Technique.h"
#include "Engine/Utils/TuningControl.h"

namespace
{
  std::string TuningName(std::string name)
  {
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
  }

  // Binds the tuning parameters of the material's selected technique under
  // the prefix; the material keeps the bindings. A material without a
  // usable technique binds nothing (and loses what it had there).
  void BindSelectedEffectTuning(Material *material, TuningControl *tuning, const std::string &prefix)
  {
    MaterialEffectBinding &binding = material->GetBinding();
    Technique *technique = binding.IsTechniqueReady() ? binding.GetTechnique() : NULL;
    if (!technique)
    {
      material->ReleaseTuning(prefix);
      return;
    }
    BindMaterialTuning(*technique, material, *tuning, prefix);
  }

  const char *kBumpAliasExpression = ".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)";
  const char *kBumpAliasReplacement = "BumpMaterials.\\1.\\2";
  const char *kEffectUpdatePrefix = "Scene.";
}

void Scene::RegisterTuning(TuningControl *tuning, const std::string &prefix)
{
  // Join the observers again, so that the scene hears of a reloaded effect
  // after the materials that select it.
  EffectUpdateManager *observers = GetEffectUpdateManager();
  observers->RemoveObserver(this);
  observers->AddObserver(this);
  // The lights and materials are bound to one control at a time.
  if (tuning != m_tuning)
    UnregisterTuning();
  m_tuning = tuning;
  if (!tuning)
    return;
  RegisterLightTuning(prefix, tuning);
  RegisterMaterialTuning(prefix, tuning);
}

void Scene::RegisterLightTuning(const std::string &prefix, TuningControl *tuning)
{
  for (Light *light : m_lights)
    light->BindTuning(*tuning, prefix + TuningName(light->GetObjectName()) + ".");
}

void Scene::RegisterMaterialTuning(const std::string &prefix, TuningControl *tuning)
{
  // A reloaded effect registers again: each material replaces what it bound
  // under its path, so that handlers do not pile up or outlive a renamed
  // parameter.
  for (auto &entry : m_materials)
  {
    Material *material = entry.second.get();
    if (!material)
      continue;
    const std::string path = prefix + "Materials." + TuningName(entry.first) + ".";
    if (material->m_dirty)
      material->UpdateEffect();
    BindSelectedEffectTuning(material, tuning, path);
  }
  tuning->AddAlias(kBumpAliasExpression, kBumpAliasReplacement);
}

void Scene::UnregisterTuning()
{
  for (Light *light : m_lights)
    light->ReleaseTuning();
  for (auto &entry : m_materials)
    if (entry.second)
      entry.second->ReleaseTuning();
  m_tuning = NULL;
}

void Scene::OnEffectUpdate(const std::shared_ptr<Effect> &)
{
  if (!m_tuning)
    return;
  m_tuning->CallAllHandlers();
  RegisterMaterialTuning(kEffectUpdatePrefix, m_tuning);
}
