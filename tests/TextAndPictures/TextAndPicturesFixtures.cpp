// TextAndPicturesFixtures.cpp
#include "TextAndPictures/TextAndPicturesFixtures.h"

#include <string.h>

// Each glyph sits right after the previous one on the page (x 0, 10, 20, 30). Each advance equals
// its width, so the glyphs touch without overlapping. No kerning pairs are added.
Fnt0Builder Fnt0Builder::FourGlyphs()
{
  Fnt0Builder font;
  font.Add('A', 10, 10, 0).Add('V', 9, 9, 10).Add('x', 7, 7, 20).Add(' ', 5, 5, 30);
  return font;
}

Fnt0Builder &Fnt0Builder::Add(uint16_t code, int32_t width, int32_t advance, int32_t x)
{
  // The offsets and y are 0, and the height is copied from lineHeight when Add is called. Setting
  // lineHeight afterwards leaves earlier glyphs with the old height.
  glyphs.push_back(Glyph{code, 0, 0, x, 0, width, lineHeight, advance});
  // Returns the builder itself so calls chain, as in FourGlyphs.
  return *this;
}

Fnt0Builder &Fnt0Builder::Kern(uint16_t first, uint16_t second, int32_t amount)
{
  pairs.push_back(Pair{first, second, amount});
  return *this;
}

namespace
{
  // Appends the value little-endian: 0x01020304 appends 04 03 02 01. The cast to uint32_t makes a
  // negative value shift as its two's-complement bits.
  void Put32(std::vector<uint8_t> &out, int32_t value)
  {
    for (int i = 0; i < 4; ++i)
      out.push_back((uint8_t)((uint32_t)value >> (8 * i)));
  }
}

// Overwrites four bytes in place with the same little-endian layout as Put32. offset + 3 must lie
// inside the vector. In the Bytes layout the line height is at 8, the texture size at 12 and 16,
// the page size at 20, the glyph count at 24, the pair count at 28, and the first glyph at 32.
void PokeInt32(std::vector<uint8_t> &bytes, size_t offset, int32_t value)
{
  for (int i = 0; i < 4; ++i)
    bytes[offset + i] = (uint8_t)((uint32_t)value >> (8 * i));
}

std::vector<uint8_t> Fnt0Builder::Page() const
{
  // In the 18-byte TGA header, byte 2 = 2 marks uncompressed true colour. Bytes 12-15 hold the
  // width and height as 16-bit little-endian values, byte 16 is 32 bits per pixel, and 0x28 is 8
  // alpha bits plus the top-left origin bit.
  std::vector<uint8_t> tga(18, 0);
  tga[2] = 2;
  tga[12] = (uint8_t)textureWidth;
  tga[13] = (uint8_t)(textureWidth >> 8);
  tga[14] = (uint8_t)textureHeight;
  tga[15] = (uint8_t)(textureHeight >> 8);
  tga[16] = 32;
  tga[17] = 0x28;
  // Pixel data follows the header with every byte 255. For the default 64 x 32 texture that is
  // 8192 bytes, a page of 8210.
  tga.resize(18 + (size_t)textureWidth * textureHeight * 4, 255);
  return tga;
}

