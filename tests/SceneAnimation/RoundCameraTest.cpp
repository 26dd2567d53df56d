// Tests of the orbiting free camera: its view, its input ticks through a
// scripted input source, its setters and its stored views.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "Engine/Utils/Log.h"
#include "CameraKeys.h"
#include "Scene/RoundControlledCamera.h"

namespace
{
  const float kPi = 3.14159265f;

  class RoundInput : public CameraInputSource
  {
  public:
    SHORT GetKeyState(int key) override
    {
      SHORT state = 0;
      if (held.count(key))
        state |= (SHORT)0x8000;
      if (toggled.count(key))
        state |= 1;
      return state;
    }
    bool GetCursorPos(POINT *point) override
    {
      *point = cursor;
      return true;
    }
    void SetCursorPos(int x, int y) override
    {
      cursor.x = x;
      cursor.y = y;
    }
    bool GetWindowRect(HWND, RECT *rect) override
    {
      *rect = window;
      return true;
    }
    void PollMouse(LONG out[4]) override { memset(out, 0, sizeof(LONG) * 4); }

    std::set<int> held, toggled;
    POINT cursor = {100, 100};
    RECT window = {0, 0, 1000, 1000};
  };

  float Distance(const D3DXVECTOR3 &a, const D3DXVECTOR3 &b)
  {
    D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
  }

  // Where a point of the camera's own y-up frame lands in view space.
  D3DXVECTOR3 Seen(CControlledCamera *camera, const D3DXVECTOR3 &own)
  {
    D3DXVECTOR3 scene(own.x, own.z, own.y), seen;
    D3DXVec3TransformCoord(&seen, &scene, &camera->GetViewMatrix());
    return seen;
  }

  // The view is a rotation and translation without mirroring: its 3x3 part
  // is orthonormal with determinant -1 (it also turns the z-up scene into
  // the left-handed view).
  void ExpectUsableView(const D3DXMATRIX &view)
  {
    for (int i = 0; i < 16; ++i)
      ASSERT_TRUE(isfinite(((const float *)view)[i])) << i;
    D3DXVECTOR3 x(view._11, view._21, view._31), y(view._12, view._22, view._32),
        z(view._13, view._23, view._33), cross;
    EXPECT_NEAR(1.0f, D3DXVec3Length(&x), 1e-4f);
    EXPECT_NEAR(1.0f, D3DXVec3Length(&y), 1e-4f);
    EXPECT_NEAR(0.0f, D3DXVec3Dot(&x, &y), 1e-4f);
    D3DXVec3Cross(&cross, &x, &y);
    EXPECT_NEAR(-1.0f, D3DXVec3Dot(&cross, &z), 1e-4f);
  }

  class RoundCamera : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      remove(kControlledCameraStatesFile);
      CControlledCamera::SetInputSource(&m_input);
    }
    void TearDown() override
    {
      CControlledCamera::SetInstance(nullptr);
      CControlledCamera::SetInputSource(nullptr);
      remove(kControlledCameraStatesFile);
    }
    CRoundControlledCamera *Fresh()
    {
      m_owned.reset(new CRoundControlledCamera(false));
      return m_owned.get();
    }
    // One tick with these keys held.
    void Tick(CRoundControlledCamera *camera, std::set<int> keys)
    {
      m_input.held = keys;
      camera->HandleInput();
    }

    RoundInput m_input;
    std::unique_ptr<CRoundControlledCamera> m_owned;
  };
}

