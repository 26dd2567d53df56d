// Render targets and managed textures on the fake device.
#include "FakeRenderFixture.h"

#include "Engine/Graphics/ManagedTexture.h"
#include "Engine/Graphics/RenderToTexture.h"

#include <boost/intrusive_ptr.hpp>

class RenderToTextureTest : public FakeRenderTest
{
protected:
  // Create takes the fake back buffer's size when it is given 0 x 0.
  void SetBackBuffer(UINT width, UINT height)
  {
    device.backBuffer->desc.Width = width;
    device.backBuffer->desc.Height = height;
  }
};

// NearestPowerOfTwo rounds in log scale: the split between 512 and 1024 is their geometric mean,
// about 724.08, so 724 gives 512 and 725 gives 1024 although both are nearer 512 by difference. 0
// gives 1 and is not a power of two.
TEST(PowerOfTwoTest, RoundingHelpers)
{
  const struct
  {
    uint32_t n, nearest, floor;
    bool isPow2;
  } cases[] = {
    { 0, 1, 1, false }, { 1, 1, 1, true }, { 2, 2, 2, true }, { 3, 4, 2, false },
    { 300, 256, 256, false }, { 512, 512, 512, true }, { 724, 512, 512, false },
    { 725, 1024, 512, false }, { 768, 1024, 512, false }, { 1366, 1024, 1024, false },
  };
  for (const auto &c : cases)
  {
    EXPECT_EQ(c.nearest, NearestPowerOfTwo(c.n)) << c.n;
    EXPECT_EQ(c.floor, FloorPowerOfTwo(c.n)) << c.n;
    EXPECT_EQ(c.isPow2, IsPowerOfTwo(c.n)) << c.n;
  }
  EXPECT_STREQ("D3DFMT_X8R8G8B8", GetD3DFormatName(D3DFMT_X8R8G8B8));
  EXPECT_STREQ("D3DFMT_DXT5", GetD3DFormatName(D3DFMT_DXT5));
  // A value the name table does not hold falls back to this text.
  EXPECT_STREQ("UNKNOWN FORMAT", GetD3DFormatName((D3DFORMAT)33));
}

// With pow2Only, 1366 x 768 asked as 0 x 0 rounds to 1024 x 1024 (1366 under 1448, 768 over 724);
// without it the back buffer's size is kept; 300 rounds down to 256.
TEST_F(RenderToTextureTest, SizesFollowTheDevice)
{
  const struct
  {
    bool pow2Only;
    UINT backWidth, backHeight, width, height, expectedWidth, expectedHeight;
  } cases[] = {
    { true, 1366, 768, 0, 0, 1024, 1024 },
    { false, 1366, 768, 0, 0, 1366, 768 },
    { true, 1024, 768, 512, 300, 512, 256 },
    { true, 1024, 768, 256, 256, 256, 256 },
  };
  for (const auto &c : cases)
  {
    device.pow2Only = c.pow2Only;
    SetBackBuffer(c.backWidth, c.backHeight);
    CRenderToTexture target;
    ASSERT_EQ(S_OK, target.Create(&device, c.width, c.height));
    EXPECT_TRUE(target.IsValid());
    EXPECT_EQ(c.expectedWidth, target.GetWidth());
    EXPECT_EQ(c.expectedHeight, target.GetHeight());
    D3DSURFACE_DESC desc;
    target.GetTexture()->GetLevelDesc(0, &desc);
    EXPECT_EQ(c.expectedWidth, desc.Width);
    EXPECT_EQ(D3DFMT_X8R8G8B8, desc.Format);
  }
}

