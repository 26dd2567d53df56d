// Tests of loading scene packages: what a good package builds, and what
// damaged packages do.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include <algorithm>

#include "Engine/Scene/Camera.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Utils/Log.h"
#include "Engine/Materials/Material.h"
#include "Engine/Scene/Scene.h"
#include "Scene/ScenePackageLoad.h"
#include "Engine/Storage/Storage.h"
#include "PackageBuilder.h"
#include "Scene/ScenePackageParser.h"
#include "Scene/StorageFileInputStream.h"
#include "support/MemoryFile.h"

#include "Engine/Utils/NativeBegin.h"
#include <google/protobuf/io/coded_stream.h>
#include <nlohmann/json.hpp>
#include "Engine/Utils/NativeEnd.h"

using namespace PackageBuilder;

namespace
{
  // Packages are written to the test's folder, which the main storage asks.
  class SceneFiles : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      m_folder.SetRootPath(TestSupport::TempDir().c_str());
      Storage::GetMainStorage()->AddStorage(&m_folder, true);
    }
    void TearDown() override { Storage::GetMainStorage()->RemoveStorage(&m_folder); }

    // Log lines written while 'fn' runs.
    template <class F>
    std::string LogOf(F fn)
    {
      TestSupport::CLogMark mark;
      fn();
      return mark.Text();
    }

    Storage::CDiskStorage m_folder;
  };

  class ProgressRecorder : public Scene::CLoadingProgressHandler
  {
  public:
    void OnProgress(int index, int total) override
    {
      m_indexes.push_back(index);
      m_total = total;
    }
    std::vector<int> m_indexes;
    int m_total = -1;
  };

  D3DXMATRIX Identity()
  {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }

  ScenePack::Scene ClockLikeScene()
  {
    ScenePack::Scene scene;
    ScenePack::TextureImage *image = scene.add_textureimage();
    image->set_name("dial.jpg");
    image->set_data("not really a picture");
    AddMaterial(scene, "White", 1, 1, 1);
    AddMaterial(scene, "Red", 1, 0, 0);
    ScenePack::Light *light = AddPointLight(scene, "Omni01", Translation(0, 0, 5), 100);
    light->add_excludedobject("Red01");
    light->add_excludedobject("red01");
    ScenePack::GeomObject *dummy = scene.add_geomobject();
    SetObject(dummy->mutable_object(), "Dummy01", "", Translation(3, 0, 0));
    AddQuadObject(scene, "Red01", "Dummy01", Translation(0, 1, 0), 2, "Red");
    AddQuadObject(scene, "Quad01", "Scene Root", Identity(), 4, "White");
    AddQuadObject(scene, "bb_Marker01", "", Translation(-3, 0, 0), 1, "White");
    AddQuadObject(scene, "bb2_Label01", "", Translation(-3, 2, 0), 1, "White");
    AddCamera(scene, "Camera01", Translation(0, 0, 10), 1.5707964f, 1.0f, 1.0f, 100.0f);
    AddCamera(scene, "Camera02", Translation(0, 0, 20), 1.0f, 1.0f, 1.0f, 100.0f);
    ScenePack::Environment *environment = scene.mutable_environment();
    SetColor(environment->mutable_ambient(), 0.2f, 0.4f, 1.5f, 0.5f);
    environment->add_ambientexcludedobject("bb_Marker01");
    environment->add_ambientexcludedobject("Nobody");
    return scene;
  }
}

