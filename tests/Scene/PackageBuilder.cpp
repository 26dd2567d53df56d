// PackageBuilder.cpp: small scene packages made in test code.
#include "PackageBuilder.h"

#include "support/GTest.h"

#include "Engine/Effects/EffectManager.h"

namespace PackageBuilder
{
  // Builds small scene packages in memory for tests and writes them to the temp directory.
  // SetObject gives an object its name, optional parent and one matrix key at time 0, and the
  // quad, camera and light helpers add their own data on top of it. WritePackage serializes
  // without the required-field check, so damaged packages can be written too, and WriteBytes puts
  // the bytes in a file and returns its path. WriteBasicEffects writes two effect files and drops
  // the effect manager instance, so it must run before the next manager is created.
  void SetMatrix(ScenePack::Matrix *matrix, const D3DXMATRIX &m)
  {
    // Clearing first makes a second call replace the values; without it the matrix would hold 32.
    matrix->clear_values();
    // The 16 floats go in D3DXMATRIX memory order, row by row, so a translation lands at indices
    // 12 to 14.
    for (int i = 0; i < 16; ++i)
      matrix->add_values(((const float *)m)[i]);
  }

  void SetColor(ScenePack::Color *color, float r, float g, float b, float a)
  {
    color->set_r(r);
    color->set_g(g);
    color->set_b(b);
    color->set_a(a);
  }

  // Returns the same object pointer so callers can keep filling it.
  ScenePack::ObjectProperties *SetObject(ScenePack::ObjectProperties *object, const std::string &name,
                                         const std::string &parent, const D3DXMATRIX &local)
  {
    object->set_name(name);
    // Root objects leave the parent name unset instead of storing an empty string.
    if (!parent.empty())
      object->set_parentname(parent);
    // Each call appends a frame, so calling it twice on one object gives two keys, both at time 0.
    ScenePack::MatrixFrame *frame = object->add_matrixframe();
    frame->set_time(0);
    SetMatrix(frame->mutable_matrix(), local);
    return object;
  }

  ScenePack::Material *AddMaterial(ScenePack::Scene &scene, const std::string &name, float r,
                                   float g, float b)
  {
    ScenePack::Material *material = scene.add_material();
    material->set_name(name);
    SetColor(material->mutable_diffuse(), r, g, b, 1);
    SetColor(material->mutable_ambient(), r, g, b, 1);
    SetColor(material->mutable_specular(), 0, 0, 0, 1);
    SetColor(material->mutable_emissive(), 0, 0, 0, 1);
    material->set_power(1);
    material->set_twosided(true);
    return material;
  }

  void FillQuad(ScenePack::Mesh *mesh, float size, const std::string &material)
  {
    float h = size / 2;
    // Each vertex is a position, a normal along +z and texture coordinates with v = 0 on the top
    // edge; for size 2, h is 1 and the corners sit at plus or minus 1.
    Vertex vertices[4] = {{-h, -h, 0, 0, 0, 1, 0, 1},
                          {h, -h, 0, 0, 0, 1, 1, 1},
                          {h, h, 0, 0, 0, 1, 1, 0},
                          {-h, h, 0, 0, 0, 1, 0, 0}};
    // Two triangles, 0-2-1 and 0-3-2, cover the quad.
    uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
    mesh->set_materialname(material);
    mesh->set_vertexformat(kVertexFormat);
    mesh->set_numvertices(4);
    // The raw bytes of the array are stored, 4 times sizeof(Vertex), so they must match
    // kVertexFormat.
    mesh->set_vertices(vertices, sizeof(vertices));
    mesh->set_numindices(6);
    mesh->set_indices(indices, sizeof(indices));
  }

  ScenePack::GeomObject *AddQuadObject(ScenePack::Scene &scene, const std::string &name,
                                       const std::string &parent, const D3DXMATRIX &local,
                                       float size, const std::string &material)
  {
    ScenePack::GeomObject *object = scene.add_geomobject();
    SetObject(object->mutable_object(), name, parent, local);
    ScenePack::MeshFrame *frame = object->add_meshframe();
    frame->set_time(0);
    // The mesh frame also sits at time 0, matching the single matrix key.
    FillQuad(frame->add_mesh(), size, material);
    return object;
  }

