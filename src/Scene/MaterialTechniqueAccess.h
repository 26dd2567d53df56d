// MaterialTechniqueAccess.h
//
// What meshes read of their material's effect binding: the selected
// technique (for the "BoneMatrices" array), the selected effect's name and
// the ambient effect (for the mesh information file). Kept in one place so
// that the mesh code does not depend on how the binding stores them.
#pragma once

#include <string>

class Material;
class Technique;

// The material's selected technique; null without one.
Technique *GetSelectedTechnique(Material *material);
// The name of the material's selected effect; empty without one.
std::string GetSelectedEffectName(Material *material);
// True when the material has an ambient effect; its technique name and
// pass count then.
bool GetAmbientEffectInfo(Material *material, std::string *techniqueName, unsigned *passCount);
