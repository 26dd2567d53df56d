// Byte sizes and the video-memory counters.
#include "FakeRenderFixture.h"

#include "Engine/Graphics/DeviceMemory.h"
#include "Engine/Graphics/ResourceManager.h"

using TestSupport::FakeSurface;
using TestSupport::FakeTexture;

class DeviceMemoryTest : public FakeRenderTest
{
};

TEST_F(DeviceMemoryTest, TextureAndSurfaceSizes)
{
  struct TCase
  {
    UINT width, height, levels;
    D3DFORMAT format;
    uint32_t bytes;
  };
  // Sizes add up over the mip levels, and levels 0 means the full chain. DXT1 takes half a byte a
  // pixel, so 256 × 256 gives 32768. 128 × 64 R5G6B5 gives 16384, plus 4096 for its 64 × 32 level.
  const TCase cases[] = {
    // DXT1, full chain: the 2 x 2 and 1 x 1 levels count 0.
    { 256, 256, 0, D3DFMT_DXT1, 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 },
    { 64, 64, 1, D3DFMT_DXT5, 4096 },
    { 128, 64, 1, D3DFMT_A8R8G8B8, 32768 },
    { 128, 64, 2, D3DFMT_R5G6B5, 16384 + 4096 },
    { 128, 64, 1, D3DFMT_R8G8B8, 0 },  // not in the bytes-per-pixel table
  };
  for (const TCase &c : cases)
  {
    FakeTexture *texture = new FakeTexture(&device, c.width, c.height, c.levels, 0, c.format, D3DPOOL_MANAGED);
    EXPECT_EQ(c.bytes, GetTextureByteSize(texture)) << c.width << "x" << c.height << " format " << c.format;
    texture->Release();
  }
  // A null texture counts 0.
  EXPECT_EQ(0u, GetTextureByteSize(NULL));

  FakeSurface *d16 = new FakeSurface(&device, 512, 512, D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
  FakeSurface *d24 = new FakeSurface(&device, 512, 512, D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
  // D16 counts 0 here, while D24S8 counts 4 bytes a pixel: 512 × 512 × 4 = 1048576.
  EXPECT_EQ(0u, GetSurfaceByteSize(d16));
  EXPECT_EQ(1048576u, GetSurfaceByteSize(d24));
  d16->Release();
  d24->Release();
}

TEST_F(DeviceMemoryTest, TrackedBuffersCountWhileAlive)
{
  IDirect3DVertexBuffer9 *vb = NULL;
  IDirect3DIndexBuffer9 *ib = NULL;
  ASSERT_EQ(D3D_OK, CreateTrackedVertexBuffer(5000, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vb));
  ASSERT_EQ(D3D_OK, CreateTrackedIndexBuffer(600, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib));
  const DeviceMemoryCounters &memory = states->GetMemoryCounters();
  EXPECT_EQ(5000u, memory.vertexBuffers);
  EXPECT_EQ(600u, memory.indexBuffers);
  EXPECT_EQ(5600u, memory.total);

  vb->Release();
  // A release alone does not touch the counters, so each untrack call must give back the size that
  // was created.
  UntrackVertexBufferMemory(5000);
  ib->Release();
  UntrackIndexBufferMemory(600);
  EXPECT_EQ(0u, memory.vertexBuffers);
  EXPECT_EQ(0u, memory.indexBuffers);
  EXPECT_EQ(0u, memory.total);

  // A failed creation changes nothing.
  device.createBufferResult = D3DERR_OUTOFVIDEOMEMORY;
  // The device's error comes back unchanged.
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY,
            CreateTrackedVertexBuffer(100, 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vb));
  EXPECT_EQ(0u, memory.total);
}

TEST_F(DeviceMemoryTest, CreatedTexturesAndDepthSurfacesAreCounted)
{
  IDirect3DTexture9 *texture = NULL;
  IDirect3DSurface9 *surface = NULL;
  ASSERT_EQ(D3D_OK, states->CreateTexture(64, 32, D3DFMT_A8R8G8B8, &texture));
  ASSERT_EQ(D3D_OK, states->CreateDepthStencilSurface(512, 512, D3DFMT_D24S8, &surface));
  const DeviceMemoryCounters &memory = states->GetMemoryCounters();
  // 64 × 32 × 4 = 8192 for the texture, and the depth surface is counted under createdTextures
  // too.
  EXPECT_EQ(8192u + 1048576u, memory.createdTextures);
  EXPECT_EQ(memory.createdTextures, memory.total);
  texture->Release();
  surface->Release();
  // Texture counters count creations, not live textures.
  EXPECT_EQ(8192u + 1048576u, memory.createdTextures);
}

TEST_F(DeviceMemoryTest, ResourceManagerAddsTexturesAndRefusesOtherTypes)
{
  CResourceManager *resources = CResourceManager::Instance();
  FakeTexture *texture = new FakeTexture(&device, 32, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED);
  // X8R8G8B8 at 32 × 32 × 4 gives 4096 bytes.
  resources->AddTexture("Render texture 32x32", texture);
  EXPECT_EQ(4096u, resources->GetTextureBytes());

  texture->type = D3DRTYPE_VOLUMETEXTURE;
  // A volume texture type is logged as 4 and adds no bytes.
  resources->AddTexture("volume", texture);
  EXPECT_EQ(4096u, resources->GetTextureBytes());
  EXPECT_NE(std::string::npos, NewLog().find("CResourceManager: unknown texture type: 4\n"));
  texture->Release();
}
