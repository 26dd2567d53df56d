// Scene.cpp: loading a scene package, the object and material maps, the
// texture cache, and the per-frame update and drawing.
#include "Engine/Scene/Scene.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "Engine/Scene/Camera.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Materials/Material.h"
#include "Scene/OccluderSet.h"
#include "Scene/SceneMaterialView.h"
#include "Scene/OctreeManager.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/TextPattern.h"
#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Graphics/TextureImageDecoder.h"
#include "Scene/MeshPreparer.h"
#include "Engine/Materials/ScenePack.h"
#include "Scene/ScenePackageParser.h"
#include "Scene/StorageFileInputStream.h"

#include "Engine/Utils/NativeBegin.h"
#include <google/protobuf/io/coded_stream.h>
#include "Engine/Utils/NativeEnd.h"

namespace
{
  DWORD ColorByte(float value)
  {
    if (value >= 1.0f)
      return 255;
    if (value <= 0.0f)
      return 0;
    return (DWORD)(value * 255.0f + 0.5f);
  }

  // A scene name pattern; a bad one is logged and matches nothing. Object
  // and material names come from the package: matched in time linear in the
  // name, without recursion.
  CTextPattern NamePattern(const std::string &pattern)
  {
    CTextPattern compiled(pattern);
    if (!compiled.IsValid())
      LogPrintf(MainLog, "ERROR: bad name pattern \"%s\"\n", EscapeControlCharacters(pattern).c_str());
    return compiled;
  }
}

Scene::Scene(IDirect3DDevice9 *device, const TextureLoadOptions &textures)
  : m_device(device), m_sceneLights(NULL), m_progressTotal(0), m_tuning(NULL), m_textureOptions(textures)
{
  // What the materials read of a scene comes from here on.
  InstallSceneMaterialView();
  m_root.reset(new GeomObject("SceneRoot"));
  m_ownSceneLights.reset(new SceneLights());
  m_sceneLights = m_ownSceneLights.get();
  m_occluders.reset(new OccluderSet());
  m_octree.reset(new COctreeManager(this));
}

Scene::~Scene()
{
  // In this order: the objects (by name) and materials before the texture
  // cache they drew from, the light slots, the root and the culling after
  // them.
  UnregisterTuning();
  for (auto &entry : m_objects)
    entry.second.reset();
  m_objects.clear();
  m_unlistedObjects.clear();
  for (auto &entry : m_materials)
    entry.second.reset();
  m_materials.clear();
  m_retiredMaterials.clear();
  ReleaseTextures();
  const SceneLights *lights = m_sceneLights;
  m_ownSceneLights.reset();
  m_root.reset();
  m_occluders.reset();
  m_octree.reset();
  m_packages.clear();
  if (CStateManager *cache = PeekStateManager())
    if (cache->GetLightOwner() == lights)
      cache->SetLightOwner(NULL);
}

int Scene::ParseSceneFile(const std::string &name)
{
  Storage::CMetaStorage *storage = Storage::GetMainStorage();
  m_progressTotal = 0;
  Storage::IStorageFile *file = storage ? storage->OpenFile(name.c_str()) : NULL;
  if (!file)
    return 0;

  std::unique_ptr<ScenePack::Scene> message(new ScenePack::Scene());
  bool parsed = file->GetSize() >= 0 && file->GetSize() <= kScenePackageSizeLimit;
  CMeshPreparer preparer(parsed && file->GetSize() >= kParallelPreparationBytes);
  if (parsed)
  {
    // Each geometry object's meshes are checked, reordered and measured as
    // soon as the object is read (on other threads for a large package,
    // while the rest is read); Load then only builds.
    StorageFileInputStream stream(file);
    google::protobuf::io::CodedInputStream coded(&stream);
    coded.SetTotalBytesLimit(kScenePackageSizeLimit);
    parsed = ParseScenePackage(coded, *message,
                               [&](ScenePack::GeomObject *object) { preparer.Add(object); }) &&
             coded.ConsumedEntireMessage() && !stream.HadShortRead();
  }
  // The required fields are looked at only once no worker writes a mesh.
  preparer.Finish();
  parsed = parsed && message->IsInitialized();
  storage->CloseFile(file);

  auto existing = m_packages.find(name);
  if (existing != m_packages.end())
  {
    if (existing->second)
      ForgetMeshPreparations(*existing->second);
    m_packages.erase(existing);
  }
  if (!parsed)
  {
    // A damaged package is not built from: what was read may be any prefix.
    LogPrintf(MainLog, "FAILED to parse scene file: %s\n", EscapeAnsiText(name).c_str());
    m_packages[name] = nullptr;
    return 0;
  }
  m_progressTotal += message->textureimage_size() + message->material_size() +
                     message->geomobject_size() + message->camera_size() + message->light_size();
  preparer.Publish(m_meshPreparations);
  m_packages[name] = std::move(message);
  return m_progressTotal;
}

