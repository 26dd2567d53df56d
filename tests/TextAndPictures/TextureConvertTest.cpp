// Texel codecs and texture conversion: bit layouts and round trips of every
// handled format, the truncating write rule, CopyTextureConvert and
// AverageTextureChannels on real textures.
#include "TextAndPictures/TextAndPicturesFixtures.h"

#include "Engine/Graphics/TextureConvert.h"

namespace
{
  // Assembles size bytes little-endian, so the bytes FF F8 give 0xF8FF. size is at most 4.
  uint32_t Raw(const BYTE *texel, uint32_t size)
  {
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
      value |= (uint32_t)texel[i] << (8 * i);
    return value;
  }

  // Writes only the low size bytes of value. 0x123456 with size 3 gives 56 34 12.
  void SetRaw(BYTE *texel, uint32_t size, uint32_t value)
  {
    for (uint32_t i = 0; i < size; ++i)
      texel[i] = (BYTE)(value >> (8 * i));
  }
}

// Each texel: its bits, and the fields (r, g, b, a) it holds with their maxima.
TEST(TexelCodecTest, DecodesLayoutsAndRoundTrips)
{
  // fields are the raw integers in the bits, and each expected float is field / maximum. A maximum
  // of 0 expects 0.
  struct Case
  {
    D3DFORMAT format;
    uint32_t raw;
    uint32_t fields[4];
    uint32_t maxima[4];   // 0: no such channel
  };
  // Worked layouts: R5G6B5 0xF81F has red 31 (bits 15-11), green 0 and blue 31. The low byte of
  // A8R3G3B2 0xC0E5, 0xE5 = 111 001 01, gives 7, 1 and 1. L6V5U5 0xFC21 has its top six bits 63
  // and both five-bit fields 1.
  const Case cases[] = {
    {D3DFMT_R8G8B8, 0x123456, {0x12, 0x34, 0x56, 0}, {255, 255, 255, 0}},
    {D3DFMT_A8R8G8B8, 0x80FF0001, {0xFF, 0x00, 0x01, 0x80}, {255, 255, 255, 255}},
    {D3DFMT_X8R8G8B8, 0x7F102030, {0x10, 0x20, 0x30, 0x7F}, {255, 255, 255, 255}},
    {D3DFMT_R5G6B5, 0xF81F, {31, 0, 31, 0}, {31, 63, 31, 0}},
    {D3DFMT_R5G6B5, 0x07E0, {0, 63, 0, 0}, {31, 63, 31, 0}},
    {D3DFMT_X1R5G5B5, 0x83E0, {0, 31, 0, 1}, {31, 31, 31, 1}},
    {D3DFMT_A1R5G5B5, 0x7C01, {31, 0, 1, 0}, {31, 31, 31, 1}},
    {D3DFMT_A4R4G4B4, 0x1234, {2, 3, 4, 1}, {15, 15, 15, 15}},
    {D3DFMT_X4R4G4B4, 0xF00A, {0, 0, 10, 15}, {15, 15, 15, 15}},
    {D3DFMT_A8R3G3B2, 0xC0E5, {7, 1, 1, 0xC0}, {7, 7, 3, 255}},
    {D3DFMT_V8U8, 0x81FF, {0xFF, 0x81, 0, 0}, {255, 255, 0, 0}},
    {D3DFMT_L6V5U5, 0xFC21, {1, 1, 63, 0}, {31, 31, 63, 0}},
  };
  for (const Case &c : cases)
  {
    // A size of 0 marks an unhandled format and stops the loop.
    const uint32_t size = GetTexelSize(c.format);
    ASSERT_GT(size, 0u) << c.format;
    BYTE texel[4] = {0};
    SetRaw(texel, size, c.raw);
    // Every channel starts at -1, so one that ReadTexel leaves unwritten fails the check rather
    // than matching 0.
    float rgba[4] = {-1, -1, -1, -1};
    ASSERT_TRUE(ReadTexel(c.format, texel, rgba));
    for (int i = 0; i < 4; ++i)
    {
      const float expected = c.maxima[i] ? (float)c.fields[i] / c.maxima[i] : 0.0f;
      EXPECT_FLOAT_EQ(expected, rgba[i]) << "format " << c.format << " channel " << i;
    }
    BYTE written[4] = {0};
    // Encoding the decoded floats must restore the raw bits exactly, including the X bits, such as
    // the 0x7F of X8R8G8B8.
    ASSERT_TRUE(WriteTexel(c.format, written, rgba, TEXEL_ALL));
    EXPECT_EQ(c.raw, Raw(written, size)) << "format " << c.format;
  }

  float rgba[4];
  BYTE texel[4] = {0};
  // A compressed format cannot be read, a 64-bit format cannot be written, and L8 has no texel
  // size.
  EXPECT_FALSE(ReadTexel(D3DFMT_DXT1, texel, rgba));
  EXPECT_FALSE(WriteTexel(D3DFMT_A16B16G16R16, texel, rgba, TEXEL_ALL));
  EXPECT_EQ(0u, GetTexelSize(D3DFMT_L8));
}

