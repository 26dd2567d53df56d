// The object-information registry: the pick cycle through overlapping
// objects, the selection's debug bits, the visibility toggle, objects that
// are destroyed while selected, the pick ray of a geometry object through
// the device's viewport, and the text formats.
#include "CullingFixture.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/ObjectInformation.h"
#include "Engine/Graphics/StateManager.h"

using namespace CullingTest;
using namespace PackageBuilder;

namespace
{
  // A geometry object that answers picks at (10, 10) with a fixed distance.
  class PickTarget : public GeomObject
  {
  public:
    PickTarget(const char *name, float distance) : GeomObject(name), m_distance(distance) {}
    // Only the point (10, 10) is answered. A negative distance, as given to "Behind", marks an
    // object the tests expect the pick cycle to leave out.
    bool HitTest(uint32_t x, uint32_t y, float *distance) override
    {
      if (x != 10 || y != 10)
        return false;
      *distance = m_distance;
      return true;
    }
    float m_distance;
  };

  // The registry is a single shared instance, so its selection and click state would otherwise
  // carry from one test into the next.
  class Registry : public ::testing::Test
  {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    void Reset()
    {
      m_registry->SetSelectedObject(nullptr);
      // With no selected index and a last click at (0, 0), the first pick at (10, 10) counts as a
      // new point and starts from the nearest object.
      m_registry->m_selectedIndex = -1;
      m_registry->m_lastClickX = m_registry->m_lastClickY = 0;
    }
    GeomObject *Pick(uint32_t x, uint32_t y)
    {
      // The pick event runs the hit tests, and its outcome is read back through the selection.
      m_registry->HandleEvent(ObjectInformationRegistry::kEventPick, x, y);
      return m_registry->GetSelectedObject();
    }
    ObjectInformationRegistry *m_registry = ObjectInformationRegistry::Instance();
  };
}

TEST_F(Registry, ClicksStepThroughTheObjectsUnderAPointNearestFirst)
{
  PickTarget farther("Farther", 7), nearer("Nearer", 3), behind("Behind", -1);
  // This unrelated bit shows how selection works: it ORs in 0x3F (0x40 | 0x3F = 0x7F) and later
  // clears only those bits, leaving 0x40.
  farther.SetDebugDrawFlags(0x40);

  EXPECT_EQ(&nearer, Pick(10, 10));
  EXPECT_EQ(0x3Fu, nearer.GetDebugDrawFlags());
  EXPECT_EQ(&farther, Pick(10, 10));
  EXPECT_EQ(0u, nearer.GetDebugDrawFlags());
  EXPECT_EQ(0x7Fu, farther.GetDebugDrawFlags());
  // "Behind" is skipped, so the cycle has only two members and returns to the nearest after the
  // farther one.
  EXPECT_EQ(&nearer, Pick(10, 10)) << "the cycle wraps around";
  EXPECT_EQ(0x40u, farther.GetDebugDrawFlags());

  // A click at a new point starts from the nearest again.
  EXPECT_EQ(&farther, Pick(10, 10));
  // A last click that differs from the next click makes (10, 10) a new point, so the cycle
  // restarts at the nearest object.
  m_registry->m_lastClickX = 11;
  EXPECT_EQ(&nearer, Pick(10, 10));

  // Objects switched off for information are skipped.
  nearer.EnableInformation(false);
  // With "Nearer" excluded, "Farther" is the only candidate left.
  EXPECT_EQ(&farther, Pick(10, 10));
}

TEST_F(Registry, AClickElsewhereThatHitsNothingStartsTheCycleAgain)
{
  PickTarget farthest("Farthest", 7), middle("Middle", 5), nearest("Nearest", 3);
  EXPECT_EQ(&nearest, Pick(10, 10));
  EXPECT_EQ(&middle, Pick(10, 10));

  // The miss keeps the selection but the next click at the old point
  // starts from the nearest object, not after the middle one.
  EXPECT_EQ(&middle, Pick(300, 300));
  // The miss does not clear the debug bits of the object that stays selected.
  EXPECT_EQ(0x3Fu, middle.GetDebugDrawFlags());
  EXPECT_EQ(&nearest, Pick(10, 10));
  // The selection bits leave an object as soon as another one is selected.
  EXPECT_EQ(0u, middle.GetDebugDrawFlags());
  EXPECT_EQ(&middle, Pick(10, 10));
}

TEST_F(Registry, ASelectedObjectThatIsDestroyedLeavesTheSelection)
{
  // The object is on the heap so that it can be destroyed while it is selected.
  PickTarget *doomed = new PickTarget("Doomed", 2);
  PickTarget survivor("Survivor", 5);
  EXPECT_EQ(doomed, Pick(10, 10));
  delete doomed;
  EXPECT_EQ(nullptr, m_registry->GetSelectedObject());
  EXPECT_EQ(&survivor, Pick(10, 10));

  // The buffer is emptied first, so the lines checked are only those of this print.
  CDebugInfo::Instance()->Clear();
  m_registry->PrintSelectedObject();
  const std::list<std::string> &lines = CDebugInfo::Instance()->GetPrintfLines();
  std::vector<std::string> text(lines.begin(), lines.end());
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ("Object: Survivor", text[0]);
  EXPECT_EQ("Visible: true", text.back());
}

