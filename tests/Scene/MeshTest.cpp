// Tests of meshes built from package data: refused data, skinned formats,
// the vertex-cache reorder, smoothed normals and tangent frames.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include <math.h>
#include <memory>
#include <set>
#include <tuple>

#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/Log.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Platform/TangentGenerator.h"
#include "Engine/Platform/VertexCacheOptimizer.h"
#include "PackageBuilder.h"

using namespace PackageBuilder;

namespace
{
  ScenePack::Mesh MeshOf(const std::vector<Vertex> &vertices, const std::vector<uint16_t> &indices)
  {
    ScenePack::Mesh mesh;
    mesh.set_materialname("Missing");
    mesh.set_vertexformat(kVertexFormat);
    mesh.set_numvertices((int)vertices.size());
    mesh.set_vertices(vertices.data(), vertices.size() * sizeof(Vertex));
    mesh.set_numindices((int)indices.size());
    mesh.set_indices(indices.data(), indices.size() * 2);
    return mesh;
  }

  // The triangles as sets of corner positions, whatever the numbering.
  std::multiset<std::vector<float>> TriangleShapes(const Mesh &mesh)
  {
    std::multiset<std::vector<float>> shapes;
    const ByteArray &data = mesh.GetVertexData();
    for (uint32_t t = 0; t < mesh.GetTriangleCount(); ++t)
    {
      std::vector<float> corners;
      for (int c = 0; c < 3; ++c)
      {
        const float *p = (const float *)(data.data() + mesh.GetIndex(t * 3 + c) * mesh.GetStride());
        corners.insert(corners.end(), p, p + 3);
      }
      shapes.insert(corners);
    }
    return shapes;
  }

  const float *TangentRecord(Mesh &mesh, uint32_t vertex)
  {
    return mesh.GetTangentRecords(0) + vertex * 8;
  }
}

TEST(MeshData, DamagedPackageMeshesAreRefused)
{
  std::vector<Vertex> quad = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 1, 1}};
  ScenePack::Mesh good = MeshOf(quad, {0, 1, 2});
  EXPECT_TRUE(Mesh::ValidatePackMesh(good, "Box", 0));

  struct Case
  {
    const char *what;
    void (*damage)(ScenePack::Mesh &);
  } cases[] = {
      {"vertex format 0", [](ScenePack::Mesh &m) { m.set_vertexformat(0); }},
      {"more vertices than bytes", [](ScenePack::Mesh &m) { m.set_numvertices(4); }},
      {"fewer vertices than bytes", [](ScenePack::Mesh &m) { m.set_numvertices(2); }},
      {"index count beyond the bytes", [](ScenePack::Mesh &m) { m.set_numindices(6); }},
      {"index bytes without a count", [](ScenePack::Mesh &m) { m.clear_numindices(); }},
      {"index past the vertices", [](ScenePack::Mesh &m) {
         uint16_t indices[3] = {0, 1, 3};
         m.set_indices(indices, 6);
       }},
      {"negative vertex count", [](ScenePack::Mesh &m) { m.set_numvertices(-1); }},
      // Bounds, picking and smoothing read a position from every vertex.
      {"colour only, 4-byte vertices", [](ScenePack::Mesh &m) {
         m.set_vertexformat(D3DFVF_DIFFUSE);
         m.set_vertices(std::string(3 * 4, '\0'));
       }},
      {"normal and texture coordinates without a position", [](ScenePack::Mesh &m) {
         m.set_vertexformat(D3DFVF_NORMAL | D3DFVF_TEX1);
         m.set_vertices(std::string(3 * 20, '\0'));
       }},
      {"a position that is not a number", [](ScenePack::Mesh &m) {
         const float nan = NAN;
         memcpy(&(*m.mutable_vertices())[32 + 4], &nan, 4);
       }},
      {"an infinite position", [](ScenePack::Mesh &m) {
         const float inf = INFINITY;
         memcpy(&(*m.mutable_vertices())[64 + 8], &inf, 4);
       }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ScenePack::Mesh damaged = good;
    c.damage(damaged);
    TestSupport::CLogMark mark;
    EXPECT_FALSE(Mesh::ValidatePackMesh(damaged, "Box", 0));
    EXPECT_NE(std::string::npos, mark.Text().find("of object Box "));
  }
}