TEST(TexelCodecTest, WritesTruncateWithoutClampingAndKeepOtherBits)
{
  BYTE texel[2];
  // All ones to start, so any bit a write touches shows as a cleared bit.
  SetRaw(texel, 2, 0xFFFF);
  // Green 128/255 into six bits truncates to 31; red and blue untouched.
  const float green[4] = {0, 128.0f / 255.0f, 0, 0};
  // 128/255 x 63 = 31.6 truncates to 31 (011111). Bit 10 clears, and 0xFFFF becomes 0xFBFF.
  WriteTexel(D3DFMT_R5G6B5, texel, green, TEXEL_GREEN);
  EXPECT_EQ(0xFBFFu, Raw(texel, 2));
  // -1 into five bits: the low bits of -31.
  SetRaw(texel, 2, 0);
  const float negative[4] = {-1.0f, 0, 0, 0};
  WriteTexel(D3DFMT_R5G6B5, texel, negative, TEXEL_RED);
  // -1 x 31 = -31. The low five bits of -31 are 00001, so red is 1 at bit 11.
  EXPECT_EQ(1u << 11, Raw(texel, 2));
  // Above 1: 2 x 15 = 30, low four bits 14.
  const float twice[4] = {0, 0, 2.0f, 0};
  SetRaw(texel, 2, 0);
  WriteTexel(D3DFMT_A4R4G4B4, texel, twice, TEXEL_BLUE);
  EXPECT_EQ(14u, Raw(texel, 2));
}

class TextureConvertTest : public RealDeviceTest
{
protected:
  // Scratch-pool textures are in system memory and can be locked. Every result, even NULL, goes
  // into made, and TearDown skips the NULL ones.
  IDirect3DTexture9 *Make(UINT size, UINT levels, D3DFORMAT format)
  {
    IDirect3DTexture9 *texture = NULL;
    HRESULT hr = device->CreateTexture(size, size, levels, 0, format, D3DPOOL_SCRATCH, &texture, NULL);
    EXPECT_TRUE(SUCCEEDED(hr) && texture) << "CreateTexture " << format;
    made.push_back(texture);
    return texture;
  }

  // Every texel of a level to one raw value.
  void Fill(IDirect3DTexture9 *texture, UINT level, uint32_t raw)
  {
    // The bytes per texel come from the level's own format, so one helper serves every tested
    // format.
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(level, &desc);
    const uint32_t size = GetTexelSize(desc.Format);
    D3DLOCKED_RECT locked;
    ASSERT_TRUE(SUCCEEDED(texture->LockRect(level, &locked, NULL, 0)));
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x)
        SetRaw((BYTE *)locked.pBits + y * locked.Pitch + x * size, size, raw);
    texture->UnlockRect(level);
  }

  uint32_t Texel(IDirect3DTexture9 *texture, UINT level, UINT x, UINT y)
  {
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(level, &desc);
    const uint32_t size = GetTexelSize(desc.Format);
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(level, &locked, NULL, D3DLOCK_READONLY)))
      return 0xDEADBEEF;
    const uint32_t value = Raw((const BYTE *)locked.pBits + y * locked.Pitch + x * size, size);
    texture->UnlockRect(level);
    return value;
  }

  // The textures are released before the base TearDown destroys the device they were made on.
  void TearDown() override
  {
    for (IDirect3DTexture9 *texture : made)
      if (texture)
        texture->Release();
    RealDeviceTest::TearDown();
  }

  std::vector<IDirect3DTexture9 *> made;
};

