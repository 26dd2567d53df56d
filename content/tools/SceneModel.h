// SceneModel.h
//
// The clock scene as plain data, before it becomes a package: textures,
// materials with their maps, objects with key frames and meshes, lights and
// cameras. BuildClockScene models the whole clock procedurally.
#pragma once

#include <string>
#include <vector>

#include "Artwork.h"
#include "MeshBuilder.h"

struct TextureDesc
{
  std::string name;   // as the maps refer to it
  Raster picture;
  int quality = 90;   // JPEG quality
  bool embedded = true;  // false: found through the storage (the label pictures)
};

struct MapDesc
{
  std::string type;  // "Diffuse", "DiffuseAlpha", ...
  std::string texture;
  int width = 0, height = 0;
  int addressModes = 0;
};

struct MaterialDesc
{
  std::string name;
  Colour diffuse{1, 1, 1, 1}, ambient{1, 1, 1, 1}, specular{0, 0, 0, 1}, emissive{0, 0, 0, 1};
  float power = 10;
  bool twoSided = true;
  int alphaRef = 0;
  std::vector<MapDesc> maps;
};

struct FrameDesc
{
  int time;
  Mat4 matrix;
};

struct ObjectDesc
{
  std::string name, parent;
  std::vector<FrameDesc> frames;  // the first is the initial local matrix
  int animStart = 0, animEnd = 0;
  std::vector<MeshData> meshes;   // one per material part; none for a dummy
};

struct LightDesc
{
  std::string name;
  int type = 2;  // 0 point, 1 spot, 2 directional
  Colour diffuse{1, 1, 1, 1}, specular{1, 1, 1, 1}, ambient{0, 0, 0, 1};
  float range = 0, attenConst = 0, attenLinear = 0, attenQuad = 0;
  Mat4 matrix;
};

struct CameraDesc
{
  std::string name;
  Mat4 matrix;       // world placement; the camera looks along its local -z
  Mat4 projection;   // perspective, left-handed, as Direct3D builds it
};

struct SceneModel
{
  std::vector<TextureDesc> textures;
  std::vector<MaterialDesc> materials;
  std::vector<ObjectDesc> objects;
  std::vector<LightDesc> lights;
  std::vector<CameraDesc> cameras;
  Colour ambient{0.25f, 0.25f, 0.3f, 1};

  const TextureDesc *FindTexture(const std::string &name) const;
  const MaterialDesc *FindMaterial(const std::string &name) const;
  const ObjectDesc *FindObject(const std::string &name) const;
};

SceneModel BuildClockScene(const Fonts &fonts);

// The perspective projection D3DXMatrixPerspectiveFovLH makes.
Mat4 PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
// A camera placement at `eye` looking at `at` with z up.
Mat4 CameraLookAt(const float eye[3], const float at[3]);
