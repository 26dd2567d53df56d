// ClockMaterials.cpp: opacity, label pictures, bump maps and the background
// scroll on the scene's materials.
#include "ClockMaterials.h"

#include <map>

#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"

namespace
{
  // The transform animations given to diffuse maps, by material.
  std::map<Material *, TextureTransformationParameters> &TransformAnimations()
  {
    static std::map<Material *, TextureTransformationParameters> animations;
    return animations;
  }

  void StartTransformAnimation(Material *material, const TextureTransformationParameters &parameters)
  {
    if (!material)
      return;
    TransformAnimations()[material] = parameters;
    material->m_slots[MAP_DIFFUSE].changed = true;
  }
}

TextureTransformationParameters DefaultTextureTransformation()
{
  TextureTransformationParameters parameters = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
  return parameters;
}

int OpacityFromTuning(float value)
{
  return (int)value & 0xFF;
}

Material *GetFirstPartMaterial(GeomObject *object)
{
  if (!object)
    return NULL;
  Mesh *mesh = object->GetMesh(0);
  return mesh ? mesh->GetMaterial() : NULL;
}

bool SetObjectOpacity(GeomObject *object, int opacity)
{
  Material *material = GetFirstPartMaterial(object);
  if (!material)
    return false;
  material->m_material.Diffuse.a = (float)(opacity & 0xFF) / 255.0f;
  return true;
}

int GetObjectOpacity(GeomObject *object)
{
  Material *material = GetFirstPartMaterial(object);
  if (!material)
    return -1;
  return (int)(material->m_material.Diffuse.a * 255.0f + 0.5f);
}

void SetLabelPicture(GeomObject *object, IDirect3DTexture9 *texture)
{
  Material *material = GetFirstPartMaterial(object);
  if (!material)
    return;
  MaterialMapSlot &slot = material->m_slots[MAP_DIFFUSE_ALPHA];
  if (slot.texture == texture)
    return;
  if (texture)
    texture->AddRef();
  if (slot.texture)
    slot.texture->Release();
  slot.texture = texture;
  slot.present = true;
  slot.changed = true;
}

IDirect3DTexture9 *GetLabelPicture(GeomObject *object)
{
  Material *material = GetFirstPartMaterial(object);
  return material ? material->m_slots[MAP_DIFFUSE_ALPHA].texture : NULL;
}

bool DisableBumpMap(Material *material)
{
  if (!material || !material->IsMapPresent(MAP_BUMP))
    return false;
  material->m_slots[MAP_BUMP].present = false;
  material->m_dirty = true; // a new effect selection before the next draw
  return true;
}

void SetTextureScrollSpeedU(float value, Material *material, TextureTransformationParameters &parameters)
{
  parameters.scrollSpeedU = value;
  StartTransformAnimation(material, parameters);
}

void SetTextureScrollSpeedV(float value, Material *material, TextureTransformationParameters &parameters)
{
  parameters.scrollSpeedV = value;
  StartTransformAnimation(material, parameters);
}

TextureTransformationParameters GetTransformAnimation(Material *material)
{
  auto it = TransformAnimations().find(material);
  return it == TransformAnimations().end() ? DefaultTextureTransformation() : it->second;
}