TEST(MeshData, OnlyTheSkinnedFormatIsSplit)
{
  // Position, three weights, four bone bytes, normal: 40 bytes.
  struct SkinnedVertex
  {
    float x, y, z, w0, w1, w2;
    uint8_t bones[4];
    float nx, ny, nz;
  } skinned[3] = {{1, 2, 3, 0.5f, 0.25f, 0.25f, {1, 2, 255, 255}, 0, 0, 1},
                  {4, 5, 6, 1, 0, 0, {3, 255, 255, 255}, 0, 0, 1},
                  {7, 8, 9, 1, 0, 0, {0, 255, 255, 255}, 0, 0, 1}};
  uint16_t indices[3] = {0, 1, 2};
  ScenePack::Mesh pack;
  pack.set_vertexformat(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL);
  pack.set_numvertices(3);
  pack.set_vertices(skinned, sizeof(skinned));
  pack.set_numindices(3);
  pack.set_indices(indices, 6);
  pack.add_bone()->set_name("Bone01");
  pack.mutable_bone(0)->set_index(3);
  ASSERT_TRUE(Mesh::ValidatePackMesh(pack, "Skin", 0));
  MeshPtr mesh(new Mesh(pack, nullptr, nullptr, 0, true));
  EXPECT_EQ((DWORD)(D3DFVF_XYZ | D3DFVF_NORMAL), mesh->GetFVF());
  EXPECT_EQ(24u, mesh->GetStride());
  ASSERT_EQ(3u, mesh->GetSkinWeights().size());
  EXPECT_FLOAT_EQ(0.25f, mesh->GetSkinWeights()[0].weights[1]);
  EXPECT_EQ(2, mesh->GetSkinWeights()[0].bones[1]);
  EXPECT_FLOAT_EQ(4.0f, ((const float *)mesh->GetVertexData().data())[6]);
  EXPECT_FLOAT_EQ(1.0f, ((const float *)mesh->GetVertexData().data())[5]); // the normal's z
  EXPECT_EQ(1u, mesh->GetBoneCount());

  // A format with a few of the same bits but another position type stays whole.
  struct ScreenVertex
  {
    float x, y, z, rhw, u, v;
  } screen[3] = {{0, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 1, 0}, {0, 1, 0, 1, 0, 1}};
  ScenePack::Mesh flat;
  flat.set_vertexformat(D3DFVF_XYZRHW | D3DFVF_TEX1);
  flat.set_numvertices(3);
  flat.set_vertices(screen, sizeof(screen));
  flat.set_numindices(3);
  flat.set_indices(indices, 6);
  MeshPtr kept(new Mesh(flat, nullptr, nullptr, 0, true));
  EXPECT_EQ((DWORD)(D3DFVF_XYZRHW | D3DFVF_TEX1), kept->GetFVF());
  EXPECT_TRUE(kept->GetSkinWeights().empty());
  EXPECT_EQ(24u, kept->GetStride());
}

