// Scene.h
//
// The live 3D scene: built once with the device, filled from one scene
// package by Load, drawn once a frame by Render, destroyed at exit. It owns
// its objects (by name), its materials (by name), its root "SceneRoot", the
// light-slot list, the occluders and the octree, the render queue of every
// geometry part, and the cache of textures created for its materials.
//
// A package is one serialized ScenePack::Scene message read through the
// main storage with a 640 MiB limit. ParseSceneFile parses it ahead (so the
// loading screen knows the progress total); Load builds materials, lights,
// geometry objects and cameras, links every object to its parent by name
// (the root when none is found) and updates the tree once.
//
// The materials read the scene through MaterialScene.h: making a scene
// installs that view, and the texture load options given at construction
// (the application's texture quality) apply to every texture it loads.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Engine/Effects/EffectUpdateObserver.h"
#include "Engine/Materials/MaterialScene.h"
#include "Engine/Scene/Mesh.h"

namespace ScenePack
{
  class Scene;
  class GeomObject;
  class Mesh;
  class TextureImage;
}
class Object;
class GeomObject;
class GeomObjectPart;
class Camera;
class Light;
class Material;
class SceneLights;
class OccluderSet;
class COctreeManager;
class TuningControl;

// The largest package the loader reads.
const int kScenePackageSizeLimit = 671088640;
// From this package size on, meshes are prepared on other threads while
// the package is parsed.
const int kParallelPreparationBytes = 4 << 20;

// The deepest an object of a package hangs below the scene root; one that
// would hang deeper is placed under the root.
const int kMaxObjectDepth = 256;

class Scene : public EffectUpdateObserver, public MaterialTextureCache
{
public:
  class CLoadingProgressHandler
  {
  public:
    virtual void OnProgress(int index, int total) = 0;
    virtual ~CLoadingProgressHandler() {}
  };

  explicit Scene(IDirect3DDevice9 *device, const TextureLoadOptions &textures = TextureLoadOptions());
  ~Scene() override;
  void OnEffectUpdate(const std::shared_ptr<Effect> &effect) override;

  int ParseSceneFile(const std::string &name);
  // False when the package could not be read or parsed (what it held so far
  // is not built).
  bool Load(const std::string &name, CLoadingProgressHandler *handler);
  // The scene owns an object it lists (one whose name no listed object
  // has) and deletes it when it ends; an object it refuses stays the
  // caller's.
  void AddObject(Object *object);
  // Takes the object off the lists and gives it back to the caller (null
  // when the scene did not list it); it still hangs under its parent.
  std::unique_ptr<Object> RemoveObject(Object *object);

  void Render();
  void Update();

  GeomObject *FindGeomObject(const std::string &name);
  // The object of that name and kind (Object::kTypePlain: of any kind).
  Object *FindObject(const std::string &name, int kind);
  Camera *FindCamera(const std::string &name);
  // The first camera whose name sorts at or after 'name', or null.
  Camera *FindFirstCameraFrom(const std::string &name);
  // The camera at 'index' among the cameras in name order, or null.
  Camera *GetCameraByIndex(int index);
  Light *FindLight(const std::string &name);
  Material *FindMaterial(const std::string &name);
  // Stores or replaces; a replaced material is kept until the scene ends.
  void SetMaterial(const std::string &name, Material *material);
  size_t GetMaterialCount() const { return m_materials.size(); }
  Material *GetMaterialByIndex(size_t index);
  // Every listed object, or those of one kind, in name order. The scene
  // must not gain or lose objects while it walks them.
  void ForEachObject(const std::function<void(Object *)> &fn);
  void ForEachGeomObject(const std::function<void(GeomObject *)> &fn);
  void ForEachCamera(const std::function<void(Camera *)> &fn);
  void ForEachObjectMatching(const std::string &pattern, const std::function<void(Object *)> &fn);
  void ForEachObjectMatching(const std::string &pattern,
                             const std::function<void(Object *, int)> &fn, int value);
  void ForEachMaterialMatching(const std::string &pattern, void (*fn)(Material *));
  void ForEachMaterialMatching(const std::string &pattern, void (*fn)(Material *, int), int value);

  // The texture cache of the materials' maps. Stores or replaces; a
  // replaced texture is released.
  void AddTexture(const std::string &name, int mapId, IDirect3DTexture9 *texture) override;
  IDirect3DTexture9 *FindTexture(const std::string &name, int mapId) override;
  const TextureLoadOptions &GetTextureLoadOptions() const override { return m_textureOptions; }

  void SetLoadHook(const std::string &pattern, const std::function<void(bool)> &hook);
  void RunLoadHooks(const std::string &name, bool before);
  void AddNamePattern(const std::string &pattern) { m_namePatterns.push_back(pattern); }
  bool MatchesNamePattern(const std::string &name);
  // What ParseSceneFile found out about a package mesh ahead of building
  // it (kept until the mesh is built or its package dropped), or null.
  const MeshPreparation *FindMeshPreparation(const ScenePack::Mesh *pack) const;

  void EnableAllLights();
  void DisableAllLights();
  void SetSceneLights(SceneLights *lights);

