// Tests of scene objects: key grids from the package, playback, linking,
// modifiers and billboards.
#include "support/GTest.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Object.h"
#include "Engine/Utils/Timer.h"
#include "PackageBuilder.h"
#include <nlohmann/json.hpp>

using namespace PackageBuilder;

namespace
{
  D3DXMATRIX KeyMatrix(float x)
  {
    return Translation(x, 0, 0);
  }

  ScenePack::ObjectProperties AnimatedObject(const std::vector<int> &times, int animTimeEnd)
  {
    ScenePack::ObjectProperties pack;
    pack.set_name("Animated");
    pack.set_animtimeend(animTimeEnd);
    for (size_t i = 0; i < times.size(); ++i)
    {
      ScenePack::MatrixFrame *frame = pack.add_matrixframe();
      frame->set_time(times[i]);
      SetMatrix(frame->mutable_matrix(), KeyMatrix((float)i));
    }
    return pack;
  }

  // The global frame clock in its fixed-step form, moved by hand.
  struct FrameClock
  {
    FrameClock() { EnableFixedStepTime(); }
  };

  class CountingModifier : public ObjectModifier
  {
  public:
    explicit CountingModifier(const char *name) : m_name(name) {}
    void Update(Object *) override { ++m_updates; }
    const char *GetName() override { return m_name; }
    const char *m_name;
    int m_updates = 0;
  };
}

TEST(ObjectKeys, TickGridFromPackageTimes)
{
  std::vector<int> steps3940;
  for (int j = 0; j <= 50; ++j)
    steps3940.push_back((j * 1999 + 25) / 50); // 0, 40, 80, ... 1999: steps 39 and 40
  struct Case
  {
    const char *what;
    std::vector<int> times;
    int animTimeEnd;
    size_t ticks;
    float tickDuration;
    int lastKeyMs;
  } cases[] = {
      {"one frame", {0}, 0, 1, 0.0f, 0},
      {"steps of 39 and 40 ms", steps3940, 1999, 51, 39.98f, 1999},
      {"33 ms frames", {0, 33, 66, 100}, 100, 4, 33.333332f, 100},
      {"gap of two steps", {0, 100, 300}, 300, 4, 100.0f, 300},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Object object(AnimatedObject(c.times, c.animTimeEnd));
    EXPECT_EQ(c.ticks, object.GetTickKeys().size());
    EXPECT_NEAR(c.tickDuration, object.GetTickDuration(), 1e-3);
    EXPECT_EQ((int)c.times.size(), object.GetKeyCount());
    EXPECT_NEAR(c.lastKeyMs / 1000.0f, object.GetKeyTimes().back(), 1e-6);
    EXPECT_EQ((int)c.times.size() - 1, object.GetTickKeys().back());
    EXPECT_FLOAT_EQ(0.0f, object.GetLocalMatrix()._41); // the first key
  }
  // The gap of two steps: tick 2 still belongs to key 1.
  Object gap(AnimatedObject({0, 100, 300}, 300));
  EXPECT_EQ((std::vector<int>{0, 1, 1, 2}), gap.GetTickKeys());
}

TEST(ObjectKeys, BrokenKeysDoNotAnimate)
{
  // Times that do not increase, and a step that would make an endless grid.
  for (const std::vector<int> &times : {std::vector<int>{0, 50, 50}, std::vector<int>{0, 40, 20},
                                        std::vector<int>{0, 1, 2000000000}})
  {
    Object object(AnimatedObject(times, 100));
    EXPECT_FALSE(object.HasMatrixAnimation());
    EXPECT_EQ(1u, object.GetTickKeys().size());
    object.PlayAnimation(0, 100, 1.0f, -1, false, false, 0);
    EXPECT_FALSE(object.IsAnimationPlaying());
  }

  // A matrix of fewer than 16 values gives the identity.
  ScenePack::ObjectProperties pack;
  pack.set_name("Short");
  ScenePack::MatrixFrame *frame = pack.add_matrixframe();
  frame->set_time(0);
  for (int i = 0; i < 12; ++i)
    frame->mutable_matrix()->add_values(7.0f);
  Object shortMatrix(pack);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(0, memcmp(&identity, &shortMatrix.GetLocalMatrix(), sizeof(identity)));
}

TEST(ObjectKeys, MalformedMetadataLeavesNullProperties)
{
  ScenePack::ObjectProperties pack;
  pack.set_name("WithMetadata");
  pack.set_metadata("{\"a\": 1,");
  Object broken(pack);
  EXPECT_TRUE(broken.GetUserProperties().is_null());
  pack.set_metadata("{\"a\": 1}");
  Object good(pack);
  EXPECT_EQ(1, good.GetUserProperties()["a"].get<int>());
}

