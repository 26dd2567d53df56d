// MixPackage.h
//
// Scene packages made in tests and benchmarks: a plain white material, and
// a package of the given number of materials M0, M1, ..., each of which
// chooses the diffuse-mix effect with its own number as its mix index, so
// that each runs its effect's Lua block (for the Lua load budget tests and
// the busy-machine load benchmark). Header-only so that both take it without
// a library of their own.
#pragma once

#include <string>

#include "Engine/Materials/ScenePack.h"

// Adds a material of the name whose colours are all white, one-sided.
inline ScenePack::Material *AddPlainMaterial(ScenePack::Scene &package, const std::string &name)
{
  ScenePack::Material *material = package.add_material();
  material->set_name(name);
  for (ScenePack::Color *color : {material->mutable_ambient(), material->mutable_diffuse(),
                                  material->mutable_specular(), material->mutable_emissive()})
  {
    color->set_r(1);
    color->set_g(1);
    color->set_b(1);
    color->set_a(1);
  }
  material->set_power(1);
  material->set_twosided(false);
  return material;
}

inline std::string MixPackage(int materials)
{
  ScenePack::Scene package;
  for (int i = 0; i < materials; ++i)
  {
    ScenePack::Material *material = AddPlainMaterial(package, "M" + std::to_string(i));
    material->set_metadata("{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": " + std::to_string(i) + "}");
  }
  return package.SerializeAsString();
}