TEST(MeshOptimisation, VerticesFollowTheirFirstUse)
{
  struct Case
  {
    const char *what;
    std::vector<uint16_t> indices;
    uint32_t vertices;
    HRESULT result;
    std::vector<DWORD> remap;
  } cases[] = {
      {"reversed use", {3, 2, 1, 1, 2, 0}, 4, S_OK, {3, 2, 1, 0}},
      {"unused vertices go last", {2, 0, 3}, 5, S_OK, {1, 3, 0, 2, 4}},
      {"index past the vertices", {0, 1, 4}, 4, D3DERR_INVALIDCALL, {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<DWORD> remap(c.vertices, 77);
    EXPECT_EQ(c.result, OptimizeVertexOrder(c.indices.data(), (UINT)c.indices.size() / 3,
                                            c.vertices, FALSE, remap.data()));
    if (c.result == S_OK)
    {
      EXPECT_EQ(c.remap, remap);
    }
  }

  // A mesh built with optimisation keeps its shape in the new numbering;
  // without it, the package's order stays exactly.
  std::vector<Vertex> vertices;
  for (int i = 0; i < 6; ++i)
    vertices.push_back({(float)i, (float)(i * i), 0, 0, 0, 1, 0, 0});
  std::vector<uint16_t> indices = {5, 4, 3, 3, 1, 0, 2, 5, 0};
  ScenePack::Mesh pack = MeshOf(vertices, indices);
  MeshPtr plain(new Mesh(pack, nullptr, nullptr, 0, false));
  EXPECT_EQ(indices, plain->GetIndices());
  EXPECT_EQ(0, memcmp(vertices.data(), plain->GetVertexData().data(), vertices.size() * 32));
  MeshPtr optimised(new Mesh(pack, nullptr, nullptr, 0, true));
  EXPECT_EQ(TriangleShapes(*plain), TriangleShapes(*optimised));
  // The first triangle now uses vertices 0, 1, 2 in its own order.
  EXPECT_EQ(0, optimised->GetIndex(0));
  EXPECT_EQ(1, optimised->GetIndex(1));
  EXPECT_EQ(2, optimised->GetIndex(2));

  // Whatever the order, the pooled copies hold exactly the mesh's own data;
  // a package with too few vertex bytes gets a zero vertex for the missing
  // one, wherever the reorder puts it.
  ScenePack::Mesh shortPack = pack;
  shortPack.mutable_vertices()->resize(5 * 32);
  MeshPtr shortened(new Mesh(shortPack, nullptr, nullptr, 0, true));
  auto records = [](const uint8_t *data, int count) {
    std::multiset<std::vector<uint8_t>> out;
    for (int v = 0; v < count; ++v)
      out.insert(std::vector<uint8_t>(data + v * 32, data + v * 32 + 32));
    return out;
  };
  std::multiset<std::vector<uint8_t>> expected =
      records((const uint8_t *)shortPack.vertices().data(), 5);
  expected.insert(std::vector<uint8_t>(32, 0));
  EXPECT_EQ(expected, records(shortened->GetVertexData().data(), 6));
  for (const MeshPtr &mesh : {plain, optimised, shortened})
  {
    ASSERT_EQ(6u * 32, mesh->GetVertexData().size());
    EXPECT_EQ(0, memcmp(mesh->GetVertexData().data(), mesh->GetVertexBuffer()->Lock(false),
                        6 * 32));
    ASSERT_EQ(indices.size() * 2, mesh->GetIndexBuffer()->GetSize());
    EXPECT_EQ(0, memcmp(mesh->GetIndices().data(), mesh->GetIndexBuffer()->Lock(false),
                        indices.size() * 2));
  }
}

TEST(MeshData, APackageMeshTakenOverSharesItsBytesWithItsBuffers)
{
  std::vector<Vertex> vertices;
  for (int i = 0; i < 6; ++i)
    vertices.push_back({(float)i, (float)(i * i), (float)(i % 2), 0, 0, 1, 0, 0});
  std::vector<uint16_t> indices = {5, 4, 3, 3, 1, 0, 2, 5, 0};
  for (bool optimise : {false, true})
  {
    SCOPED_TRACE(optimise);
    ScenePack::Mesh pack = MeshOf(vertices, indices);
    MeshPtr copied(new Mesh(pack, nullptr, nullptr, 0, optimise));
    MeshPtr taken(new Mesh(std::move(pack), nullptr, nullptr, 0, optimise));
    EXPECT_TRUE(pack.vertices().empty());
    EXPECT_TRUE(pack.indices().empty());
    EXPECT_EQ(6u, pack.numvertices()); // the rest of the pack stays

    // Built the same as from a copy, and drawn from the same bytes it keeps.
    EXPECT_EQ(copied->GetIndices(), taken->GetIndices());
    ASSERT_EQ(copied->GetVertexData().size(), taken->GetVertexData().size());
    EXPECT_EQ(0, memcmp(copied->GetVertexData().data(), taken->GetVertexData().data(),
                        vertices.size() * 32));
    EXPECT_EQ(taken->GetVertexData().data(), taken->GetVertexBuffer()->GetData());

    // Writing into the buffers leaves the kept vertices and indices alone.
    std::vector<uint16_t> kept = taken->GetIndices();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    taken->SortTriangles(D3DXVECTOR3(0, 0, -100), identity, true);
    memset(taken->GetVertexBuffer()->Lock(true), 0, 32);
    EXPECT_EQ(kept, taken->GetIndices());
    EXPECT_EQ(0, memcmp(copied->GetVertexData().data(), taken->GetVertexData().data(),
                        vertices.size() * 32));
    EXPECT_NE(taken->GetVertexData().data(), taken->GetVertexBuffer()->GetData());
  }
}

TEST(MeshData, ARebuildKeepsTheVertexSourceAndLeavesCopiesAlone)
{
  // Two triangles in tilted planes, so smoothed normals differ from the
  // package's (0, 0, 1); the triangles are listed back to front.
  std::vector<Vertex> vertices = {{0, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 1, 0, 0, 1, 0, 0},
                                  {1, 0, 0, 0, 0, 1, 0, 0}, {2, 0, 0, 0, 0, 1, 0, 0},
                                  {2, 1, 0, 0, 0, 1, 0, 0}, {3, 0, 1, 0, 0, 1, 0, 0}};
  const std::vector<uint16_t> order = {3, 4, 5, 0, 1, 2};
  MeshPtr mesh(new Mesh(MeshOf(vertices, order), nullptr, nullptr, 0, false));
  mesh->SelectVertexSource(1);
  MeshPtr copy(new Mesh(*mesh)); // shares the kept data and the buffers
  copy->BuildDeviceBuffers(true);

  // The rebuild renumbered the copy only.
  EXPECT_EQ(order, mesh->GetIndices());
  EXPECT_EQ(0, memcmp(order.data(), mesh->GetIndexBuffer()->GetData(), order.size() * 2));
  EXPECT_NE(order, copy->GetIndices());
  EXPECT_EQ(TriangleShapes(*mesh), TriangleShapes(*copy));
  // The copy still draws its smoothed normals, in its new numbering.
  const ByteArray &smoothed = copy->GetSmoothedVertexData();
  ASSERT_EQ(copy->GetVertexBuffer()->GetSize(), smoothed.size());
  EXPECT_EQ(0, memcmp(smoothed.data(), copy->GetVertexBuffer()->GetData(), smoothed.size()));
  for (uint32_t v = 0; v < 6; ++v)
    EXPECT_EQ(0, memcmp(copy->GetVertexData().data() + v * 32, smoothed.data() + v * 32, 12))
        << "vertex " << v;
  const float *normal = (const float *)(smoothed.data() + 3 * 4);
  EXPECT_LT(normal[2], 0.99f);
}

TEST(MeshNormals, SmoothingJoinsPositionsWithinATenThousandth)
{
  // Two triangles meeting at x = 1 with different face normals; the shared
  // corner is given twice at slightly different positions.
  struct Case
  {
    float first, second;
    bool shared;
  } cases[] = {{1.00001f, 1.00009f, true},
               {1.0001f, 1.0002f, false},
               // Far out, where a ten-thousandth no longer fits 32 bits.
               {300000.0f, 300001.0f, false},
               {-3.0e10f, -3.1e10f, false}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.second);
    std::vector<Vertex> vertices = {{0, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 0},
                                    {c.first, 0, 0, 0, 0, 1, 0, 0}, {c.second, 0, 0, 0, 0, 1, 0, 0},
                                    {1, 1, 1, 0, 0, 1, 0, 0}, {2, 0, 1, 0, 0, 1, 0, 0}};
    MeshPtr mesh(new Mesh(MeshOf(vertices, {0, 1, 2, 3, 4, 5}), nullptr, nullptr, 0, false));
    mesh->BuildSmoothedVertices();
    const float *data = (const float *)mesh->GetSmoothedVertexData().data();
    const float *n2 = data + 2 * 8 + 3, *n3 = data + 3 * 8 + 3;
    bool same = fabsf(n2[0] - n3[0]) < 1e-5f && fabsf(n2[1] - n3[1]) < 1e-5f &&
                fabsf(n2[2] - n3[2]) < 1e-5f;
    EXPECT_EQ(c.shared, same);
    EXPECT_NEAR(1.0f, sqrtf(n2[0] * n2[0] + n2[1] * n2[1] + n2[2] * n2[2]), 1e-5);
  }
}

TEST(MeshTangents, FramesFollowTheTextureMapping)
{
  // A quad with u along +x and v along -y: tangent +x, binormal -y.
  std::vector<Vertex> quad = {{-1, -1, 0, 0, 0, 1, 0, 1}, {1, -1, 0, 0, 0, 1, 1, 1},
                              {1, 1, 0, 0, 0, 1, 1, 0}, {-1, 1, 0, 0, 0, 1, 0, 0}};
  MeshPtr mesh(new Mesh(MeshOf(quad, {0, 2, 1, 0, 3, 2}), nullptr, nullptr, 0, false));
  mesh->BuildTangents(false);
  EXPECT_EQ(4u, mesh->GetFullVertexCount());
  for (uint32_t v = 0; v < 4; ++v)
  {
    const float *t = TangentRecord(*mesh, v);
    EXPECT_NEAR(1.0f, t[0], 1e-5);
    EXPECT_NEAR(1.0f, t[3], 1e-5);
    EXPECT_NEAR(-1.0f, t[5], 1e-5);
  }

  // Zero normals enter as (0, 0, 1): the frame lies in the xy plane.
  std::vector<Vertex> flat = quad;
  for (Vertex &v : flat)
    v.nz = 0;
  MeshPtr noNormals(new Mesh(MeshOf(flat, {0, 2, 1, 0, 3, 2}), nullptr, nullptr, 0, false));
  noNormals->BuildTangents(false);
  EXPECT_NEAR(1.0f, TangentRecord(*noNormals, 0)[0], 1e-5);
  EXPECT_NEAR(0.0f, TangentRecord(*noNormals, 0)[2], 1e-5);
}

TEST(MeshTangents, TextureCoordinatesAreReadAtTheirRealOffset)
{
  // Position, normal, diffuse colour, u, v: the texture set is at byte 28.
  struct ColouredVertex
  {
    float x, y, z, nx, ny, nz;
    DWORD colour;
    float u, v;
  } quad[4] = {{-1, -1, 0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {1, -1, 0, 0, 0, 1, 0xFFFFFFFF, 0, 1},
               {1, 1, 0, 0, 0, 1, 0xFFFFFFFF, 1, 1}, {-1, 1, 0, 0, 0, 1, 0xFFFFFFFF, 1, 0}};
  uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
  ScenePack::Mesh pack;
  pack.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  pack.set_numvertices(4);
  pack.set_vertices(quad, sizeof(quad));
  pack.set_numindices(6);
  pack.set_indices(indices, sizeof(indices));
  MeshPtr mesh(new Mesh(pack, nullptr, nullptr, 0, false));
  mesh->BuildTangents(false);
  // u runs along +y here.
  const float *t = TangentRecord(*mesh, 0);
  EXPECT_NEAR(0.0f, t[0], 1e-5);
  EXPECT_NEAR(1.0f, t[1], 1e-5);
}

TEST(MeshTangents, MirroredMappingSplitsAndIndicesFollow)
{
  // Two triangles sharing the edge x = 0 with u mirrored across it.
  std::vector<Vertex> vertices = {{0, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 1},
                                  {1, 0, 0, 0, 0, 1, 1, 0}, {-1, 0, 0, 0, 0, 1, 1, 0}};
  MeshPtr mesh(new Mesh(MeshOf(vertices, {0, 1, 2, 0, 3, 1}), nullptr, nullptr, 0, false));
  std::multiset<std::vector<float>> before = TriangleShapes(*mesh);
  mesh->BuildTangents(false);
  EXPECT_EQ(6u, mesh->GetFullVertexCount());
  EXPECT_EQ(2u, mesh->GetTriangleCount());
  EXPECT_EQ(before, TriangleShapes(*mesh)); // the indices follow the split
  std::vector<uint32_t> mapping = mesh->GetVertexMapping();
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 0, 1}), mapping);
  // The copies carry the mirrored frame.
  EXPECT_NEAR(1.0f, TangentRecord(*mesh, 0)[0], 1e-5);
  EXPECT_NEAR(-1.0f, TangentRecord(*mesh, 4)[0], 1e-5);
}

