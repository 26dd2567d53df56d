// ScenePackageTest.cpp
//
// The built scene package holds every object, material, camera and light
// the clock finds by name, of the right kind, with the texture maps the
// clock drives, and every mesh, matrix and texture in it is usable.
#include "ScenePackage.h"

#include <windows.h>
#include <d3dx9.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>

#include "support/GTest.h"

namespace
{
  // Scene names of the twelve signs; RequiredObjects and the wheel test walk this array and
  // SignEnglish with one index, so each must hold exactly 12 entries.
  const char *const SignScene[12] = {"vodoley", "ryby", "oven", "teletc", "bliznecy", "rak",
                                     "lev", "deva", "vesy", "scorpion", "streletc", "kozerog"};
  const char *const SignEnglish[12] = {"aquarius", "pisces", "aries", "taurus", "gemini", "cancer",
                                       "leo", "virgo", "libra", "scorpio", "sagittarius", "capricorn"};
  // Each name gets the prefix "Z2_"; the 14 here is the 14 in the material count of
  // ObjectsWithTheirOwnOpacityDoNotShareMaterials.
  const char *const Constellations[14] = {"andromeda01", "andromeda02", "bear01", "bigfish01", "canis01",
                                          "cetus01", "hydra01", "lupus01", "pegas01", "telescope01",
                                          "triangle01", "voin01", "voron01", "microscope01"};

  // Reads and parses the package once for the whole suite; every test reads the shared s_scene and
  // must first assert s_parsed.
  class ScenePackageTest : public ::testing::Test
  {
  protected:
    static void SetUpTestSuite()
    {
      // ReadGenerated gives an empty vector when the file is missing, which
      // ParsesCompleteAndStaysSmall reports as "not built".
      s_bytes = new std::vector<unsigned char>(ContentTest::ReadGenerated("orvane.sss"));
      s_scene = new ScenePack::Scene;
      // Short-circuits on an empty file, so ParseFromArray never runs on no data; s_parsed is
      // false on a missing file or a failed parse.
      s_parsed = !s_bytes->empty() && s_scene->ParseFromArray(s_bytes->data(), int(s_bytes->size()));
    }
    // Frees what SetUpTestSuite allocated, after the last test of the suite.
    static void TearDownTestSuite()
    {
      delete s_scene;
      delete s_bytes;
    }

    // Linear search by object name; it returns the first match, or null when no object has that
    // name.
    static const ScenePack::GeomObject *Geom(const std::string &name)
    {
      for (const auto &g : s_scene->geomobject())
        if (g.object().name() == name)
          return &g;
      return nullptr;
    }
    // Exact, case-sensitive name match; the first material with the name wins, and null means none
    // has it.
    static const ScenePack::Material *Material(const std::string &name)
    {
      for (const auto &m : s_scene->material())
        if (m.name() == name)
          return &m;
      return nullptr;
    }
    // The material of the object's first part, as the clock's opacity uses it.
    static const ScenePack::Material *FirstMaterial(const ScenePack::GeomObject &g)
    {
      // Undrawn objects have no mesh frames, so they get null here rather than an out-of-range
      // access.
      if (g.meshframe_size() == 0 || g.meshframe(0).mesh_size() == 0)
        return nullptr;
      return Material(g.meshframe(0).mesh(0).materialname());
    }
    // typename_ is the generated accessor of the field typename, renamed because typename is a C++
    // keyword; null means the material has no map of that type.
    static const ScenePack::TextureMap *Map(const ScenePack::Material &m, const std::string &type)
    {
      for (const auto &map : m.texturemap())
        if (map.typename_() == type)
          return &map;
      return nullptr;
    }

    // Held for the whole suite alongside the parsed scene.
    static std::vector<unsigned char> *s_bytes;
    static ScenePack::Scene *s_scene;
    static bool s_parsed;
  };
  std::vector<unsigned char> *ScenePackageTest::s_bytes;
  ScenePack::Scene *ScenePackageTest::s_scene;
  bool ScenePackageTest::s_parsed;

  // Every object the clock binds, whether it draws, and the map its first
  // material must carry ("" when the clock only moves it).
  struct Required
  {
    // Object name searched among the geometry objects.
    std::string name;
    // Compared with meshframe_size() > 0: true means the object has at least one mesh frame.
    bool drawn;
    // Texture map type looked up in the object's first material; an empty string skips the
    // material check.
    std::string map;
  };

