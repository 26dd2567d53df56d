// The wallpaper output's overlay mode on a real device (Xvfb), with a
// DirectDraw of the test's own: the part driven on its own, without the
// framework.
#include "WallpaperFakes.h"

#include "Engine/Utils/Log.h"
#include "Engine/Framework/RenderToDesktop.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Framework/WallpaperOutput.h"

#include <d3d9.h>
#include <memory>

#include "support/LogCapture.h"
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
      GetStateManager()->SetDevice(m_Device->Device());
      m_Output.SetWallpaperMode(true);
      SetWallpaperFirstFrame(true);
    }
    void TearDown() override
    {
      m_Output.Shutdown();
      GetStateManager()->SetDevice(nullptr);
      m_Device.reset();
    }
    HRESULT Init() { return Init(m_Output); }
    HRESULT Init(CWallpaperOutput &output)
    {
      return output.Init(m_Device->Device(), m_Device->Parameters().BackBufferWidth,
                         m_Device->Parameters().BackBufferHeight);
    }
    HRESULT RenderFrame()
    {
      return m_Output.RenderFrame(m_Device->Device(), m_Device->Parameters().BackBufferWidth,
                                  m_Device->Parameters().BackBufferHeight);
    }
    // One frame of a single colour through the wallpaper's path.
    void DrawFrame(D3DCOLOR colour)
    {
      m_Output.SetRenderTarget(m_Device->Device());
      m_Device->Device()->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
      RenderFrame();
    }

    CDesktopScope m_Desktop;
    CDirectDrawScope m_DirectDraw;
    std::unique_ptr<TestSupport::CTestWindowDevice> m_Device;
    CWallpaperOutput m_Output;
  };
}

TEST_F(WallpaperRenderingTest, FramesReachTheOverlayAsYuvAndTheKeyFollowsOnTheSecond)
{
  ASSERT_EQ(0, Init());
  EXPECT_TRUE(m_Output.IsReady());
  ASSERT_NE(nullptr, m_Output.GetDesktop());
  EXPECT_TRUE(m_Output.GetDesktop()->IsReady());
  // The shader of the program's resources assembles here.
  EXPECT_NE(nullptr, m_Output.GetOverlayShader());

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
  m_Output.Shutdown();
  EXPECT_EQ(RGB(58, 110, 165), m_Desktop.m_Desktop.m_Colour);
}

TEST_F(WallpaperRenderingTest, AdapterWithoutOverlayFailsTheSetUpAndLogsOneRenderError)
{
  m_DirectDraw->m_dwCKeyCaps = 0;
  EXPECT_EQ(E_FAIL, Init());
  EXPECT_FALSE(m_Output.IsReady());
  EXPECT_NE(std::string::npos, MainLog.GetText().find("Failed to initialize RenderToDesktop object: E_FAIL\n"));
  EXPECT_FALSE(m_Output.GetDesktop()->IsReady());

  TestSupport::CLogMark before;
  RenderFrame();
  RenderFrame();
  std::string added = before.Text();
  const std::string line = "Wallpaper render error: render to desktop is not initialized.\n";
  size_t first = added.find(line);
  EXPECT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, added.find(line, first + 1));
}

TEST_F(WallpaperRenderingTest, SecondDeviceCreationSavesTheUsersDesktopNotOurs)
{
  ASSERT_EQ(0, Init());
  m_Output.GetDesktop()->ApplyWallpaper();
  m_Output.GetDesktop()->SetKeyColour();
  EXPECT_EQ(WallpaperKeyColour, m_Desktop.m_Desktop.m_Colour);

  ASSERT_EQ(0, Init());
  EXPECT_EQ("C:\\Users\\me\\lake.jpg", m_Output.GetDesktop()->GetSavedWallpaper());
  EXPECT_EQ(RGB(58, 110, 165), m_Output.GetDesktop()->GetSavedColour());
}

// The output owns the desktop swap: when it goes without a Shutdown (a run
// that ends early), the user's desktop is put back all the same.
TEST_F(WallpaperRenderingTest, AnOutputThatGoesPutsTheUsersDesktopBack)
{
  {
    CWallpaperOutput output;
    output.SetWallpaperMode(true);
    ASSERT_EQ(0, Init(output));
    output.GetDesktop()->ApplyWallpaper();
    output.GetDesktop()->SetKeyColour();
    EXPECT_EQ(WallpaperKeyColour, m_Desktop.m_Desktop.m_Colour);
  }
  EXPECT_EQ(RGB(58, 110, 165), m_Desktop.m_Desktop.m_Colour);
}

// Running is the mode with its output ready: composition mode is ready
// without an overlay, a failed overlay is not.
TEST_F(WallpaperRenderingTest, RunningNeedsTheModeAndAReadyOutput)
{
  CWallpaperOutput output;
  EXPECT_FALSE(output.IsRunning());
  output.MarkComposedReady();
  EXPECT_FALSE(output.IsRunning()) << "ready, but not the wallpaper mode";
  output.SetWallpaperMode(true);
  EXPECT_TRUE(output.IsRunning());
  EXPECT_EQ(nullptr, output.GetDesktop());

  m_DirectDraw->m_dwCKeyCaps = 0;
  EXPECT_EQ(E_FAIL, Init(output));
  EXPECT_FALSE(output.IsRunning());
}
