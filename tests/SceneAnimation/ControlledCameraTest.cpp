// Tests of the free camera: input ticks through a scripted input source,
// stored views and their file, creation from the file or the scene camera.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Utils/Log.h"
#include "CameraKeys.h"

namespace
{
  // Keys held and toggled, mouse totals and the cursor, set by the test.
  class ScriptedInput : public CameraInputSource
  {
  public:
    // Reports a held key with the high bit 0x8000 and a toggled key with the low bit, the layout
    // Windows GetKeyState uses: a key in both sets gives 0x8001, a key in neither gives 0.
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
      // Always succeeds, so on every tick the camera reads the scripted cursor.
      return true;
    }
    void SetCursorPos(int x, int y) override
    {
      cursor.x = x;
      cursor.y = y;
      // Counts each call, so tests can check how often the camera put the cursor back.
      ++cursorMoves;
    }
    bool GetWindowRect(HWND, RECT *rect) override
    {
      *rect = window;
      return true;
    }
    // The tests treat these as running totals, raising them between ticks; the camera keeps the
    // last totals it saw in m_lastMouse.
    void PollMouse(LONG out[4]) override { memcpy(out, totals, sizeof(totals)); }

    std::set<int> held, toggled;
    // The tests drive yaw with index 0, pitch with 1 and the wheel with 2; index 3 is never set.
    LONG totals[4] = {0, 0, 0, 0};
    // Starts inside the default window rect, so input counts as inside the window unless a test
    // moves the cursor.
    POINT cursor = {10, 10};
    RECT window = {0, 0, 100, 100};
    // Only SetCursorPos raises it.
    int cursorMoves = 0;
  };

  // Builds a plausible record with identity rotation, finite position and inUse exactly 1; the
  // damaged-file test alters copies of it to get records the loader must drop.
  StoredView ViewAt(float x, float y, float z)
  {
    StoredView view;
    // Zeroes padding and unset fields so the byte image, which FileOf writes and StateAfter
    // compares, is the same every time.
    memset(&view, 0, sizeof(view));
    view.position[0] = x;
    view.position[1] = y;
    view.position[2] = z;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    memcpy(view.rotation, (const float *)identity, sizeof(view.rotation));
    view.fieldOfView = 0.9f;
    view.nearPlane = 1.0f;
    view.farPlane = 500.0f;
    view.inUse = 1;
    return view;
  }

  std::string FileOf(const std::vector<StoredView> &views)
  {
    // Raw bytes of the records, the same image the views file holds: ten records make 1280 bytes,
    // 128 per record.
    return std::string((const char *)views.data(), views.size() * sizeof(StoredView));
  }

  class FreeCamera : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // Deletes any views file left by an earlier run, so Instance and LoadViews start from a
      // known state.
      remove(kControlledCameraStatesFile);
      // Routes key, cursor, window and mouse queries of every camera to m_input, which must
      // outlive the cameras.
      CControlledCamera::SetInputSource(&m_input);
    }
    void TearDown() override
    {
      // Drops the process-wide camera so the next test's Instance builds a new one; in the saving
      // test this is the step that writes the views file.
      CControlledCamera::SetInstance(nullptr);
      CControlledCamera::SetInputSource(nullptr);
      remove(kControlledCameraStatesFile);
    }
    // A camera of its own, not the process-wide one, that saves nothing.
    CControlledCamera *Fresh()
    {
      CControlledCamera *camera = new CControlledCamera();
      // Keeps this camera from writing the views file other tests read.
      camera->m_saveViews = false;
      // Frees the camera made before, so looping tests get a fresh camera per case.
      m_owned.reset(camera);
      return camera;
    }

    ScriptedInput m_input;
    std::unique_ptr<CControlledCamera> m_owned;
  };
}