TEST_F(SceneFiles, BuildsTheWholePackage)
{
  WritePackage(ClockLikeScene(), "clock.sss");
  Scene scene(nullptr);
  ProgressRecorder progress;
  EXPECT_EQ(1 + 2 + 5 + 2 + 1, scene.ParseSceneFile("clock.sss"));
  ASSERT_TRUE(scene.Load("clock.sss", &progress));

  std::vector<int> expected(11);
  for (int i = 0; i < 11; ++i)
    expected[i] = i;
  EXPECT_EQ(expected, progress.m_indexes);
  EXPECT_EQ(11, progress.m_total);

  // Objects by name and kind, and the parent chain.
  GeomObject *red = scene.FindGeomObject("Red01");
  ASSERT_NE(nullptr, red);
  EXPECT_EQ(scene.FindGeomObject("Dummy01"), red->GetParent());
  EXPECT_FLOAT_EQ(3.0f, red->GetWorldMatrix()._41);
  EXPECT_FLOAT_EQ(1.0f, red->GetWorldMatrix()._42);
  EXPECT_EQ(scene.GetRoot(), scene.FindGeomObject("Quad01")->GetParent());
  EXPECT_EQ(nullptr, scene.FindGeomObject("Omni01"));
  EXPECT_NE(nullptr, scene.FindLight("Omni01"));
  EXPECT_EQ(nullptr, scene.FindCamera("Quad01"));
  EXPECT_EQ(scene.FindCamera("Camera01"), scene.GetActiveCamera());

  // Billboards by prefix.
  GeomObject *marker = scene.FindGeomObject("bb_Marker01");
  GeomObject *label = scene.FindGeomObject("bb2_Label01");
  EXPECT_TRUE(marker->IsBillboard() && marker->IsBillboardAboutZ());
  EXPECT_TRUE(label->IsBillboard() && !label->IsBillboardAboutZ());

  // Ambient override (0.2, 0.4, 1.5 clamped, alpha always 1) except where excluded.
  EXPECT_TRUE(red->HasAmbientOverride());
  EXPECT_EQ(0xFF3366FFu, red->GetAmbientOverride());
  EXPECT_FALSE(marker->HasAmbientOverride());

  // Light exclusions are case-sensitive.
  ASSERT_EQ(1u, red->GetExcludedLights().size());
  EXPECT_EQ(scene.FindLight("Omni01"), red->GetExcludedLights()[0]);
  EXPECT_TRUE(scene.FindLight("Omni01")->IsEnabled());
  EXPECT_EQ(0, scene.FindLight("Omni01")->GetSlot());

  // Every part of every drawn object is queued (Dummy01 has no mesh).
  EXPECT_EQ(4u, scene.GetRenderQueue().size());
  EXPECT_EQ(2u, scene.GetMaterialCount());
}

TEST_F(SceneFiles, DamagedPackagesFailOrDegrade)
{
  ScenePack::Scene good = ClockLikeScene();
  std::string bytes;
  good.SerializeToString(&bytes);

  // Truncated: a failed load, nothing built; loading again does not reopen.
  WriteBytes(bytes.substr(0, bytes.size() - 7), "cut.sss");
  Scene cut(nullptr);
  std::string log = LogOf([&] { EXPECT_FALSE(cut.Load("cut.sss", nullptr)); });
  EXPECT_NE(std::string::npos, log.find("FAILED to parse scene file: cut.sss\n"));
  EXPECT_NE(std::string::npos, log.find("FAILED to load scene file: cut.sss\n"));
  EXPECT_EQ(0u, cut.GetObjectCount());
  EXPECT_EQ(nullptr, cut.GetActiveCamera());

  // Missing file: silent parse, failed load.
  Scene missing(nullptr);
  EXPECT_EQ(0, missing.ParseSceneFile("nothing.sss"));
  EXPECT_FALSE(missing.Load("nothing.sss", nullptr));

  // A missing required field anywhere fails the package as a whole.
  ScenePack::Scene incomplete = good;
  incomplete.mutable_material(0)->clear_power();
  WritePackage(incomplete, "incomplete.sss");
  Scene partial(nullptr);
  EXPECT_FALSE(partial.Load("incomplete.sss", nullptr));
}

