// Cached text: layout (kerning, skipped characters, snapping, alignment),
// measuring that agrees with the layout, buffer capacities, build-once
// drawing, on the recording fake device.
#include "TextAndPictures/TextAndPicturesFixtures.h"

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/CachedText.h"

class CachedTextTest : public FakeRenderTest
{
protected:
  void SetUp() override
  {
    FakeRenderTest::SetUp();
    // The page may not load on the fake device; the glyph table is what counts here.
    Fnt0Builder builder = Fnt0Builder::FourGlyphs();
    builder.Kern('A', 'V', -2);
    const std::vector<uint8_t> bytes = builder.Bytes();
    font.Load(bytes.data(), (uint32_t)bytes.size());
    ASSERT_TRUE(font.GetGlyph('A').valid);
    text.SetFont(&font);
  }

  // Left x of the quad's top-left vertex.
  float QuadLeft(uint32_t quad) const
  {
    const CachedText::TVertex *v = (const CachedText::TVertex *)text.GetVertexBuffer()->GetData();
    return v[4 * quad].x;
  }

  BitmapFont font;
  CachedText text;
  const D3DXVECTOR4 white = D3DXVECTOR4(1, 1, 1, 1);
};

TEST_F(CachedTextTest, KernsAndMeasuresLikeTheLayout)
{
  struct Case
  {
    const char *text;
    float scale;
    int32_t width;
  };
  // A 10, V 9, x 7, blank 5; A before V kerns -2; 0x80 has no glyph.
  const Case cases[] = {
    {"AV", 1.0f, 17},
    {"AV", 2.5f, 42},
    {"VA", 1.0f, 19},
    {"A\x80V", 1.0f, 17},   // kerning applies across a character without a glyph
    {"\x80\x80", 1.0f, 0},
    {"", 1.0f, 0},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(c.width, (int32_t)text.MeasureText(c.text, c.scale)) << c.text;
    EXPECT_EQ(c.width, text.AddText(c.text, D3DXVECTOR2(0, 0), white, c.scale)) << c.text;
  }

  // The V quad starts 2 x scale further left than without kerning.
  text.Clear();
  text.AddText("A\x80V", D3DXVECTOR2(100, 0), white, 2.0f);
  text.Draw();
  ASSERT_EQ(2u, text.GetQuadCount());
  EXPECT_FLOAT_EQ(100.5f, QuadLeft(0));
  EXPECT_FLOAT_EQ(100.5f + (10 - 2) * 2.0f, QuadLeft(1));
}

TEST_F(CachedTextTest, SnapsAlignsAndPacksColours)
{
  text.AddText("A", D3DXVECTOR2(10.7f, 20.2f), D3DXVECTOR4(1.2f, -0.5f, 0.5f, 1.0f), 1.0f);
  // "AV" is 17 wide, the line 16 high: centred on (100, 50) at scale 2.
  text.AddTextAligned("AV", D3DXVECTOR2(100, 50), D3DXVECTOR2(0.5f, 0.5f), white, 2.0f);
  text.AddTextAligned("AV", D3DXVECTOR2(100, 50), D3DXVECTOR2(1.0f, 0.0f), white, 1.0f);
  const std::vector<CachedText::TTextLine> &lines = text.GetLines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_FLOAT_EQ(10.5f, lines[0].x);
  EXPECT_FLOAT_EQ(20.5f, lines[0].y);
  EXPECT_FLOAT_EQ(floorf(100 - 17) + 0.5f, lines[1].x);
  EXPECT_FLOAT_EQ(floorf(50 - 16) + 0.5f, lines[1].y);
  EXPECT_FLOAT_EQ(floorf(100 - 17) + 0.5f, lines[2].x);
  EXPECT_FLOAT_EQ(50.5f, lines[2].y);

  text.Draw();
  const CachedText::TVertex *v = (const CachedText::TVertex *)text.GetVertexBuffer()->GetData();
  EXPECT_EQ(0xFFFF0080u, v[0].colour);
}