TEST_F(TextureConvertTest, CopiesColourKeepingDestinationAlpha)
{
  IDirect3DTexture9 *source = Make(8, 1, D3DFMT_A8R8G8B8);
  IDirect3DTexture9 *narrow = Make(8, 1, D3DFMT_R5G6B5);
  IDirect3DTexture9 *wide = Make(8, 1, D3DFMT_A8R8G8B8);
  Fill(source, 0, 0x11FF8000);   // alpha 0x11, red 255, green 128, blue 0
  Fill(wide, 0, 0x40000000);
  EXPECT_TRUE(CopyTextureConvert(narrow, source));
  // Red 255 becomes 31. Green 128/255 x 63 truncates to 31. Blue stays 0 and the alpha has no
  // place. The result is 0xFBE0.
  EXPECT_EQ((31u << 11) | (31u << 5), Texel(narrow, 0, 3, 5));
  EXPECT_TRUE(CopyTextureConvert(wide, source));
  // The colour comes from source, but wide keeps its own alpha 0x40 instead of source's 0x11.
  EXPECT_EQ(0x40FF8000u, Texel(wide, 0, 7, 7));
}

TEST_F(TextureConvertTest, RefusesDxtAndReportsDifferentShapes)
{
  IDirect3DTexture9 *dxt = Make(8, 1, D3DFMT_DXT1);
  IDirect3DTexture9 *destination = Make(8, 1, D3DFMT_A8R8G8B8);
  // The known value shows whether the refused copy wrote anything.
  Fill(destination, 0, 0x01020304);
  TestSupport::CLogMark mark;
  EXPECT_FALSE(CopyTextureConvert(destination, dxt));
  EXPECT_NE(std::string::npos, mark.Text().find("FAILED to read info from DXT texture!\n"));
  EXPECT_EQ(0x01020304u, Texel(destination, 0, 0, 0));

  // 256 with 9 levels into 128 with 8: eight levels over the smaller size, false.
  IDirect3DTexture9 *large = Make(256, 9, D3DFMT_A8R8G8B8);
  // large has levels of 256 >> L, little has 128 >> L.
  IDirect3DTexture9 *little = Make(128, 8, D3DFMT_A8R8G8B8);
  for (UINT level = 0; level < 9; ++level)
    Fill(large, level, 0xFF000000 | (level + 1));
  for (UINT level = 0; level < 8; ++level)
    Fill(little, level, 0);
  // The call reports false, yet each of little's eight levels gets the colour of large's level
  // with the same index. little keeps its alpha 0, so texels read as level + 1.
  EXPECT_FALSE(CopyTextureConvert(little, large));
  for (UINT level = 0; level < 8; ++level)
  {
    // The bottom-right texel of the level: 127 at level 0, 0 at level 7.
    const UINT last = (128u >> level) - 1;
    EXPECT_EQ(level + 1, Texel(little, level, last, last)) << level;
  }
}

TEST_F(TextureConvertTest, AveragesColourIntoAlpha)
{
  // The texture is all red 255 with green, blue and alpha 0, so the channel average is 255 / 3 =
  // 85 (0x55). That value lands in the alpha of every level.
  IDirect3DTexture9 *texture = Make(4, 3, D3DFMT_A8R8G8B8);
  IDirect3DTexture9 *opaque = Make(4, 1, D3DFMT_R5G6B5);
  IDirect3DTexture9 *oneBit = Make(4, 1, D3DFMT_A1R5G5B5);
  for (UINT level = 0; level < 3; ++level)
    Fill(texture, level, 0x00FF0000);
  Fill(opaque, 0, 0xF800);
  Fill(oneBit, 0, 0x7FFF);
  AverageTextureChannels(texture);
  AverageTextureChannels(opaque);
  AverageTextureChannels(oneBit);
  for (UINT level = 0; level < 3; ++level)
    EXPECT_EQ(0x55FF0000u, Texel(texture, level, 0, 0)) << level;   // alpha 85
  // R5G6B5 has no alpha, so the texel is unchanged.
  EXPECT_EQ(0xF800u, Texel(opaque, 0, 1, 1));
  // 0x7FFF is white with the alpha bit clear. An average of 1.0 sets the bit, giving 0xFFFF.
  EXPECT_EQ(0xFFFFu, Texel(oneBit, 0, 2, 2));   // only white gets the bit
}
