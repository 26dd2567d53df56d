// SceneTuning.cpp: the scene's lights and materials as tuning leaves.
//
// Under the prefix P, a light K has P + K + ".AttenuationConst",
// ".AttenuationLinear", ".AttenuationQuadratic", ".Range",
// ".ShaderAttenuationSmooth", ".Enable" and ".Color.r/.g/.b"; a material K
// has its effect parameters under P + "Materials." + K + ".". In a name K
// every blank and then every "." becomes "_". The handlers write the lights
// directly; the next frame's slot assignment takes the changes to the device.
#include "Engine/Scene/Scene.h"

#include <string.h>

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
  // the prefix and adds the paths bound to the list. A material without a
  // usable technique binds nothing.
  void BindSelectedEffectTuning(Material *material, TuningControl *tuning, const std::string &prefix,
                                std::vector<std::string> &paths)
  {
    MaterialEffectBinding &binding = material->GetBinding();
    Technique *technique = binding.IsTechniqueReady() ? binding.GetTechnique() : NULL;
    if (!technique)
      return;
    for (const Technique::TVariables::value_type &entry : technique->GetVariables())
      for (const std::string &param : entry.second.params)
        if (!param.empty())
          paths.push_back(prefix + param);
    BindMaterialTuning(*technique, material, *tuning, prefix);
  }

  // The path as a regular expression that matches only itself.
  std::string ExactPattern(const std::string &path)
  {
    std::string pattern;
    for (char c : path)
    {
      if (strchr("\\^$.|?*+()[]{}", c))
        pattern += '\\';
      pattern += c;
    }
    return pattern;
  }

  // Unbinds the handlers of the paths, also where an alias rule moved them.
  void RemovePathHandlers(TuningControl *tuning, const std::vector<std::string> &paths)
  {
    for (const std::string &path : paths)
    {
      tuning->RemoveHandlers(ExactPattern(path));
      const std::string alias = tuning->ApplyAliases(path);
      if (!alias.empty() && alias != path)
        tuning->RemoveHandlers(ExactPattern(alias));
    }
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
  // Bindings kept for another tuning control are that control's business.
  if (tuning != m_tuning)
    m_materialTuningPaths.clear();
  m_tuning = tuning;
  if (!tuning)
    return;
  RegisterLightTuning(prefix, tuning);
  RegisterMaterialTuning(prefix, tuning);
}

void Scene::RegisterLightTuning(const std::string &prefix, TuningControl *tuning)
{
  for (Light *light : m_lights)
  {
    const std::string base = prefix + TuningName(light->GetObjectName()) + ".";
    const D3DLIGHT9 defaults = light->GetD3DLight();

    tuning->GetValueDefault(base + "AttenuationConst", defaults.Attenuation0);
    tuning->GetValueDefault(base + "AttenuationLinear", defaults.Attenuation1);
    tuning->GetValueDefault(base + "AttenuationQuadratic", defaults.Attenuation2);
    tuning->GetValueDefault(base + "Range", light->m_shaderRange);
    tuning->GetValueDefault(base + "Enable", 1.0f);

    tuning->AddChangeHandler3(base + "AttenuationConst", base + "AttenuationLinear",
                              base + "AttenuationQuadratic",
                              [light](float a0, float a1, float a2) {
                                light->SetAttenuation(a0, a1, a2);
                              });
    tuning->AddChangeHandler(base + "Range", [light](float value) { light->m_shaderRange = value; });
    tuning->AddChangeHandler(base + "ShaderAttenuationSmooth",
                             [light](float value) { light->m_shaderAttenuationSmooth = value; });
    tuning->AddChangeHandler(base + "Enable",
                             [light](float value) { light->m_enabled = value > 0.5f; });

    tuning->GetValueDefault(base + "Color.r", defaults.Diffuse.r);
    tuning->GetValueDefault(base + "Color.g", defaults.Diffuse.g);
    tuning->GetValueDefault(base + "Color.b", defaults.Diffuse.b);
    tuning->AddChangeHandler3(base + "Color.r", base + "Color.g", base + "Color.b",
                              [light](float r, float g, float b) {
                                light->SetDiffuse(r, g, b);
                                light->SetSpecular(r, g, b);
                              });
    for (const char *leaf : {"AttenuationConst", "AttenuationLinear", "AttenuationQuadratic",
                             "Range", "ShaderAttenuationSmooth", "Enable", "Color.r", "Color.g",
                             "Color.b"})
      m_tuningPaths.push_back(base + leaf);
  }
}

void Scene::RegisterMaterialTuning(const std::string &prefix, TuningControl *tuning)
{
  // A reloaded effect registers again: drop the last bindings under this
  // prefix so that handlers do not pile up or outlive a renamed parameter.
  std::vector<std::string> &paths = m_materialTuningPaths[prefix];
  RemovePathHandlers(tuning, paths);
  paths.clear();
  for (auto &entry : m_materials)
  {
    Material *material = entry.second;
    if (!material)
      continue;
    const std::string path = prefix + "Materials." + TuningName(entry.first) + ".";
    if (material->m_dirty)
      material->UpdateEffect();
    BindSelectedEffectTuning(material, tuning, path, paths);
  }
  tuning->AddAlias(kBumpAliasExpression, kBumpAliasReplacement);
}

void Scene::UnregisterTuning()
{
  if (m_tuning)
  {
    for (const std::string &path : m_tuningPaths)
      m_tuning->RemoveHandlers(ExactPattern(path));
    for (const auto &entry : m_materialTuningPaths)
      RemovePathHandlers(m_tuning, entry.second);
  }
  m_tuningPaths.clear();
  m_materialTuningPaths.clear();
  m_tuning = NULL;
}

void Scene::OnEffectUpdate(const std::shared_ptr<Effect> &)
{
  if (!m_tuning)
    return;
  m_tuning->CallAllHandlers();
  RegisterMaterialTuning(kEffectUpdatePrefix, m_tuning);
}
