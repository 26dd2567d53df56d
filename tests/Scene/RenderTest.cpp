// A scene package drawn on the real Direct3D device under Wine: one frame is
// rendered and its pixels are read back.
#include "support/GTest.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"
#include "PackageBuilder.h"
#include "support/TestDevice.h"

#include <memory>

using namespace PackageBuilder;

namespace
{
  const UINT kSize = 128;

  class RealDevice : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      m_folder.SetRootPath(TestSupport::TempDir().c_str());
      Storage::GetMainStorage()->AddStorage(&m_folder, true);
      WriteBasicEffects();
      TestSupport::TTestDeviceOptions options;
      options.width = kSize;
      options.height = kSize;
      options.windowStyle = WS_POPUP | WS_VISIBLE;
      options.title = "scene";
      m_testDevice.reset(new TestSupport::CTestWindowDevice(options));
      ASSERT_EQ(S_OK, m_testDevice->Result());
      m_device = m_testDevice->Device();
      GetStateManager()->SetDevice(m_device);
    }

    void TearDown() override
    {
      Storage::GetMainStorage()->RemoveStorage(&m_folder);
      if (m_device)
      {
        GetStateManager()->NotifyDeviceLost(); // drops the pooled device buffers
        GetStateManager()->SetDevice(nullptr);
        m_device = NULL;
      }
      m_testDevice.reset();
    }

    // Renders one frame of the scene and reads the back buffer.
    std::vector<DWORD> DrawFrame(Scene &scene)
    {
      m_device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
      m_device->BeginScene();
      scene.Render();
      m_device->EndScene();
      std::vector<DWORD> pixels(kSize * kSize, 0);
      IDirect3DSurface9 *target = NULL, *copy = NULL;
      m_device->GetRenderTarget(0, &target);
      m_device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                            NULL);
      if (target && copy && SUCCEEDED(m_device->GetRenderTargetData(target, copy)))
      {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, NULL, D3DLOCK_READONLY)))
        {
          for (UINT y = 0; y < kSize; ++y)
            memcpy(&pixels[y * kSize], (BYTE *)locked.pBits + y * locked.Pitch, kSize * 4);
          copy->UnlockRect();
        }
      }
      if (copy)
        copy->Release();
      if (target)
        target->Release();
      return pixels;
    }

    Storage::CDiskStorage m_folder;
    std::unique_ptr<TestSupport::CTestWindowDevice> m_testDevice;
    IDirect3DDevice9 *m_device = NULL;
  };

  DWORD At(const std::vector<DWORD> &pixels, int x, int y)
  {
    return pixels[y * kSize + x] & 0xFFFFFF;
  }

  int Red(DWORD c) { return (c >> 16) & 0xFF; }
  int Green(DWORD c) { return (c >> 8) & 0xFF; }
  int Blue(DWORD c) { return c & 0xFF; }

  // A 2 x 2 picture of one colour as a 24-bit BMP file.
  std::string SolidBmp(BYTE r, BYTE g, BYTE b)
  {
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    const DWORD rowBytes = 8; // 2 pixels of 3 bytes, padded to 4
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + rowBytes * 2;
    info.biSize = sizeof(info);
    info.biWidth = 2;
    info.biHeight = 2;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::string bytes((const char *)&file, sizeof(file));
    bytes.append((const char *)&info, sizeof(info));
    for (int row = 0; row < 2; ++row)
    {
      const char pixel[3] = {(char)b, (char)g, (char)r};
      bytes.append(pixel, 3);
      bytes.append(pixel, 3);
      bytes.append(2, '\0');
    }
    return bytes;
  }

  D3DXMATRIX IdentityMatrix()
  {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }

  // Camera01 at z = 10 looks down -z with a 90 degree view: at the origin
  // plane one unit is 6.4 pixels.
  ScenePack::Scene LitScene(bool withCamera)
  {
    ScenePack::Scene scene;
    AddMaterial(scene, "White", 1, 1, 1);
    AddMaterial(scene, "Red", 1, 0, 0);
    AddPointLight(scene, "Omni01", Translation(0, 0, 8), 1000);
    ScenePack::GeomObject *dummy = scene.add_geomobject();
    SetObject(dummy->mutable_object(), "Dummy01", "", Translation(5, 0, 0));
    AddQuadObject(scene, "Red01", "Dummy01", Translation(1, 4, 0), 2, "Red");
    AddQuadObject(scene, "Quad01", "", IdentityMatrix(), 6, "White");
    // A label modelled in its xz plane: as a billboard its +y axis turns to
    // the camera, so it shows its face whatever its own rotation.
    D3DXMATRIX turnedAway;
    D3DXMatrixRotationZ(&turnedAway, 1.2f);
    turnedAway._41 = -6;
    ScenePack::Mesh *label =
        AddQuadObject(scene, "bb2_Marker01", "", turnedAway, 2, "White")->mutable_meshframe(0)->mutable_mesh(0);
    std::string vertices = label->vertices();
    Vertex *v = (Vertex *)&vertices[0];
    for (int i = 0; i < 4; ++i)
    {
      std::swap(v[i].y, v[i].z);
      std::swap(v[i].ny, v[i].nz);
    }
    label->set_vertices(vertices);
    // A quad textured from the package's own picture, below the centre.
    ScenePack::TextureImage *image = scene.add_textureimage();
    image->set_name("blue.bmp");
    image->set_data(SolidBmp(0, 0, 255));
    ScenePack::TextureMap *map = AddMaterial(scene, "Painted", 1, 1, 1)->add_texturemap();
    map->set_typename_("Diffuse");
    map->set_texcoordchannel(0);
    map->add_texture("blue.bmp");
    AddQuadObject(scene, "Painted01", "", Translation(0, -6, 0), 2, "Painted");
    if (withCamera)
      AddCamera(scene, "Camera01", Translation(0, 0, 10), 1.5707964f, 1.0f, 1.0f, 100.0f);
    SetColor(scene.mutable_environment()->mutable_ambient(), 0, 0, 0, 1);
    return scene;
  }
}

