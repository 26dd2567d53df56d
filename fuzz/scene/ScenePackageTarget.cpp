// ScenePackageTarget.cpp: a scene package through the loader's own parse
// (ParseSceneFile) and build (Load) on the recording fake device, lent from
// memory as the tools lend it (LoadScenePackageMemory).
#include "core/Fuzz.h"
#include "core/FuzzSupport.h"
#include "core/ProtoMutator.h"

#include <windows.h>
#include <d3dx9.h>

#include "Engine/Scene/Scene.h"
#include "Scene/ScenePackageLoad.h"
#include "Engine/Materials/ScenePack.h"

namespace
{
  void SetMatrix(ScenePack::Matrix *matrix, float x, float y, float z)
  {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    for (int i = 0; i < 16; ++i)
      matrix->add_values(((const float *)m)[i]);
  }

  void SetColor(ScenePack::Color *color, float r, float g, float b)
  {
    color->set_r(r);
    color->set_g(g);
    color->set_b(b);
    color->set_a(1);
  }

  ScenePack::ObjectProperties *SetObject(ScenePack::ObjectProperties *object, const char *name,
                                         const char *parent, float x)
  {
    object->set_name(name);
    if (*parent)
      object->set_parentname(parent);
    ScenePack::MatrixFrame *frame = object->add_matrixframe();
    frame->set_time(0);
    SetMatrix(frame->mutable_matrix(), x, 0, 0);
    return object;
  }

  void AddMaterial(ScenePack::Scene &scene, const char *name, const char *texture)
  {
    ScenePack::Material *material = scene.add_material();
    material->set_name(name);
    SetColor(material->mutable_diffuse(), 1, 1, 1);
    SetColor(material->mutable_ambient(), 0.5f, 0.5f, 0.5f);
    SetColor(material->mutable_specular(), 0, 0, 0);
    SetColor(material->mutable_emissive(), 0, 0, 0);
    material->set_power(1);
    material->set_twosided(false);
    if (texture)
    {
      ScenePack::TextureMap *map = material->add_texturemap();
      map->set_typename_("Diffuse");
      map->set_texcoordchannel(0);
      map->add_texture(texture);
    }
  }

  // A quad of position, normal and one texture coordinate pair.
  void FillQuad(ScenePack::Mesh *mesh, float size, const char *material)
  {
    const float s = size / 2;
    const float vertices[4][8] = {{-s, -s, 0, 0, 0, 1, 0, 1}, {s, -s, 0, 0, 0, 1, 1, 1},
                                  {s, s, 0, 0, 0, 1, 1, 0}, {-s, s, 0, 0, 0, 1, 0, 0}};
    const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
    mesh->set_materialname(material);
    mesh->set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    mesh->set_numvertices(4);
    mesh->set_vertices(vertices, sizeof(vertices));
    mesh->set_numindices(6);
    mesh->set_indices(indices, sizeof(indices));
  }

  ScenePack::Scene SeedScene()
  {
    ScenePack::Scene scene;
    ScenePack::TextureImage *image = scene.add_textureimage();
    image->set_name("dial.bmp");
    image->set_data(FuzzBitmap(4));
    AddMaterial(scene, "Dial", "dial.bmp");
    // Metadata numbers past the range of an int, held at its end.
    scene.mutable_material(scene.material_size() - 1)
        ->set_metadata("{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": -1e300}");
    AddMaterial(scene, "Plain", NULL);
    ScenePack::GeomObject *dial = scene.add_geomobject();
    SetObject(dial->mutable_object(), "Dial01", "", 0)->set_metadata("{\"spin\": 1}");
    ScenePack::MeshFrame *frame = dial->add_meshframe();
    frame->set_time(0);
    FillQuad(frame->add_mesh(), 2, "Dial");
    // An animated object: two matrix keys and two mesh frames.
    ScenePack::GeomObject *hand = scene.add_geomobject();
    ScenePack::ObjectProperties *object = SetObject(hand->mutable_object(), "Hand01", "Dial01", 1);
    object->set_animtimestart(0);
    object->set_animtimeend(1000);
    ScenePack::MatrixFrame *key = object->add_matrixframe();
    key->set_time(1000);
    SetMatrix(key->mutable_matrix(), 2, 0, 0);
    for (int t = 0; t < 2; ++t)
    {
      ScenePack::MeshFrame *meshFrame = hand->add_meshframe();
      meshFrame->set_time(t * 1000);
      FillQuad(meshFrame->add_mesh(), 1.0f + t, "Plain");
    }
    ScenePack::Light *light = scene.add_light();
    SetObject(light->mutable_object(), "Omni01", "", 5);
    light->set_type(ScenePack::Light::SPOT);
    SetColor(light->mutable_diffuse(), 1, 1, 1);
    SetColor(light->mutable_specular(), 1, 1, 1);
    SetColor(light->mutable_ambient(), 0, 0, 0);
    light->set_range(100);
    light->set_attenconst(1);
    light->set_theta(0.5f);
    light->set_phi(1.0f);
    light->add_excludedobject("Hand01");
    ScenePack::Camera *camera = scene.add_camera();
    SetObject(camera->mutable_object(), "Camera01", "", 10);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.0f);
    for (int i = 0; i < 16; ++i)
      camera->mutable_projectionmatrix()->add_values(((const float *)projection)[i]);
    SetColor(scene.mutable_environment()->mutable_ambient(), 0.2f, 0.2f, 0.2f);
    scene.mutable_environment()->add_ambientexcludedobject("Dial01");
    scene.set_metadata("{\"clock\": true}");
    return scene;
  }

  class CScenePackageTarget : public CFuzzTarget
  {
  public:
    CScenePackageTarget() : CFuzzTarget("scene-package") {}

    void Init() override
    {
      GetFuzzDevice();
      // Mutated texts are rarely UTF-8: the library's complaints would
      // bury the harness's own lines.
      google::protobuf::SetLogHandler(NULL);
    }

    void Seeds(std::vector<std::string> &seeds) override
    {
      ScenePack::Scene scene = SeedScene();
      seeds.push_back(scene.SerializeAsString());
      scene.clear_textureimage();
      scene.clear_light();
      seeds.push_back(scene.SerializeAsString());
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      return MutateMessageBytes(ScenePack::Scene::default_instance(), input, random);
    }

    bool Run(const std::string &input) override
    {
      bool accepted;
      {
        Scene scene(GetFuzzDevice());
        accepted = LoadScenePackageMemory(scene, input.data(), input.size(), "fuzz.sss", NULL);
      }
      ForgetFuzzDeviceCalls();
      return accepted;
    }
  };

  ORVANE_FUZZ_TARGET(CScenePackageTarget);
}
