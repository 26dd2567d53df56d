// Debug overlay and simple meshes on the recording fake device: the missing
// font, queued shapes, immediate text, the printf limit, what Clear keeps,
// mesh capacities and the render pass.
#include "TextAndPictures/TextAndPicturesFixtures.h"

#include "Engine/Graphics/DebugInfo.h"

#include <math.h>
#include <set>

// Reuses the recording fake device of FakeRenderTest and only adds one colour shared by the cases.
class DebugInfoTest : public FakeRenderTest
{
protected:
  // Packs to 0xFFFF0000 in the vertex colours, as the box check below expects.
  const D3DXVECTOR4 red = D3DXVECTOR4(1, 0, 0, 1);
};

TEST_F(DebugInfoTest, WithoutFontsLogsOnceAndStillWorks)
{
  // The test's current folder holds neither SmallFont.fnt nor NewFont.fnt.
  CDebugInfo overlay;
  // The warning must be found, and a second search starting one past the first hit must fail, so
  // it was written exactly once.
  const std::string log = NewLog();
  const std::string message = "CDebugInfo: FAILED to find any fonts\n";
  ASSERT_NE(std::string::npos, log.find(message));
  EXPECT_EQ(std::string::npos, log.find(message, log.find(message) + 1));
  EXPECT_EQ(0, overlay.MeasureText("abc"));

  device.ClearCalls();
  // Queued text (last argument false) issues no draw call at once.
  overlay.AddText(5, 5, "queued", red, false);
  EXPECT_EQ(0, device.Count("DrawIndexedPrimitive"));
  // Immediate text keeps only the latest call, so "first" is replaced by "second", while the
  // queued line stays apart.
  overlay.AddText(5, 5, "first", red, true);
  overlay.AddText(5, 5, "second", red, true);
  EXPECT_EQ(1u, overlay.GetImmediateText().GetLines().size());
  EXPECT_EQ("second", overlay.GetImmediateText().GetLines()[0].text);
  EXPECT_EQ(1u, overlay.GetQueuedText().GetLines().size());
}

TEST_F(DebugInfoTest, QueuesBoxesAndArrows)
{
  CDebugInfo overlay;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // A box of size 2 at the origin has corners at plus or minus 1 on each axis; its 12 edges come
  // as vertex pairs, hence 24 vertices and 24 indices.
  overlay.AddBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 2, 2), identity, red);
  const CLineMesh &lines = overlay.GetLines();
  ASSERT_EQ(24u, lines.GetVertexCount());
  ASSERT_EQ(24u, lines.GetIndexCount());
  // Each edge is stored as a sorted pair of corner strings, so an edge listed twice in either
  // direction would leave fewer than 12 entries.
  std::set<std::pair<std::string, std::string>> edges;
  for (uint32_t i = 0; i < 24; i += 2)
  {
    const TColouredVertex &a = lines.GetVertices()[i], &b = lines.GetVertices()[i + 1];
    for (const TColouredVertex *v : {&a, &b})
    {
      EXPECT_FLOAT_EQ(1.0f, fabsf(v->x));
      EXPECT_FLOAT_EQ(1.0f, fabsf(v->y));
      EXPECT_FLOAT_EQ(1.0f, fabsf(v->z));
      EXPECT_EQ(0xFFFF0000u, v->colour);
    }
    // Each edge joins corners that differ in exactly one axis.
    const int differing = (a.x != b.x) + (a.y != b.y) + (a.z != b.z);
    EXPECT_EQ(1, differing);
    char ka[64], kb[64];
    snprintf(ka, sizeof(ka), "%g %g %g", a.x, a.y, a.z);
    snprintf(kb, sizeof(kb), "%g %g %g", b.x, b.y, b.z);
    edges.insert(std::string(ka) < kb ? std::make_pair(std::string(ka), std::string(kb))
                                      : std::make_pair(std::string(kb), std::string(ka)));
  }
  EXPECT_EQ(12u, edges.size());

  // A rotated, moved box keeps its edge lengths.
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, D3DX_PI / 4);
  // Its vertices follow the first box's 24, so index 24 is its first corner: half sizes (1, 2, 3),
  // with corner (-1, -2) turned 45 degrees about z and moved by 10 in x.
  overlay.AddBox(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(2, 4, 6), turn, red);
  const TColouredVertex &p = lines.GetVertices()[24];
  EXPECT_NEAR(10.0f + (-1 * cosf(D3DX_PI / 4) - -2 * sinf(D3DX_PI / 4)), p.x, 1e-4f);

  // Arrows pointing any way, also straight down the z axis, are six whole triangles.
  overlay.AddArrow(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, -5), red);
  overlay.AddArrow(D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(4, 1, 1), red);
  const CTriangleMesh &triangles = overlay.GetTriangles();
  // Two arrows of six triangles each give 12 triangles and 36 vertices.
  ASSERT_EQ(36u, triangles.GetVertexCount());
  EXPECT_EQ(12u, triangles.GetPrimitiveCount());
  for (const TColouredVertex &v : triangles.GetVertices())
    EXPECT_FALSE(isnan(v.x) || isnan(v.y) || isnan(v.z));
  // The head's tip lies one unit beyond the arrow's end.
  const TColouredVertex &tip = triangles.GetVertices()[18 + 14];
  EXPECT_FLOAT_EQ(5.0f, tip.x);
}

