// Material.h
//
// The drawing recipe of one mesh part: the Direct3D fixed-function material,
// the two-sided and alpha-test settings, the texture maps by slot and the
// user properties from the scene package. Until effects select a technique
// for it, a material draws in one fixed-function pass: the device material,
// the alpha reference, the cull mode and the diffuse texture on stage 0.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/EffectUpdateObserver.h"

namespace ScenePack
{
  class Material;
  class TextureImage;
}
class Scene;

// Texture-map slots, by package map-type name.
enum MapIdValue
{
  MAP_DIFFUSE = 0,
  MAP_DIFFUSE2 = 1,
  MAP_DIFFUSE3 = 2,
  MAP_BUMP = 3,
  MAP_ENVIRONMENT = 4,
  MAP_ALPHA = 5,
  MAP_LIGHT = 6,
  MAP_DIFFUSE_ALPHA = 7,
  MAP_ENV_ALPHA = 8,
  MAP_PROJECTION = 9,
  MAP_SPECULAR = 10,
  MAP_SLOT_COUNT = 11
};

// The slot of a package map-type name; 11 for an unknown name.
int MapId(const std::string &typeName);

// One texture slot of a material.
struct MaterialMapSlot
{
  MaterialMapSlot() : present(false), texture(NULL), texCoordChannel(0), changed(false) {}
  bool present;
  IDirect3DTexture9 *texture; // one reference held by the material
  int texCoordChannel;
  bool changed; // the channel changed since the effect was chosen
};

class Material : public EffectUpdateObserver
{
public:
  typedef std::map<std::string, const ScenePack::TextureImage *> TextureImages;

  Material();
  Material(const ScenePack::Material &source, const TextureImages &images, Scene *scene);
  Material(const Material &source, const std::string &name);
  ~Material() override;

  void OnEffectUpdate(const std::shared_ptr<Effect> &effect) override;

  std::string GetName() const { return m_name; }
  void SetName(const std::string &name) { m_name = name; }

  void UpdateEffect();
  int GetPassCount();
  bool NeedsTangents();
  bool IsOmniPass() { return false; }
  HRESULT ApplyPass(IDirect3DDevice9 *device, int pass);

  bool IsMapPresent(int slot) const;
  bool IsAlpha() const { return IsMapPresent(MAP_ALPHA) || IsMapPresent(MAP_DIFFUSE_ALPHA); }
  int GetMapTexCoordIndex(int slot) const;
  void SetMapTexCoordIndex(int slot, int channel);
  IDirect3DTexture9 *GetMapTexture(int slot) const;

  D3DMATERIAL9 m_material;
  std::string m_name;
  bool m_twoSided;
  uint32_t m_alphaRef;
  bool m_dirty;
  bool m_hasFixedPassCount;
  int m_fixedPassCount;
  nlohmann::json m_userProperties;
  MaterialMapSlot m_slots[MAP_SLOT_COUNT];

private:
  void LoadMapTexture(int slot, const std::string &textureName, const TextureImages &images,
                      Scene *scene);
};
