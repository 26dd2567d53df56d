// Tests of mesh-frame animation: the frame track, time-range events, the
// blend of two frames into the drawable mesh, the switch to dynamic
// buffers and the hardware-skinning data.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include <math.h>
#include <string.h>

#include <stdexcept>

#include "Engine/Effects/EffectVariable.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/Log.h"
#include "Engine/Scene/SoftwareMesh.h"
#include "Engine/Effects/Technique.h"
#include "PackageBuilder.h"

using namespace PackageBuilder;

namespace
{
  // One quad per frame; frame c is the quad moved by (c, 2c, 3c).
  ScenePack::GeomObject AnimatedQuad(const std::vector<int> &frameTimesMs)
  {
    // Frame times are in milliseconds. Each entry of frameTimesMs becomes one mesh frame holding
    // one quad, so AnimatedQuad({0, 1000}) gives two frames one second apart.
    ScenePack::GeomObject pack;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetObject(pack.mutable_object(), "Anim01", "", identity);
    for (size_t c = 0; c < frameTimesMs.size(); ++c)
    {
      ScenePack::MeshFrame *frame = pack.add_meshframe();
      frame->set_time(frameTimesMs[c]);
      ScenePack::Mesh *mesh = frame->add_mesh();
      FillQuad(mesh, 2.0f, "Missing");
      // mesh->vertices() is copied into a local string. The offsets are made in that copy and only
      // reach the package when set_vertices stores it back below.
      std::string bytes = mesh->vertices();
      Vertex *v = (Vertex *)&bytes[0];
      for (int i = 0; i < 4; ++i)
      {
        // Frame c is offset by (c, 2c, 3c). For frame 1 that is (1, 2, 3), so a blend a quarter of
        // the way from frame 0 moves a vertex by (0.25, 0.5, 0.75).
        v[i].x += (float)c;
        v[i].y += 2.0f * c;
        v[i].z += 3.0f * c;
      }
      mesh->set_vertices(bytes);
    }
    return pack;
  }

  const Vertex &BufferVertex(Mesh *mesh, uint32_t i)
  {
    // Reads vertex i straight from the locked drawable vertex buffer, so callers see what the last
    // blend wrote rather than the package data.
    return ((const Vertex *)mesh->GetVertexBuffer()->Lock(false))[i];
  }

  MeshFrameTrack TrackOf(std::vector<float> times)
  {
    // Only the frame times are set; Play, Sample and FindFrame in these tests work from the times
    // alone.
    MeshFrameTrack track;
    track.times = times;
    return track;
  }
}

