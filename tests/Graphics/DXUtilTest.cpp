// Screen-space helpers on the fake device.
#include "FakeRenderFixture.h"

#include "Engine/Graphics/DXUtil.h"

#include <d3dx9.h>

namespace
{
  // A clock the test sets by hand, which AppTimer reads through ReadSource.
  LONGLONG s_sourceTicks = 0;
  LONGLONG ReadSource() { return s_sourceTicks; }

  // Matches FVF 0x144: XYZRHW, diffuse colour and one texture coordinate pair.
  struct TQuadVertex
  {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  };
}

class DXUtilTest : public FakeRenderTest
{
};

TEST_F(DXUtilTest, TexturedQuadPlacesVerticesAndRestoresEveryState)
{
  states->SetRenderState(D3DRS_ZENABLE, TRUE);
  states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  // Snapshot of every cached render state after two values are set away from the defaults, used to
  // check the restore after each draw.
  DWORD renderBefore[CStateManager::kRenderStateCount];
  for (DWORD s = 0; s < CStateManager::kRenderStateCount; ++s)
    renderBefore[s] = states->GetRenderState((D3DRENDERSTATETYPE)s);

  // Each case pairs blend factors and an alpha argument with the TEXTUREFACTOR expected among the
  // SetRenderState calls: alpha 0 gives 0x007F7F7F, and alpha 255 gives 0xFF000000.
  const struct
  {
    D3DBLEND src, dest;
    DWORD alpha, factor;
  } cases[] = {
    { D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, 0, 0x007F7F7F },
    { D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 255, 0xFF000000 },
  };
  const RECT rect = { 10, 20, 110, 70 };
  for (const auto &c : cases)
  {
    device.ClearCalls();
    DXUtil::DrawTexturedQuad(&device, &rect, NULL, c.alpha, c.src, c.dest, true, 0xFFFFFFFF);
    bool factorSet = false;
    for (const TestSupport::FakeCall &call : device.Calls("SetRenderState"))
      factorSet |= call.a == D3DRS_TEXTUREFACTOR && call.b == c.factor;
    EXPECT_TRUE(factorSet) << std::hex << c.factor;
    ASSERT_EQ(1, device.Count("DrawPrimitiveUP"));
    EXPECT_EQ(0x144u, device.fvf);

    const TQuadVertex *v = (const TQuadVertex *)device.lastPrimitiveUP.data();
    // The corners are shifted by half a pixel: left 10 becomes 9.5, and bottom 70 becomes 69.5.
    // Vertex 2 is the bottom-right corner and vertex 5 the bottom-left.
    EXPECT_EQ(9.5f, v[0].x);
    EXPECT_EQ(19.5f, v[0].y);
    EXPECT_EQ(109.5f, v[2].x);
    EXPECT_EQ(69.5f, v[2].y);
    EXPECT_EQ(1.0f, v[2].u);
    EXPECT_EQ(0.0f, v[5].u);
    EXPECT_EQ(1.0f, v[5].v);

    // Every cached state is back after the draw, and the device agrees except for POINTSIZE_MAX.
    for (DWORD s = 0; s < CStateManager::kRenderStateCount; ++s)
    {
      EXPECT_EQ(renderBefore[s], states->GetRenderState((D3DRENDERSTATETYPE)s)) << "state " << s;
      if (s != D3DRS_POINTSIZE_MAX)  // the cache does not claim to know it
      {
        EXPECT_EQ(renderBefore[s], device.renderStates[s]) << "state " << s;
      }
    }
    // The sampler and stage 1 settings are back too.
    EXPECT_EQ((DWORD)D3DTADDRESS_WRAP, device.samplerStates[0][D3DSAMP_ADDRESSU]);
    EXPECT_EQ((DWORD)D3DTOP_DISABLE, device.stageStates[1][D3DTSS_COLOROP]);
  }
}