// What an orbiting camera of its own is after two input ticks with these
// keys held (and toggled, for Caps Lock) while the cursor moves: position,
// axis, turn angle and stored views, slot 5 of which holds a view at first.
static std::string StateAfter(RoundInput &input, const std::set<int> &keys)
{
  CRoundControlledCamera camera(false);
  StoredView &view = camera.m_storedViews[5];
  memset(&view, 0, sizeof(view));
  view.position[0] = 300.0f;
  view.position[2] = 400.0f;
  view.axis[1] = 1.0f;
  view.turnAngle = 0.5f;
  view.fieldOfView = 0.9f;
  view.inUse = 1;
  input.held = input.toggled = keys;
  for (LONG tick = 1; tick <= 2; ++tick)
  {
    input.cursor.x = 100 + 50 * tick;
    input.cursor.y = 100 + 30 * tick;
    camera.HandleInput();
  }
  const float turn = camera.GetTurnAngle();
  std::string state((const char *)&camera.GetOwnPosition(), sizeof(D3DXVECTOR3));
  state.append((const char *)&camera.GetAxis(), sizeof(D3DXVECTOR3));
  state.append((const char *)&turn, sizeof(turn));
  return state.append((const char *)camera.m_storedViews.data(),
                      camera.m_storedViews.size() * sizeof(StoredView));
}

TEST_F(RoundCamera, ClaimsExactlyTheKeysThatSteerIt)
{
  CRoundControlledCamera *camera = Fresh();
  ExpectClaimsExactlyTheKeysThatSteer([&](const std::set<int> &keys) { return StateAfter(m_input, keys); },
                                      [&](int key) { return camera->IsControlKey(key); });
}

TEST_F(RoundCamera, StartsFarOutLookingAtTheCentre)
{
  CRoundControlledCamera *camera = Fresh();
  EXPECT_EQ(D3DXVECTOR3(0, 0, 20000), camera->GetOwnPosition());
  EXPECT_EQ(D3DXVECTOR3(0, 1, 0), camera->GetAxis());
  EXPECT_NEAR(kPi / 6.0f, camera->GetMinimumAngle(), 1e-6f);
  EXPECT_NEAR(2.0f * kPi / 3.0f, camera->GetMaximumAngle(), 1e-6f);
  camera->UpdateViewMatrix();

  // The same view as the free camera turned half round at that place.
  CControlledCamera free;
  free.m_saveViews = false;
  free.SetPosition(D3DXVECTOR3(0, 0, 20000));
  D3DXMATRIX halfRound;
  D3DXMatrixRotationY(&halfRound, kPi);
  free.SetOrientation(halfRound);
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(((const float *)free.GetViewMatrix())[i],
                ((const float *)camera->GetViewMatrix())[i], 1e-2f) << i;

  const D3DXVECTOR3 centre = Seen(camera, D3DXVECTOR3(0, 0, 0));
  EXPECT_NEAR(0.0f, centre.x, 1e-2f);
  EXPECT_NEAR(0.0f, centre.y, 1e-2f);
  EXPECT_NEAR(20000.0f, centre.z, 1e-1f);
  EXPECT_GT(Seen(camera, D3DXVECTOR3(0, 500, 0)).y, 0.0f) << "the axis is up on the screen";
}

TEST_F(RoundCamera, ViewStaysUsableInEveryPlace)
{
  struct Case
  {
    const char *what;
    D3DXVECTOR3 position, centre, axis;
    float turn;
  } cases[] = {
      {"off-origin centre", D3DXVECTOR3(300, 40, -70), D3DXVECTOR3(100, 0, 50),
       D3DXVECTOR3(0, 1, 0), 0.0f},
      {"tilted axis and a turn", D3DXVECTOR3(0, 0, 500), D3DXVECTOR3(0, 0, 0),
       D3DXVECTOR3(0, 1, 1), 0.7f},
      {"position on the centre", D3DXVECTOR3(5, 5, 5), D3DXVECTOR3(5, 5, 5),
       D3DXVECTOR3(0, 1, 0), 0.0f},
      {"axis through the position", D3DXVECTOR3(0, 800, 0), D3DXVECTOR3(0, 0, 0),
       D3DXVECTOR3(0, 1, 0), 0.0f},
      {"axis through the position, x", D3DXVECTOR3(-800, 0, 0), D3DXVECTOR3(0, 0, 0),
       D3DXVECTOR3(1, 0, 0), 1.0f},
      {"turned half round", D3DXVECTOR3(0, 0, 500), D3DXVECTOR3(0, 0, 0),
       D3DXVECTOR3(0, 1, 0), kPi},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    CRoundControlledCamera *camera = Fresh();
    camera->m_centre = c.centre;
    camera->m_turnAngle = c.turn;
    camera->SetPositionAndAxis(c.position, c.axis);
    ExpectUsableView(camera->GetViewMatrix());
    // The axis is the camera's up.
    D3DXVECTOR3 up = Seen(camera, camera->GetOwnPosition() + camera->GetAxis()) -
                     Seen(camera, camera->GetOwnPosition());
    EXPECT_NEAR(1.0f, up.y, 1e-3f);
    EXPECT_FALSE(isnan(camera->GetAxisAngle()));
  }
}