TEST_F(CachedTextTest, DrawsOnceAndOnlyWithText)
{
  device.ClearCalls();
  text.Draw();
  EXPECT_TRUE(device.calls.empty());

  text.AddText("AVx", D3DXVECTOR2(0, 0), white, 1.0f);
  text.Draw();
  ASSERT_EQ(1, device.Count("DrawIndexedPrimitive"));
  const TestSupport::FakeCall draw = device.Calls("DrawIndexedPrimitive")[0];
  EXPECT_EQ(12u, draw.a);   // vertices of three quads
  EXPECT_EQ(6u, draw.c);    // triangles
  EXPECT_EQ(states->GetStateLevel(), 0);

  // Drawing again reuses the layout: no new upload of the vertices.
  ASSERT_FALSE(device.vertexBuffers.empty());
  const size_t uploads = device.vertexBuffers.back()->locks.size();
  text.Draw();
  EXPECT_EQ(2, device.Count("DrawIndexedPrimitive"));
  EXPECT_EQ(uploads, device.vertexBuffers.back()->locks.size());
}

TEST_F(CachedTextTest, TextFirstDrawnBeforeTheDeviceDrawsOnceItExists)
{
  // The loading screen may add and draw its text before the device exists.
  states->SetDevice(NULL);
  text.AddText("AV", D3DXVECTOR2(0, 0), white, 1.0f);
  text.Draw();
  EXPECT_EQ(0, device.Count("DrawIndexedPrimitive"));

  states->SetDevice(&device);
  text.Draw();
  ASSERT_EQ(1, device.Count("DrawIndexedPrimitive"));
  EXPECT_EQ(8u, device.Calls("DrawIndexedPrimitive")[0].a);
}

TEST_F(CachedTextTest, GrowsBuffersAndStaysWithinSixteenBitIndices)
{
  text.AddText(std::string(1200, 'A'), D3DXVECTOR2(0, 0), white, 1.0f);
  text.Draw();
  EXPECT_EQ(2200u, text.GetCharCapacity());
  EXPECT_EQ(2200u * 4 * sizeof(CachedText::TVertex), text.GetVertexBuffer()->GetSize());
  const CManagedVertexBuffer *first = text.GetVertexBuffer().get();

  text.Clear();
  text.AddText(std::string(500, 'V'), D3DXVECTOR2(0, 0), white, 1.0f);
  text.Draw();
  EXPECT_EQ(first, text.GetVertexBuffer().get());

  // More characters than 16-bit indices can address: the rest is not drawn.
  text.Clear();
  text.AddText(std::string(70000, 'x'), D3DXVECTOR2(0, 0), white, 1.0f);
  text.Draw();
  EXPECT_EQ(CachedText::kMaxChars, text.GetCharCapacity());
  EXPECT_EQ(CachedText::kMaxChars, text.GetQuadCount());
  const uint16_t *indices = (const uint16_t *)text.GetIndexBuffer()->GetData();
  const uint32_t indexCount = text.GetIndexBuffer()->GetSize() / sizeof(uint16_t);
  EXPECT_EQ(6u * CachedText::kMaxChars, indexCount);
  EXPECT_EQ(65535, indices[indexCount - 2]);
}

TEST_F(CachedTextTest, ClipsQuadsOutsideTheRectangle)
{
  // Quads 10 wide from x 0.5: the first inside, the second straddling, the third outside.
  text.SetClipRect(0, 0, 15, 100);
  text.AddText("AAA", D3DXVECTOR2(0, 0), white, 1.0f);
  text.Draw();
  EXPECT_EQ(1u, text.GetQuadCount());

  CachedText outer;
  outer.SetFont(&font);
  outer.SetClipRect(0, 0, 15, 100);
  outer.SetOuterClipRect(0, 0, 25, 100);
  outer.AddText("AAA", D3DXVECTOR2(0, 0), white, 1.0f);
  outer.Draw();
  EXPECT_EQ(2u, outer.GetQuadCount());
}
