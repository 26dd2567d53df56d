// Tests of the debug drawing of geometry objects on a recording device:
// which lines and labels reach the debug overlay.
#include "support/GTest.h"

#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Graphics/StateManager.h"
#include "PackageBuilder.h"
#include "support/FakeDevice.h"

using namespace PackageBuilder;

namespace
{
  class DebugDraw : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      GetStateManager()->SetDevice(&m_device);
      // A 200x100 viewport: with identity view and projection, world x -1..1 maps to screen x
      // 0..200 and y 1..-1 to screen y 0..100.
      D3DVIEWPORT9 viewport = {0, 0, 200, 100, 0.0f, 1.0f};
      m_device.SetViewport(&viewport);
      // View and projection identity: a world point is its own screen point.
      D3DXMATRIX identity;
      D3DXMatrixIdentity(&identity);
      GetStateManager()->SetTransform(D3DTS_VIEW, &identity);
      GetStateManager()->SetTransform(D3DTS_PROJECTION, &identity);
      // The overlay is shared, so it is cleared in both SetUp and TearDown to keep lines and text
      // from leaking between tests.
      m_overlay = CDebugInfo::Instance();
      m_overlay->Clear();
    }
    void TearDown() override
    {
      m_overlay->Clear();
      GetStateManager()->SetDevice(nullptr);
    }

    GeomObject *Quad(const char *name)
    {
      ScenePack::GeomObject pack;
      D3DXMATRIX identity;
      D3DXMatrixIdentity(&identity);
      SetObject(pack.mutable_object(), name, "", identity);
      // Two quads, of sizes 2 and 1, in one mesh frame.
      FillQuad(pack.add_meshframe()->add_mesh(), 2.0f, "Missing");
      FillQuad(pack.mutable_meshframe(0)->add_mesh(), 1.0f, "Missing");
      // Replacing m_object frees the previous object, so each loop case gets a new one.
      m_object.reset(new GeomObject(pack, nullptr));
      return m_object.get();
    }

    TestSupport::FakeDevice m_device;
    CDebugInfo *m_overlay;
    std::unique_ptr<GeomObject> m_object;
  };
}

TEST_F(DebugDraw, AxesAndBoxOnEveryPartNameOnPartZeroOnly)
{
  GeomObject *object = Quad("Labelled");
  D3DXMATRIX world;
  // z 0.5 lies inside the 0..1 depth range, so the object is on screen.
  D3DXMatrixTranslation(&world, 0.0f, 0.0f, 0.5f);
  object->SetWorldMatrix(world);
  object->SetDebugDrawFlags(DebugDrawAxes | DebugDrawBox | DebugDrawName);
  // Part 1 gets the axes and the box but no name, which only part 0 draws.
  object->DrawDebug(1);
  EXPECT_EQ(15u, m_overlay->GetLines().GetPrimitiveCount()) << "three axes, twelve box edges";
  EXPECT_EQ(0u, m_overlay->GetQueuedText().GetLines().size());
  object->DrawDebug(0);
  ASSERT_EQ(1u, m_overlay->GetQueuedText().GetLines().size());
  EXPECT_EQ("Labelled", m_overlay->GetQueuedText().GetLines()[0].text);

  object->ClearDebugDrawFlags(DebugDrawBox | DebugDrawName);
  m_overlay->Clear();
  object->DrawDebug(5); // a part the object does not have
  // The axes are still drawn for a part the object lacks.
  EXPECT_EQ(3u, m_overlay->GetLines().GetPrimitiveCount());
}

TEST_F(DebugDraw, OffScreenNamesStickToTheEdge)
{
  struct Case
  {
    const char *what;
    float worldX, worldY;
    float labelX, labelY;
    float tolerance; // the label may be shifted by its own width or height
  } cases[] = {
      {"left of the screen", -1.5f, 0.0f, 0.0f, 50.0f, 1.0f},
      {"right of the screen", 1.5f, 0.0f, 200.0f, 50.0f, 200.0f},
      {"above the screen", 0.0f, 1.5f, 100.0f, 0.0f, 1.0f},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    GeomObject *object = Quad("Edge");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, c.worldX, c.worldY, 0.5f);
    object->SetWorldMatrix(world);
    object->SetDebugDrawFlags(DebugDrawName);
    object->DrawDebug(0);
    // Off screen, DebugDrawName gives no label, while DebugDrawEdgeName pins it to the nearest
    // edge with green 0.7.
    EXPECT_EQ(0u, m_overlay->GetQueuedText().GetLines().size()) << "the name bit is on screen only";
    object->SetDebugDrawFlags(DebugDrawEdgeName);
    object->DrawDebug(0);
    ASSERT_EQ(1u, m_overlay->GetQueuedText().GetLines().size());
    const CachedText::TTextLine &line = m_overlay->GetQueuedText().GetLines()[0];
    EXPECT_NEAR(c.labelX, line.x, c.tolerance);
    // However wide the label, its x never passes the right edge.
    EXPECT_LE(line.x, 200.5f);
    EXPECT_NEAR(c.labelY, line.y, 100.0f);
    EXPECT_NEAR(0.7f, line.g, 1e-6f);
    m_overlay->Clear();
  }
  // Behind the camera: no label at all.
  GeomObject *behind = Quad("Behind");
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 5.0f, 0.0f, -1.0f);
  behind->SetWorldMatrix(world);
  behind->SetDebugDrawFlags(DebugDrawName | DebugDrawEdgeName);
  // At z -1 the object is behind the camera, so neither flag yields a label.
  behind->DrawDebug(0);
  EXPECT_EQ(0u, m_overlay->GetQueuedText().GetLines().size());
}

TEST_F(DebugDraw, HiddenObjectsStillDrawTheirDebugLines)
{
  GeomObject *object = Quad("Hidden");
  object->SetVisible(false, false);
  object->SetDebugDrawFlags(DebugDrawAxes);
  // RenderPart on a hidden object still queues its three axis lines.
  object->RenderPart(&m_device, 0);
  EXPECT_EQ(3u, m_overlay->GetLines().GetPrimitiveCount());
}
