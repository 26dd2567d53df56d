// Tests of the scene package messages: round trip through the storage, the
// required-field and encoding rules, and a run of mutated packages.
#include "support/GTest.h"
#include "support/ScopedRestore.h"


#include <random>

#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Materials/ScenePack.h"
#include "StorageTests.h"

#include "Engine/Utils/NativeBegin.h"
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/logging.h>
#include "Engine/Utils/NativeEnd.h"

namespace
{
  // Collects what the protobuf library logs while it lives.
  class ProtobufLogCapture
  {
  public:
    // s_text is static because the handler passed to SetLogHandler is a plain function with no
    // object. The constructor clears it, so each capture starts empty.
    ProtobufLogCapture() : m_handler(google::protobuf::SetLogHandler, &Handler) { s_text.clear(); }
    const std::string &Text() const { return s_text; }

  private:
    // Level, file name and line are dropped, and each message becomes one line of text.
    static void Handler(google::protobuf::LogLevel, const char *, int, const std::string &message)
    {
      s_text += message + "\n";
    }
    static std::string s_text;
    TestSupport::CScopedRestore m_handler;
  };
  std::string ProtobufLogCapture::s_text;

  void SetColor(ScenePack::Color *c, float r, float g, float b, float a)
  {
    c->set_r(r);
    c->set_g(g);
    c->set_b(b);
    c->set_a(a);
  }

  // Indices 0, 5, 10 and 15 are the diagonal of a 4 × 4 matrix. This writes the identity matrix
  // before value 12 is replaced by translateX.
  void SetMatrix(ScenePack::Matrix *m, float translateX)
  {
    for (int i = 0; i < 16; ++i)
      m->add_values(i % 5 == 0 ? 1.0f : 0.0f);
    m->set_values(12, translateX);
  }

  ScenePack::Material MakeMaterial(const char *name)
  {
    // Sets the seven fields that the encoding test treats as required for a material: the name,
    // four colours, power and twosided.
    ScenePack::Material material;
    material.set_name(name);
    SetColor(material.mutable_diffuse(), 1, 0.5f, 0.25f, 1);
    SetColor(material.mutable_ambient(), 0.1f, 0.1f, 0.1f, 1);
    SetColor(material.mutable_specular(), 1, 1, 1, 1);
    SetColor(material.mutable_emissive(), 0, 0, 0, 1);
    material.set_power(20);
    material.set_twosided(false);
    return material;
  }

  // A package of one textured quad with its material, a light and a camera.
  ScenePack::Scene MakeQuadScene()
  {
    ScenePack::Scene scene;
    ScenePack::TextureImage *image = scene.add_textureimage();
    image->set_name("Arrow_mark01.jpg");
    // The explicit length keeps the embedded zero byte, where a C-string constructor would stop.
    // The round trip later expects 24 bytes.
    image->set_data(std::string("\xff\xd8\xff\xe0 not really a jpeg \x00\x01", 24));

    ScenePack::Material *material = scene.add_material();
    *material = MakeMaterial("Arrow");
    material->set_alpharef(150);
    material->set_metadata("{\"diffuseMixMode\": 1}");
    ScenePack::TextureMap *map = material->add_texturemap();
    map->set_typename_("Diffuse");
    map->set_texcoordchannel(0);
    map->set_addressmodes(2 | (2 << 2));
    map->add_texture("Arrow_mark01.jpg");

    ScenePack::GeomObject *quad = scene.add_geomobject();
    quad->mutable_object()->set_name("Arrow");
    quad->mutable_object()->set_parentname("Clock");
    quad->mutable_object()->set_animtimestart(0);
    quad->mutable_object()->set_animtimeend(60000);
    ScenePack::MatrixFrame *key = quad->mutable_object()->add_matrixframe();
    key->set_time(0);
    SetMatrix(key->mutable_matrix(), 3.5f);
    ScenePack::MeshFrame *frame = quad->add_meshframe();
    frame->set_time(0);
    ScenePack::Mesh *mesh = frame->add_mesh();
    mesh->set_materialname("Arrow");
    mesh->set_vertexformat(0x102); // position and one texture set
    mesh->set_numvertices(4);
    // Four vertices of 20 bytes each.
    mesh->set_vertices(std::string(4 * 20, '\x01'));
    mesh->set_numindices(6);
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    // The six 16-bit indices go in as their raw 12 bytes, the size the round trip checks.
    mesh->set_indices(std::string(reinterpret_cast<const char *>(indices), sizeof(indices)));
    ScenePack::Bone *bone = mesh->add_bone();
    bone->set_name("Clock");
    bone->set_index(0);

    ScenePack::Light *light = scene.add_light();
    light->mutable_object()->set_name("Sun");
    light->set_type(ScenePack::Light::SPOT);
    SetColor(light->mutable_diffuse(), 1, 1, 0.9f, 1);
    SetColor(light->mutable_specular(), 1, 1, 1, 1);
    SetColor(light->mutable_ambient(), 0, 0, 0, 1);
    light->set_range(100);
    light->set_theta(0.5f);
    light->add_excludedobject("Arrow");

    ScenePack::Camera *camera = scene.add_camera();
    camera->mutable_object()->set_name("Camera01");
    SetMatrix(camera->mutable_projectionmatrix(), 0);

    SetColor(scene.mutable_environment()->mutable_ambient(), 0.2f, 0.2f, 0.2f, 1);
    scene.mutable_environment()->add_ambientexcludedobject("Background");
    return scene;
  }