TEST_F(RenderToTextureTest, AnUnexpectedSizeIsMadeAgainAtTheRoundedSize)
{
  SetBackBuffer(1366, 768);
  // The fake's next texture comes out 2048 x 1024 instead of the size asked for.
  device.forcedTextureSizes.push_back(std::make_pair(2048u, 1024u));
  CRenderToTexture target;
  ASSERT_EQ(S_OK, target.Create(&device, 0, 0));
  EXPECT_EQ(1024u, target.GetWidth());
  EXPECT_EQ(1024u, target.GetHeight());
  EXPECT_NE(std::string::npos, NewLog().find(" RenderToTexture:  adjusting params to 1024 x 1024 x D3DFMT_X8R8G8B8... "));
  // Only the texture made again is counted, 1024 x 1024 x 4 bytes; the wrong-sized one leaves
  // nothing behind.
  EXPECT_EQ(1024u * 1024u * 4u, CResourceManager::Instance()->GetTextureBytes());
}

TEST_F(RenderToTextureTest, CreateNeedsNoDepthSurfaceWhenNoneIsWanted)
{
  // The device has no depth surface and none is asked for: Begin and End succeed and the depth
  // stays NULL.
  device.hasDepthStencil = false;
  device.ResetStates();
  CRenderToTexture target;
  EXPECT_EQ(S_OK, target.Create(&device, 64, 64));
  EXPECT_EQ(S_OK, target.Begin());
  EXPECT_EQ(S_OK, target.End());
  EXPECT_EQ(NULL, device.depthStencil);
}

TEST_F(RenderToTextureTest, BeginAndEndRestoreTheDevice)
{
  CRenderToTexture target;
  ASSERT_EQ(S_OK, target.Create(&device, 64, 32));
  // 0.5 becomes 0x80 and 2.0 is clamped to 0xFF, so the clear below expects 0xFF0080FF as alpha,
  // red, green, blue.
  target.SetClearColor(0.0f, 0.5f, 2.0f, 1.0f);
  IDirect3DSurface9 *originalTarget = device.renderTarget;
  IDirect3DSurface9 *originalDepth = device.depthStencil;
  const D3DVIEWPORT9 originalViewport = device.viewport;
  // End must give back the reference Begin took on the old target, or the count would rise each
  // round.
  const ULONG targetRefs = device.backBuffer->refs;

  // Two rounds show Begin works again after End.
  for (int round = 0; round < 2; ++round)
  {
    device.ClearCalls();
    ASSERT_EQ(S_OK, target.Begin());
    EXPECT_NE(originalTarget, device.renderTarget);
    EXPECT_EQ(NULL, device.depthStencil);
    EXPECT_EQ(64u, device.viewport.Width);
    ASSERT_EQ(1, device.Count("Clear"));
    EXPECT_EQ((DWORD)D3DCLEAR_TARGET, device.Calls("Clear")[0].a);
    EXPECT_EQ(0xFF0080FFu, device.Calls("Clear")[0].b);
    ASSERT_EQ(S_OK, target.End());
    EXPECT_EQ(originalTarget, device.renderTarget);
    EXPECT_EQ(originalDepth, device.depthStencil);
    EXPECT_EQ(originalViewport.Width, device.viewport.Width);
    EXPECT_EQ(targetRefs, device.backBuffer->refs);
  }
}

