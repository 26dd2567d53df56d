// Pooled buffers, render targets and storage textures on a real Direct3D 9
// device (Wine on the test display): pixels are read back after a Reset.
#include "support/GTest.h"

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceMemory.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Graphics/ResourceManager.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"
#include "support/MemoryStorage.h"
#include "support/TestDevice.h"

#include <d3d9.h>
#include <string.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
  // Side of the window's back buffer, of the read-back copy and of the quad, so a quad covers
  // every pixel ReadPixel can read.
  const UINT kSize = 64;

  // Matches D3DFVF_XYZRHW | D3DFVF_DIFFUSE: a pre-transformed position with rhw, then the diffuse
  // colour, 20 bytes per vertex.
  struct TColorVertex
  {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };

  // A 4 x 2 24-bit BMP of one colour.
  std::string MakeBmp(BYTE r, BYTE g, BYTE b)
  {
    // Four 3-byte pixels make 12 bytes, already a multiple of 4, so rows need no padding.
    const int width = 4, height = 2, rowBytes = 12;
    // 54 bytes of headers (14 for the file header, 40 for the info header), then 2 rows of 12
    // bytes: 78 bytes in all.
    std::string file(54 + rowBytes * height, '\0');
    BITMAPFILEHEADER *header = (BITMAPFILEHEADER *)file.data();
    header->bfType = 0x4D42;
    header->bfSize = (DWORD)file.size();
    header->bfOffBits = 54;
    BITMAPINFOHEADER *info = (BITMAPINFOHEADER *)(file.data() + 14);
    info->biSize = 40;
    info->biWidth = width;
    info->biHeight = height;
    info->biPlanes = 1;
    info->biBitCount = 24;
    // Every pixel gets the same colour, so the bottom-up row order of a positive height does not
    // matter; each pixel is written blue, green, red.
    for (int i = 0; i < width * height; ++i)
    {
      file[54 + i * 3] = (char)b;
      file[54 + i * 3 + 1] = (char)g;
      file[54 + i * 3 + 2] = (char)r;
    }
    return file;
  }

}

class RealDeviceTest : public testing::Test
{
protected:
  void SetUp() override
  {
    TestSupport::TTestDeviceOptions options;
    options.width = kSize;
    options.height = kSize;
    options.windowStyle = WS_OVERLAPPEDWINDOW;
    testDevice.reset(new TestSupport::CTestWindowDevice(options));
    ASSERT_EQ(D3D_OK, testDevice->Result());
    device = testDevice->Device();
    parameters = testDevice->Parameters();

    // Managers left by an earlier test are dropped so the pools used here start fresh.
    CVertexBufferManager::SetInstance(NULL);
    CIndexBufferManager::SetInstance(NULL);
    SetStateManager(new CStateManager());
    states = GetStateManager();
    states->SetDevice(device);
    // No lighting, no depth test and no culling, so a pre-transformed quad shows its diffuse
    // colour whichever way it winds.
    states->SetRenderState(D3DRS_LIGHTING, FALSE);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }

  void TearDown() override
  {
    // The pools and the state cache go before the device, so what they hold is given back before
    // the device's own release is checked.
    CVertexBufferManager::SetInstance(NULL);
    CIndexBufferManager::SetInstance(NULL);
    SetStateManager(NULL);
    if (device)
    {
      EXPECT_EQ(0u, testDevice->ReleaseDevice());
    }
    device = NULL;
    testDevice.reset();
  }