// What a camera of its own is after two input ticks with these keys held
// (and toggled, for Caps Lock) while the mouse moves: its position, its
// rotation and its stored views, slot 5 of which holds a view at first.
static std::string StateAfter(ScriptedInput &input, const std::set<int> &keys)
{
  // A stack camera separate from the fixture's, so each key set starts from the same default
  // state.
  CControlledCamera camera;
  camera.m_saveViews = false;
  // A view in slot 5 makes the digit '5' and its Ctrl and Shift forms change the state, so they
  // count as steering keys.
  camera.m_storedViews[5] = ViewAt(7.0f, 8.0f, 9.0f);
  // Holding and toggling the same keys lets toggle-only keys such as Caps Lock show their effect.
  input.held = input.toggled = keys;
  for (LONG tick = 1; tick <= 2; ++tick)
  {
    // Totals grow by 30 and 20 per tick, 30,20 then 60,40, so the camera sees mouse motion between
    // ticks.
    input.totals[0] = 30 * tick;
    input.totals[1] = 20 * tick;
    camera.HandleInput();
  }
  // The state is the raw bytes of position, rotation and every stored view, so any bit change
  // counts as a difference.
  std::string state((const char *)&camera.GetOwnPosition(), sizeof(D3DXVECTOR3));
  state.append((const char *)&camera.GetRotation(), sizeof(D3DXMATRIX));
  return state + FileOf(camera.m_storedViews);
}

TEST_F(FreeCamera, ClaimsExactlyTheKeysThatSteerIt)
{
  CControlledCamera *camera = Fresh();
  // Each key's effect is measured on a new stack camera, while the claim comes from the fixture
  // camera; both start from defaults.
  ExpectClaimsExactlyTheKeysThatSteer([&](const std::set<int> &keys) { return StateAfter(m_input, keys); },
                                      [&](int key) { return camera->IsControlKey(key); });
}

TEST_F(FreeCamera, StoresRecallsAndClearsViewsByDigit)
{
  CControlledCamera *camera = Fresh();
  camera->SetPosition(D3DXVECTOR3(1, 2, 3));
  D3DXMATRIX turned;
  D3DXMatrixRotationY(&turned, 0.7f);
  camera->SetOrientation(turned);

  // Ctrl with a digit stores the current view in that digit's slot.
  m_input.held = {VK_CONTROL, '3'};
  camera->HandleInput();
  EXPECT_EQ(1, camera->GetStoredView(3).inUse);

  m_input.held.clear();
  camera->SetPosition(D3DXVECTOR3(50, 60, 70));
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  camera->SetOrientation(identity);
  // The digit alone recalls slot 3, restoring position and rotation bit for bit (memcmp).
  m_input.held = {'3'};
  camera->HandleInput();
  EXPECT_EQ(D3DXVECTOR3(1, 2, 3), camera->GetOwnPosition());
  EXPECT_EQ(0, memcmp(&turned, &camera->GetRotation(), sizeof(turned)));

  // Shift with the digit clears the slot; recalling it afterwards leaves the position where it
  // was.
  m_input.held = {VK_SHIFT, '3'};
  camera->HandleInput();
  EXPECT_EQ(0, camera->GetStoredView(3).inUse);
  camera->SetPosition(D3DXVECTOR3(9, 9, 9));
  m_input.held = {'3'};
  camera->HandleInput();
  EXPECT_EQ(D3DXVECTOR3(9, 9, 9), camera->GetOwnPosition()) << "an empty slot recalls nothing";
}

TEST_F(FreeCamera, MovesPerTick)
{
  struct Case
  {
    const char *what;
    std::set<int> held;
    std::set<int> toggled;
    LONG wheel;
    D3DXVECTOR3 expected;
  } cases[] = {
      {"up arrow moves forward", {VK_UP}, {}, 0, D3DXVECTOR3(0, 0, 10)},
      {"down arrow moves back", {VK_DOWN}, {}, 0, D3DXVECTOR3(0, 0, -10)},
      {"left wins over right", {VK_LEFT, VK_RIGHT}, {}, 0, D3DXVECTOR3(-10, 0, 0)},
      {"end and insert both apply", {VK_END, VK_INSERT}, {}, 0, D3DXVECTOR3(0, 0, 0)},
      {"end rises", {VK_END}, {}, 0, D3DXVECTOR3(0, 10, 0)},
      {"wheel overrides the arrows", {VK_UP}, {}, 4, D3DXVECTOR3(0, 0, 2)},
      {"caps lock is a fifth", {VK_UP}, {VK_CAPITAL}, 0, D3DXVECTOR3(0, 0, 2)},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    CControlledCamera *camera = Fresh();
    // Move speed 10 sets the scale of the expected distances: an arrow moves 10 units, while the
    // wheel case and the Caps Lock case both end at 2.
    camera->SetSpeeds(10, 1, 1, 1, 1, 1);
    // Resets keys, totals, cursor and move count, so each case starts from the same script.
    m_input = ScriptedInput();
    m_input.held = c.held;
    m_input.toggled = c.toggled;
    m_input.totals[2] = c.wheel;
    camera->HandleInput();
    // Compares by distance rather than exact equality, allowing float rounding in the motion.
    D3DXVECTOR3 d = camera->GetOwnPosition() - c.expected;
    EXPECT_LT(D3DXVec3Length(&d), 1e-4f);
  }
}

