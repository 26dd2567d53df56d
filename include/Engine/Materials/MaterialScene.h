// MaterialScene.h
//
// What a material reads from the scene it is drawn in, declared here so that
// the materials know no scene class: the cameras (view matrix, eye
// position), the lights of the state cache's light owner, the name of the
// object being drawn and the scene's texture cache with the choices its
// textures load with. The scene implements these interfaces and installs its
// view of itself with SetMaterialScene when it is made; until one is made,
// materials draw as without a scene (no camera, no lights, no object).
//
// Render thread only.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <stdint.h>

#include <string>

// The state cache's light owner (CStateManager::GetLightOwner): materials
// never look into it, they hand it back to the scene's view.
class SceneLights;

// A camera as the maps and the semantic variables read it.
class MaterialCamera
{
public:
  // Recomputes the view matrix from the camera's node.
  virtual void UpdateViewMatrix() = 0;
  virtual const D3DXMATRIX &GetViewMatrix() const = 0;
  // The eye position in world space; null when the camera has none.
  virtual const D3DXVECTOR3 *GetPosition() = 0;

protected:
  ~MaterialCamera() {}
};

// One light as the light semantics read it.
class MaterialLight
{
public:
  virtual const D3DLIGHT9 &GetD3DLight() const = 0;
  // The light's position in world space; null when it has none.
  virtual const D3DXVECTOR3 *GetPosition() = 0;
  virtual float GetShaderRange() const = 0;
  virtual float GetShaderAttenuationSmooth() const = 0;

protected:
  ~MaterialLight() {}
};

// Choices that every texture of one scene loads with, made once by the
// application before the scene is made (its texture quality).
struct TextureLoadOptions
{
  TextureLoadOptions() : sizeShift(0) {}
  // Halvings of each texture's package width and height before it is loaded
  // (0: the package's size; rounded down).
  uint32_t sizeShift;
};

// Where texture maps share their textures: by name and map id. The cache
// owns what is added.
class MaterialTextureCache
{
public:
  // What the maps' textures load with; fixed for the cache's life.
  virtual const TextureLoadOptions &GetTextureLoadOptions() const = 0;
  virtual IDirect3DTexture9 *FindTexture(const std::string &name, int mapId) = 0;
  virtual void AddTexture(const std::string &name, int mapId, IDirect3DTexture9 *texture) = 0;
  // The device textures are made on.
  virtual IDirect3DDevice9 *GetDevice() const = 0;

protected:
  ~MaterialTextureCache() {}
};

// The scene as the materials see it while drawing.
class MaterialScene
{
public:
  // The scene's current camera (the one it draws the frame through); null
  // when there is none.
  virtual MaterialCamera *GetCurrentCamera() = 0;
  // The camera applied to the device last; null before any.
  virtual MaterialCamera *GetAppliedCamera() = 0;
  // The light owner's lights: all of them, and the enabled ones that hold
  // the device light slots (null past the end).
  virtual uint32_t GetLightCount(SceneLights *owner) = 0;
  virtual uint32_t GetActiveLightCount(SceneLights *owner) = 0;
  virtual MaterialLight *GetActiveLight(SceneLights *owner, uint32_t index) = 0;
  // The name of the object being drawn; empty when none is.
  virtual std::string GetRenderedObjectName() = 0;

protected:
  ~MaterialScene() {}
};

// The installed scene view (never null: without one, a view of no scene).
MaterialScene &GetMaterialScene();
// Installs the scene's view; null installs the view of no scene again.
void SetMaterialScene(MaterialScene *scene);
