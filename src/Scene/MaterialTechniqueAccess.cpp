// MaterialTechniqueAccess.cpp: the material's effect binding as meshes see
// it. The material does not expose its binding in this build, so every
// material answers as one without a selected technique or ambient effect.
#include "Scene/MaterialTechniqueAccess.h"

#include "Engine/Material.h"

Technique *GetSelectedTechnique(Material *)
{
  return NULL;
}

std::string GetSelectedEffectName(Material *)
{
  return std::string();
}

bool GetAmbientEffectInfo(Material *, std::string *, unsigned *)
{
  return false;
}