TEST_F(DXUtilTest, FullScreenRectangleFromPooledBuffersLeavesItsStates)
{
  // The rectangle is drawn from pooled vertex and index buffers, not from user memory.
  DXUtil::DrwaRect(&device, 800, 600, NULL);
  ASSERT_EQ(1, device.Count("DrawIndexedPrimitive"));
  ASSERT_NE((IDirect3DVertexBuffer9 *)NULL, device.streamBuffer);
  const float *v = (const float *)(device.vertexBuffers.back()->data.data() + device.streamOffset);
  // The corners come in the order top-left, top-right, bottom-left, bottom-right, each shifted
  // half a pixel. The 24-byte stride means 6 floats a vertex.
  const float corners[4][2] = { { -0.5f, -0.5f }, { 799.5f, -0.5f }, { -0.5f, 599.5f }, { 799.5f, 599.5f } };
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_EQ(corners[i][0], v[i * 6 + 0]);
    EXPECT_EQ(corners[i][1], v[i * 6 + 1]);
  }
  const WORD *indices = (const WORD *)device.indexBuffers.back()->data.data();
  EXPECT_EQ(1, indices[3]);
  EXPECT_EQ(3, indices[4]);
  EXPECT_EQ(24u, device.streamStride);
  // Its states stay set (no push).
  EXPECT_EQ((DWORD)D3DCULL_NONE, states->GetRenderState(D3DRS_CULLMODE));
  // CULL_NONE and an ambient of 0xFFFFFFFF stay set after the call.
  EXPECT_EQ(0xFFFFFFFFu, device.renderStates[D3DRS_AMBIENT]);

  // The buffers survive a device loss.
  ASSERT_TRUE(states->ResetDevice(NULL));
  DXUtil::DrwaRect(&device, 640, 480, NULL);
  EXPECT_EQ(2, device.Count("DrawIndexedPrimitive"));
  EXPECT_EQ(639.5f, ((const float *)(device.vertexBuffers.back()->data.data() + device.streamOffset))[6]);
}

TEST(AppTimerTest, StoppedSpansAreExcluded)
{
  // At 1000 ticks a second, 100000 ticks read as 100 seconds. A stop freezes the time at 102, and
  // time goes on from the start at 105000, so 106000 gives 103 with the stopped 3 seconds left
  // out. A second start is ignored, and the unknown command 3 gives -1.
  DXUtil::SetAppTimerSource(ReadSource, 1000);
  const struct
  {
    LONGLONG now;
    int command;
    float expected;
  } steps[] = {
    { 100000, DXUtil::TIMER_GETAPPTIME, 100.0f },
    { 102000, DXUtil::TIMER_STOP, 0.0f },
    { 104000, DXUtil::TIMER_GETAPPTIME, 102.0f },
    { 105000, DXUtil::TIMER_START, 0.0f },
    { 106000, DXUtil::TIMER_GETAPPTIME, 103.0f },
    { 107000, DXUtil::TIMER_START, 0.0f },  // a running timer is left alone
    { 108000, DXUtil::TIMER_GETAPPTIME, 105.0f },
    { 108000, 3, -1.0f },
  };
  for (const auto &step : steps)
  {
    s_sourceTicks = step.now;
    EXPECT_FLOAT_EQ(step.expected, DXUtil::AppTimer(step.command)) << "at " << step.now;
  }
  // Puts the timer source back for other tests.
  DXUtil::SetAppTimerSource(NULL, 0);
}

TEST_F(DXUtilTest, GammaRampIsMappedFromTheSavedRampAsItWas)
{
  // These two values pin the helpers' arithmetic.
  EXPECT_EQ(0x4000, DXUtil::GammaScale(0x8000, 0.5));
  EXPECT_EQ(32767, DXUtil::GammaPower(16384, 2.0));

  // A ramp that is not neutral keeps its entries: identity mapping gives it back.
  for (int i = 0; i < 256; ++i)
    device.gammaRamp.red[i] = device.gammaRamp.green[i] = device.gammaRamp.blue[i] = (WORD)(0x8080 + i);
  // Each mapping starts from the ramp saved at the first read, not from the current one, so the
  // identity mapping gives the non-neutral ramp back unchanged.
  DXUtil::SetGammaRamp(&device, [](WORD entry, double) { return (int)entry; }, 1.0);
  EXPECT_EQ(0x8080, device.gammaRamp.red[0]);
  EXPECT_EQ(0x8080 + 255, device.gammaRamp.blue[255]);
  DXUtil::SetGammaRamp(&device, DXUtil::GammaScale, 0.5);
  EXPECT_EQ(0x8080 / 2, device.gammaRamp.green[0]);
  EXPECT_EQ(1, device.Count("GetGammaRamp"));  // read once per process
}

TEST_F(DXUtilTest, WorldToScreenUsesTheCachedCamera)
{
  D3DXMATRIX view, projection;
  D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, 640.0f / 480.0f, 1.0f, 100.0f);
  // The camera goes through the state manager, because WorldToScreen takes no matrices and reads
  // the cached ones.
  states->SetTransform(D3DTS_VIEW, &view);
  states->SetTransform(D3DTS_PROJECTION, &projection);
  device.viewport.Width = 640;
  device.viewport.Height = 480;

  D3DXVECTOR3 out, onAxis(0, 0, 5), behind(0, 0, -20);
  DXUtil::WorldToScreen(&out, &onAxis);
  EXPECT_NEAR(320.0f, out.x, 1e-3f);
  EXPECT_NEAR(240.0f, out.y, 1e-3f);
  // A point in front of the eye lands at the viewport centre with positive z, while a point behind
  // the eye gets negative z.
  EXPECT_GT(out.z, 0.0f);
  DXUtil::WorldToScreen(&out, &behind);
  EXPECT_LT(out.z, 0.0f);
}