TEST(MeshFrameTrack, SamplesFramesAndEndsPasses)
{
  struct Case
  {
    const char *what;
    int loops;
    bool rewind;
    float timerTime;
    float time;
    int index;
    float fraction;
    bool playing;
  } cases[] = {
      {"endless, second pass", -1, false, 2.5f, 0.5f, 0, 0.5f, true},
      {"endless, exactly one range", -1, false, 2.0f, 0.0f, 0, 0.0f, true},
      {"between frames 1 and 2", -1, false, 1.25f, 1.25f, 1, 0.25f, true},
      {"last pass over, no rewind", 1, false, 3.0f, 2.0f, 1, 1.0f, false},
      {"last pass over, rewind", 1, true, 3.0f, 0.0f, 0, 0.0f, false},
      {"second of two passes", 2, false, 3.0f, 1.0f, 1, 0.0f, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    MeshFrameTrack track = TrackOf({0.0f, 1.0f, 2.0f});
    // The range is 0 to 2 seconds and c.timerTime is the time already elapsed. An endless track
    // wraps it into the range, so 2.5 samples at 0.5 and 2.0 at 0.0. With two passes, 3.0 is 1.0
    // into the second pass.
    track.Play(0.0f, 2.0f, c.timerTime, 1.0f, c.loops, c.rewind);
    // Play starts the track in every case. A pass that is over is only ended by Sample, which is
    // why IsPlaying is checked again after it.
    ASSERT_TRUE(track.IsPlaying());
    int index = -1;
    float fraction = -1.0f, time = -1.0f;
    // The -1 starting values show that Sample wrote all three outputs. With one pass over at 3.0,
    // no rewind leaves the time at the end, 2.0, reported as index 1 with fraction 1; rewind
    // resets it to 0.
    track.Sample(&index, &fraction, &time);
    EXPECT_NEAR(c.time, time, 1e-5f);
    EXPECT_EQ(c.index, index);
    EXPECT_NEAR(c.fraction, fraction, 1e-5f);
    EXPECT_EQ(c.playing, track.IsPlaying());
  }
}

TEST(MeshFrameTrack, FrameSearchStaysInsideTheTimes)
{
  struct Case
  {
    const char *what;
    std::vector<float> times;
    float time;
    int index;
    float fraction;
  } cases[] = {
      {"before the first frame", {0.5f, 1.0f, 2.0f}, 0.1f, 0, 0.0f},
      {"past the last frame", {0.0f, 1.0f, 2.0f}, 7.0f, 0, 0.0f},
      {"uneven spacing walks back", {0.0f, 0.1f, 0.2f, 3.0f}, 0.15f, 1, 0.5f},
      {"uneven spacing walks on", {0.0f, 2.8f, 2.9f, 3.0f}, 2.85f, 1, 0.5f},
      {"all frames at one time", {1.0f, 1.0f, 1.0f}, 1.0f, 0, 0.0f},
      {"two frames at one time", {0.0f, 1.0f, 1.0f, 2.0f}, 1.0f, 1, 0.0f},
      {"not a number", {0.0f, 1.0f}, NAN, 0, 0.0f},
      {"a single frame", {1.0f}, 1.0f, 0, 0.0f},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // Times before the first frame, past the last, NaN, and a single frame all give index 0 with
    // fraction 0. Otherwise the fraction is measured in the segment holding the time: in {0, 0.1,
    // 0.2, 3.0}, 0.15 lies in segment 1 and gives (0.15 - 0.1) / (0.2 - 0.1) = 0.5.
    MeshFrameTrack track = TrackOf(c.times);
    int index = -1;
    float fraction = -1.0f;
    track.FindFrame(c.time, &index, &fraction);
    EXPECT_EQ(c.index, index);
    EXPECT_NEAR(c.fraction, fraction, 1e-5f);
    // Frames sharing one time make a segment of zero length. The fraction must come out 0 there,
    // not the NaN that dividing by that length would give.
    EXPECT_FALSE(isnan(fraction));
  }
}

TEST(MeshFrameTrack, SampleWritesOnlyIndexWhenStopped)
{
  MeshFrameTrack track = TrackOf({0.0f, 1.0f});
  int index = 5;
  float fraction = 9.0f, time = 9.0f;
  // On a track that was never played, Sample resets the index to 0 and leaves the fraction and
  // time as they were, here the 9.0 markers.
  track.Sample(&index, &fraction, &time);
  EXPECT_EQ(0, index);
  EXPECT_EQ(9.0f, fraction);
  EXPECT_EQ(9.0f, time);
}

TEST(MeshFrameAnimation, BuildsSoftwareFramesAndBlendsThem)
{
  ScenePack::GeomObject pack = AnimatedQuad({0, 1000});
  GeomObject object(pack, nullptr);
  ASSERT_EQ(2u, object.GetMeshFrameCount());
  EXPECT_EQ(0, object.GetFirstMeshFrameTimeMs());
  EXPECT_EQ(1000, object.GetLastMeshFrameTimeMs());
  ASSERT_EQ(1u, object.GetMeshes().size());
  Mesh *mesh = object.GetMeshes()[0].get();
  // Rest values of vertex 0 from frame 0, read before any animation runs.
  const float x0 = BufferVertex(mesh, 0).x;
  const float u0 = BufferVertex(mesh, 0).u;

  // Play takes its range in milliseconds. Starting it switches the mesh's vertex buffer to dynamic
  // usage, which the next check confirms.
  object.PlayMeshAnimation(0, 1000, 250, 1.0f, -1, false);
  EXPECT_TRUE(object.IsMeshAnimationPlaying());
  EXPECT_TRUE(mesh->GetVertexBufferUsage() & D3DUSAGE_DYNAMIC);
  // 0.25 seconds is a quarter of the way from frame 0 to frame 1. Vertex 0 therefore moves by
  // (0.25, 0.5, 0.75) from its rest y of -1 and rest z of 0.
  object.SetMeshAnimationTime(0.25f);
  object.UpdateMeshAnimation();
  EXPECT_NEAR(x0 + 0.25f, BufferVertex(mesh, 0).x, 1e-5f);
  EXPECT_NEAR(BufferVertex(mesh, 0).y, -1.0f + 0.5f, 1e-5f);
  EXPECT_NEAR(BufferVertex(mesh, 0).z, 0.75f, 1e-5f);
  EXPECT_EQ(u0, BufferVertex(mesh, 0).u) << "texture coordinates stay";
  // The system-memory source stays the package data.
  EXPECT_EQ(x0, ((const Vertex *)mesh->GetVertexData().data())[0].x);

  // A frozen object does not animate.
  object.SetMeshAnimationTime(0.75f);
  // Once the object is frozen, UpdateMeshAnimation writes nothing. The buffer still holds the 0.25
  // blend although the time is now 0.75.
  object.SetFrozen(true);
  object.UpdateMeshAnimation();
  EXPECT_NEAR(x0 + 0.25f, BufferVertex(mesh, 0).x, 1e-5f);
}

TEST(MeshFrameAnimation, RefusedRangesChangeNothing)
{
  ScenePack::GeomObject pack = AnimatedQuad({0, 1000, 2000});
  GeomObject object(pack, nullptr);
  const uint32_t usage = object.GetMeshes()[0]->GetVertexBufferUsage();
  // An empty range (start equals end) and a reversed one are both refused before any buffer is
  // touched. The usage and the custom-usage flag stay as built.
  for (auto range : {std::make_pair(1000u, 1000u), std::make_pair(2000u, 1000u)})
  {
    object.PlayMeshAnimation(range.first, range.second, 0, 1.0f, -1, false);
    EXPECT_FALSE(object.IsMeshAnimationPlaying());
    EXPECT_EQ(usage, object.GetMeshes()[0]->GetVertexBufferUsage());
    EXPECT_FALSE(object.GetMeshes()[0]->HasCustomUsage());
  }
  GeomObject single(AnimatedQuad({0}), nullptr);
  single.PlayMeshAnimation(0, 1000, 0, 1.0f, -1, false);
  EXPECT_FALSE(single.IsMeshAnimationPlaying());
  // One frame gives no animation at all. The object keeps no mesh frames, so the count is 0 rather
  // than 1, and Play is refused.
  EXPECT_EQ(0u, single.GetMeshFrameCount());
}

TEST(MeshFrameAnimation, FramesWithoutTimesBlendNothing)
{
  // Two frame times but a single frame entry: index + 1 does not exist.
  GeomObject object(AnimatedQuad({0}), nullptr);
  object.SetMeshFrameTimes({0.0f, 1.0f, 2.0f});
  object.AddMeshFrame(0, {SoftwareMeshPtr(new SoftwareMesh(std::vector<SoftwareVertex>(4)))});
  // At 1500 ms the time falls between the second and third frame times, but only one frame exists.
  // The blend has no frames to read, so the buffer must keep its values.
  object.PlayMeshAnimation(0, 2000, 1500, 1.0f, -1, false);
  ASSERT_TRUE(object.IsMeshAnimationPlaying());
  const float x0 = BufferVertex(object.GetMeshes()[0].get(), 0).x;
  object.UpdateMeshAnimation();
  EXPECT_EQ(x0, BufferVertex(object.GetMeshes()[0].get(), 0).x);
}

TEST(MeshFrameAnimation, EventsFireWhenTheTimePassesThem)
{
  struct Case
  {
    const char *what;
    float eventTime;
    float previous;
    float now;
    bool fires;
  } cases[] = {
      {"passed forwards", 1.5f, 1.4f, 1.6f, true},
      {"passed at the wrap", 1.95f, 1.9f, 0.1f, true},
      {"at the start after the wrap", 0.05f, 1.9f, 0.1f, true},
      {"exactly on the sample", 1.0f, 1.0f, 1.0f, true},
      {"already behind", 1.5f, 1.6f, 1.7f, false},
      {"outside the range", 2.5f, 1.9f, 0.1f, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    GeomObject object(AnimatedQuad({0, 1000, 2000}), nullptr);
    std::vector<float> fired;
    // The callback gets the id given at registration (7), the object that fired and a time.
    object.AddMeshAnimationEvent(c.eventTime, [&](int id, GeomObject *who, float time) {
      EXPECT_EQ(7, id);
      EXPECT_EQ(&object, who);
      fired.push_back(time);
    }, 7);
    object.PlayMeshAnimation(0, 2000, 0, 1.0f, -1, false);
    // An update at the previous time first; what it fires does not count.
    object.SetMeshAnimationTime(c.previous);
    object.UpdateMeshAnimation();
    // After the first update the last event time is the previous time. The second update therefore
    // covers exactly the span from c.previous to c.now.
    ASSERT_NEAR(c.previous, object.GetLastMeshEventTime(), 1e-5f);
    fired.clear();
    object.SetMeshAnimationTime(c.now);
    object.UpdateMeshAnimation();
    // An event fires at most once per update. Going from 1.9 back to 0.1 in the 0 to 2 range
    // covers both the end of the range and its start, so events at 1.95 and 0.05 fire. An event at
    // 2.5, outside the range, does not. An event exactly at an unchanged time of 1.0 also fires.
    EXPECT_EQ(c.fires ? 1u : 0u, fired.size());
    EXPECT_NEAR(c.now, object.GetLastMeshEventTime(), 1e-5f);
  }
}

TEST(MeshFrameAnimation, AnEventWithoutCallbackThrows)
{
  GeomObject object(AnimatedQuad({0, 1000}), nullptr);
  // The callback is an empty std::function. Invoking it throws std::bad_function_call, and the
  // update lets that exception out.
  object.AddMeshAnimationEvent(0.5f, std::function<void(int, GeomObject *, float)>(), 1);
  object.PlayMeshAnimation(0, 1000, 0, 1.0f, -1, false);
  object.SetMeshAnimationTime(0.5f);
  EXPECT_THROW(object.UpdateMeshAnimation(), std::bad_function_call);
}

TEST(MeshInterpolation, BlendsPositionsAndNormalsWithinTheFrames)
{
  GeomObject object(AnimatedQuad({0}), nullptr);
  Mesh *mesh = object.GetMeshes()[0].get();
  std::vector<SoftwareVertex> a(4), b(4);
  for (int i = 0; i < 4; ++i)
  {
    a[i].position = D3DXVECTOR3((float)i, 0, 0);
    a[i].normal = D3DXVECTOR3(1, 0, 0);
    b[i].position = D3DXVECTOR3((float)i, 10, 20);
    b[i].normal = D3DXVECTOR3(0, 1, 0);
  }
  // Frame a has y = z = 0 and normal (1, 0, 0). Frame b has y = 10, z = 20 and normal (0, 1, 0),
  // with the same x.
  SoftwareMesh first(a), second(b);

  mesh->InterpolateFrames(0.0f, first, second);
  EXPECT_EQ(0.0f, BufferVertex(mesh, 2).y);
  EXPECT_EQ(1.0f, BufferVertex(mesh, 2).nx);
  mesh->InterpolateFrames(1.0f, first, second);
  EXPECT_EQ(10.0f, BufferVertex(mesh, 2).y);
  EXPECT_EQ(20.0f, BufferVertex(mesh, 2).z);
  EXPECT_EQ(1.0f, BufferVertex(mesh, 2).ny);
  mesh->InterpolateFrames(0.5f, first, second);
  const Vertex &v = BufferVertex(mesh, 2);
  // Normals are blended linearly without renormalising: halfway gives (0.5, 0.5, 0), of length
  // about 0.7071.
  EXPECT_NEAR(0.7071f, sqrtf(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz), 1e-3f);

  // A frame with fewer vertices leaves the vertices it lacks alone.
  SoftwareMesh shortFrame(std::vector<SoftwareVertex>(a.begin(), a.begin() + 2));
  // With fraction 1, vertex 1 takes frame b's y of 10. Vertex 3 still shows 5, the halfway blend
  // of 0 and 10 written above.
  mesh->InterpolateFrames(1.0f, shortFrame, second);
  EXPECT_EQ(10.0f, BufferVertex(mesh, 1).y);
  EXPECT_EQ(5.0f, BufferVertex(mesh, 3).y) << "vertex 3 kept the previous blend";
}

TEST(MeshInterpolation, SoftwareMeshTakesOnlyWholeVertices)
{
  ScenePack::Mesh pack;
  FillQuad(&pack, 2.0f, "Missing");
  // Cutting the data 4 bytes short of three vertices leaves two whole vertices and a partial
  // third, which the SoftwareMesh drops.
  pack.set_vertices(pack.vertices().substr(0, sizeof(Vertex) * 3 - 4));
  SoftwareMesh mesh(pack);
  EXPECT_EQ(2u, mesh.GetVertexCount());
  // Vertex 1 of the quad keeps its position x of 1 and its normal z of 1 through the conversion.
  EXPECT_EQ(1.0f, mesh.GetVertices()[1].position.x);
  EXPECT_EQ(1.0f, mesh.GetVertices()[1].normal.z);

  // Without normals the normal is zero and the texture set is not read as one.
  struct PositionUv
  {
    float x, y, z, u, v;
  } vertices[1] = {{1, 2, 3, 0.5f, 0.25f}};
  ScenePack::Mesh plain;
  plain.set_vertexformat(D3DFVF_XYZ | D3DFVF_TEX1);
  plain.set_numvertices(1);
  plain.set_vertices(vertices, sizeof(vertices));
  SoftwareMesh noNormals(plain);
  ASSERT_EQ(1u, noNormals.GetVertexCount());
  EXPECT_EQ(0.0f, noNormals.GetVertices()[0].normal.x);
}

TEST(MeshBufferUsage, MovesDataToTheNewUsageOnce)
{
  GeomObject object(AnimatedQuad({0}), nullptr);
  Mesh *mesh = object.GetMeshes()[0].get();
  ManagedVertexBufferPtr before = mesh->GetVertexBuffer();
  const uint32_t usage = before->GetUsage();

  // Asking for the usage the buffer already has makes no new buffer, but it is still recorded as
  // the mesh's custom usage.
  mesh->SetBufferUsage(usage);
  EXPECT_EQ(before, mesh->GetVertexBuffer()) << "the same usage makes no buffer";
  EXPECT_TRUE(mesh->HasCustomUsage());
  EXPECT_EQ(usage, mesh->GetCustomUsage());

  // A different usage builds a new buffer with the same format, size, name and contents. The
  // memcmp below compares the old and new bytes in full.
  mesh->SetBufferUsage(usage | D3DUSAGE_DYNAMIC);
  ManagedVertexBufferPtr after = mesh->GetVertexBuffer();
  ASSERT_NE(before, after);
  EXPECT_EQ(usage | D3DUSAGE_DYNAMIC, after->GetUsage());
  EXPECT_EQ(before->GetFormat(), after->GetFormat());
  EXPECT_EQ("Anim01_mesh00", after->GetName());
  ASSERT_EQ(before->GetSize(), after->GetSize());
  EXPECT_EQ(0, memcmp(before->Lock(false), after->Lock(false), before->GetSize()));
  EXPECT_FALSE(after->IsValid());
}

namespace
{
  // A skinned vertex: position, three weights, four bone bytes, normal.
  struct SkinnedVertex
  {
    // Laid out to match D3DFVF_XYZB4 with D3DFVF_LASTBETA_UBYTE4 and D3DFVF_NORMAL: position,
    // three weights, the fourth beta read as four bone-index bytes, then the normal.
    float x, y, z;
    float w[3];
    uint8_t bones[4];
    float nx, ny, nz;
  };

  ScenePack::GeomObject SkinnedObject(const std::vector<std::pair<std::string, int>> &bones)
  {
    ScenePack::GeomObject pack;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetObject(pack.mutable_object(), "Skin01", "", identity);
    ScenePack::Mesh *mesh = pack.add_meshframe()->add_mesh();
    // Bone 255 marks an unused place. Vertex 0 uses only bone 3, so its weights 0.2 and 0.3 sit in
    // unused places. Vertex 2 has 255 in its second place only.
    SkinnedVertex vertices[3] = {{0, 0, 0, {1.0f, 0.2f, 0.3f}, {3, 255, 255, 255}, 0, 0, 1},
                                 {1, 0, 0, {0.5f, 0.5f, 0.0f}, {0, 1, 2, 255}, 0, 0, 1},
                                 {0, 1, 0, {1.0f, 0.0f, 0.0f}, {1, 255, 0, 2}, 0, 0, 1}};
    uint16_t indices[3] = {0, 1, 2};
    mesh->set_materialname("Missing");
    mesh->set_vertexformat(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL);
    mesh->set_numvertices(3);
    mesh->set_vertices(vertices, sizeof(vertices));
    mesh->set_numindices(3);
    mesh->set_indices(indices, sizeof(indices));
    for (const auto &bone : bones)
    {
      ScenePack::Bone *b = mesh->add_bone();
      b->set_name(bone.first);
      b->set_index(bone.second);
    }
    return pack;
  }
}

TEST(MeshSkinning, BoneInfoStreamClearsUnusedBones)
{
  GeomObject object(SkinnedObject({{"B0", 0}, {"B1", 1}, {"B2", 2}, {"B3", 3}}), nullptr);
  Mesh *mesh = object.GetMeshes()[0].get();
  ASSERT_EQ(3u, mesh->GetSkinWeights().size());
  EXPECT_TRUE(mesh->GetCullEnabled());
  // Turning hardware skinning on builds the bone-info stream and switches culling off.
  mesh->SetHardwareSkinning(true);
  EXPECT_FALSE(mesh->GetCullEnabled()) << "skinned parts are drawn without culling";
  ASSERT_TRUE(mesh->GetBoneInfoBuffer());
  // 48 bytes is three vertices of 16 bytes, the size of a D3DFVF_XYZ | D3DFVF_DIFFUSE vertex:
  // three floats and one four-byte colour.
  EXPECT_EQ(48u, mesh->GetBoneInfoBuffer()->GetSize());
  EXPECT_EQ((DWORD)(D3DFVF_XYZ | D3DFVF_DIFFUSE), mesh->GetBoneInfoBuffer()->GetFormat());
  const SkinVertex *info = (const SkinVertex *)mesh->GetBoneInfoBuffer()->Lock(false);
  // Unused places come out as bone 0 with weight 0, so vertex 0 keeps only its first weight of 1.
  const uint8_t first[4] = {3, 0, 0, 0};
  EXPECT_EQ(0, memcmp(first, info[0].bones, 4));
  EXPECT_EQ(1.0f, info[0].weights[0]);
  EXPECT_EQ(0.0f, info[0].weights[1]);
  EXPECT_EQ(0.0f, info[0].weights[2]);
  // Vertex 2: bone 255 in the second place clears the second weight only.
  const uint8_t third[4] = {1, 0, 0, 2};
  EXPECT_EQ(0, memcmp(third, info[2].bones, 4));
  EXPECT_EQ(1.0f, info[2].weights[0]);
  // The mesh's own weights are untouched.
  EXPECT_EQ(0.2f, mesh->GetSkinWeights()[0].weights[1]);
  EXPECT_TRUE(object.GetHardwareSkinning());
}

TEST(MeshSkinning, BindsThreeRowsPerBoneAndTheStream)
{
  // Bone B1 has index 9, past the two bone slots passed to BindBoneMatrices below. The world x
  // translation of 5 shows up in the bone rows.
  GeomObject object(SkinnedObject({{"B0", 0}, {"B1", 9}}), nullptr);
  D3DXMATRIX world = object.GetWorldMatrix();
  world._41 = 5.0f;
  object.SetWorldMatrix(world);
  Mesh *mesh = object.GetMeshes()[0].get();
  mesh->SetHardwareSkinning(true);
  TestSupport::CLogMark mark;

  // Without a technique nothing is bound and the stream stays free.
  EXPECT_EQ(2u, mesh->BindBoneMatrices(nullptr, 2, nullptr));
  EXPECT_TRUE(mesh->AreBonesReady());
  EXPECT_NE(std::string::npos, mark.Text().find("index 9 past its 2 bones"))
      << "a bone index past the bone slots is refused";

  Technique technique;
  EXPECT_EQ(3u, mesh->BindBoneMatrices(nullptr, 2, &technique));
  // Three rows per bone and two bones give six rows. The first row of bone 0 is (1, 0, 0, 5): the
  // object's x axis with the x translation in w.
  ASSERT_EQ(6u, mesh->GetBoneRows().size());
  // Bones without a scene object follow the mesh's own object.
  EXPECT_EQ(D3DXVECTOR4(1, 0, 0, 5), mesh->GetBoneRows()[0]);
  EXPECT_EQ(D3DXVECTOR4(0, 0, 1, 0), mesh->GetBoneRows()[5]);
  EffectVariablePtr variable = technique.GetVariable("BoneMatrices");
  // The effect variable points at the mesh's own row array, as the pointer comparison shows.
  EXPECT_EQ(mesh->GetBoneRows().data(), variable->GetVectorArray());

  // Renaming a bone clears the ready state that the earlier bind set.
  mesh->RenameBone("B0", "Hip");
  EXPECT_FALSE(mesh->AreBonesReady());
  EXPECT_EQ("Hip", mesh->GetBone(0).name);
  // AddBoneSuffix appends to every bone name, including the one just renamed.
  mesh->AddBoneSuffix("_copy");
  EXPECT_EQ("Hip_copy", mesh->GetBone(0).name);
  EXPECT_EQ("B1_copy", mesh->GetBone(1).name);
}
