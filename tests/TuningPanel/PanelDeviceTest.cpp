// The tuning panel drawn on the real device: the built-in tuning values, the
// baked overlay font, the text batch and the background rectangles.
#include "support/GTest.h"

#include <windows.h>
#include <d3d9.h>
#include <memory>

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/CachedText.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Utils/TuningControl.h"
#include "Engine/Graphics/TuningPanelText.h"
#include "support/TestDevice.h"

namespace
{
  // The window, the back buffer and Pixels all use this size. Pixel (x, y) is at index y * kWidth
  // + x.
  const UINT kWidth = 512, kHeight = 384;
  // D3DCOLOR_XRGB sets the top byte to 0xFF, which Pixels drops. That is why the checks compare
  // with kClear & 0xFFFFFF.
  const D3DCOLOR kClear = D3DCOLOR_XRGB(64, 64, 64);


  class PanelDevice : public testing::Test
  {
  protected:
    // Set up like RealDeviceTest, but without a depth buffer, so the test's Clear touches only the
    // target.
    void SetUp() override
    {
      CVertexBufferManager::SetInstance(NULL);
      CIndexBufferManager::SetInstance(NULL);
      SetStateManager(new CStateManager());
      TestSupport::TTestDeviceOptions options;
      options.width = kWidth;
      options.height = kHeight;
      options.windowStyle = WS_POPUP | WS_VISIBLE;
      options.title = "panel";
      options.depthStencil = false;
      options.swapEffect = D3DSWAPEFFECT_COPY;
      options.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
      testDevice.reset(new TestSupport::CTestWindowDevice(options));
      device = testDevice->Device();
      // A failed ASSERT returns from SetUp before the state manager is given the device.
      ASSERT_TRUE(device) << std::hex << testDevice->Result();
      GetStateManager()->SetDevice(device);
    }

    void TearDown() override
    {
      // The buffer managers and state manager go first. device is cleared before testDevice is
      // destroyed.
      CVertexBufferManager::SetInstance(NULL);
      CIndexBufferManager::SetInstance(NULL);
      SetStateManager(NULL);
      device = NULL;
      testDevice.reset();
    }

    // The back buffer's pixels, X8R8G8B8 without the unused byte.
    std::vector<D3DCOLOR> Pixels()
    {
      // The result is empty if any step fails. The test checks the size before indexing.
      std::vector<D3DCOLOR> pixels;
      IDirect3DSurface9 *back = NULL, *copy = NULL;
      device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
      device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, NULL);
      D3DLOCKED_RECT locked;
      if (back && copy && SUCCEEDED(device->GetRenderTargetData(back, copy)) &&
          SUCCEEDED(copy->LockRect(&locked, NULL, D3DLOCK_READONLY)))
      {
        for (UINT y = 0; y < kHeight; ++y)
          for (UINT x = 0; x < kWidth; ++x)
            pixels.push_back(((const D3DCOLOR *)((const BYTE *)locked.pBits + y * locked.Pitch))[x] & 0xFFFFFF);
        copy->UnlockRect();
      }
      if (back)
        back->Release();
      if (copy)
        copy->Release();
      return pixels;
    }

    std::unique_ptr<TestSupport::CTestWindowDevice> testDevice;
    IDirect3DDevice9 *device = NULL;
  };
}

TEST_F(PanelDevice, PanelDrawsTextsOverTheirBackgrounds)
{
  BitmapFont font;
  ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
  CachedText text;
  text.SetFont(&font);
  // The row band checked below is h pixels tall, from y to y + h.
  const int h = font.GetLineHeight();
  ASSERT_GT(h, 0);

  TuningControl control;
  ASSERT_TRUE(control.LoadBuiltIn());
  // A blue background, the current row (LogoColorR, depth 1) at (10, 150).
  *control.GetValue("Tuning.Colors.BackgroundColor.b") = 1.0f;
  *control.GetValue("Tuning.Pos.y") = 150;
  *control.GetValue("Tuning.ShowedParametersDispl") = 3;
  // LogoColorR must be the current row for the position and depth used below to be right.
  ASSERT_EQ("LogoColorR", control.GetCurrentPath());

  ASSERT_TRUE(SUCCEEDED(device->Clear(0, NULL, D3DCLEAR_TARGET, kClear, 1.0f, 0)));
  ASSERT_TRUE(SUCCEEDED(device->BeginScene()));
  // The panel queues texts into the batch, and text.Draw issues them in the same scene after
  // DrawTuningPanel.
  DrawTuningPanel(control, text, 1.0f);
  text.Draw();
  device->EndScene();
  const std::vector<D3DCOLOR> pixels = Pixels();
  ASSERT_EQ((size_t)kWidth * kHeight, pixels.size());
  auto at = [&](int x, int y) { return pixels[(size_t)y * kWidth + x]; };

  // The current row's background reaches the margins (3, 5) around it.
  const int x = 10 + 15, y = 150;
  // The row starts at x = 25 (10 plus a tab shift of 15). Two pixels left of it and four above y
  // lie inside the margins of 3 and 5, as does y + h + 3 below.
  EXPECT_EQ(0x0000FFu, at(x - 2, y - 4));
  EXPECT_EQ(0x0000FFu, at(x - 2, y + h + 3));
  // (20, 143) lies beyond both margins, so it keeps the clear grey.
  EXPECT_EQ(kClear & 0xFFFFFF, at(x - 5, y - 7));
  // Texts lie over it: its band holds lit pixels of neither colour.
  int lit = 0;
  // Within the 200-pixel-wide band, more than 50 pixels that are neither blue nor grey mean glyphs
  // were drawn over the background.
  for (int py = y; py < y + h; ++py)
    for (int px = x; px < x + 200; ++px)
      lit += at(px, py) != 0x0000FFu && at(px, py) != (kClear & 0xFFFFFF) ? 1 : 0;
  EXPECT_GT(lit, 50);
  // Far from the panel nothing was drawn.
  EXPECT_EQ(kClear & 0xFFFFFF, at(kWidth - 2, kHeight - 2));
  // Drawing must leave the state manager's level back at 0.
  EXPECT_EQ(0u, (unsigned)GetStateManager()->GetStateLevel());
}
