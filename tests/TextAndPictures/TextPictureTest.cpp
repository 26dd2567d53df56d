// Text and rectangles drawn on the real device under Wine: a line of text in
// the baked font against a checked-in reference picture, and the rectangle
// fill's colour clamping.
#include "TextAndPictures/TextAndPicturesFixtures.h"

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/CachedText.h"
#include "Graphics/Font.h"

#include <stdlib.h>

namespace
{
  // Pixels of a system-memory X8R8G8B8 surface, row by row.
  std::vector<D3DCOLOR> SurfacePixels(IDirect3DSurface9 *surface, UINT width, UINT height)
  {
    std::vector<D3DCOLOR> pixels;
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, NULL, D3DLOCK_READONLY)))
      return pixels;
    for (UINT y = 0; y < height; ++y)
      for (UINT x = 0; x < width; ++x)
        pixels.push_back(((const D3DCOLOR *)((const BYTE *)locked.pBits + y * locked.Pitch))[x] & 0xFFFFFF);
    surface->UnlockRect();
    return pixels;
  }

  int ChannelDifference(D3DCOLOR a, D3DCOLOR b)
  {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
      most = std::max(most, abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)));
    return most;
  }
}

class TextPictureTest : public RealDeviceTest
{
};

TEST_F(TextPictureTest, TextLineMatchesTheReferencePicture)
{
  BitmapFont font;
  ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
  CachedText text;
  text.SetFont(&font);

  ASSERT_TRUE(SUCCEEDED(device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 64), 1.0f, 0)));
  ASSERT_TRUE(SUCCEEDED(device->BeginScene()));
  text.AddText("AVery 12:34", D3DXVECTOR2(6, 8), D3DXVECTOR4(1, 1, 1, 1), 0.9f);
  text.AddTextAligned("Horloge \xE9t\xE9", D3DXVECTOR2(128, 100), D3DXVECTOR2(0.5f, 0.5f),
                      D3DXVECTOR4(1.0f, 0.8f, 0.2f, 1.0f), 0.6f);
  text.Draw();
  device->EndScene();

  IDirect3DSurface9 *actual = CopyBackBuffer();
  ASSERT_TRUE(actual != NULL);
  const std::vector<D3DCOLOR> got = SurfacePixels(actual, kWidth, kHeight);
  // On a mismatch the picture drawn is left in the build folder for a look.
  const std::string drawn = TestSupport::WindowsPath(TestSupport::BuildDir() + "/TextAndPictures-TextLine.png");

  IDirect3DSurface9 *reference = NULL;
  device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &reference, NULL);
  const std::string referencePath =
    TestSupport::WindowsPath(TestSupport::SourceDir() + "/tests/TextAndPictures/reference/TextLine.png");
  if (!reference || FAILED(D3DXLoadSurfaceFromFileA(reference, NULL, NULL, referencePath.c_str(),
                                                    NULL, D3DX_FILTER_NONE, 0, NULL)))
  {
    D3DXSaveSurfaceToFileA(drawn.c_str(), D3DXIFF_PNG, actual, NULL, NULL);
    actual->Release();
    if (reference)
      reference->Release();
    FAIL() << "no reference picture " << referencePath << "; the drawn one is " << drawn;
  }
  const std::vector<D3DCOLOR> expected = SurfacePixels(reference, kWidth, kHeight);
  reference->Release();

  // Rasterisers differ in edge coverage: small differences are fine, a
  // missing, moved or differently kerned glyph is not.
  ASSERT_EQ(expected.size(), got.size());
  int differing = 0, lit = 0;
  for (size_t i = 0; i < got.size(); ++i)
  {
    differing += ChannelDifference(got[i], expected[i]) > 64 ? 1 : 0;
    lit += ChannelDifference(expected[i], D3DCOLOR_XRGB(0, 0, 64)) > 64 ? 1 : 0;
  }
  EXPECT_GT(lit, 500) << "the reference shows no text";
  EXPECT_LT(differing, lit / 50) << "the drawn picture is " << drawn;
  if (differing >= lit / 50)
    D3DXSaveSurfaceToFileA(drawn.c_str(), D3DXIFF_PNG, actual, NULL, NULL);
  actual->Release();
}

TEST_F(TextPictureTest, RectangleFillClampsItsColour)
{
  ASSERT_TRUE(SUCCEEDED(device->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0)));
  ASSERT_TRUE(SUCCEEDED(device->BeginScene()));
  Font::DrawRect(NULL, 10, 10, 50, 40, 1.5f, -0.2f, 0.5f, 1.0f);
  // Half alpha blends over what is there.
  Font::DrawRect(device, 60, 10, 100, 40, 1.0f, 1.0f, 1.0f, 0.5f);
  device->EndScene();
  EXPECT_EQ(0u, (unsigned)states->GetStateLevel());
  EXPECT_EQ(0xFF0080u, BackBufferPixel(30, 25));
  EXPECT_LE(ChannelDifference(D3DCOLOR_XRGB(128, 128, 128), BackBufferPixel(80, 25)), 2);
  EXPECT_EQ(0u, BackBufferPixel(5, 5));
  EXPECT_EQ(0u, BackBufferPixel(30, 45));
}