  // Builds 14 fixed entries, plus 24 sign figures and labels, plus 14 constellations: 52 objects
  // in all.
  std::vector<Required> RequiredObjects()
  {
    std::vector<Required> r = {
        {"Arrow_hour01", true, ""},        {"Arrow_min01", true, ""},
        {"Arrow_sec01", true, "DiffuseAlpha"},  // additive
        {"Sun_crown01", true, "DiffuseAlpha"}, {"Sun_crown02", true, "DiffuseAlpha"},
        {"Moon_crown01", true, "DiffuseAlpha"}, {"Earth01", true, "Diffuse"},
        {"B_pendium01", true, ""},         {"Dummy_z_turn01", false, ""},
        {"Day01", true, "DiffuseAlpha"},   {"bb2_Date01", true, "DiffuseAlpha"},
        {"Z_athmosphere01", true, "DiffuseAlpha"}, {"Z_numeral_XII_01", true, "DiffuseAlpha"},
        {"Z_microscope01", true, "DiffuseAlpha"},
    };
    for (int i = 0; i < 12; ++i)
    {
      // For i = 0 this adds "Z_vodoley01" and "bb2_Name_aquarius01".
      r.push_back({std::string("Z_") + SignScene[i] + "01", true, "DiffuseAlpha"});
      r.push_back({std::string("bb2_Name_") + SignEnglish[i] + "01", true, "DiffuseAlpha"});
    }
    for (const char *c : Constellations)
      r.push_back({std::string("Z2_") + c, true, "DiffuseAlpha"});
    return r;
  }
}

TEST_F(ScenePackageTest, ParsesCompleteAndStaysSmall)
{
  ASSERT_FALSE(s_bytes->empty()) << "orvane.sss was not built";
  ASSERT_TRUE(s_parsed);
  EXPECT_TRUE(s_scene->IsInitialized()) << s_scene->InitializationErrorString();
  // The whole package must stay under 20 MiB, which is 20971520 bytes.
  EXPECT_LT(s_bytes->size(), 20u * 1024 * 1024);
  // The environment message and its ambient field must both be present.
  EXPECT_TRUE(s_scene->has_environment() && s_scene->environment().has_ambient());
}

TEST_F(ScenePackageTest, EveryObjectTheClockBindsIsThereWithItsMap)
{
  ASSERT_TRUE(s_parsed);
  for (const Required &req : RequiredObjects())
  {
    // Tags every failure below with the object's name, because the loop covers 52 objects.
    SCOPED_TRACE(req.name);
    const ScenePack::GeomObject *g = Geom(req.name);
    // ASSERT ends the whole test at the first missing object; the objects after it are not
    // checked.
    ASSERT_NE(g, nullptr) << "missing geometry object";
    EXPECT_EQ(g->meshframe_size() > 0, req.drawn);
    if (req.map.empty())
      continue;
    const ScenePack::Material *m = FirstMaterial(*g);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(Map(*m, req.map), nullptr) << "material " << m->name() << " lacks a " << req.map << " map";
  }
}

TEST_F(ScenePackageTest, ObjectsWithTheirOwnOpacityDoNotShareMaterials)
{
  // The clock sets an opacity on the material of an object's first part, so
  // two such objects on one material would fade together.
  ASSERT_TRUE(s_parsed);
  // regex_match must match the whole name. Z_.* covers the 12 sign figures and also
  // Z_athmosphere01, Z_numeral_XII_01 and Z_microscope01, while Z2_ names fall only under the
  // second alternative.
  std::regex driven("(Z_.*|Z2_.*|bb2_Name_.*|Day01|bb2_Date01)");
  std::map<std::string, std::string> owner;
  for (const auto &g : s_scene->geomobject())
  {
    if (!std::regex_match(g.object().name(), driven))
      continue;
    const ScenePack::Material *m = FirstMaterial(g);
    ASSERT_NE(m, nullptr) << g.object().name();
    // emplace fails when the material already has an owner and keeps that first owner, which the
    // message names.
    auto inserted = owner.emplace(m->name(), g.object().name());
    EXPECT_TRUE(inserted.second) << g.object().name() << " shares " << m->name() << " with " << inserted.first->second;
  }
  // 12 sign figures + 12 labels + 14 constellations + 3 other Z_ objects + Day01 and bb2_Date01 =
  // 43 distinct materials.
  EXPECT_EQ(owner.size(), 12u + 12u + 14u + 3u + 2u);
}