TEST_F(RoundCamera, SetDistanceKeepsTheDirectionFromTheCentre)
{
  CRoundControlledCamera *camera = Fresh();
  camera->m_centre = D3DXVECTOR3(1000, 0, 0);
  camera->SetPositionAndAxis(D3DXVECTOR3(1000, 0, 300), D3DXVECTOR3(0, 1, 0));
  camera->SetDistance(50.0f);
  EXPECT_LT(Distance(D3DXVECTOR3(1000, 0, 50), camera->GetOwnPosition()), 1e-3f);

  // On the centre the last direction still holds.
  camera->SetDistance(0.0f);
  EXPECT_LT(Distance(D3DXVECTOR3(1000, 0, 0), camera->GetOwnPosition()), 1e-3f);
  camera->SetDistance(20.0f);
  EXPECT_LT(Distance(D3DXVECTOR3(1000, 0, 20), camera->GetOwnPosition()), 1e-3f);

  TestSupport::CLogMark mark;
  camera->SetDistance(-5.0f);
  camera->SetDistance(NAN);
  EXPECT_LT(Distance(D3DXVECTOR3(1000, 0, 20), camera->GetOwnPosition()), 1e-3f);
  EXPECT_NE(std::string::npos, mark.Text().find("camera distance"));
  ExpectUsableView(camera->GetViewMatrix());
}

TEST_F(RoundCamera, AngleLimitsTurnTheAxisToTheirMiddle)
{
  struct Case
  {
    const char *what;
    float minimum, maximum, expectedMin, expectedMax;
  } cases[] = {
      {"in order", 0.2f, 1.0f, 0.2f, 1.0f},
      {"swapped", 1.2f, 0.4f, 0.4f, 1.2f},
      {"beyond 0 and pi", -1.0f, 5.0f, 0.0f, kPi},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    CRoundControlledCamera *camera = Fresh();
    camera->SetAngleLimits(c.minimum, c.maximum);
    EXPECT_NEAR(c.expectedMin, camera->GetMinimumAngle(), 1e-6f);
    EXPECT_NEAR(c.expectedMax, camera->GetMaximumAngle(), 1e-6f);
    EXPECT_NEAR(0.5f * (c.expectedMin + c.expectedMax), camera->GetAxisAngle(), 1e-4f);
    EXPECT_NEAR(1.0f, D3DXVec3Length(&camera->GetAxis()), 1e-5f);
  }
  // The axis along the direction has no plane of its own to turn in.
  CRoundControlledCamera *camera = Fresh();
  camera->SetPositionAndAxis(D3DXVECTOR3(0, 0, 100), D3DXVECTOR3(0, 0, 1));
  camera->SetAngleLimits(1.0f, 1.4f);
  EXPECT_NEAR(1.2f, camera->GetAxisAngle(), 1e-4f);
  ExpectUsableView(camera->GetViewMatrix());
  const D3DXVECTOR3 axis = camera->GetAxis();
  camera->SetAngleLimits(NAN, 1.0f);
  EXPECT_EQ(axis, camera->GetAxis());
  EXPECT_NEAR(1.0f, camera->GetMinimumAngle(), 1e-6f);
}

