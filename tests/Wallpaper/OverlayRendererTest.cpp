// The overlay renderer: the two YUV packings and the DirectDraw side.
#include "WallpaperFakes.h"

#include "Engine/Utils/Log.h"

namespace
{
  const DWORD kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
  const DWORD kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');

  std::vector<BYTE> Pack(const std::vector<DWORD> &pixels, bool shaderFrames, bool swapOrder = false)
  {
    std::vector<BYTE> out(pixels.size() * 2, 0);
    if (shaderFrames)
      OverlayRenderer::CopyYuvFrame(pixels.data(), (UINT)pixels.size(), 1, out.data(), (LONG)out.size(), swapOrder);
    else
      OverlayRenderer::CopyRgbFrame(pixels.data(), (UINT)pixels.size(), 1, out.data(), (LONG)out.size(), swapOrder);
    return out;
  }
}

TEST(OverlayConversion, ColourPairsBecomeUyvy)
{
  struct
  {
    DWORD p0, p1;
    BYTE expected[4];
  } cases[] = {
    {0x000000, 0x000000, {128, 16, 128, 16}},
    {0xFFFFFF, 0xFFFFFF, {129, 233, 129, 233}},
    // Chroma is the average of the pair: black and white.
    {0x000000, 0xFFFFFF, {128, 16, 128, 233}},
    // Pure red: Y = 63 + 16, U = 128 - 37, V = 128 + 111.
    {0xFF0000, 0xFF0000, {91, 79, 239, 79}},
    // Pure blue: U = 128 + 111, V = 128 - 17.
    {0x0000FF, 0x0000FF, {239, 41, 111, 41}},
  };
  for (const auto &c : cases)
  {
    std::vector<BYTE> out = Pack({c.p0, c.p1}, false);
    EXPECT_EQ(std::vector<BYTE>(c.expected, c.expected + 4), out) << std::hex << c.p0 << " " << c.p1;
  }
}

TEST(OverlayConversion, EveryColourStaysInVideoRange)
{
  // The integer terms must never leave a byte's range (no wrap to dark or
  // light spots).
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15)
      {
        DWORD pixel = (DWORD)((r << 16) | (g << 8) | b);
        std::vector<BYTE> out = Pack({pixel, pixel}, false);
        ASSERT_GE(out[1], 16);
        ASSERT_LE(out[1], 233);
        ASSERT_GE(out[0], 18);
        ASSERT_LE(out[0], 239);
        ASSERT_GE(out[2], 18);
        ASSERT_LE(out[2], 239);
      }
}

TEST(OverlayConversion, ShaderFramesArePackedFromTheirChannels)
{
  // Y in red, V in green, U in blue.
  std::vector<BYTE> out = Pack({0x10C020, 0x20A040}, true);
  EXPECT_EQ((std::vector<BYTE>{0x30, 0x10, 0xB0, 0x20}), out);
  std::vector<BYTE> swapped = Pack({0x10C020, 0x20A040}, true, true);
  EXPECT_EQ((std::vector<BYTE>{0x10, 0x30, 0x20, 0xB0}), swapped);
}

