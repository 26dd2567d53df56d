// MaterialTechniqueAccess.cpp: the material's effect binding as meshes see
// it. A material whose effect must be chosen again chooses it first, as its
// own accessors do.
#include "Scene/MaterialTechniqueAccess.h"

#include "Engine/Materials/Material.h"
#include "Engine/Effects/Technique.h"

namespace
{
  // The material's binding once its effect choice is current.
  MaterialEffectBinding *CurrentBinding(Material *material)
  {
    if (!material)
      return NULL;
    if (material->m_dirty)
      material->UpdateEffect();
    return &material->GetBinding();
  }

  // The same, null when the material has no usable technique.
  MaterialEffectBinding *ReadyBinding(Material *material)
  {
    MaterialEffectBinding *binding = CurrentBinding(material);
    return binding && binding->IsTechniqueReady() ? binding : NULL;
  }
}

Technique *GetSelectedTechnique(Material *material)
{
  MaterialEffectBinding *binding = ReadyBinding(material);
  return binding ? binding->GetTechnique() : NULL;
}

std::string GetSelectedEffectName(Material *material)
{
  // The effect is named even when none of its techniques is usable.
  MaterialEffectBinding *binding = CurrentBinding(material);
  if (!binding || !binding->IsEffectFound())
    return std::string();
  return binding->GetEffect().GetName();
}

bool GetAmbientEffectInfo(Material *material, std::string *techniqueName, unsigned *passCount)
{
  MaterialEffectBinding *binding = ReadyBinding(material);
  if (!binding || !binding->GetAmbientEffect())
    return false;
  Technique &ambient = binding->GetAmbientTechnique();
  if (techniqueName)
    *techniqueName = ambient.GetName();
  if (passCount)
    *passCount = (unsigned)ambient.GetPassCount();
  return true;
}