TEST_F(FreeCamera, InputOutsideTheWindowOrFrozenOnlyTracksTheMouse)
{
  CControlledCamera *camera = Fresh();
  // Any non-null handle works because ScriptedInput::GetWindowRect ignores it and returns 0..100.
  HWND window = (HWND)(intptr_t)1;
  camera->SetWindow(window);
  m_input.held = {VK_UP};
  m_input.cursor.x = 101; // the edge at 100 still counts as inside
  m_input.totals[2] = 5;
  // Outside the window the arrow does nothing, but the wheel total of 5 is still recorded, so it
  // is not applied as motion on the next tick.
  camera->HandleInput();
  EXPECT_EQ(D3DXVECTOR3(0, 0, 0), camera->GetOwnPosition());
  EXPECT_EQ(5, camera->m_lastMouse[2]);

  // Back at the edge the up arrow moves forward again, since no new wheel motion is pending.
  m_input.cursor.x = 100;
  camera->HandleInput();
  EXPECT_GT(camera->GetOwnPosition().z, 0.0f) << "no wheel motion since the last tick";

  // Frozen input moves nothing yet still records the new wheel total of 9.
  camera->SetInputFrozen(true);
  D3DXVECTOR3 before = camera->GetOwnPosition();
  m_input.totals[2] = 9;
  camera->HandleInput();
  EXPECT_EQ(before, camera->GetOwnPosition());
  EXPECT_EQ(9, camera->m_lastMouse[2]);
}

TEST_F(FreeCamera, LookingStopsShortOfStraightUpAndPinsTheCursor)
{
  CControlledCamera *camera = Fresh();
  // Holding the left button makes mouse motion turn the camera.
  m_input.held = {VK_LBUTTON};
  m_input.cursor = {40, 30};
  // Pitch toward straight up in big steps; yaw keeps working.
  for (int tick = 1; tick <= 40; ++tick)
  {
    m_input.totals[0] = tick * 10;
    // A pitch step of 100 per tick over 40 ticks far exceeds a quarter turn, so only the camera's
    // limit keeps it short of vertical.
    m_input.totals[1] = -tick * 100;
    // The cursor drifts right each tick, and the camera must set it back to 41, where the first
    // tick found it.
    m_input.cursor = {40 + tick, 30};
    camera->HandleInput();
    EXPECT_EQ(41, m_input.cursor.x) << "the cursor is put back where the first tick found it";
  }
  D3DXVECTOR3 f(0, 0, 1), forward;
  D3DXVec3TransformNormal(&forward, &f, &camera->GetRotation());
  D3DXVec3Normalize(&forward, &forward);
  // The angle between forward and +y must be small but at least about 0.01 rad, and never NaN from
  // acos of a value past 1.
  const float angle = acosf(forward.y);
  EXPECT_GE(angle, 0.0099f);
  EXPECT_FALSE(isnan(angle));
  EXPECT_LT(angle, 0.2f) << "looking nearly straight up";

  m_input.held.clear();
  // After release the cursor is put back once more, to 41; a further tick with the button up does
  // not move it again.
  m_input.cursor = {77, 77};
  const int moves = m_input.cursorMoves;
  camera->HandleInput();
  EXPECT_EQ(moves + 1, m_input.cursorMoves);
  EXPECT_EQ(41, m_input.cursor.x) << "put back once more when released";
  camera->HandleInput();
  EXPECT_EQ(moves + 1, m_input.cursorMoves);
}