  ScenePack::Camera *AddCamera(ScenePack::Scene &scene, const std::string &name,
                               const D3DXMATRIX &local, float fov, float aspect, float zn, float zf)
  {
    ScenePack::Camera *camera = scene.add_camera();
    SetObject(camera->mutable_object(), name, "", local);
    D3DXMATRIX projection;
    // Left-handed perspective projection from the field of view in radians, the aspect ratio and
    // the near and far planes.
    D3DXMatrixPerspectiveFovLH(&projection, fov, aspect, zn, zf);
    SetMatrix(camera->mutable_projectionmatrix(), projection);
    return camera;
  }

  ScenePack::Light *AddPointLight(ScenePack::Scene &scene, const std::string &name,
                                  const D3DXMATRIX &local, float range)
  {
    ScenePack::Light *light = scene.add_light();
    SetObject(light->mutable_object(), name, "", local);
    light->set_type(ScenePack::Light::POINT);
    SetColor(light->mutable_diffuse(), 1, 1, 1, 1);
    SetColor(light->mutable_specular(), 0, 0, 0, 1);
    SetColor(light->mutable_ambient(), 0, 0, 0, 1);
    light->set_range(range);
    // Constant attenuation of 1; the other attenuation terms are not set.
    light->set_attenconst(1);
    return light;
  }

  D3DXMATRIX Translation(float x, float y, float z)
  {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
  }

  std::string WriteBytes(const std::string &bytes, const std::string &fileName)
  {
    std::string path = TestSupport::TempDir() + fileName;
    // CREATE_ALWAYS overwrites a file of the same name left by an earlier test.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
    return path;
  }

  std::string WritePackage(const ScenePack::Scene &scene, const std::string &fileName)
  {
    std::string bytes;
    // Partial serialization skips the check for required fields, so tests can write packages that
    // lack them.
    scene.SerializePartialToString(&bytes); // damaged packages too
    return WriteBytes(bytes, fileName);
  }

  void WriteBasicEffects()
  {
    // Lit colour without maps, and the diffuse texture modulated by it.
    const char *plain =
        "<?xml version=\"1.0\"?>\n<Effect><Name>Basic</Name><Condition></Condition>\n"
        "<Technique><Name>Lit</Name><Pass><Stage>"
        "<TextureStageState State=\"ColorOp\" Value=\"SelectArg1\"/>"
        "<TextureStageState State=\"ColorArg1\" Value=\"Diffuse\"/>"
        "<TextureStageState State=\"AlphaOp\" Value=\"SelectArg1\"/>"
        "<TextureStageState State=\"AlphaArg1\" Value=\"Diffuse\"/></Stage>"
        "<Stage><TextureStageState State=\"ColorOp\" Value=\"Disable\"/>"
        "<TextureStageState State=\"AlphaOp\" Value=\"Disable\"/></Stage></Pass></Technique></Effect>\n";
    // Unlike the plain effect, this one has a condition on a diffuse texture and takes the texture
    // and its coordinate index from variables.
    const char *diffuse =
        "<?xml version=\"1.0\"?>\n<Effect><Name>BasicDiffuse</Name>"
        "<Condition><Texture>Diffuse</Texture></Condition>\n"
        "<Technique><Name>Textured</Name><Pass><Stage>"
        "<Texture Value=\"Variable:Diffuse\"/>"
        "<TextureStageState State=\"TexCoordIndex\" Value=\"Variable:DiffuseTexCoordIndex\"/>"
        "<TextureStageState State=\"ColorOp\" Value=\"Modulate\"/>"
        "<TextureStageState State=\"ColorArg1\" Value=\"Texture\"/>"
        "<TextureStageState State=\"ColorArg2\" Value=\"Diffuse\"/>"
        "<TextureStageState State=\"AlphaOp\" Value=\"Modulate\"/>"
        "<TextureStageState State=\"AlphaArg1\" Value=\"Texture\"/>"
        "<TextureStageState State=\"AlphaArg2\" Value=\"Diffuse\"/></Stage>"
        "<Stage><TextureStageState State=\"ColorOp\" Value=\"Disable\"/>"
        "<TextureStageState State=\"AlphaOp\" Value=\"Disable\"/></Stage></Pass></Technique></Effect>\n";
    // Both files land in the temp directory under these names.
    WriteBytes(plain, "scene_basic.xml");
    WriteBytes(diffuse, "scene_basic_diffuse.xml");
    // The manager lists the effect files once: a fresh one sees these.
    EffectManager::DestroyInstance();
  }
}