TEST_F(DebugInfoTest, PrintfIsLimitedAndClearKeepsMessagesAndGraphs)
{
  CDebugInfo overlay;
  overlay.Printf("%s", std::string(3000, 'x').c_str());
  ASSERT_TRUE(overlay.HasPrintfLines());
  // The 3000-character line is cut to 2046 characters.
  EXPECT_EQ(2046u, overlay.GetPrintfLines().front().size());

  overlay.SetConsoleArea(10, 20, 12);
  overlay.AddTimedMessage(5.0f, "message %d", 7);
  overlay.AddGraphValue(1.5f, "fps");
  overlay.AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), red);
  overlay.AddLabel(D3DXVECTOR3(0, 0, 0), "a\nb", red, 1.0f);
  overlay.AddText(1, 1, "queued", red, false);
  // Clear drops printf lines, world lines, labels and queued text and returns the console cursor
  // to y 20, but keeps timed messages and graph values.
  overlay.Clear();
  EXPECT_FALSE(overlay.HasPrintfLines());
  EXPECT_EQ(0u, overlay.GetLines().GetVertexCount());
  EXPECT_TRUE(overlay.GetLabels().empty());
  EXPECT_TRUE(overlay.GetQueuedText().GetLines().empty());
  EXPECT_EQ(20, overlay.GetConsoleCursorY());
  ASSERT_EQ(1u, overlay.GetTimedMessages().size());
  EXPECT_EQ("message 7", overlay.GetTimedMessages()[0].second);
  EXPECT_EQ(1u, overlay.GetGraphs().at("fps").size());
}

TEST_F(DebugInfoTest, RenderDrawsQueuedShapesAndRestoresStates)
{
  CDebugInfo overlay;
  overlay.SetConsoleArea(10, 20, 12);
  overlay.AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), red);
  overlay.AddArrow(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), red);
  overlay.AddTimedMessage(5.0f, "hello");
  overlay.AddGraphValue(1.0f, "g");
  overlay.AddGraphValue(2.0f, "g");
  overlay.DrawGraph(0, 0, 50, 20, "g", 1.0f, red, red);
  // Two values and the frame's four sides.
  EXPECT_EQ(12u, overlay.GetScreenLines().GetVertexCount());
  device.ClearCalls();
  overlay.Render();
  // Lines, screen lines and triangles; the console's background (its text
  // has no glyphs without a font).
  EXPECT_EQ(3, device.Count("DrawIndexedPrimitive"));
  EXPECT_EQ(1, device.Count("DrawPrimitiveUP"));
  EXPECT_EQ(0, states->GetStateLevel());
  EXPECT_EQ((DWORD)FALSE, states->GetRenderState(D3DRS_ALPHABLENDENABLE));
  // 20 plus one console line of height 12 for the timed message gives 32.
  EXPECT_EQ(32, overlay.GetConsoleCursorY());
}

TEST(SimpleMeshTest, CapacityGrowsByAFifthAndNeverShrinks)
{
  // Both managers are set to NULL before and after, so the mesh runs without them and no instance
  // leaks into later tests.
  CVertexBufferManager::SetInstance(NULL);
  CIndexBufferManager::SetInstance(NULL);
  CLineMesh mesh;
  // Capacity becomes the request times 1.2: 100 gives 120 and 10 gives 12; a later request within
  // capacity keeps it, and 121 and 13 give 145 and 15, with the fractions dropped.
  mesh.Reserve(100, 10);
  EXPECT_EQ(120u, mesh.GetVertexCapacity());
  EXPECT_EQ(12u, mesh.GetIndexCapacity());
  mesh.Reserve(110, 12);
  EXPECT_EQ(120u, mesh.GetVertexCapacity());
  EXPECT_EQ(12u, mesh.GetIndexCapacity());
  mesh.Reserve(121, 13);
  EXPECT_EQ(145u, mesh.GetVertexCapacity());
  EXPECT_EQ(15u, mesh.GetIndexCapacity());
  CVertexBufferManager::SetInstance(NULL);
  CIndexBufferManager::SetInstance(NULL);
}