TEST_F(SceneFiles, BadItemsAreLeftOutAndTheRestLoads)
{
  ScenePack::Scene scene;
  AddMaterial(scene, "White", 1, 1, 1);
  AddMaterial(scene, "White", 0, 1, 0); // the later one is used
  // One good and one broken mesh in the same object.
  ScenePack::GeomObject *two = AddQuadObject(scene, "TwoParts", "", Identity(), 2, "White");
  ScenePack::Mesh *broken = two->mutable_meshframe(0)->add_mesh();
  FillQuad(broken, 2, "White");
  broken->set_numvertices(5);
  // Loops of parents.
  AddQuadObject(scene, "Self", "Self", Identity(), 1, "White");
  AddQuadObject(scene, "LoopA", "LoopB", Identity(), 1, "White");
  AddQuadObject(scene, "LoopB", "LoopA", Identity(), 1, "White");
  // A duplicate name, malformed metadata and an unusable camera.
  AddQuadObject(scene, "Twin", "", Translation(1, 0, 0), 1, "White");
  AddQuadObject(scene, "Twin", "", Translation(2, 0, 0), 1, "White");
  scene.mutable_geomobject(0)->mutable_object()->set_metadata("{broken");
  ScenePack::Camera *camera = AddCamera(scene, "Flat", Identity(), 1, 1, 1, 100);
  camera->mutable_projectionmatrix()->set_values(10, 1.0f);
  // A matrix of five values.
  ScenePack::GeomObject *shortMatrix = AddQuadObject(scene, "Short", "", Identity(), 1, "White");
  shortMatrix->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->mutable_values()->Truncate(5);
  // An environment without an ambient colour.
  scene.mutable_environment()->add_ambientexcludedobject("Self");
  WritePackage(scene, "bad.sss");

  Scene loaded(nullptr);
  std::string log = LogOf([&] { ASSERT_TRUE(loaded.Load("bad.sss", nullptr)); });
  EXPECT_NE(std::string::npos, log.find("ERROR: object \"Twin\" already exists in the scene!\n"));
  EXPECT_NE(std::string::npos, log.find("TwoParts"));
  EXPECT_NE(std::string::npos, log.find("Flat"));
  // Every repair names the object (and the parent it could not have).
  EXPECT_NE(std::string::npos,
            log.find("ERROR: matrix of object \"Short\" with 5 values instead of 16, identity "
                     "used\n"));
  EXPECT_NE(std::string::npos,
            log.find("ERROR: object \"Self\" of bad.sss cannot hang under \"Self\", which hangs "
                     "under it; placed under the scene root\n"));
  EXPECT_NE(std::string::npos,
            log.find("ERROR: object \"LoopB\" of bad.sss cannot hang under \"LoopA\", which "
                     "hangs under it; placed under the scene root\n"));

  GeomObject *twoParts = loaded.FindGeomObject("TwoParts");
  ASSERT_NE(nullptr, twoParts);
  EXPECT_EQ(1u, twoParts->GetPartCount());
  EXPECT_TRUE(twoParts->GetUserProperties().is_null());
  EXPECT_FALSE(twoParts->HasAmbientOverride());
  EXPECT_FLOAT_EQ(1.0f, loaded.FindMaterial("White")->m_material.Diffuse.g);
  EXPECT_FLOAT_EQ(0.0f, loaded.FindMaterial("White")->m_material.Diffuse.r);

  // Every looping object hangs below the root, and the tree update ends.
  GeomObject *self = loaded.FindGeomObject("Self");
  EXPECT_EQ(loaded.GetRoot(), self->GetParent());
  GeomObject *loopA = loaded.FindGeomObject("LoopA");
  GeomObject *loopB = loaded.FindGeomObject("LoopB");
  EXPECT_EQ(loopB, loopA->GetParent());
  EXPECT_EQ(loaded.GetRoot(), loopB->GetParent());
  // The parent names of the package stay.
  EXPECT_EQ("Self", self->GetParentName());
  EXPECT_EQ("LoopA", loopB->GetParentName());
  loaded.GetRoot()->UpdateHierarchy();

  EXPECT_FLOAT_EQ(1.0f, loaded.FindGeomObject("Twin")->GetWorldMatrix()._41);
  EXPECT_EQ(nullptr, loaded.GetActiveCamera());
  EXPECT_EQ(nullptr, loaded.FindCamera("Flat"));
  // TwoParts, three loops, one twin and Short: the second twin is not queued.
  EXPECT_EQ(6u, loaded.GetRenderQueue().size());
  loaded.Update();
}

// Chains deeper than the hierarchy allows, linked from the top (names in
// chain order) and from the bottom (names in reverse order): what would hang
// too deep moves under the root with a log line, nothing is lost.
TEST_F(SceneFiles, ChainsDeeperThanTheLimitAreCutUnderTheRoot)
{
  const int count = kMaxObjectDepth + 44;
  struct TCase
  {
    const char *label;
    bool reversed;
  } cases[] = {{"top down", false}, {"bottom up", true}};
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.label);
    auto nameOf = [&](int link) {
      char name[16];
      snprintf(name, sizeof(name), "Link%03d", c.reversed ? count - 1 - link : link);
      return std::string(name);
    };
    ScenePack::Scene scene;
    AddMaterial(scene, "White", 1, 1, 1);
    for (int link = 0; link < count; ++link)
      AddQuadObject(scene, nameOf(link), link ? nameOf(link - 1) : "", Identity(), 1, "White");
    WritePackage(scene, "deep.sss");

    Scene loaded(nullptr);
    std::string log = LogOf([&] { ASSERT_TRUE(loaded.Load("deep.sss", nullptr)); });
    int deepest = 0, underRoot = 0;
    for (int link = 0; link < count; ++link)
    {
      GeomObject *object = loaded.FindGeomObject(nameOf(link));
      ASSERT_NE(nullptr, object) << nameOf(link);
      int depth = 0;
      for (Object *up = object; up && up != loaded.GetRoot(); up = up->GetParent())
        ++depth;
      deepest = std::max(deepest, depth);
      underRoot += object->GetParent() == loaded.GetRoot();
    }
    EXPECT_EQ(kMaxObjectDepth, deepest);
    EXPECT_EQ(2, underRoot);
    const std::string cut = nameOf(kMaxObjectDepth);
    EXPECT_NE(std::string::npos,
              log.find("ERROR: object \"" + cut + "\" of deep.sss under \"" + nameOf(kMaxObjectDepth - 1) +
                       "\" would hang more than 256 levels deep; placed under the scene root\n"))
        << log;
    EXPECT_EQ(nameOf(kMaxObjectDepth - 1), loaded.FindGeomObject(cut)->GetParentName());
  }
}

