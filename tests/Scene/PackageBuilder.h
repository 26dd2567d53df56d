// PackageBuilder.h: small scene packages made in test code.
#pragma once

#include <windows.h>
#include <d3dx9.h>

#include <string>
#include <vector>

#include "Engine/Materials/ScenePack.h"

namespace PackageBuilder
{
  // One vertex of the position/normal/texture format used by most fixtures.
  struct Vertex
  {
    float x, y, z, nx, ny, nz, u, v;
  };
  const DWORD kVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

  void SetMatrix(ScenePack::Matrix *matrix, const D3DXMATRIX &m);
  void SetColor(ScenePack::Color *color, float r, float g, float b, float a);
  ScenePack::ObjectProperties *SetObject(ScenePack::ObjectProperties *object, const std::string &name,
                                         const std::string &parent, const D3DXMATRIX &local);
  // A material with the required colours (diffuse as given, ambient grey).
  ScenePack::Material *AddMaterial(ScenePack::Scene &scene, const std::string &name, float r,
                                   float g, float b);
  // A quad in the xy plane, size x size, facing +z, with the given material.
  void FillQuad(ScenePack::Mesh *mesh, float size, const std::string &material);
  ScenePack::GeomObject *AddQuadObject(ScenePack::Scene &scene, const std::string &name,
                                       const std::string &parent, const D3DXMATRIX &local,
                                       float size, const std::string &material);
  // A camera at 'eye' on the +z axis side looking down -z (its local -z).
  ScenePack::Camera *AddCamera(ScenePack::Scene &scene, const std::string &name,
                               const D3DXMATRIX &local, float fov, float aspect, float zn, float zf);
  ScenePack::Light *AddPointLight(ScenePack::Scene &scene, const std::string &name,
                                  const D3DXMATRIX &local, float range);
  D3DXMATRIX Translation(float x, float y, float z);
  // Writes the package to a file in the test's temporary folder; returns its Windows path.
  std::string WritePackage(const ScenePack::Scene &scene, const std::string &fileName);
  std::string WriteBytes(const std::string &bytes, const std::string &fileName);
  // Two effect files in the temporary folder that draw materials without
  // maps and with a diffuse map in plain fixed-function passes; call with
  // the folder in the main storage and no material alive.
  void WriteBasicEffects();
}