  // Parses the way the scene is read: a coded stream with a total-size limit.
  bool ParseScene(const std::string &bytes, ScenePack::Scene &scene)
  {
    // The total limit is 640 MiB. ConsumedEntireMessage fails a parse that stopped at an end-group
    // tag rather than at the end of the input.
    google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t *>(bytes.data()),
                                                 (int)bytes.size());
    input.SetTotalBytesLimit(640 << 20);
    return scene.ParseFromCodedStream(&input) && input.ConsumedEntireMessage();
  }

  // One key byte holds number × 8 + wire type, so this writes valid keys only for field numbers up
  // to 15. For example, Key(2, 2) is the byte 18.
  std::string Key(int number, int wireType) { return std::string(1, (char)(number * 8 + wireType)); }
  // The length is a single byte, so a body must stay under 128 bytes to be a valid one-byte
  // varint.
  std::string Delimited(int number, const std::string &body)
  {
    return Key(number, 2) + std::string(1, (char)body.size()) + body;
  }
  // Wire type 5 takes four fixed bytes, and the float's bytes are copied as they lie in memory.
  std::string Float(int number, float value)
  {
    return Key(number, 5) + std::string(reinterpret_cast<const char *>(&value), 4);
  }
  std::string Color(float r, float g, float b, float a)
  {
    return Float(1, r) + Float(2, g) + Float(3, b) + Float(4, a);
  }
  // A light body holds an object with the name "L" (field 1), the type as a one-byte varint (field
  // 2), and three colours (fields 3 to 5).
  std::string LightBody(int type)
  {
    return Delimited(1, Delimited(1, "L")) + Key(2, 0) + std::string(1, (char)type) +
           Delimited(3, Color(1, 1, 1, 1)) + Delimited(4, Color(1, 1, 1, 1)) + Delimited(5, Color(0, 0, 0, 1));
  }
}

// The bytes are written to a file in a temporary folder and read back through the main storage.
// The folder's disk storage is added to the main storage only for that read.
TEST(ScenePack, PackageRoundTripsThroughADiskFolderOfTheMainStorage)
{
  const ScenePack::Scene original = MakeQuadScene();
  ASSERT_TRUE(original.IsInitialized());
  const std::string bytes = original.SerializeAsString();

  std::string folder = TestSupport::TempDirUnix() + "/packages";
  TestSupport::MakeDirectory(folder);
  TestSupport::WriteFileBytes(folder + "/quad.sss", bytes);
  Storage::CDiskStorage disk;
  disk.SetRootPath((TestSupport::TempDir() + "packages").c_str());
  Storage::CMetaStorage *main = Storage::GetMainStorage();
  main->AddStorage(&disk, false);
  Storage::IStorageFile *file = main->OpenFile("quad.sss");
  ASSERT_NE(nullptr, file);
  const std::string read = StorageTests::ReadAll(file);
  main->CloseFile(file);
  main->RemoveStorage(&disk);

  ScenePack::Scene scene;
  ASSERT_TRUE(ParseScene(read, scene));
  // Serializing the parsed scene again must give the same bytes, so nothing was lost or reordered.
  EXPECT_EQ(bytes, scene.SerializeAsString());
  ASSERT_EQ(1, scene.geomobject_size());
  const ScenePack::ObjectProperties &object = scene.geomobject(0).object();
  EXPECT_EQ(60000, object.animtimeend());
  EXPECT_EQ(3.5f, object.matrixframe(0).matrix().values(12));
  EXPECT_EQ(12u, scene.geomobject(0).meshframe(0).mesh(0).indices().size());
  EXPECT_EQ(ScenePack::Light::SPOT, scene.light(0).type());
  // attenconst was never set, so it reads as 0.
  EXPECT_EQ(0.0f, scene.light(0).attenconst());
  EXPECT_EQ("Arrow_mark01.jpg", scene.material(0).texturemap(0).texture(0));
  EXPECT_EQ(24u, scene.textureimage(0).data().size());
  EXPECT_TRUE(scene.has_environment());
}