TEST_F(ScenePackageTest, SignWheelCarriesTheFiguresAndLabels)
{
  ASSERT_TRUE(s_parsed);
  for (int i = 0; i < 12; ++i)
  {
    // All 38 wheel objects must have the undrawn Dummy_z_turn01 from RequiredObjects as their
    // parent.
    EXPECT_EQ(Geom(std::string("Z_") + SignScene[i] + "01")->object().parentname(), "Dummy_z_turn01");
    EXPECT_EQ(Geom(std::string("bb2_Name_") + SignEnglish[i] + "01")->object().parentname(), "Dummy_z_turn01");
  }
  for (const char *c : Constellations)
    EXPECT_EQ(Geom(std::string("Z2_") + c)->object().parentname(), "Dummy_z_turn01") << c;
}

TEST_F(ScenePackageTest, SoundScaleMarkersStandOneMetreApart)
{
  // Two undrawn root objects whose distance is the scene's metre.
  ASSERT_TRUE(s_parsed);
  const ScenePack::GeomObject *a = Geom("Dummy_meter01");
  const ScenePack::GeomObject *b = Geom("Dummy_meter02");
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  float position[2][3];
  const ScenePack::GeomObject *markers[2] = {a, b};
  for (int i = 0; i < 2; ++i)
  {
    EXPECT_EQ(0, markers[i]->meshframe_size());
    EXPECT_EQ("", markers[i]->object().parentname());
    // Only the first matrix frame is read as the marker's place.
    ASSERT_GT(markers[i]->object().matrixframe_size(), 0);
    const ScenePack::Matrix &m = markers[i]->object().matrixframe(0).matrix();
    ASSERT_EQ(16, m.values_size());
    for (int k = 0; k < 3; ++k)
      position[i][k] = m.values(12 + k);
  }
  float dx = position[1][0] - position[0][0], dy = position[1][1] - position[0][1], dz = position[1][2] - position[0][2];
  // For markers at (0,0,0) and (60,80,0), dx² + dy² = 3600 + 6400, whose root is 100.
  // EXPECT_FLOAT_EQ allows only a few ULPs of difference.
  EXPECT_FLOAT_EQ(100.0f, std::sqrt(dx * dx + dy * dy + dz * dz)) << "a metre is the dial's radius";
}

TEST_F(ScenePackageTest, BackgroundMaterialAndCamerasAndLights)
{
  ASSERT_TRUE(s_parsed);
  // The name contains a space and must match exactly.
  const ScenePack::Material *bg = Material("Background 01");
  ASSERT_NE(bg, nullptr);
  ASSERT_NE(Map(*bg, "Diffuse"), nullptr);

  ASSERT_GE(s_scene->camera_size(), 1);
  // Only the first camera's name is fixed; the loop below checks the projection of every camera.
  EXPECT_EQ(s_scene->camera(0).object().name(), "Camera01");
  for (const auto &c : s_scene->camera())
  {
    SCOPED_TRACE(c.object().name());
    ASSERT_EQ(c.projectionmatrix().values_size(), 16);
    // A left-handed perspective: _34 = 1, _44 = 0, near and far positive.
    const auto &p = c.projectionmatrix();
    // Index 11 is row 3, column 4 (_34) of the row-major 4 x 4 matrix, and index 15 is _44.
    EXPECT_FLOAT_EQ(p.values(11), 1.0f);
    EXPECT_FLOAT_EQ(p.values(15), 0.0f);
    // With _33 = f/(f-n) and _43 = -n·f/(f-n), _43/(1-_33) gives f and (1-1/_33)·f gives n. For n
    // = 1 and f = 100: _33 = 100/99, _43 = -100/99, so far = 100 and near = 1.
    float farPlane = p.values(14) / (1 - p.values(10)), nearPlane = (1 - 1 / p.values(10)) * farPlane;
    EXPECT_GT(nearPlane, 0.0f);
    EXPECT_GT(farPlane, nearPlane);
  }
  EXPECT_GE(s_scene->light_size(), 1);
}