namespace
{
  // Textures a package lacks may lie in a folder beside it: while the
  // package loads, that folder is a storage of the main storage.
  class CTexturesFolder
  {
  public:
    explicit CTexturesFolder(const std::string &packageName) : m_storage(Storage::GetMainStorage())
    {
      std::string folder =
          (packageName.size() >= 4 ? packageName.substr(0, packageName.size() - 4) : packageName) + ".textures";
      DWORD attributes = GetFileAttributesA(folder.c_str());
      if (m_storage && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      {
        m_folder.reset(new Storage::CDiskStorage());
        m_folder->SetRootPath(folder.c_str());
        m_storage->AddStorage(m_folder.get(), false);
      }
    }
    ~CTexturesFolder()
    {
      if (m_storage && m_folder)
        m_storage->RemoveStorage(m_folder.get());
    }
    CTexturesFolder(const CTexturesFolder &) = delete;
    CTexturesFolder &operator=(const CTexturesFolder &) = delete;

  private:
    Storage::CMetaStorage *m_storage;
    std::unique_ptr<Storage::CDiskStorage> m_folder;
  };
}

// The loading screen's count: one step per texture image, material, light,
// geometry object and camera.
struct Scene::TLoadProgress
{
  CLoadingProgressHandler *handler;
  const int &total;
  int done;