  // The back buffer's pixel at (x, y), as X8R8G8B8 without the X.
  D3DCOLOR ReadPixel(UINT x, UINT y)
  {
    // The back buffer is read through GetRenderTargetData into a lockable system-memory copy of
    // the same size.
    IDirect3DSurface9 *back = NULL, *copy = NULL;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, NULL);
    // Returned when any step fails; its top byte is set, so it can never equal a colour masked
    // below.
    D3DCOLOR colour = 0xDEADBEEF;
    if (back && copy && SUCCEEDED(device->GetRenderTargetData(back, copy)))
    {
      D3DLOCKED_RECT locked;
      if (SUCCEEDED(copy->LockRect(&locked, NULL, D3DLOCK_READONLY)))
      {
        // Row y begins y * Pitch bytes into the locked data and x indexes 4-byte pixels; the mask
        // drops the X byte.
        colour = ((const DWORD *)((const BYTE *)locked.pBits + y * locked.Pitch))[x] & 0x00FFFFFF;
        copy->UnlockRect();
      }
    }
    if (copy)
      copy->Release();
    if (back)
      back->Release();
    return colour;
  }

  // A full-screen quad of one colour from pooled buffers.
  void DrawQuad(ManagedVertexBufferPtr &vertices, ManagedIndexBufferPtr &indices, D3DCOLOR colour)
  {
    // Buffers are made only on the first call; later calls, such as after a Reset, reuse the same
    // pointers and only rewrite the vertices.
    if (!vertices)
    {
      // A neighbour in the same pool, so that the quad lies at an offset.
      BufferDesc desc = { 4 * sizeof(TColorVertex), D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DUSAGE_WRITEONLY,
                          D3DPOOL_DEFAULT, false, "RealDeviceTest" };
      neighbour = CVertexBufferManager::Instance()->CreateBuffer(desc);
      // Made after a neighbour of the same size, so it sits 4 * sizeof(TColorVertex) bytes in and
      // its indices start at 6, as the first test expects.
      vertices = CVertexBufferManager::Instance()->CreateBuffer(desc);
      BufferDesc indexDesc = { 6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
                               "RealDeviceTest" };
      neighbourIndices = CIndexBufferManager::Instance()->CreateBuffer(indexDesc);
      indices = CIndexBufferManager::Instance()->CreateBuffer(indexDesc);
      const WORD quad[6] = { 0, 1, 2, 1, 3, 2 };
      memcpy(indices->Lock(true), quad, sizeof(quad));
      memcpy(neighbourIndices->Lock(true), quad, sizeof(quad));
    }
    // Pre-transformed vertices sit half a pixel back, so the quad's edges fall on pixel borders
    // and it covers pixels 0 to 63 in each direction.
    const float edge = (float)kSize - 0.5f;
    const TColorVertex quad[4] = {
      { -0.5f, -0.5f, 0, 1, colour }, { edge, -0.5f, 0, 1, colour },
      { -0.5f, edge, 0, 1, colour }, { edge, edge, 0, 1, colour },
    };
    memcpy(vertices->Lock(true), quad, sizeof(quad));

    device->Clear(0, NULL, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    // The stream starts at the pool offset, so the quad's indices 0 to 3 address its own vertices
    // and not the neighbour's.
    device->SetStreamSource(0, vertices->GetBuffer(), vertices->GetOffset(), vertices->GetStride());
    device->SetIndices(indices->GetBuffer());
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetTexture(0, NULL);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The start index comes from the pool, since the quad's indices follow the neighbour's; 4
    // vertices, 2 triangles.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, indices->GetStartIndex(), 2);
    device->EndScene();
  }

  std::unique_ptr<TestSupport::CTestWindowDevice> testDevice;
  IDirect3DDevice9 *device = NULL;
  D3DPRESENT_PARAMETERS parameters;
  CStateManager *states = NULL;
  ManagedVertexBufferPtr neighbour;
  ManagedIndexBufferPtr neighbourIndices;
};