namespace
{
  // A grid mesh of side x side vertices with bumps in z (about 1 MB at 150).
  void FillGrid(ScenePack::Mesh *mesh, int side, float offset)
  {
    std::vector<Vertex> vertices;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        vertices.push_back({x + offset, (float)y, (float)((x * 7 + y * 3) % 5), 0, 0, 1,
                            x / (float)side, y / (float)side});
    // Rows of triangles in an order that is not the vertex order.
    std::vector<uint16_t> indices;
    for (int y = side - 2; y >= 0; --y)
      for (int x = 0; x + 1 < side; ++x)
      {
        uint16_t a = (uint16_t)(y * side + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + side),
                 d = (uint16_t)(c + 1);
        indices.insert(indices.end(), {d, c, b, a, c, b});
      }
    mesh->set_materialname("White");
    mesh->set_vertexformat(kVertexFormat);
    mesh->set_numvertices((int)vertices.size());
    mesh->set_vertices(vertices.data(), vertices.size() * sizeof(Vertex));
    mesh->set_numindices((int)indices.size());
    mesh->set_indices(indices.data(), indices.size() * 2);
  }
}

TEST_F(SceneFiles, ALargePackageBuildsAsEveryMeshAlone)
{
  // Eight grids (enough for the meshes to be prepared on several threads),
  // the fourth with an index past its vertices.
  ScenePack::Scene scene;
  AddMaterial(scene, "White", 1, 1, 1);
  for (int i = 0; i < 8; ++i)
  {
    ScenePack::GeomObject *object = scene.add_geomobject();
    SetObject(object->mutable_object(), "Grid" + std::to_string(i), "", Identity());
    ScenePack::MeshFrame *frame = object->add_meshframe();
    frame->set_time(0);
    FillGrid(frame->add_mesh(), 150, (float)i);
    if (i == 3)
      (*frame->mutable_mesh(0)->mutable_indices())[0] = (char)0xFF;
  }
  // An animated object keeps its package order.
  ScenePack::GeomObject *animated = scene.add_geomobject();
  SetObject(animated->mutable_object(), "Animated", "", Identity());
  for (int t = 0; t < 2; ++t)
  {
    ScenePack::MeshFrame *frame = animated->add_meshframe();
    frame->set_time(t * 1000);
    FillGrid(frame->add_mesh(), 30, (float)t);
  }
  WritePackage(scene, "large.sss");

  Scene loaded(nullptr);
  std::string log = LogOf([&] { ASSERT_TRUE(loaded.Load("large.sss", nullptr)); });
  EXPECT_NE(std::string::npos,
            log.find("ERROR: mesh 0 of object Grid3 has index 22527 past its 22500 vertices, not "
                     "loaded\n"));
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (int i = 0; i < 8; ++i)
  {
    SCOPED_TRACE(i);
    GeomObject *object = loaded.FindGeomObject("Grid" + std::to_string(i));
    ASSERT_NE(nullptr, object);
    if (i == 3)
    {
      EXPECT_EQ(0u, object->GetPartCount());
      continue;
    }
    ASSERT_EQ(1u, object->GetPartCount());
    const Mesh &mesh = *object->GetMesh(0);
    MeshPtr alone(new Mesh(scene.geomobject(i).meshframe(0).mesh(0), nullptr, nullptr, 0, true));
    EXPECT_EQ(alone->GetIndices(), mesh.GetIndices());
    ASSERT_EQ(alone->GetVertexData().size(), mesh.GetVertexData().size());
    EXPECT_EQ(0, memcmp(alone->GetVertexData().data(), mesh.GetVertexData().data(),
                        mesh.GetVertexData().size()));
    EXPECT_EQ(alone->GetBoundsMin(identity), mesh.GetBoundsMin(identity));
    EXPECT_EQ(alone->GetBoundsMax(identity), mesh.GetBoundsMax(identity));
    EXPECT_EQ(D3DXVECTOR3(i + 149.0f, 149, 4), mesh.GetBoundsMax(identity));
    // The buffers draw from the bytes the mesh keeps.
    EXPECT_EQ(mesh.GetVertexData().data(), mesh.GetVertexBuffer()->GetData());
  }
  GeomObject *object = loaded.FindGeomObject("Animated");
  ASSERT_NE(nullptr, object);
  ASSERT_EQ(1u, object->GetPartCount());
  MeshPtr plain(new Mesh(animated->meshframe(0).mesh(0), nullptr, nullptr, 0, false));
  EXPECT_EQ(plain->GetIndices(), object->GetMesh(0)->GetIndices());
}