TEST(ObjectAnimation, FollowsTheKeysAndStopsAfterItsPasses)
{
  FrameClock clock;
  CTimer *timer = GetGlobalTimer();
  timer->SetSpeed(0.05f); // the fixed step
  Object object(AnimatedObject({0, 100, 200}, 200));
  D3DXMATRIX parent;
  D3DXMatrixIdentity(&parent);

  object.PlayAnimation(0, 200, 1.0f, 2, false, false, 0);
  timer->Update(); // 0.05 s: halfway between key 0 and key 1
  object.UpdateWorldMatrix(&parent);
  EXPECT_NEAR(0.5f, object.GetLocalMatrix()._41, 1e-4);
  timer->Update(); // 0.10 s
  timer->Update(); // 0.15 s
  object.UpdateWorldMatrix(&parent);
  EXPECT_NEAR(1.5f, object.GetLocalMatrix()._41, 1e-4);
  EXPECT_NEAR(1.5f, object.GetWorldMatrix()._41, 1e-4);
  // Two passes of 0.2 s: at 0.45 s the pose stays at the end of the range.
  for (int i = 0; i < 6; ++i)
    timer->Update();
  object.UpdateWorldMatrix(&parent);
  EXPECT_FALSE(object.IsAnimationPlaying());
  EXPECT_FLOAT_EQ(2.0f, object.GetLocalMatrix()._41);

  // With hold-at-start the pose returns to the start.
  object.PlayAnimation(0, 200, 1.0f, 1, false, true, 0);
  for (int i = 0; i < 5; ++i)
    timer->Update();
  object.UpdateWorldMatrix(&parent);
  EXPECT_FALSE(object.IsAnimationPlaying());
  EXPECT_FLOAT_EQ(0.0f, object.GetLocalMatrix()._41);
}

TEST(ObjectTree, LinkingModifiersAndLoops)
{
  Object root("Root"), a("A"), b("B");
  root.AddChild(&a);
  root.AddChild(&b);
  root.AddChild(&a); // moves to the end, no duplicate
  ASSERT_EQ(2u, root.GetChildren().size());
  EXPECT_EQ(&b, root.GetChildren()[0]);
  EXPECT_EQ(&a, root.GetChildren()[1]);
  EXPECT_EQ("Root", a.GetParentName());

  // An object cannot become its own ancestor.
  a.AddChild(&b);
  b.AddChild(&a);
  b.AddChild(&b);
  EXPECT_EQ(&a, b.GetParent());
  EXPECT_EQ(&root, a.GetParent());

  CountingModifier first("Spin"), second("Spin"), queued("Later");
  a.AddModifier(&first);
  a.AddModifier(&second);
  a.QueueModifier(&queued);
  EXPECT_EQ(&first, a.FindModifier("Spin", 0));
  EXPECT_EQ(&second, a.FindModifier("Spin", -1));
  EXPECT_EQ(nullptr, a.FindModifier("Spin", 1));
  EXPECT_EQ(nullptr, a.GetModifier(-1));
  EXPECT_EQ(nullptr, a.GetModifier(2));
  a.UpdateHierarchy();
  a.UpdateHierarchy();
  EXPECT_EQ(2, first.m_updates);
  EXPECT_EQ(1, queued.m_updates); // joined after the first run
}

TEST(ObjectBillboard, TurnsTowardTheCamera)
{
  Camera camera("Viewer");
  camera.SetWorldMatrix(Translation(10, 0, 0));
  Object::SetCurrentCamera(&camera);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);

  // "bb_": local +y turns about z toward the camera.
  Object aboutZ("bb_Label");
  aboutZ.SetBillboard(true);
  aboutZ.SetBillboardAboutZ(true);
  aboutZ.UpdateWorldMatrix(&identity);
  D3DXVECTOR3 y(0, 1, 0), turned;
  D3DXVec3TransformNormal(&turned, &y, &aboutZ.GetWorldMatrix());
  EXPECT_NEAR(1.0f, turned.x, 1e-5);
  EXPECT_NEAR(0.0f, turned.y, 1e-5);

  // "bb2_": keeps position and scale, local +y toward the camera.
  Object facing("bb2_Label");
  facing.SetBillboard(true);
  D3DXMATRIX scaled;
  D3DXMatrixScaling(&scaled, 2, 2, 2);
  scaled._42 = 3;
  facing.SetLocalMatrix(scaled);
  facing.UpdateWorldMatrix(&identity);
  D3DXVECTOR3 toCamera = D3DXVECTOR3(10, -3, 0);
  D3DXVec3Normalize(&toCamera, &toCamera);
  D3DXVec3TransformNormal(&turned, &y, &facing.GetWorldMatrix());
  EXPECT_NEAR(2 * toCamera.x, turned.x, 1e-4);
  EXPECT_NEAR(2 * toCamera.y, turned.y, 1e-4);
  EXPECT_FLOAT_EQ(3.0f, facing.GetWorldMatrix()._42);

  // Without a published camera nothing turns.
  Object::SetCurrentCamera(nullptr);
  Object still("bb_Other");
  still.SetBillboard(true);
  still.SetBillboardAboutZ(true);
  still.UpdateWorldMatrix(&identity);
  EXPECT_EQ(0, memcmp(&identity, &still.GetWorldMatrix(), sizeof(identity)));
}
