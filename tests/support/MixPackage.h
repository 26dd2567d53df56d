// MixPackage.h
//
// A scene package of the given number of materials M0, M1, ..., each of which
// chooses the diffuse-mix effect with its own number as its mix index, so
// that each runs its effect's Lua block: for the Lua load budget tests and
// the busy-machine load benchmark. Header-only so that both take it without
// a library of their own.
#pragma once

#include <string>

#include "Engine/Materials/ScenePack.h"

inline std::string MixPackage(int materials)
{
  ScenePack::Scene package;
  for (int i = 0; i < materials; ++i)
  {
    ScenePack::Material *material = package.add_material();
    material->set_name("M" + std::to_string(i));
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
    material->set_metadata("{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": " + std::to_string(i) + "}");
  }
  return package.SerializeAsString();
}