TEST(MeshTangents, ASplitBeyond16BitIndicesIsRefused)
{
  // 65534 vertices; the mirrored pair would need two copies (65536).
  std::vector<Vertex> vertices(65534, Vertex{5, 5, 5, 0, 0, 1, 0, 0});
  vertices[0] = {0, 0, 0, 0, 0, 1, 0, 0};
  vertices[1] = {0, 1, 0, 0, 0, 1, 0, 1};
  vertices[2] = {1, 0, 0, 0, 0, 1, 1, 0};
  vertices[3] = {-1, 0, 0, 0, 0, 1, 1, 0};
  MeshPtr mesh(new Mesh(MeshOf(vertices, {0, 1, 2, 0, 3, 1}), nullptr, nullptr, 0, false));
  mesh->BuildTangents(false);
  EXPECT_EQ(65534u, mesh->GetFullVertexCount());
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 0, 3, 1}), mesh->GetIndices());
  EXPECT_TRUE(mesh->HasTangentBuffer(0));
}

TEST(MeshTangents, CachesRoundTripAndDamagedCachesAreIgnored)
{
  // A mirrored pair, split by the generator, written as a cache.
  std::vector<Vertex> vertices = {{0, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 1},
                                  {1, 0, 0, 0, 0, 1, 1, 0}, {-1, 0, 0, 0, 0, 1, 1, 0}};
  ScenePack::Mesh pack = MeshOf(vertices, {0, 1, 2, 0, 3, 1});
  MeshPtr built(new Mesh(pack, nullptr, nullptr, 7, false));
  built->BuildTangents(false);
  built->WriteTangentCache(false);
  std::string folder = TestSupport::TempDir() + "Tangents\\";
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "7.mend").c_str()));
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "7.tbn").c_str()));

  EnableTangentCacheReading();
  MeshPtr cached(new Mesh(pack, nullptr, nullptr, 7, false));
  cached->EnsureTangents();
  EXPECT_EQ(built->GetFullVertexCount(), cached->GetFullVertexCount());
  EXPECT_EQ(built->GetIndices(), cached->GetIndices());
  EXPECT_EQ(built->GetVertexMapping(), cached->GetVertexMapping());
  EXPECT_EQ(0, memcmp(built->GetTangentRecords(0), cached->GetTangentRecords(0),
                      built->GetFullVertexCount() * 32));

  // A cache whose mapping reaches past the mesh is not trusted.
  HANDLE file = CreateFileA((folder + "7.mend").c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  uint32_t wild = 4000;
  DWORD written = 0;
  SetFilePointer(file, 4, NULL, FILE_BEGIN);
  WriteFile(file, &wild, 4, &written, NULL);
  CloseHandle(file);
  MeshPtr guarded(new Mesh(pack, nullptr, nullptr, 7, false));
  guarded->EnsureTangents(); // generates instead
  EXPECT_EQ(6u, guarded->GetFullVertexCount());
  EXPECT_EQ(0u, guarded->GetVertexMapping()[0]);
  DisableTangentCacheReading();
}