std::vector<uint8_t> Fnt0Builder::Bytes() const
{
  const std::vector<uint8_t> page = Page();
  // Eight header bytes: the magic, the version character and three 0xCC filler bytes. Six int32
  // fields follow, then the glyph and pair tables.
  std::vector<uint8_t> out = {'f', 'n', 't', '0', (uint8_t)version, 0xCC, 0xCC, 0xCC};
  Put32(out, lineHeight);
  Put32(out, textureWidth);
  Put32(out, textureHeight);
  Put32(out, (int32_t)page.size());
  Put32(out, (int32_t)glyphs.size());
  Put32(out, (int32_t)pairs.size());
  for (const Glyph &g : glyphs)
  {
    // The code fills the low 16 bits and 0xCC the upper half, so 'A' (0x41) is written as 41 00 CC
    // CC. Each glyph record is eight int32 values, 32 bytes.
    Put32(out, (int32_t)(0xCCCC0000u | g.code));
    Put32(out, g.xOffset);
    Put32(out, g.yOffset);
    Put32(out, g.x);
    Put32(out, g.y);
    Put32(out, g.width);
    Put32(out, g.height);
    Put32(out, g.advance);
  }
  // Each pair takes 8 bytes: two 16-bit codes little-endian, then the int32 amount.
  for (const Pair &p : pairs)
  {
    out.push_back((uint8_t)p.first);
    out.push_back((uint8_t)(p.first >> 8));
    out.push_back((uint8_t)p.second);
    out.push_back((uint8_t)(p.second >> 8));
    Put32(out, p.amount);
  }
  // The page comes last. For FourGlyphs that is after 32 header bytes plus 4 x 32 glyph bytes, at
  // offset 160.
  out.insert(out.end(), page.begin(), page.end());
  return out;
}

void RealDeviceTest::SetUp()
{
  // NewLog then shows only what was logged during this test.
  logMark.Reset();
  CVertexBufferManager::SetInstance(NULL);
  CIndexBufferManager::SetInstance(NULL);
  // The buffer managers are cleared before a new state manager is installed. The state manager
  // gets the device only after the device is known to exist.
  SetStateManager(new CStateManager());
  states = GetStateManager();

  TestSupport::TTestDeviceOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.windowStyle = WS_POPUP | WS_VISIBLE;
  options.swapEffect = D3DSWAPEFFECT_COPY;
  options.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  testDevice.reset(new TestSupport::CTestWindowDevice(options));
  device = testDevice->Device();
  d3d = testDevice->Direct3D();
  // A failed ASSERT here ends SetUp early, leaving states with no device. The result code is
  // printed in hex.
  ASSERT_TRUE(device) << "CreateDevice failed: " << std::hex << testDevice->Result();
  states->SetDevice(device);
}

void RealDeviceTest::TearDown()
{
  // Pooled buffers go before the device they were made on.
  CVertexBufferManager::SetInstance(NULL);
  // The state manager goes after the buffer managers. device and d3d, both taken from testDevice,
  // are cleared before testDevice is destroyed.
  CIndexBufferManager::SetInstance(NULL);
  SetStateManager(NULL);
  device = NULL;
  d3d = NULL;
  testDevice.reset();
}

IDirect3DSurface9 *RealDeviceTest::CopyBackBuffer()
{
  // The back buffer cannot be locked directly, so it is copied into a system-memory X8R8G8B8
  // surface of kWidth x kHeight. copy is returned whenever it was created, and is NULL if creation
  // failed.
  IDirect3DSurface9 *back = NULL, *copy = NULL;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, NULL);
  if (back && copy)
    device->GetRenderTargetData(back, copy);
  // The reference from GetBackBuffer is released here; ownership of copy passes to the caller.
  if (back)
    back->Release();
  return copy;
}

D3DCOLOR RealDeviceTest::BackBufferPixel(UINT x, UINT y)
{
  IDirect3DSurface9 *copy = CopyBackBuffer();
  D3DCOLOR colour = 0;
  D3DLOCKED_RECT locked;
  if (copy && SUCCEEDED(copy->LockRect(&locked, NULL, D3DLOCK_READONLY)))
  {
    // Rows are found with Pitch, which is in bytes. The mask drops the top byte, so the result is
    // 0x00RRGGBB: pure red reads 0xFF0000.
    colour = ((const D3DCOLOR *)((const BYTE *)locked.pBits + y * locked.Pitch))[x] & 0xFFFFFF;
    copy->UnlockRect();
  }
  if (copy)
    copy->Release();
  // Returns 0 when the copy or the lock failed, the same value as a black pixel.
  return colour;
}