namespace
{
  // A file that claims more bytes than it can deliver.
  class ShortFile : public Storage::IStorageFile
  {
  public:
    ShortFile(const std::string &bytes, int claimed) : m_bytes(bytes), m_claimed(claimed) {}
    int GetSize() override { return m_claimed; }
    void Read(void *buffer, int count) override
    {
      int n = std::max(0, std::min(count, (int)m_bytes.size() - m_position));
      memcpy(buffer, m_bytes.data() + m_position, n);
      m_position += n;
    }
    int Tell() override { return m_position; }
    void Seek(int position) override { m_position = position; }
    const void *GetData(int) override { return nullptr; }
    void ReleaseData() override {}

  private:
    std::string m_bytes;
    int m_claimed;
    int m_position = 0;
  };
}

TEST(ScenePackageParser, ParsesAsTheGeneratedParserAndHandsObjectsOverInOrder)
{
  // Two messages one after the other (the environment given twice merges,
  // the later metadata wins), then a field of an unknown number and the
  // object field with the wrong wire type, both kept as unknown.
  ScenePack::Scene first, second;
  AddMaterial(first, "White", 1, 1, 1);
  AddQuadObject(first, "A", "", Identity(), 1, "White");
  AddQuadObject(first, "B", "A", Identity(), 2, "White");
  first.mutable_environment()->add_ambientexcludedobject("A");
  first.set_metadata("{\"first\": 1}");
  ScenePack::TextureImage *image = second.add_textureimage();
  image->set_name("tex.jpg");
  image->set_data(std::string(3000, 'x'));
  AddQuadObject(second, "C", "", Identity(), 3, "White");
  AddPointLight(second, "Lamp", Identity(), 10);
  AddCamera(second, "Camera01", Identity(), 1, 1, 1, 100);
  SetColor(second.mutable_environment()->mutable_ambient(), 0.5f, 0.5f, 0.5f, 1);
  second.set_metadata("{\"second\": 2}");
  const std::string unknown = {(char)0x98, (char)0x06, (char)0x01, (char)0x18, (char)0x05};
  const std::string bytes = first.SerializeAsString() + second.SerializeAsString() + unknown;

  ScenePack::Scene expected;
  ASSERT_TRUE(expected.ParseFromString(bytes));
  ScenePack::Scene parsed;
  std::vector<std::string> handed;
  google::protobuf::io::CodedInputStream coded((const uint8_t *)bytes.data(), (int)bytes.size());
  ASSERT_TRUE(ParseScenePackage(coded, parsed, [&](ScenePack::GeomObject *object) {
    // Complete when handed over.
    EXPECT_TRUE(object->IsInitialized());
    EXPECT_EQ(1, object->meshframe_size());
    handed.push_back(object->object().name());
  }));
  EXPECT_TRUE(coded.ConsumedEntireMessage());
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), handed);
  EXPECT_EQ(expected.SerializeAsString(), parsed.SerializeAsString());
  EXPECT_EQ("{\"second\": 2}", parsed.metadata());
  EXPECT_EQ(1, parsed.environment().ambientexcludedobject_size());
  EXPECT_TRUE(parsed.environment().has_ambient());

  // Damaged: cut short, or a material without its required name.
  struct Case
  {
    const char *what;
    std::string bytes;
  };
  ScenePack::Scene nameless;
  AddMaterial(nameless, "White", 1, 1, 1)->clear_name();
  const Case damaged[] = {
      {"cut inside the metadata", bytes.substr(0, first.ByteSizeLong() - 7)},
      {"cut inside a material", bytes.substr(0, 20)},
      {"a required field missing", nameless.SerializePartialAsString()},
  };
  for (const Case &c : damaged)
  {
    SCOPED_TRACE(c.what);
    ScenePack::Scene out;
    google::protobuf::io::CodedInputStream in((const uint8_t *)c.bytes.data(), (int)c.bytes.size());
    EXPECT_FALSE(ParseScenePackage(in, out, [](ScenePack::GeomObject *) {}) &&
                 in.ConsumedEntireMessage() && out.IsInitialized());
  }
}

