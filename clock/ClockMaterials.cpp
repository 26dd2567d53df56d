// ClockMaterials.cpp: opacity, label pictures, bump maps and the background
// scroll on the scene's materials.
#include "ClockMaterials.h"

#include <map>

#include "Engine/Scene/GeomObject.h"
#include "Engine/Materials/Material.h"
#include "Engine/Scene/Mesh.h"

namespace
{
  // The references the label maps hold on their pictures (the maps
  // themselves only point at textures).
  std::map<Map *, IDirect3DTexture9 *> &LabelReferences()
  {
    static std::map<Map *, IDirect3DTexture9 *> references;
    return references;
  }

  void StartTransformAnimation(Material *material, const TextureTransformationParameters &parameters)
  {
    if (!material)
      return;
    if (Map *map = material->GetBinding().GetMap(MAP_DIFFUSE))
      map->SetTransformAnimation(parameters, 0.0f);
  }
}

TextureTransformationParameters DefaultTextureTransformation()
{
  return TextureTransformationParameters();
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

// The opacity of an object is the alpha byte of the diffuse-alpha map of its
// first part's material; the material hands it to its effect.
static DiffuseMap *GetOpacityMap(GeomObject *object)
{
  Material *material = GetFirstPartMaterial(object);
  if (!material)
    return NULL;
  return dynamic_cast<DiffuseMap *>(material->GetBinding().GetMap(MAP_DIFFUSE_ALPHA));
}

bool SetObjectOpacity(GeomObject *object, int opacity)
{
  DiffuseMap *map = GetOpacityMap(object);
  if (!map)
    return false;
  map->SetFlag((uint8_t)(opacity & 0xFF));
  return true;
}

int GetObjectOpacity(GeomObject *object)
{
  DiffuseMap *map = GetOpacityMap(object);
  return map ? (int)map->GetFlag() : -1;
}

void SetLabelPicture(GeomObject *object, IDirect3DTexture9 *texture)
{
  Material *material = GetFirstPartMaterial(object);
  if (!material)
    return;
  Map *map = material->GetBinding().GetMap(MAP_DIFFUSE_ALPHA);
  IDirect3DTexture9 *&held = LabelReferences()[map];
  if (held == texture && map->GetTexture(0) == texture)
    return;
  if (texture)
    texture->AddRef();
  if (held)
    held->Release();
  held = texture;
  map->ClearTextures();
  if (texture)
  {
    map->AddTexture(texture);
    material->SetMapPresent(MAP_DIFFUSE_ALPHA, true);
  }
  else
    LabelReferences().erase(map);
}

IDirect3DTexture9 *GetLabelPicture(GeomObject *object)
{
  Material *material = GetFirstPartMaterial(object);
  return material ? material->GetBinding().GetMap(MAP_DIFFUSE_ALPHA)->GetTexture(0) : NULL;
}

bool DisableBumpMap(Material *material)
{
  if (!material || !material->IsMapPresent(MAP_BUMP))
    return false;
  material->SetMapPresent(MAP_BUMP, false); // a new effect selection before the next draw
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
  Map *map = material ? material->GetBinding().GetMap(MAP_DIFFUSE) : NULL;
  return map ? map->GetTransformAnimation() : DefaultTextureTransformation();
}