TEST_F(RealDeviceTest, PooledBuffersSurviveAReset)
{
  ManagedVertexBufferPtr vertices;
  ManagedIndexBufferPtr indices;
  DrawQuad(vertices, indices, 0xFFFF0000);
  EXPECT_EQ(4 * sizeof(TColorVertex), vertices->GetOffset());
  EXPECT_EQ(6u, indices->GetStartIndex());
  EXPECT_EQ(0x00FF0000u, ReadPixel(10, 10));

  // ResetDevice puts the cache back to its reset values, so the three draw states have to be set
  // again before drawing.
  ASSERT_TRUE(states->ResetDevice(&parameters));
  states->SetRenderState(D3DRS_LIGHTING, FALSE);
  states->SetRenderState(D3DRS_ZENABLE, FALSE);
  states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The same pooled buffers draw after the Reset; green in the middle shows both were usable
  // again.
  DrawQuad(vertices, indices, 0xFF00FF00);
  EXPECT_EQ(0x0000FF00u, ReadPixel(32, 40));

  // Everything released: the buffer counters are back at zero.
  vertices.reset();
  indices.reset();
  neighbour.reset();
  neighbourIndices.reset();
  CVertexBufferManager::SetInstance(NULL);
  CIndexBufferManager::SetInstance(NULL);
  // With the pointers and managers gone, only textures are left in the memory counters.
  const DeviceMemoryCounters &memory = states->GetMemoryCounters();
  EXPECT_EQ(0u, memory.vertexBuffers);
  EXPECT_EQ(0u, memory.indexBuffers);
  EXPECT_EQ(memory.loadedTextures + memory.createdTextures, memory.total);
}

TEST_F(RealDeviceTest, RenderTargetSurvivesAResetAndDrawsBack)
{
  CRenderToTexture target;
  ASSERT_EQ(S_OK, target.Create(device, 0, 0));
  EXPECT_EQ(kSize, target.GetWidth());

  ASSERT_TRUE(states->ResetDevice(&parameters));
  // Red, green, blue, alpha as floats: pure blue, read back as 0x000000FF once ReadPixel drops the
  // top byte.
  target.SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  ASSERT_EQ(S_OK, target.Begin());  // made again, cleared to blue
  ASSERT_EQ(S_OK, target.End());

  device->Clear(0, NULL, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->BeginScene();
  // Any state the cache sees set during the rect draw is restored by the pop.
  states->PushStates();
  DXUtil::DrwaRect(device, kSize, kSize, target.GetTexture());
  states->PopStates();
  device->EndScene();
  EXPECT_EQ(0x000000FFu, ReadPixel(20, 20));

  // The render target was created twice; both counted as created textures.
  EXPECT_EQ(2u * kSize * kSize * 4u, states->GetMemoryCounters().createdTextures);
  states->NotifyDeviceLost();  // gives back the default-pool resources before the device goes
}

TEST_F(RealDeviceTest, TexturesLoadFromAStorage)
{
  TestSupport::CMemoryStorage storage;
  storage.Add("Day_1.bmp", MakeBmp(0x10, 0x80, 0xF0));
  storage.Add("broken.jpg", std::string(100, 0x42));

  D3DXIMAGE_INFO info = {};
  IDirect3DTexture9 *texture =
    DXUtil::CreateTextureFromStorage(&storage, "Day_1.bmp", D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_A8R8G8B8, &info);
  ASSERT_TRUE(texture != NULL);
  EXPECT_EQ(4u, info.Width);
  EXPECT_EQ(1u, texture->GetLevelCount());
  D3DLOCKED_RECT locked;
  ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, NULL, D3DLOCK_READONLY));
  // A8R8G8B8 read as one DWORD: alpha 0xFF for a source without alpha, then red 0x10, green 0x80,
  // blue 0xF0.
  EXPECT_EQ(0xFF1080F0u, *(const DWORD *)locked.pBits);
  texture->UnlockRect(0);
  EXPECT_EQ(GetTextureByteSize(texture), states->GetMemoryCounters().loadedTextures);
  texture->Release();

  const uint32_t loaded = states->GetMemoryCounters().loadedTextures;
  // A name not in the storage and 100 bytes that are no image both yield NULL and leave the
  // counter unchanged.
  EXPECT_EQ(NULL, DXUtil::CreateTextureFromStorage(&storage, "missing.jpg", D3DX_DEFAULT, D3DX_DEFAULT,
                                                   D3DFMT_A8R8G8B8, NULL));
  EXPECT_EQ(NULL, DXUtil::CreateTextureFromStorage(&storage, "broken.jpg", D3DX_DEFAULT, D3DX_DEFAULT,
                                                   D3DFMT_A8R8G8B8, NULL));
  EXPECT_EQ(loaded, states->GetMemoryCounters().loadedTextures);
  // Every file opened from the storage was closed again, the failed loads included.
  EXPECT_EQ(0, storage.openFiles);
}