namespace
{
  // Several objects of every kind: materials with and without maps, an
  // animated and a static geometry object, a light and a camera.
  ScenePack::Scene SeveralObjects()
  {
    ScenePack::Scene scene;
    ScenePack::TextureImage *image = scene.add_textureimage();
    image->set_name("dial.jpg");
    image->set_data("pixels");
    ScenePack::Material *mapped = AddMaterial(scene, "Mapped", 1, 1, 1);
    ScenePack::TextureMap *map = mapped->add_texturemap();
    map->set_typename_("Diffuse");
    map->set_texcoordchannel(0);
    map->add_texture("dial.jpg");
    AddMaterial(scene, "Plain", 1, 0, 0);
    ScenePack::GeomObject *animated = AddQuadObject(scene, "Animated", "", Identity(), 1, "Mapped");
    SetMatrix(animated->mutable_object()->add_matrixframe()->mutable_matrix(), Translation(1, 0, 0));
    animated->mutable_object()->mutable_matrixframe(1)->set_time(1000);
    ScenePack::MeshFrame *second = animated->add_meshframe();
    second->set_time(1000);
    FillQuad(second->add_mesh(), 2, "Mapped");
    AddQuadObject(scene, "Static", "Animated", Translation(0, 1, 0), 2, "Plain");
    AddPointLight(scene, "Lamp", Translation(0, 0, 5), 10);
    AddCamera(scene, "Camera01", Translation(0, 0, 10), 1, 1, 1, 100);
    return scene;
  }
}

TEST(ScenePackageParser, AgreesWithTheGeneratedParserAtEveryCut)
{
  const std::string bytes = SeveralObjects().SerializeAsString();
  int refused = 0;
  for (size_t length = 0; length <= bytes.size(); ++length)
  {
    SCOPED_TRACE(length);
    const std::string cut = bytes.substr(0, length);
    ScenePack::Scene expected;
    const bool expectedOk = expected.ParseFromString(cut);
    ScenePack::Scene parsed;
    google::protobuf::io::CodedInputStream coded((const uint8_t *)cut.data(), (int)cut.size());
    const bool ok = ParseScenePackage(coded, parsed, [](ScenePack::GeomObject *) {}) &&
                    coded.ConsumedEntireMessage() && parsed.IsInitialized();
    ASSERT_EQ(expectedOk, ok);
    if (ok)
      EXPECT_EQ(expected.SerializeAsString(), parsed.SerializeAsString());
    else
      ++refused;
  }
  // Cuts between the package's own fields leave a whole, smaller package.
  EXPECT_GT(refused, (int)bytes.size() - 10);
}

TEST_F(SceneFiles, ACutShortPackageBuildsNothing)
{
  const std::string bytes = SeveralObjects().SerializeAsString();
  for (size_t length = 1; length < bytes.size(); ++length)
  {
    SCOPED_TRACE(length);
    ScenePack::Scene generated;
    if (generated.ParseFromString(bytes.substr(0, length)))
      continue; // cut between the package's own fields
    WriteBytes(bytes.substr(0, length), "cut.sss");
    Scene scene(nullptr);
    std::string log = LogOf([&] { EXPECT_FALSE(scene.Load("cut.sss", nullptr)); });
    EXPECT_NE(std::string::npos, log.find("FAILED to parse scene file: cut.sss\n"));
    EXPECT_EQ(0u, scene.GetObjectCount());
    EXPECT_EQ(0u, scene.GetMaterialCount());
    if (HasFailure())
      break;
  }
  WriteBytes(bytes, "whole.sss");
  Scene whole(nullptr);
  ASSERT_TRUE(whole.Load("whole.sss", nullptr));
  EXPECT_EQ(4u, whole.GetObjectCount());
}

TEST(ScenePackageParser, AnObjectHandedOverIsNotReadAgain)
{
  // The receiver owns a handed-over object at once (the loader's workers
  // reorder its meshes while the parse goes on): whatever it does to the
  // object, here even clearing a required field, the parse does not look.
  const std::string bytes = SeveralObjects().SerializeAsString();
  ScenePack::Scene parsed;
  google::protobuf::io::CodedInputStream coded((const uint8_t *)bytes.data(), (int)bytes.size());
  EXPECT_TRUE(ParseScenePackage(coded, parsed, [](ScenePack::GeomObject *object) {
    object->mutable_meshframe(0)->mutable_mesh(0)->clear_numvertices();
  }));
  EXPECT_FALSE(parsed.IsInitialized());
}