TEST_F(RoundCamera, CursorTurnsTheAxisWithinTheLimits)
{
  CRoundControlledCamera *camera = Fresh();
  m_input.cursor = {100, 100};
  Tick(camera, {VK_LBUTTON}); // the first tick only notes the cursor
  EXPECT_EQ(D3DXVECTOR3(0, 1, 0), camera->GetAxis());

  // Horizontal motion turns the axis about the direction from the centre.
  m_input.cursor = {150, 100};
  Tick(camera, {VK_LBUTTON});
  EXPECT_NEAR(kPi / 2.0f, camera->GetAxisAngle(), 1e-5f);
  EXPECT_NEAR(0.1f, acosf(camera->GetAxis().y), 1e-4f);
  // Vertical motion changes the angle by 0.0003 per pixel.
  m_input.cursor = {150, 200};
  Tick(camera, {VK_LBUTTON});
  EXPECT_NEAR(0.03f, fabsf(camera->GetAxisAngle() - kPi / 2.0f), 1e-4f);

  // Pushing past each limit in steps of 210 pixels: the cursor is put
  // back to 200 whenever it leaves 10 to 400, and the turn that would leave
  // the limits is undone, so the angle ends within a step of the limit.
  float lowest = 10.0f, highest = -10.0f;
  int notReset = 0;
  for (int direction : {1, -1})
  {
    for (int tick = 0; tick < 100; ++tick)
    {
      m_input.cursor = {200, 200 + direction * 210};
      Tick(camera, {VK_LBUTTON});
      notReset += m_input.cursor.y != 200;
      lowest = std::min(lowest, camera->GetAxisAngle());
      highest = std::max(highest, camera->GetAxisAngle());
    }
  }
  EXPECT_EQ(0, notReset);
  EXPECT_GE(lowest, camera->GetMinimumAngle() - 1e-4f);
  EXPECT_LE(highest, camera->GetMaximumAngle() + 1e-4f);
  EXPECT_NEAR(camera->GetMinimumAngle(), lowest, 0.07f);
  EXPECT_NEAR(camera->GetMaximumAngle(), highest, 0.07f);

  // Without the button nothing turns; with the option off it turns anyway.
  const D3DXVECTOR3 axis = camera->GetAxis();
  m_input.cursor = {300, 300};
  Tick(camera, {});
  m_input.cursor = {100, 100};
  Tick(camera, {});
  EXPECT_EQ(axis, camera->GetAxis());
  camera->SetOptions(false, true, true, true);
  Tick(camera, {});
  m_input.cursor = {140, 100};
  Tick(camera, {});
  EXPECT_NE(axis, camera->GetAxis());
}

TEST_F(RoundCamera, AngleLimitsOffLetTheAxisPassThem)
{
  // Turned all the way over, through the direction from the centre.
  CRoundControlledCamera *camera = Fresh();
  camera->SetOptions(true, true, false, true);
  m_input.cursor = {200, 200};
  Tick(camera, {VK_LBUTTON});
  float highest = 0.0f;
  for (int tick = 0; tick < 60; ++tick)
  {
    m_input.cursor = {200, 410};
    Tick(camera, {VK_LBUTTON});
    camera->UpdateViewMatrix();
    ExpectUsableView(camera->GetViewMatrix());
    highest = std::max(highest, camera->GetAxisAngle());
  }
  EXPECT_GT(highest, camera->GetMaximumAngle() + 0.3f);
}