  void Step()
  {
    if (handler)
      handler->OnProgress(done, total);
    ++done;
  }
};

struct Scene::TLoadEnvironment
{
  bool hasAmbient;
  DWORD ambient;
  std::vector<std::string> excludedNames;
};

std::unique_ptr<ScenePack::Scene> Scene::TakePackage(const std::string &name)
{
  if (m_packages.find(name) == m_packages.end())
    ParseSceneFile(name);
  std::unique_ptr<ScenePack::Scene> &slot = m_packages[name];
  if (!slot)
  {
    LogPrintf(MainLog, "FAILED to load scene file: %s\n", EscapeAnsiText(name).c_str());
    return nullptr;
  }
  std::unique_ptr<ScenePack::Scene> package = std::move(slot);
  m_packages.erase(name);
  return package;
}

void Scene::LoadMaterials(const ScenePack::Scene &package, const Material::TextureImages &images,
                          TLoadProgress &progress)
{
  // The materials compile their effects when first used; the Lua blocks
  // of all those compilations share one count, so that a package's blocks
  // together do no more work than one effect may, and the same package
  // shows the same materials on every machine. (The clock bounds them only
  // as a last resort: each compilation gets the time limit of its own.)
  std::shared_ptr<TLuaBudget> luaBudget = std::make_shared<TLuaBudget>();
  for (int i = 0; i < package.material_size(); ++i)
  {
    const ScenePack::Material &pack = package.material(i);
    RunLoadHooks(pack.name(), true);
    Material *material = new Material(pack, images, this);
    material->SetLoadBudget(luaBudget);
    SetMaterial(pack.name(), material);
    RunLoadHooks(pack.name(), false);
    progress.Step();
  }
}

// The package's ambient colour and the objects it leaves alone.
static Scene::TLoadEnvironment ReadEnvironment(const ScenePack::Scene &package)
{
  Scene::TLoadEnvironment environment = {false, 0, {}};
  if (!package.has_environment())
    return environment;
  const ScenePack::Environment &pack = package.environment();
  environment.hasAmbient = pack.has_ambient();
  float r = 0, g = 0, b = 0;
  const float a = 1.0f;
  if (environment.hasAmbient)
  {
    r = pack.ambient().r();
    g = pack.ambient().g();
    b = pack.ambient().b();
  }
  for (int i = 0; i < pack.ambientexcludedobject_size(); ++i)
    environment.excludedNames.push_back(pack.ambientexcludedobject(i));
  environment.ambient = ColorByte(a) << 24 | ColorByte(r) << 16 | ColorByte(g) << 8 | ColorByte(b);
  return environment;
}

void Scene::LoadLights(const ScenePack::Scene &package, std::vector<Object *> &created,
                       std::vector<Light *> &newLights, TLoadProgress &progress)
{
  for (int i = 0; i < package.light_size(); ++i)
  {
    const ScenePack::Light &pack = package.light(i);
    RunLoadHooks(pack.object().name(), true);
    Light *light = new Light(pack);
    created.push_back(light);
    newLights.push_back(light);
    RunLoadHooks(pack.object().name(), false);
    progress.Step();
  }
}

void Scene::LoadGeomObjects(ScenePack::Scene &package, const TLoadEnvironment &environment,
                            const std::vector<Light *> &newLights, std::vector<Object *> &created,
                            TLoadProgress &progress)
{
  for (int i = 0; i < package.geomobject_size(); ++i)
  {
    ScenePack::GeomObject &pack = *package.mutable_geomobject(i);
    RunLoadHooks(pack.object().name(), true);
    // The object takes only its meshes' bytes from the pack.
    GeomObject *object = new GeomObject(std::move(pack), this);
    RunLoadHooks(pack.object().name(), false);
    const std::string &objectName = object->GetObjectName();
    if (environment.hasAmbient &&
        std::find(environment.excludedNames.begin(), environment.excludedNames.end(), objectName) ==
            environment.excludedNames.end())
      object->SetAmbientOverride(environment.ambient);
    for (Light *light : newLights)
      if (light->IsObjectExcluded(objectName))
        object->AddExcludedLight(light);
    created.push_back(object);
    // The meshes hold the vertex bytes now (taken over, or copies of an
    // animated object's frames): give the rest back at once.
    ForgetMeshPreparations(pack);
    ScenePack::GeomObject spent;
    package.mutable_geomobject(i)->mutable_meshframe()->Swap(spent.mutable_meshframe());
    progress.Step();
  }
}

void Scene::LoadCameras(const ScenePack::Scene &package, std::vector<Object *> &created, TLoadProgress &progress)
{
  for (int i = 0; i < package.camera_size(); ++i)
  {
    const ScenePack::Camera &pack = package.camera(i);
    RunLoadHooks(pack.object().name(), true);
    Camera *camera = NULL;
    if (Camera::IsValidPackCamera(pack))
    {
      camera = new Camera(pack);
      created.push_back(camera);
    }
    else
      LogPrintf(MainLog, "ERROR: camera \"%s\" has an unusable projection, not loaded\n",
                EscapeControlCharacters(pack.object().name()).c_str());
    RunLoadHooks(pack.object().name(), false);
    progress.Step();
    if (camera && !GetActiveCamera())
      SetActiveCamera(camera);
  }
}

// The parent of a new object: a new object of that name, else a listed
// one, else the root.
Object *Scene::FindLoadParent(const std::vector<Object *> &byName, const std::string &parentName)
{
  auto first = std::lower_bound(byName.begin(), byName.end(), parentName,
                                [](Object *a, const std::string &n) { return a->GetObjectName() < n; });
  if (first != byName.end() && (*first)->GetObjectName() == parentName)
    return *first;
  auto found = m_objects.find(parentName);
  if (found != m_objects.end() && found->second)
    return found->second.get();
  return m_root.get();
}

// Links every new object to its parent by name, in name order. No object
// hangs more than kMaxObjectDepth levels below the scene root: the hierarchy
// is walked recursively every frame and when it is freed, and a package of
// thousands of objects each under the one before would make every link walk
// the whole chain above it.
void Scene::LinkObjects(const std::vector<Object *> &created, const std::string &name)
{
  std::vector<Object *> byName = created;
  std::stable_sort(byName.begin(), byName.end(),
                   [](Object *a, Object *b) { return a->GetObjectName() < b->GetObjectName(); });
  for (Object *object : byName)
  {
    const std::string &parentName = object->GetParentName();
    Object *parent = FindLoadParent(byName, parentName);
    // The object itself or one of its descendants as its parent would close
    // a loop: such an object hangs under the root and keeps the name of the
    // parent the package gave it. Links only add levels above an object, so
    // one whose parent is already too deep stays too deep.
    bool loop = false;
    int above = 0;
    for (Object *up = parent; up && !loop && above <= kMaxObjectDepth; up = up->GetParent(), ++above)
      loop = up == object;
    if (loop || above > kMaxObjectDepth)
    {
      if (loop)
        LogPrintf(MainLog,
                  "ERROR: object \"%s\" of %s cannot hang under \"%s\", which hangs under it; "
                  "placed under the scene root\n",
                  EscapeControlCharacters(object->GetObjectName()).c_str(), EscapeControlCharacters(name).c_str(), EscapeControlCharacters(parentName).c_str());
      else
        LogPrintf(MainLog,
                  "ERROR: object \"%s\" of %s under \"%s\" would hang more than %d levels deep; "
                  "placed under the scene root\n",
                  EscapeControlCharacters(object->GetObjectName()).c_str(), EscapeControlCharacters(name).c_str(),
                  EscapeControlCharacters(parentName).c_str(), kMaxObjectDepth);
      const std::string kept = parentName;
      m_root->AddChild(object);
      object->SetParentName(kept);
    }
    else
      parent->AddChild(object);
    size_t before = m_objects.size();
    AddObject(object);
    if (m_objects.size() == before)
      m_unlistedObjects.emplace_back(object);
  }
  LimitObjectDepth(name);
}

// Chains linked from the bottom up grow below objects already placed: the
// first object of such a chain past the deepest level moves under the root
// (with what hangs under it), and the walk goes on from there.
void Scene::LimitObjectDepth(const std::string &name)
{
  std::vector<std::pair<Object *, int>> open(1, std::make_pair((Object *)m_root.get(), 0));
  std::vector<Object *> tooDeep;
  while (!open.empty() || !tooDeep.empty())
  {
    if (open.empty())
    {
      for (Object *object : tooDeep)
      {
        LogPrintf(MainLog,
                  "ERROR: object \"%s\" of %s under \"%s\" would hang more than %d levels deep; "
                  "placed under the scene root\n",
                  EscapeControlCharacters(object->GetObjectName()).c_str(), EscapeControlCharacters(name).c_str(),
                  EscapeControlCharacters(object->GetParentName()).c_str(), kMaxObjectDepth);
        const std::string kept = object->GetParentName();
        m_root->AddChild(object);
        object->SetParentName(kept);
        open.push_back(std::make_pair(object, 1));
      }
      tooDeep.clear();
      continue;
    }
    std::pair<Object *, int> at = open.back();
    open.pop_back();
    for (Object *child : at.first->GetChildren())
      if (at.second + 1 > kMaxObjectDepth)
        tooDeep.push_back(child);
      else
        open.push_back(std::make_pair(child, at.second + 1));
  }
}

bool Scene::Load(const std::string &name, CLoadingProgressHandler *handler)
{
  m_fileName = name;
  if (m_firstFileName.empty())
    m_firstFileName = name;
  CTexturesFolder texturesFolder(name);
  std::unique_ptr<ScenePack::Scene> package = TakePackage(name);
  if (!package)
    return false;

  // The images decode on the workers while the loading screen is drawn;
  // the materials' textures take the pixels from there.
  std::vector<std::pair<const void *, uint32_t>> files;
  for (int i = 0; i < package->textureimage_size(); ++i)
  {
    const std::string &data = package->textureimage(i).data();
    files.push_back(std::make_pair((const void *)data.data(), (uint32_t)data.size()));
  }
  CTextureImageDecoder decoder;
  uint32_t maxWidth, maxHeight;
  DeviceImageSides(m_device, &maxWidth, &maxHeight);
  decoder.Start(files, maxWidth, maxHeight);
  CTextureImageDecoder::CScope decoderScope(&decoder);

  TLoadProgress progress = {handler, m_progressTotal, 0};
  Material::TextureImages images;
  for (int i = 0; i < package->textureimage_size(); ++i)
  {
    images[package->textureimage(i).name()] = &package->textureimage(i);
    progress.Step();
  }
  LoadMaterials(*package, images, progress);
  const TLoadEnvironment environment = ReadEnvironment(*package);

  // What ParseSceneFile prepared goes with each object as it is built (and
  // with the package, should the load end early).
  struct PreparationsForgetter
  {
    Scene *scene;
    std::unique_ptr<ScenePack::Scene> &package;
    ~PreparationsForgetter()
    {
      if (package)
        scene->ForgetMeshPreparations(*package);
    }
  } forgetter = {this, package};

  // New objects in creation order: lights, geometry objects, cameras.
  std::vector<Object *> created;
  std::vector<Light *> newLights;
  LoadLights(*package, created, newLights, progress);
  LoadGeomObjects(*package, environment, newLights, created, progress);
  LoadCameras(*package, created, progress);
  LinkObjects(created, name);

  // The workers read the package's bytes.
  decoder.Wait();
  package.reset();
  m_root->UpdateHierarchy();
  return true;
}

void Scene::AddObject(Object *object)
{
  if (!object)
    return;
  const std::string &name = object->GetObjectName();
  if (m_objects.find(name) != m_objects.end())
  {
    LogPrintf(MainLog, "ERROR: object \"%s\" already exists in the scene!\n", EscapeControlCharacters(name).c_str());
    return;
  }
  m_objects[name].reset(object);
  if (name.compare(0, 3, "bb_") == 0)
    object->SetBillboard(true);
  if (name.compare(0, 4, "bb2_") == 0)
  {
    object->SetBillboard(true);
    object->SetBillboardAboutZ(false);
  }
  if (!object->GetParent())
    m_root->AddChild(object);

  if (object->GetType() == Object::kTypeGeometry)
  {
    GeomObject *geom = static_cast<GeomObject *>(object);
    if (geom->GetPartCount() > 0)
    {
      for (uint32_t i = 0; i < geom->GetPartCount(); ++i)
        m_renderQueue.push_back(geom->GetPart(i));
      for (uint32_t i = 0; i < geom->GetPartCount(); ++i)
        geom->GetMesh(i)->SetOccluderSource(m_occluders.get());
      if (name.find("Occluder") != std::string::npos)
      {
        m_occluders->AddOccluder(geom);
        geom->SetOcclusionTest(false);
        geom->SetVisible(false, false);
      }
    }
  }
  else if (object->GetType() == Object::kTypeLight)
  {
    Light *light = static_cast<Light *>(object);
    light->Enable();
    m_sceneLights->Add(light, true);
    m_lights.push_back(light);
  }
}

std::unique_ptr<Object> Scene::RemoveObject(Object *object)
{
  std::unique_ptr<Object> removed;
  if (!object)
    return removed;
  for (auto it = m_objects.begin(); it != m_objects.end(); ++it)
  {
    if (it->second.get() == object)
    {
      removed = std::move(it->second);
      m_objects.erase(it);
      break;
    }
  }
  if (object->GetType() == Object::kTypeGeometry)
  {
    GeomObject *geom = static_cast<GeomObject *>(object);
    for (uint32_t i = 0; i < geom->GetPartCount(); ++i)
    {
      auto it = std::find(m_renderQueue.begin(), m_renderQueue.end(), geom->GetPart(i));
      if (it != m_renderQueue.end())
        m_renderQueue.erase(it);
    }
    // The octree and the occluders must not keep an object that has left.
    m_octree->RemoveObject(geom);
    geom->SetOctree(NULL);
    m_occluders->RemoveOccluder(geom);
  }
  return removed;
}

void Scene::PublishCamera(Camera *camera)
{
  Object::SetCurrentCamera(camera);
}

Camera *Scene::GetActiveCamera() const
{
  // Only cameras are set.
  return static_cast<Camera *>(Object::FromLiveHandle(m_activeCamera));
}

void Scene::SetActiveCamera(Camera *camera)
{
  m_activeCamera = camera ? camera->GetLiveHandle() : std::weak_ptr<Object *>();
}

void Scene::Render()
{
  Camera *camera = GetActiveCamera();
  if (camera)
    PublishCamera(camera);
  m_root->UpdateHierarchy();
  if (camera)
    camera->Apply(m_device);
  m_octree->MarkVisible();
  if (camera)
    m_occluders->Update(camera);
  m_sceneLights->Update();
  for (GeomObjectPart *part : m_renderQueue)
    part->Prepare();
  std::sort(m_renderQueue.begin(), m_renderQueue.end(), RenderQueuePartLess);
  for (GeomObjectPart *part : m_renderQueue)
    part->Render();
}

void Scene::Update()
{
  Camera *camera = GetActiveCamera();
  PublishCamera(camera);
  m_root->UpdateHierarchy();
  if (camera)
  {
    camera->Apply(m_device);
    m_octree->MarkVisible();
  }
  m_sceneLights->Update();
  if (camera)
    m_occluders->Update(camera);
}

Object *Scene::FindObject(const std::string &name, int kind)
{
  auto it = m_objects.find(name);
  if (it == m_objects.end() || !it->second)
    return NULL;
  if (kind == Object::kTypePlain || it->second->GetType() == kind)
    return it->second.get();
  return NULL;
}

GeomObject *Scene::FindGeomObject(const std::string &name)
{
  return static_cast<GeomObject *>(FindObject(name, 0));
}

Camera *Scene::FindCamera(const std::string &name)
{
  return static_cast<Camera *>(FindObject(name, 2));
}

Light *Scene::FindLight(const std::string &name)
{
  return static_cast<Light *>(FindObject(name, 1));
}

Camera *Scene::FindFirstCameraFrom(const std::string &name)
{
  for (auto it = m_objects.lower_bound(name); it != m_objects.end(); ++it)
    if (it->second && it->second->GetType() == Object::kTypeCamera)
      return static_cast<Camera *>(it->second.get());
  return NULL;
}

Camera *Scene::GetCameraByIndex(int index)
{
  int at = 0;
  for (auto &entry : m_objects)
    if (entry.second && entry.second->GetType() == Object::kTypeCamera && at++ == index)
      return static_cast<Camera *>(entry.second.get());
  return NULL;
}

void Scene::ForEachObject(const std::function<void(Object *)> &fn)
{
  for (auto &entry : m_objects)
    if (entry.second)
      fn(entry.second.get());
}

void Scene::ForEachGeomObject(const std::function<void(GeomObject *)> &fn)
{
  for (auto &entry : m_objects)
    if (entry.second && entry.second->GetType() == Object::kTypeGeometry)
      fn(static_cast<GeomObject *>(entry.second.get()));
}

void Scene::ForEachCamera(const std::function<void(Camera *)> &fn)
{
  for (auto &entry : m_objects)
    if (entry.second && entry.second->GetType() == Object::kTypeCamera)
      fn(static_cast<Camera *>(entry.second.get()));
}

Material *Scene::FindMaterial(const std::string &name)
{
  auto it = m_materials.find(name);
  return it == m_materials.end() ? NULL : it->second.get();
}

void Scene::SetMaterial(const std::string &name, Material *material)
{
  std::unique_ptr<Material> &slot = m_materials[name];
  if (slot.get() == material)
    return;
  if (slot)
  {
    // Meshes may still draw with it, but the leaves of its name now tune
    // the new material only.
    slot->ReleaseTuning();
    m_retiredMaterials.push_back(std::move(slot));
  }
  slot.reset(material);
}

Material *Scene::GetMaterialByIndex(size_t index)
{
  if (index >= m_materials.size())
    return NULL;
  auto it = m_materials.begin();
  std::advance(it, index);
  return it->second.get();
}

void Scene::ForEachObjectMatching(const std::string &pattern,
                                  const std::function<void(Object *)> &fn)
{
  const CTextPattern compiled = NamePattern(pattern);
  for (auto &entry : m_objects)
    if (compiled.Matches(entry.first))
      fn(entry.second.get());
}

void Scene::ForEachObjectMatching(const std::string &pattern,
                                  const std::function<void(Object *, int)> &fn, int value)
{
  const CTextPattern compiled = NamePattern(pattern);
  for (auto &entry : m_objects)
    if (compiled.Matches(entry.first))
      fn(entry.second.get(), value);
}

void Scene::ForEachMaterialMatching(const std::string &pattern, void (*fn)(Material *))
{
  const CTextPattern compiled = NamePattern(pattern);
  for (auto &entry : m_materials)
    if (compiled.Matches(entry.first))
      fn(entry.second.get());
}

void Scene::ForEachMaterialMatching(const std::string &pattern, void (*fn)(Material *, int),
                                    int value)
{
  const CTextPattern compiled = NamePattern(pattern);
  for (auto &entry : m_materials)
    if (compiled.Matches(entry.first))
      fn(entry.second.get(), value);
}

void Scene::AddTexture(const std::string &name, int mapId, IDirect3DTexture9 *texture)
{
  IDirect3DTexture9 *&entry = m_textureCache[std::make_pair(name, mapId)];
  if (entry && entry != texture)
    ReleaseTexture(entry);
  entry = texture;
}

// The cache owns its textures: what the texture budget holds for one goes
// back as the cache lets it go, so that the next load has it again.
void Scene::ReleaseTexture(IDirect3DTexture9 *texture)
{
  if (CStateManager *cache = PeekStateManager())
    cache->GetTextureBudget().GiveBack(texture);
  texture->Release();
}

void Scene::ReleaseTextures()
{
  for (auto &entry : m_textureCache)
    if (entry.second)
      ReleaseTexture(entry.second);
  m_textureCache.clear();
}

IDirect3DTexture9 *Scene::FindTexture(const std::string &name, int mapId)
{
  auto it = m_textureCache.find(std::make_pair(name, mapId));
  return it == m_textureCache.end() ? NULL : it->second;
}

void Scene::SetLoadHook(const std::string &pattern, const std::function<void(bool)> &hook)
{
  m_loadHooks[pattern] = hook;
}

void Scene::RunLoadHooks(const std::string &name, bool before)
{
  for (auto &entry : m_loadHooks)
    if (NamePattern(entry.first).Matches(name))
      entry.second(before);
}

void Scene::ForgetMeshPreparations(const ScenePack::GeomObject &object)
{
  if (m_meshPreparations.empty() || object.meshframe_size() < 1)
    return;
  for (const ScenePack::Mesh &mesh : object.meshframe(0).mesh())
    m_meshPreparations.erase(&mesh);
}

void Scene::ForgetMeshPreparations(const ScenePack::Scene &package)
{
  for (const ScenePack::GeomObject &object : package.geomobject())
    ForgetMeshPreparations(object);
}

const MeshPreparation *Scene::FindMeshPreparation(const ScenePack::Mesh *pack) const
{
  auto found = m_meshPreparations.find(pack);
  return found == m_meshPreparations.end() ? NULL : &found->second;
}

bool Scene::MatchesNamePattern(const std::string &name)
{
  for (const std::string &pattern : m_namePatterns)
    if (NamePattern(pattern).Matches(name))
      return true;
  return false;
}

void Scene::EnableAllLights()
{
  for (Light *light : m_lights)
    light->Enable();
  m_sceneLights->AssignSlots();
}

void Scene::DisableAllLights()
{
  for (Light *light : m_lights)
    light->Disable();
  m_sceneLights->AssignSlots();
}

void Scene::SetSceneLights(SceneLights *lights)
{
  if (!lights || lights == m_sceneLights)
    return;
  m_ownSceneLights.reset();
  m_sceneLights = lights;
  for (Light *light : m_lights)
    m_sceneLights->Add(light, false);
  m_sceneLights->AssignSlots();
}

void Scene::SetOctreeEnabled(bool enabled)
{
  m_octree->SetEnabled(enabled);
}

void Scene::EnableOccluders()
{
  m_occluders->Enable();
}

void Scene::DisableOccluders()
{
  m_occluders->Disable();
}

void Scene::BuildOctree(int mode, int depth)
{
  m_octree->Build(mode, depth);
}

void Scene::RemoveStaticObject(Object *object)
{
  m_octree->RemoveObject(object);
}

void Scene::RemoveStaticObject(GeomObject *object)
{
  m_octree->RemoveObject(object);
}

void Scene::AddExcludedStaticObject(GeomObject *object)
{
  m_octree->AddExcludedStaticObject(object);
}

void Scene::AddExcludedStaticObject(const std::string &name)
{
  m_octree->AddExcludedStaticObject(name);
}

void Scene::DrawOctreeDebug()
{
  m_octree->DrawDebug();
}

void Scene::UpdateOctreeOcclusion()
{
  m_octree->MarkVisible();
}

int Scene::GetOctreeHiddenCount()
{
  return m_octree->GetHiddenCount();
}

void Scene::LogStaticObjects()
{
  m_octree->LogStaticObjects();
}