TEST_F(Registry, ToggleHidesTheGeometryBelowButNotALightsSubtree)
{
  ScenePack::Scene pack;
  ScenePack::Light *lightPack = AddPointLight(pack, "Lamp", Identity(), 10);
  GeomObject parent("Parent"), child("Child"), grandChild("GrandChild"), lit("UnderLamp");
  Light lamp(*lightPack);
  parent.AddChild(&child);
  child.AddChild(&grandChild);
  // The lamp sits in the parent's subtree, and "UnderLamp" sits below the lamp; the toggle is
  // expected to stop at the light and leave that branch visible.
  parent.AddChild(&lamp);
  lamp.AddChild(&lit);

  m_registry->SetSelectedObject(&parent);
  m_registry->HandleEvent(ObjectInformationRegistry::kEventToggleVisibility, 0, 0);
  EXPECT_FALSE(parent.IsVisible());
  EXPECT_FALSE(child.IsVisible());
  EXPECT_FALSE(grandChild.IsVisible());
  EXPECT_TRUE(lit.IsVisible());
  // A second toggle restores everything the first one hid.
  m_registry->HandleEvent(ObjectInformationRegistry::kEventToggleVisibility, 0, 0);
  EXPECT_TRUE(parent.IsVisible());
  EXPECT_TRUE(grandChild.IsVisible());

  // The selection is cleared and the links are undone, children before parents, before these
  // locals go out of scope.
  m_registry->SetSelectedObject(nullptr);
  lamp.RemoveChild(&lit);
  parent.RemoveChild(&lamp);
  child.RemoveChild(&grandChild);
  parent.RemoveChild(&child);
}

TEST_F(FakeDeviceScene, APickRayRunsFromTheEyeThroughTheScreenPoint)
{
  // A 200 x 100 viewport puts the screen centre at (100, 50).
  D3DVIEWPORT9 viewport = {0, 0, 200, 100, 0.0f, 1.0f};
  m_device->SetViewport(&viewport);
  D3DXMATRIX view, projection;
  D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // The field of view is 1 radian vertically, with an aspect of 2 and near and far planes at 1 and
  // 100.
  D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 2.0f, 1.0f, 100.0f);
  GetStateManager()->SetTransform(D3DTS_VIEW, &view);
  GetStateManager()->SetTransform(D3DTS_PROJECTION, &projection);

  ScenePack::Scene pack;
  ScenePack::GeomObject *quadPack = AddQuadObject(pack, "Quad", "", Identity(), 0.2f, "White");
  // The quad is 0.2 across, so a shift of 3 to the side moves it clear of the centre ray.
  GeomObject quad(*quadPack, nullptr);

  struct Case
  {
    const char *what;
    D3DXVECTOR3 position;
    uint32_t x, y;
    bool hits;
    float distance;
  } cases[] = {
      {"ahead, at the centre", {0, 0, 0}, 100, 50, true, 10},
      {"ahead, moved aside", {3, 0, 0}, 100, 50, false, 0},
      {"behind the eye", {0, 0, -30}, 100, 50, true, -20},
      {"ahead, off the point", {0, 0, 0}, 10, 10, false, 0},
  };
  // With the eye at z = -10, a quad at z = 0 is hit at distance 10. A quad at z = -30 is hit at
  // -20, a signed distance along the ray behind the eye.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, c.position.x, c.position.y, c.position.z);
    quad.SetWorldMatrix(world);
    float distance = 0;
    EXPECT_EQ(c.hits, quad.HitTest(c.x, c.y, &distance));
    if (c.hits)
    {
      EXPECT_NEAR(c.distance, distance, 1e-3f);
    }
  }

  // A point right of the centre reaches the quad moved right by the same
  // angle: x = 150 is a quarter of the width, tan(fov / 2) * aspect / 2 of
  // the distance.
  D3DXMATRIX world;
  // At distance 1 the half-height is tan(0.5) ≈ 0.546 and the half-width, times the aspect of 2,
  // is ≈ 1.093. x = 150 lies halfway to the right edge, so the offset is 0.546 at distance 1 and ≈
  // 5.46 at distance 10.
  float offset = 10.0f * tanf(0.5f) * 2.0f * 0.5f;
  D3DXMatrixTranslation(&world, offset, 0, 0);
  quad.SetWorldMatrix(world);
  float distance = 0;
  EXPECT_TRUE(quad.HitTest(150, 50, &distance));

  // Without a viewport area there is no ray.
  D3DVIEWPORT9 empty = {0, 0, 0, 0, 0.0f, 1.0f};
  // A zero-sized viewport gives no screen point to cast from.
  m_device->SetViewport(&empty);
  EXPECT_FALSE(quad.HitTest(0, 0, &distance));
}