TEST_F(RoundCamera, KeysOrbitZoomAndTurn)
{
  CRoundControlledCamera *camera = Fresh();
  camera->m_centre = D3DXVECTOR3(50, 0, 0);
  camera->SetPositionAndAxis(D3DXVECTOR3(50, 0, 1000), D3DXVECTOR3(0, 1, 0));

  // Arrows: the distance and the angle to the axis stay; Left goes toward
  // the camera's left, Up over the top.
  D3DXVECTOR3 right(camera->GetRotation()._11, camera->GetRotation()._12,
                    camera->GetRotation()._13);
  D3DXVECTOR3 before = camera->GetOwnPosition();
  Tick(camera, {VK_LEFT, VK_RIGHT});
  D3DXVECTOR3 moved = camera->GetOwnPosition() - before;
  EXPECT_NEAR(-10.0f, D3DXVec3Dot(&moved, &right), 0.01f) << "0.01 rad at 1000 units";
  EXPECT_NEAR(1000.0f, Distance(camera->GetOwnPosition(), camera->m_centre), 1e-2f);
  before = camera->GetOwnPosition();
  Tick(camera, {VK_UP, VK_DOWN});
  EXPECT_NEAR(10.0f, camera->GetOwnPosition().y - before.y, 0.01f);
  EXPECT_NEAR(kPi / 2.0f, camera->GetAxisAngle(), 1e-4f);
  EXPECT_NEAR(1000.0f, Distance(camera->GetOwnPosition(), camera->m_centre), 1e-2f);

  // End and Insert: 100 units out and in, a fifth with Caps Lock.
  struct Case
  {
    const char *what;
    std::set<int> keys;
    bool capsLock;
    float change;
  } cases[] = {
      {"end moves out", {VK_END}, false, 100.0f},
      {"insert moves in", {VK_INSERT}, false, -100.0f},
      {"both cancel", {VK_END, VK_INSERT}, false, 0.0f},
      {"caps lock is a fifth", {VK_INSERT}, true, -20.0f},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    m_input.toggled.clear();
    if (c.capsLock)
      m_input.toggled.insert(VK_CAPITAL);
    const float distance = Distance(camera->GetOwnPosition(), camera->m_centre);
    Tick(camera, c.keys);
    EXPECT_NEAR(distance + c.change, Distance(camera->GetOwnPosition(), camera->m_centre),
                1e-2f);
  }
  m_input.toggled.clear();

  // Insert stops short of the centre instead of passing through it (and
  // jumping to the far side, facing the other way).
  for (int tick = 0; tick < 30; ++tick)
  {
    Tick(camera, {VK_INSERT});
    ASSERT_GT(camera->GetOwnPosition().z, camera->m_centre.z) << tick;
  }
  const float closest = Distance(camera->GetOwnPosition(), camera->m_centre);
  EXPECT_GE(closest, 1.0f);
  EXPECT_LE(closest, 100.0f);
  ExpectUsableView(camera->GetViewMatrix());

  // Delete and Page Down turn the view; the option switches them off.
  Tick(camera, {VK_NEXT});
  Tick(camera, {VK_NEXT});
  Tick(camera, {VK_DELETE});
  EXPECT_NEAR(0.01f, camera->GetTurnAngle(), 1e-6f);
  camera->SetOptions(true, false, true, false);
  const D3DXVECTOR3 place = camera->GetOwnPosition();
  Tick(camera, {VK_NEXT, VK_END});
  EXPECT_NEAR(0.01f, camera->GetTurnAngle(), 1e-6f);
  EXPECT_EQ(place, camera->GetOwnPosition());
}

TEST_F(RoundCamera, FrozenOrOutsideTheWindowNothingMoves)
{
  CRoundControlledCamera *camera = Fresh();
  camera->SetWindow((HWND)(intptr_t)1);
  m_input.window = {0, 0, 100, 100};
  m_input.cursor = {150, 50};
  Tick(camera, {VK_END, VK_LEFT});
  EXPECT_EQ(D3DXVECTOR3(0, 0, 20000), camera->GetOwnPosition());
  m_input.cursor = {50, 50};
  camera->SetInputFrozen(true);
  Tick(camera, {VK_END, VK_LEFT});
  EXPECT_EQ(D3DXVECTOR3(0, 0, 20000), camera->GetOwnPosition());
  camera->SetInputFrozen(false);
  Tick(camera, {VK_END});
  EXPECT_NEAR(20100.0f, camera->GetOwnPosition().z, 1e-2f);
}