TEST_F(RenderToTextureTest, AFailedViewportLeavesTheDeviceAndNoReferencesBehind)
{
  CRenderToTexture target;
  ASSERT_EQ(S_OK, target.Create(&device, 64, 32));
  const ULONG targetRefs = device.backBuffer->refs;
  const ULONG depthRefs = device.autoDepthStencil->refs;
  // SetViewport failing makes Begin fail; the device is left with its own surfaces and reference
  // counts.
  device.setViewportResult = D3DERR_INVALIDCALL;
  EXPECT_EQ(D3DERR_INVALIDCALL, target.Begin());
  EXPECT_FALSE(target.IsValid());
  EXPECT_EQ(device.backBuffer, device.renderTarget);
  EXPECT_EQ(device.autoDepthStencil, device.depthStencil);
  EXPECT_EQ(targetRefs, device.backBuffer->refs);
  EXPECT_EQ(depthRefs, device.autoDepthStencil->refs);
  EXPECT_NE(std::string::npos, NewLog().find("Error in RenderToTexture.cpp, line "));

  // Invalid for good: Begin and End fail without touching the device.
  device.ClearCalls();
  EXPECT_EQ(E_FAIL, target.Begin());
  EXPECT_EQ(E_FAIL, target.End());
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(RenderToTextureTest, DeviceLossReleasesAndTheNextBeginRecreates)
{
  CRenderToTexture target;
  ASSERT_EQ(S_OK, target.Create(&device, 64, 64));
  const uint32_t created = states->GetMemoryCounters().createdTextures;
  EXPECT_EQ(64u * 64u * 4u, created);

  // Loss is not invalidity: the target stays valid and Begin makes its texture again, counting
  // another 64 x 64 x 4 = 16384 bytes.
  ASSERT_TRUE(states->ResetDevice(NULL));  // refused by the fake if the texture were still alive
  EXPECT_TRUE(target.IsValid());
  ASSERT_EQ(S_OK, target.Begin());
  EXPECT_NE((IDirect3DTexture9 *)NULL, target.GetTexture());
  EXPECT_EQ(2 * created, states->GetMemoryCounters().createdTextures);
  EXPECT_EQ(S_OK, target.End());
}

TEST_F(RenderToTextureTest, DepthSurfacesAreSharedThroughTheCache)
{
  CRenderToTexture a, b;
  IDirect3DSurface9 *first = NULL, *second = NULL;
  // Same size and format: the second request gets the cached surface, with one device creation and
  // a log line.
  ASSERT_EQ(S_OK, GetDepthBuffer(&a, 128, 128, D3DFMT_D24S8, &first));
  ASSERT_EQ(S_OK, GetDepthBuffer(&b, 128, 128, D3DFMT_D24S8, &second));
  EXPECT_EQ(first, second);
  EXPECT_EQ(1, device.Count("CreateDepthStencilSurface"));
  EXPECT_NE(std::string::npos, NewLog().find("found in cache\n"));
  first->Release();
  second->Release();
  states->NotifyDeviceLost();  // empties the cache

  // A target with a depth buffer of its own renders with it.
  CRenderToTexture withDepth;
  // true asks for a depth buffer of its own, which Begin sets in place of the device's automatic
  // one.
  ASSERT_EQ(S_OK, withDepth.Create(&device, 64, 64, true));
  ASSERT_EQ(S_OK, withDepth.Begin());
  EXPECT_NE((IDirect3DSurface9 *)NULL, device.depthStencil);
  EXPECT_NE((IDirect3DSurface9 *)device.autoDepthStencil, device.depthStencil);
  EXPECT_EQ(S_OK, withDepth.End());
}

TEST_F(RenderToTextureTest, ManagedTextureIsCreatedOnceUntilTheDeviceIsLost)
{
  // Made lazily: the first GetTexture creates it and later calls return the same one, until a
  // Reset makes the next GetTexture create again.
  boost::intrusive_ptr<CManagedTexture> texture(new CManagedTexture(128, 64));
  IDirect3DTexture9 *first = texture->GetTexture();
  ASSERT_NE((IDirect3DTexture9 *)NULL, first);
  EXPECT_EQ(first, texture->GetTexture());
  EXPECT_EQ(1, device.Count("CreateTexture"));
  EXPECT_EQ(0u, states->GetMemoryCounters().total);  // not counted

  ASSERT_TRUE(states->ResetDevice(NULL));
  EXPECT_NE((IDirect3DTexture9 *)NULL, texture->GetTexture());
  EXPECT_EQ(2, device.Count("CreateTexture"));

  // With creation failing after the loss, GetTexture returns NULL and keeps the failing result for
  // GetLastResult.
  device.createTextureResult = D3DERR_OUTOFVIDEOMEMORY;
  states->NotifyDeviceLost();
  EXPECT_EQ(NULL, texture->GetTexture());
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, texture->GetLastResult());

  texture.reset();  // the last reference deletes it and its texture
  EXPECT_EQ(2, device.liveObjects);
}