TEST(ObjectInformationText, ColoursAndVertexFormats)
{
  // Each component is printed in r g b a order with two decimals.
  D3DCOLORVALUE colour = {1.0f, 0.5f, 0.2f, 0.0f};
  EXPECT_EQ("1.00 0.50 0.20 0.00", FormatColor(colour));

  struct Case
  {
    DWORD fvf;
    const char *text;
  } cases[] = {
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, "S: POSITION NORMAL TEXCOORD0(2) "},
      {D3DFVF_XYZB2 | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, "S: POSITION_B2 COLOR0 COLOR1 "},
      {D3DFVF_XYZW | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1) | D3DFVF_TEXCOORDSIZE4(2),
       "S: POSITION_W TEXCOORD0(3) TEXCOORD1(1) TEXCOORD2(4) "},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    // The buffer is sized from the format's stride and holds three zeroed vertices forming one
    // triangle, enough for a mesh to be built.
    UINT stride = D3DXGetFVFVertexSize(c.fvf);
    std::vector<uint8_t> vertices(stride * 3, 0);
    uint16_t indices[3] = {0, 1, 2};
    ScenePack::Mesh pack;
    pack.set_materialname("Missing");
    pack.set_vertexformat(c.fvf);
    pack.set_numvertices(3);
    pack.set_vertices(vertices.data(), vertices.size());
    pack.set_numindices(3);
    pack.set_indices(indices, sizeof(indices));
    MeshPtr mesh(new Mesh(pack, nullptr, nullptr, 0, false));
    EXPECT_EQ(c.text, FormatVertexFormat(*mesh));
  }
}

namespace
{
  // The middle button held and the mouse moved right by a fixed amount.
  class OrbitInput : public CameraInputSource
  {
  public:
    // The middle button is always reported as held, and the cursor and the 100 x 100 window stay
    // fixed; only the first mouse total, m_x, changes.
    SHORT GetKeyState(int key) override { return key == VK_MBUTTON ? (SHORT)0x8000 : 0; }
    bool GetCursorPos(POINT *point) override
    {
      point->x = point->y = 10;
      return true;
    }
    void SetCursorPos(int, int) override {}
    bool GetWindowRect(HWND, RECT *rect) override
    {
      SetRect(rect, 0, 0, 100, 100);
      return true;
    }
    void PollMouse(LONG out[4]) override
    {
      out[0] = m_x;
      out[1] = out[2] = out[3] = 0;
    }
    LONG m_x = 0;
  };
}

TEST_F(Registry, TheFreeCameraOrbitsTheSelectedObject)
{
  OrbitInput input;
  // The input source is set for the whole class, so it is restored to nullptr at the end of the
  // test.
  CControlledCamera::SetInputSource(&input);
  CControlledCamera camera;
  camera.m_saveViews = false;
  // The object stands at (5, 0, 2) with z up; the camera keeps y up.
  GeomObject target("Target");
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 5, 0, 2);
  target.SetWorldMatrix(world);
  // The expected pivot is the object's position with y and z swapped, so (5, 0, 2) becomes (5, 2,
  // 0).
  const D3DXVECTOR3 centre(5, 2, 0);

  struct Case
  {
    GeomObject *selected;
    D3DXVECTOR3 pivot;
  } cases[] = {{&target, centre}, {nullptr, D3DXVECTOR3(0, 0, 0)}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.selected ? "selected" : "none selected");
    m_registry->SetSelectedObject(c.selected);
    input.m_x = 0;
    camera.HandleInput(); // takes up the mouse totals
    // Each case starts from the same pose, so the distances compared come only from this case's
    // movement.
    camera.m_position = D3DXVECTOR3(5, 2, -10);
    D3DXMatrixIdentity(&camera.m_rotation);
    D3DXVECTOR3 before = camera.m_position - c.pivot;
    input.m_x = 500;
    camera.HandleInput();
    D3DXVECTOR3 after = camera.m_position - c.pivot;
    // An orbit keeps the camera's distance to the pivot.
    EXPECT_NEAR(D3DXVec3Length(&before), D3DXVec3Length(&after), 1e-3f);
    D3DXVECTOR3 moved = camera.m_position - D3DXVECTOR3(5, 2, -10);
    // The camera must actually have moved, or an unchanged distance would prove nothing.
    EXPECT_GT(D3DXVec3Length(&moved), 1.0f);
  }
  m_registry->SetSelectedObject(nullptr);
  CControlledCamera::SetInputSource(nullptr);
}