TEST_F(FreeCamera, ViewPutsTheCameraAtItsZUpPlace)
{
  CControlledCamera *camera = Fresh();
  // With Y and Z exchanged, own position (1,2,3) is (1,3,2) in the scene, in both GetPosition and
  // the world matrix translation row.
  camera->SetExchangeYZ(true);
  camera->SetPosition(D3DXVECTOR3(1, 2, 3));
  camera->UpdateViewMatrix();
  EXPECT_EQ(D3DXVECTOR3(1, 3, 2), *camera->GetPosition());
  EXPECT_EQ(1.0f, camera->GetWorldMatrix()._41);
  EXPECT_EQ(3.0f, camera->GetWorldMatrix()._42);
  EXPECT_EQ(2.0f, camera->GetWorldMatrix()._43);
  // The scene point in front of the camera (own +z is scene +y) is ahead.
  D3DXVECTOR3 ahead(1, 13, 2), seen;
  // A point 10 scene units along +y from the camera lands at view z 10 and x 0, so own +z looks
  // along scene +y.
  D3DXVec3TransformCoord(&seen, &ahead, &camera->GetViewMatrix());
  EXPECT_NEAR(10.0f, seen.z, 1e-4f);
  EXPECT_NEAR(0.0f, seen.x, 1e-4f);
}

TEST_F(FreeCamera, SavesTenRecordsAndStartsFromSlotOne)
{
  // With no views file and no scene camera, Instance gives near 100, far 260000 and speed 40, and
  // later calls return the same object.
  CControlledCamera *first = CControlledCamera::Instance(nullptr);
  EXPECT_EQ(100.0f, first->GetNearPlane());
  EXPECT_EQ(260000.0f, first->GetFarPlane());
  EXPECT_EQ(40.0f, first->GetMoveSpeed());
  EXPECT_EQ(first, CControlledCamera::Instance(nullptr));
  first->SetPosition(D3DXVECTOR3(4, 5, 6));
  first->SetFieldOfView(0.8f);
  // Storing slot 1 and then dropping the instance writes a 1280-byte file.
  first->StoreView(1);
  CControlledCamera::SetInstance(nullptr);
  EXPECT_EQ(1280u, TestSupport::ReadFileBytes(kControlledCameraStatesFile).size());

  CControlledCamera *second = CControlledCamera::Instance(nullptr);
  // The new instance starts from slot 1 of the file: position and field of view come back, and the
  // move speed becomes 175.
  EXPECT_EQ(D3DXVECTOR3(4, 5, 6), second->GetOwnPosition());
  EXPECT_NEAR(0.8f, second->GetFieldOfView(), 1e-6f);
  EXPECT_EQ(175.0f, second->GetMoveSpeed());
}

TEST_F(FreeCamera, FirstRunFollowsTheSceneCamera)
{
  Camera scene("Camera01");
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.5f, 20.0f, 4000.0f);
  scene.SetProjectionMatrix(projection);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 10.0f, 20.0f, 30.0f);
  scene.SetWorldMatrix(world);
  CControlledCamera *camera = CControlledCamera::Instance(&scene);
  // The scene camera's (10,20,30) comes back with y and z exchanged; near 20 and far 4000 are
  // recovered from its projection, which is copied bit for bit, and the move speed is 20.
  EXPECT_EQ(D3DXVECTOR3(10, 30, 20), camera->GetOwnPosition());
  EXPECT_NEAR(20.0f, camera->GetNearPlane(), 1e-3f);
  EXPECT_NEAR(4000.0f, camera->GetFarPlane(), 0.5f);
  EXPECT_NEAR(20.0f, camera->GetMoveSpeed(), 1e-3f);
  EXPECT_EQ(0, memcmp(&scene.GetProjectionMatrix(), &camera->GetProjectionMatrix(), sizeof(D3DXMATRIX)));
  EXPECT_NEAR(3.14159265f / 2.0f, camera->GetAngles()[0], 1e-5f);
}

TEST_F(FreeCamera, SceneProjectionWithoutPlanesKeepsTheDefaults)
{
  Camera scene("Flat");
  D3DXMATRIX projection;
  D3DXMatrixIdentity(&projection); // _33 = 1: far divides by zero
  scene.SetProjectionMatrix(projection);
  TestSupport::CLogMark mark;
  // An identity projection has no usable near and far, so the camera logs that and keeps near 2,
  // far 70000 and speed 350.
  CControlledCamera *camera = CControlledCamera::Instance(&scene);
  EXPECT_EQ(2.0f, camera->GetNearPlane());
  EXPECT_EQ(70000.0f, camera->GetFarPlane());
  EXPECT_EQ(350.0f, camera->GetMoveSpeed());
  EXPECT_NE(std::string::npos, mark.Text().find("no usable near and far planes"));
}