// The cache files are named after the package's object: an object name
// that climbs out of "Tangents" writes nothing, and says so.
TEST(MeshTangents, CacheOfAnObjectNameThatLeavesTheFolderIsNotWritten)
{
  std::vector<Vertex> vertices = {{0, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 1},
                                  {1, 0, 0, 0, 0, 1, 1, 0}, {-1, 0, 0, 0, 0, 1, 1, 0}};
  ScenePack::Mesh pack = MeshOf(vertices, {0, 1, 2, 0, 3, 1});
  std::unique_ptr<GeomObject> owner(new GeomObject("..\\climbed"));
  MeshPtr mesh(new Mesh(pack, nullptr, owner.get(), 7, false));
  mesh->BuildTangents(false);
  TestSupport::CLogMark logMark;
  mesh->WriteTangentCache(false);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((TestSupport::TempDir() + "climbed7.mend").c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((TestSupport::TempDir() + "climbed7.tbn").c_str()));
  EXPECT_NE(std::string::npos,
            logMark.Text().find("ERROR: Refused to open \"..\\climbed7.mend\" in the folder \"Tangents\""));
}

TEST(MeshTriangles, SortByMeanDistanceAndCopyAcrossFormats)
{
  // Triangle 0 lies at z = -3, triangle 1 at z = -5, seen from the origin.
  std::vector<Vertex> vertices = {{0, 0, -3, 0, 0, 1, 0.5f, 0.25f}, {1, 0, -3, 0, 0, 1, 0, 0},
                                  {0, 1, -3, 0, 0, 1, 0, 0}, {0, 0, -5, 0, 0, 1, 0, 0},
                                  {1, 0, -5, 0, 0, 1, 0, 0}, {0, 1, -5, 0, 0, 1, 0, 0}};
  MeshPtr mesh(new Mesh(MeshOf(vertices, {0, 1, 2, 3, 4, 5}), nullptr, nullptr, 0, false));
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  auto order = [&]() { return (const uint16_t *)mesh->GetIndexBuffer()->GetData(); };
  mesh->SortTriangles(D3DXVECTOR3(0, 0, 0), identity, true);
  EXPECT_EQ(3, order()[0]); // the far one first
  EXPECT_FALSE(mesh->GetIndexBuffer()->IsValid()); // marked for upload
  mesh->SortTriangles(D3DXVECTOR3(0, 0, 0), identity, false);
  EXPECT_EQ(0, order()[0]);
  uint16_t package[6];
  mesh->CopyIndicesTo(package, sizeof(package));
  EXPECT_EQ(0, package[0]);

  // Position and texture set kept, the normal dropped, a diffuse colour zero.
  struct Target
  {
    float x, y, z;
    DWORD colour;
    float u, v;
  } targets[6];
  mesh->CopyVerticesTo(targets, sizeof(targets), D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  EXPECT_FLOAT_EQ(-3.0f, targets[0].z);
  EXPECT_EQ(0u, targets[0].colour);
  EXPECT_FLOAT_EQ(0.5f, targets[0].u);
  EXPECT_FLOAT_EQ(0.25f, targets[0].v);
}