TEST(OverlayConversion, RowsFollowThePitchAndOddWidthsDropTheLastPixel)
{
  const UINT width = 3, height = 2;
  const LONG pitch = 16;
  // A black row over a white one: a source row read with the stride of the
  // pairs (2) instead of the width (3) would start row 1 with a black pixel.
  std::vector<DWORD> pixels = {0, 0, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  std::vector<BYTE> surface(pitch * height, 0xEE);
  OverlayRenderer::CopyRgbFrame(pixels.data(), width, height, surface.data(), pitch);
  // Row 0 starts at 0 with the black pair, row 1 at the pitch with the white
  // pair (source rows have no gaps).
  EXPECT_EQ(16, surface[1]);
  EXPECT_EQ(16, surface[3]);
  EXPECT_EQ(233, surface[pitch + 1]);
  EXPECT_EQ(233, surface[pitch + 3]);
  // One pair a row: the odd last pixel is not converted, bytes 4.. of each
  // row are not written.
  for (LONG row = 0; row < (LONG)height; ++row)
    for (LONG byte = 4; byte < pitch; ++byte)
      EXPECT_EQ(0xEE, surface[row * pitch + byte]) << "row " << row << ", byte " << byte;
}

TEST(OverlayRenderer, InitTakesUyvyAndRendersIntoTheBackBuffer)
{
  CDirectDrawScope ddraw;
  OverlayRenderer renderer;
  ASSERT_EQ(DD_OK, renderer.Init(4, 2));
  EXPECT_TRUE(renderer.IsInitialized());
  EXPECT_EQ(kUYVY, renderer.GetFourCC());
  CFakeSurface *back = ddraw->BackBuffer();
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(1, ddraw->m_pOverlay->m_nFills);

  std::vector<DWORD> frame = {0, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0};
  EXPECT_EQ(DD_OK, renderer.RenderFrame(frame.data()));
  EXPECT_EQ(1, ddraw->m_pOverlay->m_nFlips);
  EXPECT_EQ(16, back->m_Memory[1]);
  EXPECT_EQ(233, back->m_Memory[5]);
  EXPECT_EQ(233, back->m_Memory[back->m_nPitch + 1]);

  EXPECT_EQ(DD_OK, renderer.Update(0x100010));
  EXPECT_EQ((DWORD)(DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE), ddraw->m_pOverlay->m_dwLastUpdateFlags);
  EXPECT_EQ(0x100010u, ddraw->m_pOverlay->m_dwLastKey);
  EXPECT_EQ(static_cast<IDirectDrawSurface7 *>(ddraw->m_pPrimary), ddraw->m_pOverlay->m_pLastUpdateTarget);
}

TEST(OverlayRenderer, FallsBackToYuy2WithItsByteOrder)
{
  CDirectDrawScope ddraw;
  ddraw->m_FourCCs = {kYUY2};
  OverlayRenderer renderer;
  ASSERT_EQ(DD_OK, renderer.Init(2, 1));
  EXPECT_EQ((std::vector<DWORD>{kUYVY, kYUY2}), ddraw->m_TriedFourCCs);
  EXPECT_EQ(kYUY2, renderer.GetFourCC());
  DWORD frame[2] = {0, 0};
  renderer.RenderFrame(frame);
  const BYTE *bytes = ddraw->BackBuffer()->m_Memory.data();
  EXPECT_EQ((std::vector<BYTE>{16, 128, 16, 128}), std::vector<BYTE>(bytes, bytes + 4));
}

TEST(OverlayRenderer, RefusesAdaptersWithoutOverlaysOrFormats)
{
  {
    CDirectDrawScope ddraw;
    ddraw->m_dwCaps = DDCAPS_OVERLAY;
    OverlayRenderer renderer;
    EXPECT_EQ(E_FAIL, renderer.Init(4, 4));
    EXPECT_FALSE(renderer.IsInitialized());
    std::string log = MainLog.GetText();
    EXPECT_NE(std::string::npos,
              log.find("Bad overlay caps.\n"));
    EXPECT_NE(std::string::npos, log.find("Overlay.Enabled (true).\n"));
    EXPECT_NE(std::string::npos, log.find("Overlay.Stretch(false).\n"));
    EXPECT_NE(std::string::npos, log.find("Overlay.DestCKey(true).\n"));
  }
  {
    CDirectDrawScope ddraw;
    ddraw->m_FourCCs.clear();
    OverlayRenderer renderer;
    EXPECT_EQ(E_FAIL, renderer.Init(4, 4));
    EXPECT_NE(std::string::npos, MainLog.GetText().find("Error while creating overlay no overlay formats support.\n"));
  }
}

TEST(OverlayRenderer, LostSurfacesAreRestoredAndShownAgain)
{
  CDirectDrawScope ddraw;
  OverlayRenderer renderer;
  ASSERT_EQ(DD_OK, renderer.Init(2, 1));
  renderer.Update(0x100010);
  DWORD frame[2] = {0, 0};

  ddraw->m_pOverlay->m_bLost = true;
  EXPECT_EQ(DD_OK, renderer.RenderFrame(frame));
  EXPECT_EQ(1, ddraw->m_pOverlay->m_nRestores);
  EXPECT_EQ(2, ddraw->m_pOverlay->m_nUpdates);
  EXPECT_EQ(0x100010u, ddraw->m_pOverlay->m_dwLastKey);

  // A surface that cannot come back skips the frame.
  ddraw->m_pPrimary->m_bLost = true;
  ddraw->m_pPrimary->m_hRestoreResult = DDERR_GENERIC;
  EXPECT_EQ(E_FAIL, renderer.RenderFrame(frame));
  EXPECT_EQ(1, ddraw->m_pOverlay->m_nFlips);
}

TEST(OverlayRenderer, ThisMachinesDirectDrawHasNoOverlay)
{
  // Wine's DirectDraw offers no overlay: the set-up fails cleanly.
  OverlayRenderer renderer;
  EXPECT_TRUE(FAILED(renderer.Init(64, 64)));
  EXPECT_FALSE(renderer.IsInitialized());
  renderer.ReleaseSurfaces();
}