TEST(ScenePack, MissingRequiredFieldFailsTheWholePackageAndNamesIt)
{
  ScenePack::Scene scene = MakeQuadScene();
  *scene.add_material() = MakeMaterial("Second");
  scene.mutable_material(1)->clear_power();
  // Partial serializing skips the required-field check, so the gap reaches the parser.
  const std::string bytes = scene.SerializePartialAsString();

  ProtobufLogCapture log;
  ScenePack::Scene parsed;
  EXPECT_FALSE(ParseScene(bytes, parsed));
  // The logged line names the path to the gap, here the power of the second material.
  EXPECT_NE(std::string::npos, log.Text().find("Can't parse message of type \"ScenePack.Scene\" because it is "
                                               "missing required fields: material[1].power"))
    << log.Text();
}

TEST(ScenePack, EncodingRulesOfTheSchema)
{
  ProtobufLogCapture quiet;
  // A material with a name, four colours, a power float (field 6) and twosided as varint 1 (field
  // 7). Power takes 5 bytes and twosided 2, so the "without power" case keeps all but the last 7
  // bytes and then appends the last 2 again.
  const std::string material = Delimited(1, "M") + Delimited(2, Color(1, 1, 1, 1)) + Delimited(3, Color(1, 1, 1, 1)) +
                               Delimited(4, Color(1, 1, 1, 1)) + Delimited(5, Color(1, 1, 1, 1)) +
                               Float(6, 8) + Key(7, 0) + std::string(1, '\1');
  // Light type 3 and an ambient colour without field 4 are expected to fail. An unknown field 2 on
  // a geometry object and an environment without ambient are expected to parse. Delimited(7,
  // "metadata") is 10 bytes; cut to 6, its length byte claims 8 bytes where only 4 remain.
  const struct
  {
    const char *what;
    std::string bytes;
    bool parses;
  } cases[] = {
    {"empty input", "", true},
    {"material with its seven required fields", Delimited(2, material), true},
    {"material without power", Delimited(2, material.substr(0, material.size() - 7) + material.substr(material.size() - 2)), false},
    {"geometry object with field number 2", Delimited(3, Delimited(1, Delimited(1, "G")) + Delimited(2, "x")), true},
    {"light of type 2", Delimited(4, LightBody(2)), true},
    {"light of type 3", Delimited(4, LightBody(3)), false},
    {"environment without ambient", Delimited(6, Delimited(2, "Sky")), true},
    {"environment whose ambient lacks a", Delimited(6, Delimited(1, Float(1, 1) + Float(2, 1) + Float(3, 1))), false},
    {"length past the end", Delimited(7, "metadata").substr(0, 6), false},
  };
  for (const auto &c : cases)
  {
    ScenePack::Scene scene;
    EXPECT_EQ(c.parses, ParseScene(c.bytes, scene)) << c.what;
  }

  ScenePack::Scene scene;
  ASSERT_TRUE(ParseScene(Delimited(2, material) + Delimited(3, Delimited(1, Delimited(1, "G")) + Delimited(2, "x")) +
                           Delimited(4, LightBody(0)),
                         scene));
  // alpharef is absent, so it reads 0 and has_alpharef is false. twosided is read from the varint
  // 1.
  EXPECT_EQ(0, scene.material(0).alpharef());
  EXPECT_FALSE(scene.material(0).has_alpharef());
  EXPECT_TRUE(scene.material(0).twosided());
  // Field 2 of the geometry object is unknown to the schema and is kept among its unknown fields.
  EXPECT_FALSE(scene.geomobject(0).GetReflection()->GetUnknownFields(scene.geomobject(0)).empty());
  EXPECT_EQ(0.0f, scene.light(0).range());
  EXPECT_EQ(0.0f, scene.light(0).attenquad());
  // No environment field was given in the input.
  EXPECT_FALSE(scene.has_environment());

  ScenePack::Scene light3;
  // The parse result is not checked here. The test looks at what the parse left behind: a light
  // whose type 3 was not taken as a value.
  ParseScene(Delimited(4, LightBody(3)), light3);
  ASSERT_EQ(1, light3.light_size());
  EXPECT_FALSE(light3.light(0).has_type());
}