TEST_F(FreeCamera, DamagedViewsFileKeepsTheGoodRecords)
{
  // Good records sit at 0, 1 and 4; record 2 gets a NaN coordinate and record 3 an inUse of 7, and
  // the loader must drop both.
  std::vector<StoredView> views(kStoredViewCount);
  memset(views.data(), 0, views.size() * sizeof(StoredView));
  views[0] = ViewAt(1, 1, 1);
  views[1] = ViewAt(2, 2, 2);
  views[2] = ViewAt(3, 3, 3);
  views[2].position[1] = NAN;
  views[3] = ViewAt(4, 4, 4);
  views[3].inUse = 7;
  views[4] = ViewAt(5, 5, 5);

  struct Case
  {
    const char *what;
    std::string bytes;
    std::vector<int> used;
    const char *logged;
  } cases[] = {
      {"damaged records", FileOf(views), {0, 1, 4}, "stored view 2 of"},
      {"truncated in record 4", FileOf(views).substr(0, 128 * 4 + 60), {0, 1}, "fewer than 1280"},
      {"longer than ten records", FileOf(views) + "junk", {0, 1, 4}, "more than 1280"},
      {"empty", std::string(), {}, "fewer than 1280"},
  };
  // LoadViews returns true for damaged, short, long or empty files alike, keeping only records
  // that pass; cutting at 128*4+60 ends inside record 4, so only 0 and 1 remain.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(TestSupport::WriteFileBytes(kControlledCameraStatesFile, c.bytes));
    TestSupport::CLogMark mark;
    CControlledCamera *camera = Fresh();
    EXPECT_TRUE(camera->LoadViews(kControlledCameraStatesFile));
    EXPECT_NE(std::string::npos, mark.Text().find(c.logged));
    for (int slot = 0; slot < kStoredViewCount; ++slot)
    {
      bool expected = std::find(c.used.begin(), c.used.end(), slot) != c.used.end();
      EXPECT_EQ(expected ? 1 : 0, camera->GetStoredView(slot).inUse) << slot;
    }
  }
  CControlledCamera *camera = Fresh();
  // A missing file is the case where LoadViews returns false.
  EXPECT_FALSE(camera->LoadViews("NoSuchViews.bin"));
}

TEST_F(FreeCamera, FailedSaveLeavesTheOldFile)
{
  std::vector<StoredView> views(kStoredViewCount);
  memset(views.data(), 0, views.size() * sizeof(StoredView));
  views[6] = ViewAt(6, 6, 6);
  const std::string old = FileOf(views);
  ASSERT_TRUE(TestSupport::WriteFileBytes(kControlledCameraStatesFile, old));
  // A folder in the way of the temporary file makes the write fail.
  std::string blocker = std::string(kControlledCameraStatesFile) + ".tmp";
  ASSERT_TRUE(CreateDirectoryA(blocker.c_str(), NULL));
  CControlledCamera *camera = Fresh();
  // With the ".tmp" path blocked, SaveViews fails and the old file stays byte for byte as it was.
  EXPECT_FALSE(camera->SaveViews(kControlledCameraStatesFile));
  EXPECT_EQ(old, TestSupport::ReadFileBytes(kControlledCameraStatesFile));
  RemoveDirectoryA(blocker.c_str());

  camera->StoreView(2);
  // Saving writes this camera's own slots: slot 2, stored here, is in use, while slot 6 of the old
  // file is not.
  EXPECT_TRUE(camera->SaveViews(kControlledCameraStatesFile));
  std::string saved = TestSupport::ReadFileBytes(kControlledCameraStatesFile);
  ASSERT_EQ(1280u, saved.size());
  EXPECT_EQ(1, ((const StoredView *)saved.data())[2].inUse);
  EXPECT_EQ(0, ((const StoredView *)saved.data())[6].inUse) << "this camera never loaded slot 6";
}