namespace
{
  // Files whose reads take their time (a given number of milliseconds
  // each), as from a slow disk.
  class SlowStorage : public Storage::IStorage
  {
  public:
    class SlowFile : public TestSupport::CMemoryFile
    {
    public:
      SlowFile(const std::string &bytes, DWORD delay) : CMemoryFile(bytes), m_delay(delay) {}
      void Read(void *buffer, int count) override
      {
        Sleep(m_delay);
        CMemoryFile::Read(buffer, count);
      }

    private:
      DWORD m_delay;
    };
    SlowStorage(const std::string &bytes, DWORD delay) : m_bytes(bytes), m_delay(delay) {}
    Storage::IStorageFile *OpenFile(const char *name) override
    {
      return strcmp(name, "slow.sss") == 0 ? new SlowFile(m_bytes, m_delay) : nullptr;
    }
    void CloseFile(Storage::IStorageFile *file) override { delete file; }
    bool FindFiles(const char *, std::vector<std::string> *) override { return false; }

  private:
    std::string m_bytes;
    DWORD m_delay;
  };

  double ProcessCpuSeconds()
  {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME &t) {
      return (double)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
  }
}

TEST(ScenePackageLoad, IdleWorkersWaitWithoutSpinning)
{
  // A package large enough for the parallel preparation, mostly picture
  // bytes, read slowly: the workers have nothing to do while it arrives.
  ScenePack::Scene scene;
  ScenePack::TextureImage *image = scene.add_textureimage();
  image->set_name("big.jpg");
  image->set_data(std::string(kParallelPreparationBytes + 1000, 'p'));
  AddMaterial(scene, "White", 1, 1, 1);
  AddQuadObject(scene, "Quad", "", Identity(), 1, "White");
  // The processor time of the load itself (under the sanitizer and beside
  // other tests a good part of the figure) is measured with reads that do
  // not wait, and taken off.
  auto cpuOfLoad = [&scene](DWORD readDelay) {
    SlowStorage storage(scene.SerializeAsString(), readDelay);
    Storage::GetMainStorage()->AddStorage(&storage, true);
    Scene loaded(nullptr);
    const double before = ProcessCpuSeconds();
    EXPECT_EQ(1 + 1 + 1, loaded.ParseSceneFile("slow.sss"));
    const double used = ProcessCpuSeconds() - before;
    Storage::GetMainStorage()->RemoveStorage(&storage);
    return used;
  };
  const double load = cpuOfLoad(0);
  const double waiting = cpuOfLoad(400) - load;
  // Three spinning workers would burn up to three times the 0.4 s wait.
  EXPECT_LT(waiting, 0.25) << "the load alone took " << load << " s";
}

TEST_F(SceneFiles, ObjectNamesAreNeverFormats)
{
  const char *const names[] = {"Box%x%x%x%x", "Box%s%s%s%s%s%s%s%s", "Box%n%n", "Box%"};
  ScenePack::Scene scene;
  AddMaterial(scene, "White", 1, 1, 1);
  for (const char *name : names)
    AddQuadObject(scene, name, "", Identity(), 1, "White");
  WritePackage(scene, "names.sss");
  Scene loaded(nullptr);
  ASSERT_TRUE(loaded.Load("names.sss", nullptr));
  for (const char *name : names)
  {
    SCOPED_TRACE(name);
    GeomObject *object = loaded.FindGeomObject(name);
    ASSERT_NE(nullptr, object);
    ASSERT_EQ(1u, object->GetPartCount());
    EXPECT_EQ(std::string(name) + "_mesh00", object->GetMesh(0)->GetVertexBuffer()->GetName());
  }
}

TEST(StorageFileInputStream, ShortReadsAndSkips)
{
  ScenePack::Scene tiny;
  AddMaterial(tiny, "White", 1, 1, 1);
  std::string bytes;
  tiny.SerializeToString(&bytes);

  // The file ends at a field boundary but claims more: the parse must fail.
  ShortFile shortFile(bytes, (int)bytes.size() + 50);
  {
    StorageFileInputStream stream(&shortFile);
    google::protobuf::io::CodedInputStream coded(&stream);
    ScenePack::Scene message;
    message.ParseFromCodedStream(&coded);
    EXPECT_TRUE(stream.HadShortRead());
  }

  ShortFile whole(bytes, (int)bytes.size());
  StorageFileInputStream stream(&whole);
  EXPECT_TRUE(stream.Skip((int)bytes.size() - 1));
  EXPECT_TRUE(stream.Skip(1)); // exactly to the end
  const void *data;
  int size;
  EXPECT_FALSE(stream.Next(&data, &size));
  EXPECT_EQ((int64_t)bytes.size(), stream.ByteCount());

  ShortFile again(bytes, (int)bytes.size());
  StorageFileInputStream backed(&again);
  ASSERT_TRUE(backed.Next(&data, &size));
  EXPECT_EQ((int)bytes.size(), size);
  backed.BackUp(4);
  EXPECT_EQ((int64_t)bytes.size() - 4, backed.ByteCount());
  ASSERT_TRUE(backed.Next(&data, &size));
  EXPECT_EQ(4, size);
  EXPECT_EQ(0, memcmp(data, bytes.data() + bytes.size() - 4, 4));
  EXPECT_FALSE(backed.Skip(1));
}