// The same 16 floats, from -2 to 5.5 in steps of 0.5, are written as 16 separate fixed32 fields
// and as one length-delimited run of 64 bytes.
TEST(ScenePack, MatrixValuesReadTheSamePackedAndUnpacked)
{
  std::string unpacked, packedBody;
  for (int i = 0; i < 16; ++i)
  {
    float v = 0.5f * i - 2;
    unpacked += Float(1, v);
    packedBody.append(reinterpret_cast<const char *>(&v), 4);
  }
  ScenePack::Matrix a, b;
  ASSERT_TRUE(a.ParseFromString(unpacked));
  ASSERT_TRUE(b.ParseFromString(Delimited(1, packedBody)));
  ASSERT_EQ(16, a.values_size());
  ASSERT_EQ(16, b.values_size());
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(a.values(i), b.values(i)) << i;
  // Serializing gives back the unpacked form byte for byte.
  EXPECT_EQ(unpacked, a.SerializeAsString());
}

TEST(ScenePack, TruncatedAndMutatedPackagesFailCleanly)
{
  ProtobufLogCapture quiet;
  const std::string bytes = MakeQuadScene().SerializeAsString();
  // Cut inside the image bytes, inside the mesh and one byte short of the end.
  const size_t imageCut = bytes.find("not really");
  const size_t meshCut = bytes.find(std::string(20, '\x01'));
  ASSERT_NE(std::string::npos, imageCut);
  ASSERT_NE(std::string::npos, meshCut);
  for (size_t cut : {imageCut, meshCut, bytes.size() - 1})
  {
    ScenePack::Scene scene;
    EXPECT_FALSE(ParseScene(bytes.substr(0, cut), scene)) << cut;
  }

  std::mt19937 random(7);
  int parsed = 0;
  for (int round = 0; round < 20000; ++round)
  {
    std::string package = bytes;
    int edits = 1 + random() % 4;
    // The loop stops once the package is empty, before an edit would take a modulus by zero.
    for (int e = 0; e < edits && !package.empty(); ++e)
    {
      switch (random() % 4)
      {
      case 0: package[random() % package.size()] = (char)random(); break;
      case 1: package[random() % package.size()] ^= (char)(1 << (random() % 8)); break;
      case 2: package.resize(random() % (package.size() + 1)); break;
      default: package.insert(random() % (package.size() + 1), 1 + random() % 8, (char)random()); break;
      }
    }
    ScenePack::Scene scene;
    if (ParseScene(package, scene))
    {
      ++parsed;
      // A parse that succeeds must also leave every required field set.
      ASSERT_TRUE(scene.IsInitialized()) << "round " << round;
    }
  }
  // Some mutations leave a valid package (a changed float, a shortened name).
  EXPECT_GT(parsed, 0);
}

TEST(ScenePack, SchemaIsRegisteredBeforeTheEntryPoint)
{
  // The generated pool already holds the schema before this test calls RegisterSceneProto.
  const google::protobuf::FileDescriptor *file =
    google::protobuf::DescriptorPool::generated_pool()->FindFileByName("Scene.proto");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ("ScenePack", file->package());
  // The count of fifteen message types and the exact serialized size of the descriptor pin the
  // schema, so any change to it shows here.
  EXPECT_EQ(15, file->message_type_count());
  google::protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  EXPECT_EQ(2012u, proto.SerializeAsString().size());
  EXPECT_EQ(file, ScenePack::Scene::descriptor()->file());
  // Called after the checks, this registration must not fail the test while the schema is already
  // in the pool.
  RegisterSceneProto();
}