TEST_F(RealDevice, DrawsALitSceneWithParentsAndBillboards)
{
  WritePackage(LitScene(true), "lit.sss");
  Scene scene(m_device);
  ASSERT_TRUE(scene.Load("lit.sss", nullptr));
  std::vector<DWORD> pixels = DrawFrame(scene);

  DWORD centre = At(pixels, 64, 64);
  EXPECT_GT(Red(centre), 200);
  EXPECT_GT(Green(centre), 200);
  EXPECT_GT(Blue(centre), 200);
  // Red01 at x = 5 + 1, y = 4 through its parent: right of and above the centre.
  DWORD red = At(pixels, 64 + 38, 64 - 26);
  EXPECT_GT(Red(red), 150);
  EXPECT_LT(Green(red), 40);
  // The billboard at x = -6 was turned to face the camera, so it shows.
  DWORD marker = At(pixels, 64 - 38, 64);
  EXPECT_GT(Green(marker), 100);
  // The textured quad at y = -6 shows its picture.
  DWORD painted = At(pixels, 64, 64 + 38);
  EXPECT_GT(Blue(painted), 150);
  EXPECT_LT(Red(painted), 40);
  EXPECT_NE(nullptr, scene.FindTexture("blue.bmp", 0));
  // Background stays black.
  EXPECT_EQ(0u, At(pixels, 2, 2));
  EXPECT_EQ(0, GetStateManager()->GetStateLevel());
}

TEST_F(RealDevice, APackageWithoutCameraStillDraws)
{
  WritePackage(LitScene(false), "nocamera.sss");
  Scene scene(m_device);
  ASSERT_TRUE(scene.Load("nocamera.sss", nullptr));
  EXPECT_EQ(nullptr, scene.GetActiveCamera());
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  GetStateManager()->SetTransform(D3DTS_VIEW, &identity);
  D3DXMATRIX ortho;
  D3DXMatrixOrthoLH(&ortho, 20, 20, -10, 10);
  GetStateManager()->SetTransform(D3DTS_PROJECTION, &ortho);
  std::vector<DWORD> pixels = DrawFrame(scene);
  // The device keeps the view it had; the white quad is in the middle.
  EXPECT_GT(Red(At(pixels, 64, 64)), 200);
}

TEST_F(RealDevice, ReplacedTexturesAreReleased)
{
  Scene scene(m_device);
  IDirect3DTexture9 *first = NULL, *second = NULL;
  ASSERT_EQ(S_OK, m_device->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &first, NULL));
  ASSERT_EQ(S_OK, m_device->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &second, NULL));
  first->AddRef(); // the test's own reference
  scene.AddTexture("dial.jpg", 0, first);
  scene.AddTexture("dial.jpg", 0, second);
  EXPECT_EQ(second, scene.FindTexture("dial.jpg", 0));
  EXPECT_EQ(nullptr, scene.FindTexture("dial.jpg", 7));
  EXPECT_EQ(0u, first->Release()); // the scene gave its reference back
}

TEST_F(RealDevice, TheBuiltInPackageLoadsAndDraws)
{
  // The build makes the package before this program: without it the build is broken.
  std::string path = TestSupport::BuildDir() + "/generated/orvane.sss";
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(TestSupport::WindowsPath(path).c_str()))
      << "the built-in package is missing: " << path;
  Storage::CDiskStorage generated;
  generated.SetRootPath(TestSupport::WindowsPath(TestSupport::BuildDir() + "/generated").c_str());
  Storage::GetMainStorage()->AddStorage(&generated, true);
  {
    Scene scene(m_device);
    int total = scene.ParseSceneFile("orvane.sss");
    EXPECT_GT(total, 0);
    ASSERT_TRUE(scene.Load("orvane.sss", nullptr));
    ASSERT_NE(nullptr, scene.GetActiveCamera());
    EXPECT_NE(nullptr, scene.FindGeomObject("Arrow_hour01"));
    EXPECT_FALSE(scene.GetRenderQueue().empty());
    scene.GetActiveCamera()->SetAspectRatio(1.0f);
    std::vector<DWORD> pixels = DrawFrame(scene);
    size_t lit = 0;
    for (DWORD p : pixels)
      lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, pixels.size() / 10); // the clock fills a good part of the frame
    EXPECT_EQ(0, GetStateManager()->GetStateLevel());
  }
  Storage::GetMainStorage()->RemoveStorage(&generated);
}

TEST_F(RealDevice, DebugGizmoQueuesAxesNameAndKeyPath)
{
  CDebugInfo *overlay = CDebugInfo::Instance();
  overlay->Clear();
  Camera camera("Viewer");
  camera.SetWorldMatrix(Translation(0, 0, 50));
  camera.Apply(m_device);
  Object root("Root"), marked("Marked");
  root.AddChild(&marked);
  marked.AddKey(0, Translation(0, 0, 0));
  marked.AddKey(100, Translation(5, 0, 0));
  marked.SetDebugDraw(true);
  root.UpdateHierarchy(); // the root itself draws nothing; its child does
  EXPECT_GT(overlay->GetTriangles().GetPrimitiveCount(), 0u); // the three arrows
  EXPECT_EQ(2u, overlay->GetLines().GetPrimitiveCount());     // the path through two keys
  EXPECT_EQ(1u, overlay->GetQueuedText().GetLines().size());  // the name
  overlay->Clear();
}