TEST_F(ScenePackageTest, PendulumHasAKeyFrameAnimation)
{
  ASSERT_TRUE(s_parsed);
  const ScenePack::ObjectProperties &p = Geom("B_pendium01")->object();
  ASSERT_GE(p.matrixframe_size(), 2);
  // The animation range must start at the first frame's time and end at the last frame's time.
  EXPECT_EQ(p.animtimestart(), p.matrixframe(0).time());
  EXPECT_EQ(p.animtimeend(), p.matrixframe(p.matrixframe_size() - 1).time());
  for (int i = 1; i < p.matrixframe_size(); ++i)
    EXPECT_GT(p.matrixframe(i).time(), p.matrixframe(i - 1).time()) << "frame " << i;
  // It swings: the frames are not all the same matrix.
  EXPECT_NE(p.matrixframe(0).matrix().values(0), p.matrixframe(p.matrixframe_size() / 4).matrix().values(0));
}

TEST_F(ScenePackageTest, MeshesMatricesAndNamesAreConsistent)
{
  ASSERT_TRUE(s_parsed);
  std::set<std::string> names;
  for (const auto &g : s_scene->geomobject())
    EXPECT_TRUE(names.insert(g.object().name()).second) << "duplicate " << g.object().name();
  for (const auto &g : s_scene->geomobject())
  {
    SCOPED_TRACE(g.object().name());
    // Only a parent name that is set is checked, so objects without one pass.
    if (g.object().has_parentname())
    {
      // The set holds only geometry-object names, so a parent must be another geometry object.
      EXPECT_TRUE(names.count(g.object().parentname())) << "unknown parent " << g.object().parentname();
    }
    for (const auto &f : g.object().matrixframe())
      EXPECT_EQ(f.matrix().values_size(), 16);
    for (const auto &frame : g.meshframe())
      for (const auto &mesh : frame.mesh())
      {
        EXPECT_NE(Material(mesh.materialname()), nullptr) << mesh.materialname();
        // Bytes per vertex from the FVF flags; for example XYZ | NORMAL | TEX1 gives 12 + 12 + 8 =
        // 32.
        UINT stride = D3DXGetFVFVertexSize(mesh.vertexformat());
        ASSERT_GT(stride, 0u);
        // The vertex blob must be exactly count × stride bytes; 100 vertices of 32 bytes need 3200
        // bytes.
        ASSERT_EQ(mesh.vertices().size(), size_t(mesh.numvertices()) * stride);
        // At most 65535 vertices, so every vertex fits a 16-bit index.
        ASSERT_LE(mesh.numvertices(), 65535);
        ASSERT_EQ(mesh.indices().size(), size_t(mesh.numindices()) * 2);
        // A triangle list needs the index count to be a multiple of 3.
        ASSERT_EQ(mesh.numindices() % 3, 0);
        const unsigned char *idx = reinterpret_cast<const unsigned char *>(mesh.indices().data());
        for (int i = 0; i < mesh.numindices(); ++i)
          ASSERT_LT(idx[2 * i] | (idx[2 * i + 1] << 8), mesh.numvertices());
      }
  }
}

TEST_F(ScenePackageTest, EveryTextureIsAJpegOfTheSizeItsMapsAsk)
{
  ASSERT_TRUE(s_parsed);
  std::map<std::string, D3DXIMAGE_INFO> images;
  for (const auto &image : s_scene->textureimage())
  {
    D3DXIMAGE_INFO info;
    // D3DX reads only the image header from the bytes in memory; a failure here ends the test.
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(image.data().data(), UINT(image.data().size()), &info), D3D_OK)
        << image.name();
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG) << image.name();
    // If two images share a name, the later one replaces the earlier entry.
    images[image.name()] = info;
  }
  for (const auto &m : s_scene->material())
    for (const auto &map : m.texturemap())
      for (const std::string &name : map.texture())
      {
        SCOPED_TRACE(m.name() + ": " + name);
        auto it = images.find(name);
        if (it == images.end())
        {
          // Not in the package: one of the label pictures the storage finds
          // among the program's resources (built as lower-case files).
          std::string file = name;
          // The cast to unsigned char keeps tolower away from negative char values.
          for (char &ch : file)
            ch = char(tolower(static_cast<unsigned char>(ch)));
          // The lowered name is looked up in the generated folder, so "Label.JPG" is searched as
          // "label.jpg".
          EXPECT_FALSE(ContentTest::ReadGenerated(file).empty()) << "texture found nowhere";
          continue;
        }
        // The map's declared size must equal the JPEG's real pixel size.
        EXPECT_EQ(UINT(map.width()), it->second.Width);
        EXPECT_EQ(UINT(map.height()), it->second.Height);
      }
}