  void SetOctreeEnabled(bool enabled);
  void EnableOccluders();
  void DisableOccluders();
  // The octree of static objects (OctreeManager.h); the engine builds none.
  void BuildOctree(int mode, int depth);
  void RemoveStaticObject(Object *object);
  void RemoveStaticObject(GeomObject *object);
  void AddExcludedStaticObject(GeomObject *object);
  void AddExcludedStaticObject(const std::string &name);
  void DrawOctreeDebug();
  void UpdateOctreeOcclusion();
  int GetOctreeHiddenCount();
  void LogStaticObjects();
  COctreeManager *GetOctree() const { return m_octree.get(); }

  // Tuning (SceneTuning.cpp): the lights and materials as leaves under the
  // prefix; lights and material parameters follow the leaves' values. Each
  // light and material keeps its own bindings, so its handlers go with it.
  // The tuning control must outlive the scene or be unregistered from it
  // first (effect updates reach the control through the scene).
  void RegisterTuning(TuningControl *tuning, const std::string &prefix);
  void RegisterLightTuning(const std::string &prefix, TuningControl *tuning);
  void RegisterMaterialTuning(const std::string &prefix, TuningControl *tuning);
  // Unbinds the light and material handlers.
  void UnregisterTuning();

  IDirect3DDevice9 *GetDevice() const override { return m_device; }
  const std::string &GetFileName() const { return m_fileName; }
  const std::string &GetFirstFileName() const { return m_firstFileName; }
  void SetFirstFileName(const std::string &name) { m_firstFileName = name; }
  std::vector<GeomObjectPart *> &GetRenderQueue() { return m_renderQueue; }
  GeomObject *GetRoot() const { return m_root.get(); }
  size_t GetObjectCount() const { return m_objects.size(); }
  const std::vector<Light *> &GetLights() const { return m_lights; }
  SceneLights *GetSceneLights() const { return m_sceneLights; }
  OccluderSet *GetOccluders() const { return m_occluders.get(); }
  int GetProgressTotal() const { return m_progressTotal; }
  // The camera the scene is drawn through: the first camera of the package
  // unless the program chose another; null while there is none, and once
  // the chosen camera is destroyed (the free camera is not the scene's).
  Camera *GetActiveCamera() const;
  // The camera to draw through from the next frame on (null: none).
  void SetActiveCamera(Camera *camera);

  // What Load reads from a package besides the objects.
  struct TLoadEnvironment;

private:
  struct TLoadProgress;

  // Lets a cached texture go, with what the texture budget holds for it.
  static void ReleaseTexture(IDirect3DTexture9 *texture);
  void ReleaseTextures();

  std::string m_fileName;
  std::string m_firstFileName;
  // The listed objects by name; their tree hangs under the root, which is
  // not listed.
  std::map<std::string, std::unique_ptr<Object>> m_objects;
  std::unique_ptr<GeomObject> m_root;
  std::map<std::string, std::unique_ptr<Material>> m_materials;
  // Replaced by SetMaterial: meshes may still draw with them.
  std::vector<std::unique_ptr<Material>> m_retiredMaterials;
  // Built by Load but refused by AddObject (a name listed already).
  std::vector<std::unique_ptr<Object>> m_unlistedObjects;
  // The listed lights (owned as objects).
  std::vector<Light *> m_lights;
  std::map<std::pair<std::string, int>, IDirect3DTexture9 *> m_textureCache;
  IDirect3DDevice9 *m_device;
  // The light-slot list in use: the scene's own until SetSceneLights gives
  // it another.
  std::unique_ptr<SceneLights> m_ownSceneLights;
  SceneLights *m_sceneLights;
  std::map<std::string, std::function<void(bool)>> m_loadHooks;
  std::unique_ptr<OccluderSet> m_occluders;
  std::unique_ptr<COctreeManager> m_octree;
  std::vector<GeomObjectPart *> m_renderQueue;
  // Parsed ahead by ParseSceneFile; null for one that failed.
  std::unordered_map<std::string, std::unique_ptr<ScenePack::Scene>> m_packages;
  int m_progressTotal;
  TuningControl *m_tuning;
  TextureLoadOptions m_textureOptions;
  std::vector<std::string> m_namePatterns;
  std::weak_ptr<Object *> m_activeCamera;

  // Steps of Load.
  std::unique_ptr<ScenePack::Scene> TakePackage(const std::string &name);
  void LoadMaterials(const ScenePack::Scene &package, const std::map<std::string, const ScenePack::TextureImage *> &images,
                     TLoadProgress &progress);
  void LoadLights(const ScenePack::Scene &package, std::vector<Object *> &created, std::vector<Light *> &newLights,
                  TLoadProgress &progress);
  void LoadGeomObjects(ScenePack::Scene &package, const TLoadEnvironment &environment,
                       const std::vector<Light *> &newLights, std::vector<Object *> &created,
                       TLoadProgress &progress);
  void LoadCameras(const ScenePack::Scene &package, std::vector<Object *> &created, TLoadProgress &progress);
  Object *FindLoadParent(const std::vector<Object *> &byName, const std::string &parentName);
  void LinkObjects(const std::vector<Object *> &created, const std::string &name);
  void LimitObjectDepth(const std::string &name);
  void PublishCamera(Camera *camera);
  // Drops what was prepared for the meshes of a package or object that
  // goes away.
  void ForgetMeshPreparations(const ScenePack::Scene &package);
  void ForgetMeshPreparations(const ScenePack::GeomObject &object);

  std::unordered_map<const ScenePack::Mesh *, MeshPreparation> m_meshPreparations;
};
