// TextAndPicturesFixtures.h
//
// Fixtures of the text and picture tests (bitmap fonts, cached text, the
// debug overlay, screenshots, device-state dumps, texture conversion):
//  - Fnt0Builder makes small "fnt0" fonts in memory (a few glyphs on a tiny
//    TGA page), so each test shows exactly the layout it checks;
//  - RealDeviceTest opens a small window and a real Direct3D 9 device under
//    the test display and attaches the state cache to it;
//  - FakeRenderTest (shared) attaches the state cache to the recording fake.
#pragma once

#include "support/GTest.h"
#include "support/LogCapture.h"
#include "support/TestDevice.h"
#include "Graphics/FakeRenderFixture.h"

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/ResourceManager.h"
#include "Engine/Graphics/StateManager.h"

#include <d3d9.h>
#include <d3dx9.h>
#include <memory>
#include <stdint.h>
#include <string>
#include <vector>

struct Fnt0Builder
{
  struct Glyph
  {
    uint16_t code;
    int32_t xOffset, yOffset, x, y, width, height, advance;
  };
  struct Pair
  {
    uint16_t first, second;
    int32_t amount;
  };

  char version = '0';
  int32_t lineHeight = 16;
  int32_t textureWidth = 64, textureHeight = 32;
  std::vector<Glyph> glyphs;
  std::vector<Pair> pairs;

  // 'A', 'V', 'x', ' ' with simple metrics: 'A' 10 wide, 'V' 9, 'x' 7, ' ' 5.
  static Fnt0Builder FourGlyphs();

  Fnt0Builder &Add(uint16_t code, int32_t width, int32_t advance, int32_t x = 0);
  Fnt0Builder &Kern(uint16_t first, uint16_t second, int32_t amount);

  // A white 32-bit TGA page of the texture size, alpha 255 everywhere.
  std::vector<uint8_t> Page() const;
  std::vector<uint8_t> Bytes() const;
};

// Little-endian field writes into built font bytes.
void PokeInt32(std::vector<uint8_t> &bytes, size_t offset, int32_t value);

class RealDeviceTest : public testing::Test
{
protected:
  static const UINT kWidth = 256;
  static const UINT kHeight = 128;

  void SetUp() override;
  void TearDown() override;

  std::string NewLog() const { return logMark.Text(); }
  // The back buffer's colour at a pixel, A8R8G8B8.
  D3DCOLOR BackBufferPixel(UINT x, UINT y);
  // The back buffer copied into a system-memory surface (caller releases).
  IDirect3DSurface9 *CopyBackBuffer();

  std::unique_ptr<TestSupport::CTestWindowDevice> testDevice;
  IDirect3D9 *d3d = NULL;
  IDirect3DDevice9 *device = NULL;
  CStateManager *states = NULL;
  TestSupport::CLogMark logMark;
};