TEST_F(RoundCamera, DigitsStoreAndRecallTheWholeView)
{
  CRoundControlledCamera *camera = Fresh();
  camera->m_centre = D3DXVECTOR3(10, 20, 30);
  camera->SetPositionAndAxis(D3DXVECTOR3(10, 20, 530), D3DXVECTOR3(0, 1, 0.2f));
  camera->m_turnAngle = 0.3f;
  camera->SetNearPlane(5.0f);
  camera->SetFarPlane(9000.0f);
  camera->SetFieldOfView(0.7f);
  Tick(camera, {VK_CONTROL, '4'});
  const StoredView &view = camera->GetStoredView(4);
  EXPECT_EQ(1, view.inUse);
  EXPECT_EQ(30.0f, view.centre[2]);
  EXPECT_EQ(0.3f, view.turnAngle);
  camera->UpdateViewMatrix();
  const D3DXMATRIX viewMatrix = camera->GetViewMatrix();

  camera->m_centre = D3DXVECTOR3(0, 0, 0);
  camera->m_turnAngle = 0.0f;
  camera->SetPositionAndAxis(D3DXVECTOR3(0, 0, 100), D3DXVECTOR3(1, 0, 0));
  camera->SetNearPlane(1.0f);
  camera->SetFarPlane(100.0f);
  camera->SetFieldOfView(1.0f);
  Tick(camera, {'4'});
  EXPECT_EQ(D3DXVECTOR3(10, 20, 530), camera->GetOwnPosition());
  EXPECT_EQ(D3DXVECTOR3(10, 20, 30), camera->m_centre);
  EXPECT_EQ(0.3f, camera->GetTurnAngle());
  EXPECT_EQ(5.0f, camera->GetNearPlane());
  EXPECT_EQ(9000.0f, camera->GetFarPlane());
  EXPECT_EQ(0.7f, camera->GetFieldOfView());
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(((const float *)viewMatrix)[i], ((const float *)camera->GetViewMatrix())[i],
                1e-4f) << i;

  // A view the free camera stored has no axis: the present one stays.
  CControlledCamera free;
  free.m_saveViews = false;
  free.SetPosition(D3DXVECTOR3(0, 0, -300));
  free.StoreView(6);
  camera->m_storedViews[6] = free.GetStoredView(6);
  const D3DXVECTOR3 axis = camera->GetAxis();
  Tick(camera, {'6'});
  EXPECT_EQ(D3DXVECTOR3(0, 0, -300), camera->GetOwnPosition());
  EXPECT_EQ(axis, camera->GetAxis());
  ExpectUsableView(camera->GetViewMatrix());

  // The stored rotation lets the free camera recall the round camera's view.
  free.m_storedViews[4] = camera->GetStoredView(4);
  free.RecallView(4);
  free.UpdateViewMatrix();
  camera->RecallView(4);
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(((const float *)camera->GetViewMatrix())[i],
                ((const float *)free.GetViewMatrix())[i], 1e-4f) << i;
}

TEST_F(RoundCamera, InstanceReadsSlotOneAndWritesTheViews)
{
  // A free camera of the other kind writes its views before the round one
  // reads them.
  CControlledCamera *free = CControlledCamera::Instance(nullptr);
  free->SetPosition(D3DXVECTOR3(0, 0, 700));
  free->StoreView(1);

  CRoundControlledCamera *camera = CRoundControlledCamera::Instance(true);
  EXPECT_EQ(camera, CControlledCamera::GetInstance());
  EXPECT_EQ(camera, CRoundControlledCamera::Instance(false));
  EXPECT_EQ(D3DXVECTOR3(0, 0, 700), camera->GetOwnPosition());
  EXPECT_EQ(100.0f, camera->GetNearPlane()) << "slot 1's near plane";

  camera->m_centre = D3DXVECTOR3(0, 0, 200);
  camera->m_turnAngle = -0.25f;
  camera->StoreView(1);
  CControlledCamera::SetInstance(nullptr);
  FILE *file = fopen(kControlledCameraStatesFile, "rb");
  ASSERT_NE(nullptr, file);
  fseek(file, 0, SEEK_END);
  EXPECT_EQ(1280, ftell(file));
  fclose(file);

  CRoundControlledCamera again(true);
  again.m_saveViews = false;
  EXPECT_EQ(D3DXVECTOR3(0, 0, 200), again.m_centre);
  EXPECT_EQ(-0.25f, again.GetTurnAngle());
  EXPECT_EQ(D3DXVECTOR3(0, 0, 700), again.GetOwnPosition());

  CRoundControlledCamera unsaved(false);
  EXPECT_EQ(D3DXVECTOR3(0, 0, 20000), unsaved.GetOwnPosition()) << "reads no file";
}