TEST(RenderQueueOrder, OpaqueNearToFarThenAlphaFarToNear)
{
  GeomObject owner("Owner");
  struct Case
  {
    int key;
    float distance;
    const char *name;
  } cases[] = {
      {200000, -5.0f, "alpha at 5"}, {100001, 1.0f, "opaque, later buffer, near"},
      {100000, 10.0f, "opaque at 10"}, {200000, -10.0f, "alpha at 10"},
      {100000, 5.0f, "opaque at 5"},
  };
  std::vector<std::unique_ptr<GeomObjectPart>> parts;
  std::vector<GeomObjectPart *> queue;
  for (const Case &c : cases)
  {
    parts.emplace_back(new GeomObjectPart(&owner, 0));
    parts.back()->m_sortKey = c.key;
    parts.back()->m_distance = c.distance;
    queue.push_back(parts.back().get());
  }
  std::sort(queue.begin(), queue.end(), RenderQueuePartLess);
  std::vector<GeomObjectPart *> expected = {parts[4].get(), parts[2].get(), parts[1].get(),
                                            parts[3].get(), parts[0].get()};
  EXPECT_EQ(expected, queue);
}

// A tool loads a package by its path or from memory, with nothing added to
// the main storage; the package is lent for the call only.
TEST(ScenePackageLoad, FromAPathOrFromMemory)
{
  std::string bytes;
  ASSERT_TRUE(ClockLikeScene().SerializeToString(&bytes));
  std::string path = WriteBytes(bytes, "tool.sss");

  Scene fromFile(nullptr);
  ProgressRecorder progress;
  ASSERT_TRUE(LoadScenePackageFile(fromFile, path, &progress));
  EXPECT_EQ(11, progress.m_total);
  EXPECT_EQ(path, fromFile.GetFileName());
  ASSERT_NE(nullptr, fromFile.GetActiveCamera());
  EXPECT_EQ("Camera01", fromFile.GetActiveCamera()->GetObjectName());
  EXPECT_NE(nullptr, fromFile.FindGeomObject("Quad01"));

  Scene fromMemory(nullptr);
  ASSERT_TRUE(LoadScenePackageMemory(fromMemory, bytes.data(), bytes.size(), "in memory"));
  EXPECT_EQ("in memory", fromMemory.GetFileName());
  ASSERT_NE(nullptr, fromMemory.GetActiveCamera());
  EXPECT_EQ("Camera01", fromMemory.GetActiveCamera()->GetObjectName());
  EXPECT_NE(nullptr, fromMemory.FindGeomObject("Red01"));

  // Nothing stays lent.
  for (const std::string &name : {path, std::string("in memory")})
  {
    Storage::IStorageFile *file = Storage::GetMainStorage()->OpenFile(name.c_str());
    EXPECT_EQ(nullptr, file) << name;
    if (file)
      Storage::GetMainStorage()->CloseFile(file);
  }
}

TEST(ScenePackageLoad, MissingOrDamagedPackagesAreRefused)
{
  std::string bytes;
  ASSERT_TRUE(ClockLikeScene().SerializeToString(&bytes));
  std::string cut = bytes.substr(0, bytes.size() / 2);

  Scene missing(nullptr);
  EXPECT_FALSE(LoadScenePackageFile(missing, TestSupport::TempDir() + "nothing.sss"));
  EXPECT_EQ(nullptr, missing.GetActiveCamera());

  Scene damaged(nullptr);
  EXPECT_FALSE(LoadScenePackageMemory(damaged, cut.data(), cut.size(), "cut"));
  EXPECT_FALSE(LoadScenePackageFile(damaged, WriteBytes(cut, "cut.sss")));
  EXPECT_FALSE(LoadScenePackageMemory(damaged, nullptr, 0, "none"));
  EXPECT_EQ(nullptr, damaged.GetActiveCamera());
  EXPECT_TRUE(damaged.GetObjectCount() == 0 || damaged.FindGeomObject("Quad01") == nullptr);
}
