// The overlay mode's frame path on a real device (Xvfb), with a DirectDraw
// of the test's own.
#include "WallpaperFakes.h"

#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/StateManager.h"

#include <d3d9.h>
#include <memory>

#include "support/TestDevice.h"

namespace
{
  class WallpaperRenderingTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      m_Device.reset(new TestSupport::CTestWindowDevice(TestSupport::TTestDeviceOptions{16, 8}));
      ASSERT_EQ(D3D_OK, m_Device->Result());
      m_App.m_PresentParams = m_Device->Parameters();
      m_App.m_pd3dDevice = m_Device->Device();
      GetStateManager()->SetDevice(m_App.m_pd3dDevice);
      m_App.m_bWallpaperMode = true;
      SetWallpaperFirstFrame(true);
    }
    void TearDown() override
    {
      m_App.DeleteRenderToDesktop();
      GetStateManager()->SetDevice(nullptr);
      m_App.m_pd3dDevice = nullptr;
      m_Device.reset();
    }
    // One frame of a single colour through the wallpaper's path.
    void DrawFrame(D3DCOLOR colour)
    {
      m_App.SetWallpaperRenderTarget();
      m_App.m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
      m_App.RenderToWallpaper();
    }

    CDesktopScope m_Desktop;
    CDirectDrawScope m_DirectDraw;
    std::unique_ptr<TestSupport::CTestWindowDevice> m_Device;
    CD3DApplication m_App{""};
  };
}

TEST_F(WallpaperRenderingTest, FramesReachTheOverlayAsYuvAndTheKeyFollowsOnTheSecond)
{
  ASSERT_EQ(0, m_App.InitWallpaperRendering());
  EXPECT_TRUE(m_App.m_bWallpaperReady);
  ASSERT_NE(nullptr, m_App.m_pRenderToDesktop);
  EXPECT_TRUE(m_App.m_pRenderToDesktop->IsReady());
  // The shader of the program's resources assembles here.
  EXPECT_NE(nullptr, m_App.m_pOverlayShader);

  DrawFrame(D3DCOLOR_XRGB(255, 0, 0));
  CFakeSurface *back = m_DirectDraw->BackBuffer();
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(1, back->m_pOwner->m_pOverlay->m_nFlips);
  EXPECT_EQ(0, m_DirectDraw->m_pOverlay->m_nUpdates);
  const BYTE expected[4] = {91, 79, 239, 79};  // red as U, Y0, V, Y1
  for (LONG row = 0; row < 8; row += 7)
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(expected[i], back->m_Memory[row * back->m_nPitch + 28 + i], 4) << row << " " << i;

  DrawFrame(D3DCOLOR_XRGB(0, 0, 0));
  EXPECT_EQ(1, m_DirectDraw->m_pOverlay->m_nUpdates);
  EXPECT_EQ(WallpaperKeyColour, m_DirectDraw->m_pOverlay->m_dwLastKey);
  EXPECT_EQ(WallpaperKeyColour, m_Desktop.m_Desktop.m_Colour);
  EXPECT_NEAR(16, back->m_Memory[1], 3);
  EXPECT_NEAR(128, back->m_Memory[0], 3);

  // The object goes at the end of the run with the user's colour back.
  m_App.DeleteRenderToDesktop();
  EXPECT_EQ(RGB(58, 110, 165), m_Desktop.m_Desktop.m_Colour);
}

TEST_F(WallpaperRenderingTest, AdapterWithoutOverlayFailsTheSetUpAndLogsOneRenderError)
{
  m_DirectDraw->m_dwCKeyCaps = 0;
  EXPECT_EQ(E_FAIL, m_App.InitWallpaperRendering());
  EXPECT_FALSE(m_App.m_bWallpaperReady);
  EXPECT_NE(std::string::npos, MainLog.GetText().find("Failed to initialize RenderToDesktop object: E_FAIL\n"));
  EXPECT_FALSE(m_App.m_pRenderToDesktop->IsReady());

  std::string before = MainLog.GetText();
  m_App.RenderToWallpaper();
  m_App.RenderToWallpaper();
  std::string added = MainLog.GetText().substr(before.size());
  const std::string line = "Wallpaper render error: render to desktop is not initialized.\n";
  size_t first = added.find(line);
  EXPECT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, added.find(line, first + 1));
}

TEST_F(WallpaperRenderingTest, SecondDeviceCreationSavesTheUsersDesktopNotOurs)
{
  ASSERT_EQ(0, m_App.InitWallpaperRendering());
  m_App.m_pRenderToDesktop->ApplyWallpaper();
  m_App.m_pRenderToDesktop->SetKeyColour();
  EXPECT_EQ(WallpaperKeyColour, m_Desktop.m_Desktop.m_Colour);

  ASSERT_EQ(0, m_App.InitWallpaperRendering());
  EXPECT_EQ("C:\\Users\\me\\lake.jpg", m_App.m_pRenderToDesktop->GetSavedWallpaper());
  EXPECT_EQ(RGB(58, 110, 165), m_App.m_pRenderToDesktop->GetSavedColour());
}
