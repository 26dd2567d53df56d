// Texture maps: address modes and frames, the mip-level arithmetic and the
// DDS trimming on their own; decoding, formats, the scene's texture size,
// alpha from colour, the half-size retry, environment cubes and a drawn
// diffuse-and-alpha material on the real device.
#include "MaterialFixtures.h"

#include <string.h>

#include "Engine/Scene/Camera.h"
#include "Engine/Materials/MapClasses.h"
#include "Engine/Graphics/ResourceManager.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Graphics/PictureTexture.h"
#include "Engine/Graphics/TextureBudget.h"
#include "Engine/Graphics/TextureImageDecoder.h"
#include "support/LimitedTextureSides.h"
#include "support/ByteWriting.h"
#include "support/JpegWriting.h"

using namespace MaterialsTest;

namespace
{
  ScenePack::TextureMap PackMap(const std::vector<std::string> &textures, int addressModes = 0, int channel = 0,
                                int width = 0, int height = 0)
  {
    ScenePack::TextureMap map;
    map.set_typename_("Diffuse");
    map.set_texcoordchannel(channel);
    if (addressModes)
      map.set_addressmodes(addressModes);
    if (width)
      map.set_width(width);
    if (height)
      map.set_height(height);
    for (const std::string &t : textures)
      map.add_texture(t);
    return map;
  }

  // A DDS header for a DXT image of the given size and level count, followed
  // by the bytes of all levels.
  std::string DxtFile(const char *fourCC, uint32_t width, uint32_t height, uint32_t levels)
  {
    std::string bytes(128, '\0');
    memcpy(&bytes[0], "DDS ", 4);
    memcpy(&bytes[12], &height, 4);
    memcpy(&bytes[16], &width, 4);
    memcpy(&bytes[28], &levels, 4);
    memcpy(&bytes[84], fourCC, 4);
    const bool dxt1 = fourCC[3] == '1';
    uint32_t w = width, h = height;
    for (uint32_t i = 0; i < levels; ++i)
    {
      uint32_t size = std::max(1u, w / 4) * std::max(1u, h / 4) * (dxt1 ? 8 : 16);
      bytes.append(size, (char)i);
      w /= 2;
      h /= 2;
    }
    return bytes;
  }

  uint32_t U32(const BYTE *p)
  {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  }

  D3DFORMAT FormatOf(IDirect3DTexture9 *texture)
  {
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    return desc.Format;
  }

  // Texel (x, y) of level 0 as A8R8G8B8.
  DWORD Texel(IDirect3DTexture9 *texture, int x, int y)
  {
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, NULL, D3DLOCK_READONLY)))
      return 0;
    DWORD value = *(const DWORD *)((const BYTE *)locked.pBits + y * locked.Pitch + x * 4);
    texture->UnlockRect(0);
    return value;
  }

  Map::TextureImages Images(ScenePack::Scene &pack, const std::map<std::string, std::string> &files)
  {
    Map::TextureImages images;
    for (const auto &f : files)
    {
      ScenePack::TextureImage *image = pack.add_textureimage();
      image->set_name(f.first);
      image->set_data(f.second);
    }
    for (int i = 0; i < pack.textureimage_size(); ++i)
      images[pack.textureimage(i).name()] = &pack.textureimage(i);
    return images;
  }
}

TEST_F(FakeMaterialTest, MapsTakeAddressModesChannelAndFrames)
{
  Scene scene(device);
  DiffuseMap empty;
  empty.LoadTextures(PackMap({}, 0x24, 3), Map::TextureImages(), &scene, std::string());
  EXPECT_EQ("Unloaded", empty.GetName());
  EXPECT_EQ((uint32_t)D3DTADDRESS_MIRROR, empty.GetAddressU());
  EXPECT_EQ((uint32_t)D3DTADDRESS_CLAMP, empty.GetAddressV());
  EXPECT_EQ(3u, empty.GetTexCoordIndex());
  EXPECT_EQ(nullptr, empty.GetCurrentTexture());

  DiffuseMap frames;
  IDirect3DTexture9 *t[3];
  for (int i = 0; i < 3; ++i)
  {
    t[i] = CacheTexture(scene, "f" + std::to_string(i), 0);
    frames.AddTexture(t[i]);
  }
  struct TCase
  {
    float fps, seconds;
    int expected;
  };
  const TCase cases[] = {{2, 1.6f, 0}, {2, 1.1f, 2}, {0, 5.0f, 0}};
  for (const TCase &c : cases)
  {
    frames.ResetAnimation(c.fps);
    frames.SetTimeOffset(-c.seconds);
    EXPECT_EQ(c.expected, frames.GetFrameIndex()) << c.fps << " " << c.seconds;
    EXPECT_EQ(t[c.expected], frames.GetCurrentTexture());
  }
  // A fixed frame is returned unchecked; past the frames there is no texture.
  frames.SetFixedFrame(5);
  EXPECT_EQ(5, frames.GetFrameIndex());
  EXPECT_EQ(nullptr, frames.GetCurrentTexture());
  EXPECT_TRUE(frames.NeedsUpdate());

  // Environment kinds generate coordinates; the projection map without a
  // projector keeps the plain transform.
  EnvironmentMap environment;
  EXPECT_EQ((uint32_t)D3DTSS_TCI_CAMERASPACENORMAL, environment.GetTexCoordIndex());
  EXPECT_EQ((uint32_t)D3DTTFF_COUNT2, environment.GetTransformFlags());
  ProjectionMap projection;
  projection.AddTexture(t[0]);
  projection.UpdateTransform(0, 0);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(identity, *projection.GetTextureMatrix());
  EXPECT_EQ(9, projection.GetMapId());
  EXPECT_EQ((uint32_t)D3DTTFF_DISABLE, projection.GetTransformFlags());

  // A scrolling, scaled transform: two seconds in at half a unit a second;
  // the translation is also in the third row for 2D coordinates.
  TextureTransformationParameters scroll;
  scroll.scrollSpeedU = 0.5f;
  scroll.scaleV = 2.0f;
  projection.SetTransformAnimation(scroll, 2.0f);
  projection.UpdateTransform(0, 0);
  const D3DXMATRIX *m = projection.GetTextureMatrix();
  EXPECT_NEAR(1.0f, m->_41, 0.05f);
  EXPECT_EQ(m->_41, m->_31);
  EXPECT_EQ(m->_42, m->_32);
  EXPECT_FLOAT_EQ(2.0f, m->_22);
  EXPECT_EQ((uint32_t)D3DTTFF_COUNT2, projection.GetTransformFlags());
  EXPECT_TRUE(projection.TakeChanged());
}

TEST(MapLevels, SkipCountFollowsTheWantedWidth)
{
  struct TCase
  {
    uint32_t package, wanted;
    int32_t skip;
  } cases[] = {{1024, 512, 1}, {1024, 256, 2}, {1024, 1024, 0}, {1024, 2048, 0}, {0, 512, 0}, {1024, 0, 0},
               {1024, 300, 1}};
  for (const TCase &c : cases)
    EXPECT_EQ(c.skip, MipLevelsToSkip(c.package, c.wanted)) << c.package << " -> " << c.wanted;
}

TEST(MapLevels, CompressedDdsLosesItsTopLevels)
{
  std::string dxt1 = DxtFile("DXT1", 256, 256, 9);
  uint32_t size = 0;
  const BYTE *data = (const BYTE *)dxt1.data();
  const BYTE *trimmed = SkipDdsMipLevels(data, (uint32_t)dxt1.size(), 1, &size);
  ASSERT_NE(data, trimmed);
  EXPECT_EQ(dxt1.size() - 32768, size);
  EXPECT_EQ(128u, U32(trimmed + 12));
  EXPECT_EQ(128u, U32(trimmed + 16));
  EXPECT_EQ(8u, U32(trimmed + 28));
  EXPECT_EQ(1, trimmed[128]) << "the data starts with the second level";
  delete[] trimmed;

  // Unchanged: not DXT, too short to hold a header, a header that claims
  // more than the file holds, nothing to drop.
  std::string plain = dxt1;
  memcpy(&plain[84], "ARGB", 4);
  std::string lying = DxtFile("DXT5", 4096, 4096, 1);
  memcpy(&lying[28], "\x0C\0\0\0", 4);
  const std::string unchanged[] = {plain, std::string("DDS short"), lying, DxtFile("DXT5", 4, 4, 1)};
  for (const std::string &bytes : unchanged)
  {
    const BYTE *in = (const BYTE *)bytes.data();
    EXPECT_EQ(in, SkipDdsMipLevels(in, (uint32_t)bytes.size(), 2, &size));
    EXPECT_EQ(bytes.size(), size);
  }
}

TEST(MapLevels, ADdsHeaderClaimingEndlessLevelsIsRefused)
{
  // The decoder would walk all of them: seconds for a file of 300 bytes.
  // The check sees the file as the decoder gets it, one level dropped.
  std::string endless = DxtFile("DXT1", 16, 16, 5);
  memcpy(&endless[28], "\x05\x89\x68\x28", 4);
  TestSupport::CLogMark mark;
  TextureLoadRequest request;
  request.name = "endless.dds";
  request.skipMipLevels = 1;
  EXPECT_EQ(nullptr, LoadTextureFromMemory(endless.data(), (uint32_t)endless.size(), request, 1, D3DFMT_UNKNOWN));
  EXPECT_EQ(1, mark.Count("Error loading texture endless.dds: its DDS header claims 677939460 mip levels\n"));
}

TEST(MapLevels, SmallAndThinLevelsAreDroppedAsWholeBlocks)
{
  // Below 4 x 4 a level still takes one whole block; a side never halves to 0.
  struct TCase
  {
    uint32_t width, height, levels;
    int32_t skip;
    uint32_t keptBytes, newWidth, newHeight;
  } cases[] = {{8, 8, 4, 3, 8, 1, 1}, {1, 16, 5, 3, 16, 1, 2}, {16, 16, 5, 2, 24, 4, 4}};
  for (const TCase &c : cases)
  {
    std::string dxt1 = DxtFile("DXT1", c.width, c.height, c.levels);
    uint32_t size = 0;
    const BYTE *trimmed = SkipDdsMipLevels((const BYTE *)dxt1.data(), (uint32_t)dxt1.size(), c.skip, &size);
    ASSERT_NE((const BYTE *)dxt1.data(), trimmed) << c.width << " x " << c.height;
    EXPECT_EQ(128 + c.keptBytes, size) << c.width << " x " << c.height;
    EXPECT_EQ(c.newHeight, U32(trimmed + 12)) << c.width << " x " << c.height;
    EXPECT_EQ(c.newWidth, U32(trimmed + 16)) << c.width << " x " << c.height;
    EXPECT_EQ(c.skip, trimmed[128]) << "the data starts with the first kept level";
    delete[] trimmed;
  }
}

namespace
{
  // A DDS header with its pixel-format and cap fields set as a writer sets
  // them, followed by dataBytes of pixels.
  std::string DdsFile(const char *fourCC, uint32_t width, uint32_t height, uint32_t levels, uint32_t caps2,
                      uint32_t depth, size_t dataBytes)
  {
    std::string bytes = DxtFile(fourCC, 4, 4, 0);
    const uint32_t fields[][2] = {{4, 124},   {8, 0xA1007}, {12, height}, {16, width}, {24, depth},
                                  {28, levels}, {76, 32},    {80, 4},      {108, 0x401008}, {112, caps2}};
    for (const auto &field : fields)
      memcpy(&bytes[field[0]], &field[1], 4);
    bytes.append(dataBytes, '\x5A');
    return bytes;
  }

  // A DDS file with other pixel format flags.
  std::string Flagged(std::string dds, uint32_t formatFlags)
  {
    memcpy(&dds[80], &formatFlags, 4);
    return dds;
  }

  std::string Bmp32(int32_t width, int32_t height, size_t pixelBytes)
  {
    std::string bmp(54, '\0');
    const uint32_t fields[][2] = {{2, (uint32_t)(54 + pixelBytes)}, {10, 54}, {14, 40}, {18, (uint32_t)width},
                                  {22, (uint32_t)height}};
    for (const auto &field : fields)
      memcpy(&bmp[field[0]], &field[1], 4);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[26] = 1;
    bmp[28] = 32;
    return bmp + std::string(pixelBytes, '\x33');
  }
}

// D3DX trusts the sizes in a DDS or BMP header: one that describes more than
// the file holds (or so much that its 32-bit sizes wrap) made it read far
// past the data. Such files are refused before the decoder, with their name.
TEST_F(FakeMaterialTest, ImageHeadersThatOutgrowTheirDataAreRefused)
{
  struct TCase
  {
    const char *name;
    std::string bytes;
    const char *reason;
  } cases[] = {
    {"wrap.dds", DdsFile("DXT5", 65536, 65536, 1, 0, 0, 512), "its DDS header claims 65536 x 65536 pixels"},
    {"thin.dds", DdsFile("DXT5", 4, 1u << 30, 1, 0, 0, 512), "its DDS header claims 4 x 1073741824 pixels"},
    {"flat.dds", DdsFile("DXT5", 32, 32, 6, 0xFFFFFFFF, 0, 669), "its DDS header claims a volume 0 deep"},
    {"short.dds", DdsFile("DXT5", 64, 64, 7, 0, 0, 4096), "its DDS header claims 5616 bytes, the file holds 4224"},
    {"cube.dds", DdsFile("DXT1", 8, 16, 1, 0xFE00, 0, 4096), "its DDS header claims a cube map of faces that are not square"},
    // The fuzzer's crash: a cube map naming no face, read as a full 32 x 32 chain from 659 bytes.
    {"faceless.dds", DdsFile("DXT5", 32, 32, 6, 0x200, 0, 659), "its DDS header claims a cube map without faces"},
    {"odd.dds", DdsFile("ATI2", 16, 16, 1, 0, 0, 4096), "its DDS pixel format is not one we know"},
    // The palette flag makes D3DX read palette indices, with no palette.
    {"indexed.dds", Flagged(DdsFile("DXT1", 16, 16, 1, 0, 0, 4096), 0x24), "its DDS pixel format is not one we know"},
    {"tall.bmp", Bmp32(2, 0x20000002, 16), "its BMP header claims 2 x 536870914 pixels"},
    {"wide.bmp", Bmp32(-4, 4, 64), "its BMP header claims -4 x 4 pixels"},
    {"cut.bmp", Bmp32(4, 4, 60), "its BMP header claims 118 bytes, the file holds 114"},
    // A bitmap header with no file header before it is decoded as a BMP too.
    {"bare.bmp", Bmp32(0x40000002, 2, 16).substr(14), "its BMP header claims 1073741826 x 2 pixels"},
    {"barecut.bmp", Bmp32(4, 4, 60).substr(14), "its BMP header claims 104 bytes, the file holds 100"},
    {"bareshort.bmp", Bmp32(4, 4, 0).substr(14, 20), "its BMP header is cut short"},
  };
  for (const TCase &c : cases)
  {
    TestSupport::CLogMark mark;
    TextureLoadRequest request;
    request.name = c.name;
    EXPECT_EQ(nullptr, LoadTextureFromMemory(c.bytes.data(), (uint32_t)c.bytes.size(), request, 1, D3DFMT_UNKNOWN))
      << c.name;
    EXPECT_EQ(1, mark.Count(std::string("Error loading texture ") + c.name + ": " + c.reason + "\n")) << mark.Text();
    request.skipMipLevels = 2;
    EXPECT_EQ(nullptr, LoadTextureFromMemory(c.bytes.data(), (uint32_t)c.bytes.size(), request, 1, D3DFMT_UNKNOWN))
      << c.name;
  }
  // The same kinds of file whose headers tell the truth still load.
  const std::string good[] = {DdsFile("DXT5", 64, 64, 7, 0, 0, 5488), DdsFile("DXT1", 8, 8, 1, 0, 0, 32),
                              Bmp32(4, -4, 64), Bmp32(4, -4, 64).substr(14)};
  for (const std::string &bytes : good)
  {
    TextureLoadRequest request;
    request.name = "good";
    IDirect3DTexture9 *texture = LoadTextureFromMemory(bytes.data(), (uint32_t)bytes.size(), request, 1, D3DFMT_UNKNOWN);
    EXPECT_NE(nullptr, texture) << log.Text();
  }
}

// The fake device sizes each level by its format: a float image of 16 bytes
// a pixel decodes into rows of 16 bytes a pixel, not past a buffer sized for
// four. A format it cannot size is refused, as a device refuses one it lacks.
TEST_F(FakeMaterialTest, DecodedPixelsFitTheRowsOfTheirFormat)
{
  std::string dds = DdsFile("DXT1", 4, 4, 1, 0, 0, 0);
  const uint32_t floatFormat = D3DFMT_A32B32G32R32F;
  memcpy(&dds[84], &floatFormat, 4);
  std::vector<float> pixels;
  for (int i = 0; i < 4 * 4 * 4; ++i)
    pixels.push_back((float)i / 64.0f);
  dds.append((const char *)pixels.data(), pixels.size() * sizeof(float));
  TextureLoadRequest request;
  request.name = "float.dds";
  IDirect3DTexture9 *texture = LoadTextureFromMemory(dds.data(), (uint32_t)dds.size(), request, 1, D3DFMT_UNKNOWN);
  ASSERT_NE(nullptr, texture) << log.Text();
  D3DLOCKED_RECT locked;
  ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, NULL, D3DLOCK_READONLY));
  ASSERT_EQ(4 * 16, locked.Pitch);
  EXPECT_EQ(0, memcmp(locked.pBits, pixels.data(), pixels.size() * sizeof(float)));
  texture->UnlockRect(0);

  IDirect3DTexture9 *unsized = NULL;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateTexture(4, 4, 1, 0, D3DFMT_A1, D3DPOOL_MANAGED, &unsized, NULL));
  EXPECT_EQ(nullptr, unsized);
}

TEST_F(RealMaterialTest, DecodedFormatsFollowTheFileType)
{
  // A DDS file in its own format, A4R4G4B4 (an uncompressed 4 x 4 image).
  std::string ddsBytes(128 + 32, '\0');
  const uint32_t header[][2] = {{4, 124},     {8, 0x100F},  {12, 4},       {16, 4},      {20, 8},
                                {28, 1},      {76, 32},     {80, 0x41},    {88, 16},     {92, 0x0F00},
                                {96, 0x00F0}, {100, 0x000F}, {104, 0xF000}, {108, 0x1000}};
  memcpy(&ddsBytes[0], "DDS ", 4);
  for (const auto &field : header)
    memcpy(&ddsBytes[field[0]], &field[1], 4);
  const std::string bmp = SolidBmp(4, 4, 10, 20, 30);

  struct TCase
  {
    const char *name;
    D3DFORMAT format;
  } cases[] = {{"dial.jpg", D3DFMT_X8R8G8B8}, {"dial.png", D3DFMT_A8R8G8B8}, {"dial.PNG", D3DFMT_X8R8G8B8},
               {"dial.tga", D3DFMT_A8R8G8B8}, {"dial", D3DFMT_X8R8G8B8}, {"dial.dds", D3DFMT_A4R4G4B4}};
  ScenePack::Scene pack;
  std::map<std::string, std::string> files;
  for (const TCase &c : cases)
    files[c.name] = std::string(c.name) == "dial.dds" ? ddsBytes : bmp;
  Map::TextureImages images = Images(pack, files);
  Scene scene(s_device);
  for (const TCase &c : cases)
  {
    DiffuseMap map;
    map.LoadTextures(PackMap({c.name}), images, &scene, std::string());
    ASSERT_EQ(1u, map.GetTextureCount()) << c.name;
    EXPECT_EQ(c.format, FormatOf(map.GetTexture(0))) << c.name;
    EXPECT_TRUE(map.IsLoadedHere());
  }
  // The same image in the same kind of slot is decoded once.
  DiffuseMap again;
  again.LoadTextures(PackMap({"dial.jpg"}), images, &scene, std::string());
  EXPECT_FALSE(again.IsLoadedHere());
  EXPECT_EQ(scene.FindTexture("dial.jpg", 0), again.GetTexture(0));
  // A missing texture is reported and leaves the map empty.
  DiffuseMap missing;
  missing.LoadTextures(PackMap({"nowhere.jpg"}), images, &scene, std::string());
  EXPECT_EQ(0u, missing.GetTextureCount());
  EXPECT_EQ(1, log.Count("FAILED to find and load texture: nowhere.jpg\n"));
}

TEST_F(RealMaterialTest, TheScenesLoadOptionsHalveEveryTexture)
{
  // The package map's size, halved once per step of the scene's load
  // options and rounded down, is the size the texture is made at.
  ScenePack::Scene pack;
  Map::TextureImages images = Images(pack, {{"wall.bmp", SolidBmp(16, 8, 10, 20, 30)}});
  struct TCase
  {
    int packageWidth, packageHeight;
    uint32_t shift;
    UINT width, height;
  } cases[] = {{16, 8, 0, 16, 8}, {16, 8, 1, 8, 4}, {16, 8, 2, 4, 2}, {17, 9, 1, 8, 4}};
  for (const TCase &c : cases)
  {
    TextureLoadOptions options;
    options.sizeShift = c.shift;
    Scene scene(s_device, options);
    DiffuseMap map;
    map.LoadTextures(PackMap({"wall.bmp"}, 0, 0, c.packageWidth, c.packageHeight), images, &scene, std::string());
    SCOPED_TRACE(testing::Message() << c.packageWidth << " x " << c.packageHeight << " >> " << c.shift);
    ASSERT_EQ(1u, map.GetTextureCount());
    D3DSURFACE_DESC desc;
    map.GetTexture(0)->GetLevelDesc(0, &desc);
    EXPECT_EQ(c.width, desc.Width);
    EXPECT_EQ(c.height, desc.Height);
  }
}

TEST_F(RealMaterialTest, AlphaIsBuiltFromColourWhereTheFileHasNone)
{
  const BYTE dim[3] = {4, 4, 4}, bright[3] = {5, 5, 5};
  ScenePack::Scene pack;
  Map::TextureImages images =
      Images(pack, {{"mask.jpg", SolidBmp(4, 4, 30, 60, 90)}, {"edge.jpg", SplitBmp(4, 4, dim, bright)},
                    {"mask.png", SolidBmp(4, 4, 30, 60, 90)}});
  Scene scene(s_device);

  AlphaMap alpha;
  alpha.LoadTextures(PackMap({"mask.jpg"}), images, &scene, std::string());
  ASSERT_EQ(1u, alpha.GetTextureCount());
  EXPECT_EQ(60u, Texel(alpha.GetTexture(0), 1, 1) >> 24);
  EXPECT_EQ(0x1E3C5Au, Texel(alpha.GetTexture(0), 1, 1) & 0xFFFFFF);

  AlphaMap keeps;
  keeps.LoadTextures(PackMap({"mask.png"}), images, &scene, std::string());
  EXPECT_EQ(0xFFu, Texel(keeps.GetTexture(0), 1, 1) >> 24) << "a PNG keeps the alpha it carries";

  DiffuseAlphaMap threshold;
  threshold.LoadTextures(PackMap({"edge.jpg"}, 1), images, &scene, std::string());
  ASSERT_EQ(1u, threshold.GetTextureCount());
  EXPECT_EQ(0u, Texel(threshold.GetTexture(0), 0, 0) >> 24);
  EXPECT_EQ(0xFFu, Texel(threshold.GetTexture(0), 3, 0) >> 24);
}

namespace
{
  // A JPEG file (or one of another kind) of a picture with detail at every
  // scale, so that each mip level has something of its own.
  std::string JpegFile(IDirect3DDevice9 *device, UINT width, UINT height, D3DXIMAGE_FILEFORMAT kind = D3DXIFF_JPG)
  {
    std::string bytes;
    IDirect3DSurface9 *surface = NULL;
    if (FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, NULL)))
      return bytes;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(surface->LockRect(&locked, NULL, 0)))
    {
      for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
          *(DWORD *)((BYTE *)locked.pBits + y * locked.Pitch + x * 4) =
              D3DCOLOR_XRGB((x * 255) / width, ((x ^ y) & 1) * 200 + 20, ((x / 3 + y / 5) * 37) & 0xFF);
      surface->UnlockRect();
    }
    ID3DXBuffer *file = NULL;
    if (SUCCEEDED(D3DXSaveSurfaceToFileInMemory(&file, kind, surface, NULL, NULL)))
    {
      bytes.assign((const char *)file->GetBufferPointer(), file->GetBufferSize());
      file->Release();
    }
    surface->Release();
    return bytes;
  }

  // Every level's texels, row by row.
  std::vector<BYTE> Levels(IDirect3DTexture9 *texture)
  {
    std::vector<BYTE> texels;
    for (DWORD level = 0; texture && level < texture->GetLevelCount(); ++level)
    {
      D3DSURFACE_DESC desc;
      D3DLOCKED_RECT locked;
      texture->GetLevelDesc(level, &desc);
      if (FAILED(texture->LockRect(level, &locked, NULL, D3DLOCK_READONLY)))
        continue;
      const UINT rowBytes = desc.Width * (desc.Format == D3DFMT_A4R4G4B4 ? 2 : 4);
      for (UINT y = 0; y < desc.Height; ++y)
      {
        const BYTE *row = (const BYTE *)locked.pBits + y * locked.Pitch;
        texels.insert(texels.end(), row, row + rowBytes);
      }
      texture->UnlockRect(level);
    }
    return texels;
  }
}

// The JPEG decoder builds the whole picture its header describes, however
// little data follows: a header that claims more than the file can hold is
// refused before the decoder, ahead of the loader too.
TEST_F(RealMaterialTest, JpegHeadersThatOutgrowTheirDataAreRefused)
{
  const std::string jpeg = JpegFile(s_device, 64, 32);
  const size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(std::string::npos, frame);
  // The decoder passes over stray bytes and stuffed zeros before a marker.
  const std::string stray("\x12\xFF\x00\x34", 4);
  struct TCase
  {
    const char *name;
    uint16_t width, height;
    bool strayBytes;
    std::string reason;
  } cases[] = {
    {"tall.jpg", 64, 36687, false, "its JPEG header claims 64 x 36687 pixels"},
    {"stray.jpg", 64, 36687, true, "its JPEG header claims 64 x 36687 pixels"},
    {"empty.jpg", 0, 32, false, "its JPEG header claims 0 x 32 pixels"},
    {"sparse.jpg", 4096, 4096, false,
     "its JPEG header claims 4096 x 4096 pixels, more than its " + std::to_string(jpeg.size()) + " bytes hold"},
  };
  for (const TCase &c : cases)
  {
    std::string bytes = jpeg;
    const uint8_t sides[] = {(uint8_t)(c.height >> 8), (uint8_t)c.height, (uint8_t)(c.width >> 8), (uint8_t)c.width};
    memcpy(&bytes[frame + 5], sides, 4);
    if (c.strayBytes)
      bytes.insert(frame, stray);
    TDecodedImage image;
    EXPECT_FALSE(CTextureImageDecoder::DecodeJpeg(bytes.data(), (uint32_t)bytes.size(), &image)) << c.name;
    TestSupport::CLogMark mark;
    TextureLoadRequest request;
    request.name = c.name;
    EXPECT_EQ(nullptr, LoadTextureFromMemory(bytes.data(), (uint32_t)bytes.size(), request, 1, D3DFMT_UNKNOWN));
    EXPECT_EQ(1, mark.Count(std::string("Error loading texture ") + c.name + ": " + c.reason + "\n")) << mark.Text();
  }
  TDecodedImage image;
  EXPECT_TRUE(CTextureImageDecoder::DecodeJpeg(jpeg.data(), (uint32_t)jpeg.size(), &image));
}

namespace
{
  std::string Big16(uint32_t value) { return std::string{(char)(value >> 8), (char)value}; }
  std::string Big32(uint32_t value) { return Big16(value >> 16) + Big16(value & 0xFFFF); }
  std::string Little16(uint32_t value) { return std::string{(char)value, (char)(value >> 8)}; }

  // A JPEG of a frame header and the bytes after it: SOFn of the given
  // sides with one 8-bit component for each sampling byte (0x11: 1 x 1),
  // a scan header, then scanBytes of data and the end marker.
  std::string JpegFrame(uint8_t frame, uint16_t width, uint16_t height, const std::string &sampling,
                        size_t scanBytes, size_t commentBytes = 0)
  {
    std::string bytes("\xFF\xD8", 2);
    if (commentBytes)
      bytes += std::string("\xFF\xFE", 2) + Big16((uint32_t)commentBytes + 2) + std::string(commentBytes, 'c');
    bytes += std::string("\xFF", 1) + (char)frame + Big16(8 + 3 * (uint32_t)sampling.size()) + '\x08' +
             Big16(height) + Big16(width) + (char)sampling.size();
    for (size_t c = 0; c < sampling.size(); ++c)
      bytes += std::string{(char)(c + 1), sampling[c], '\0'};
    bytes += std::string("\xFF\xDA", 2) + Big16(6 + 2 * (uint32_t)sampling.size()) + (char)sampling.size();
    for (size_t c = 0; c < sampling.size(); ++c)
      bytes += std::string{(char)(c + 1), '\0'};
    // A progressive picture's first scan is of the DC band alone.
    bytes += std::string{'\0', frame == 0xC2 ? '\0' : '\x3F', '\0'} + std::string(scanBytes, '\x55') +
             std::string("\xFF\xD9", 2);
    return bytes;
  }

  // A PNG of the given sides and colour type (8 bits a channel) whose image
  // data is dataBytes long, split in two chunks; the CRCs are not checked
  // before the decoder.
  std::string PngFile(uint32_t width, uint32_t height, uint8_t colour, size_t dataBytes)
  {
    std::string bytes("\x89PNG\r\n\x1A\n", 8);
    bytes += Big32(13) + "IHDR" + Big32(width) + Big32(height) + std::string{'\x08', (char)colour, 0, 0, 0} + Big32(0);
    const size_t first = dataBytes / 2;
    bytes += Big32((uint32_t)first) + "IDAT" + std::string(first, '\x78') + Big32(0);
    bytes += Big32(0) + "tEXt" + Big32(0);
    bytes += Big32((uint32_t)(dataBytes - first)) + "IDAT" + std::string(dataBytes - first, '\x78') + Big32(0);
    return bytes + Big32(0) + "IEND" + Big32(0);
  }

  // A 32-bit TGA of the given type (2: raw, 10: run-length coded) with an
  // image ID and pixelBytes after the header.
  std::string TgaFile(uint8_t type, uint32_t width, uint32_t height, size_t pixelBytes)
  {
    std::string bytes(18, '\0');
    bytes[0] = 3;
    bytes[2] = (char)type;
    bytes.replace(12, 2, Little16(width));
    bytes.replace(14, 2, Little16(height));
    bytes[16] = 32;
    bytes[17] = 8;
    return bytes + "id!" + std::string(pixelBytes, '\x01');
  }
}

// A compressed picture whose data is far too short for the blocks its
// header claims is refused before the decoder builds it from nothing; so is
// an arithmetic-coded JPEG of any size, which the decoders do not take. One
// larger than the device takes (the fake device: 4096 x 4096) goes on to the
// loader, which scales it.
TEST_F(FakeMaterialTest, CompressedPicturesTheirDataCannotFillAreRefused)
{
  const std::string arithmetic = JpegFrame(0xC9, 16384, 16384, "\x11\x11\x11", 7, 564);
  ASSERT_EQ(612u, arithmetic.size());
  const std::string threeComponents = JpegFrame(0xC0, 256, 256, "\x11\x11\x11", 200);
  struct TCase
  {
    const char *name;
    std::string bytes;
    std::string reason; // empty: the check lets it through
    bool withinFixedBound;
  } cases[] = {
    {"arithmetic.jpg", arithmetic, "its JPEG data is arithmetic-coded, which the decoder does not take", false},
    {"small-arithmetic.jpg", JpegFrame(0xCA, 16, 16, "\x11", 400), "its JPEG data is arithmetic-coded, which the decoder does not take", false},
    // 1,024 blocks in each of three components: 3,072 bits at least.
    {"thin.jpg", threeComponents,
     "its JPEG header claims 256 x 256 pixels, more than its " + std::to_string(threeComponents.size()) + " bytes hold", false},
    {"full.jpg", JpegFrame(0xC0, 256, 256, "\x11\x11\x11", 400), "", true},
    {"subsampled.jpg", JpegFrame(0xC0, 256, 256, "\x22\x11\x11", 200), "", true},
    {"progressive.jpg", JpegFrame(0xC2, 256, 256, "\x11\x11\x11", 200), "", true},
    {"wide.jpg", JpegFrame(0xC0, 8192, 64, "\x11", 2048), "", true},
    {"sparse.png", PngFile(4096, 4096, 6, 100), "its PNG header claims 4096 x 4096 pixels, more than its 181 bytes hold", false},
    {"enough.png", PngFile(4096, 4096, 6, 65040), "", true},
    {"tall.png", PngFile(16, 8192, 2, 4096), "", true},
    {"huge.png", PngFile(20000, 16, 2, 4096), "its PNG header claims 20000 x 16 pixels", false},
    {"cut.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), "its PNG header is cut short", false},
    {"sparse.tga", TgaFile(10, 4096, 4096, 1000), "its TGA header claims 4096 x 4096 pixels, more than its 1021 bytes hold", false},
    {"runs.TGA", TgaFile(10, 1024, 1024, 8192 * 5), "", true},
    {"short.tga", TgaFile(2, 64, 64, 16383), "its TGA header claims 64 x 64 pixels, more than its 16404 bytes hold", false},
    {"raw.tga", TgaFile(2, 64, 64, 16384), "", true},
    {"wide.tga", TgaFile(2, 8192, 1, 32768), "", true},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.withinFixedBound, CheckImageFile(c.bytes.data(), c.bytes.size(), c.name));
    TestSupport::CLogMark mark;
    TextureLoadRequest request;
    request.name = c.name;
    IDirect3DTexture9 *texture = LoadTextureFromMemory(c.bytes.data(), (uint32_t)c.bytes.size(), request, 1, D3DFMT_UNKNOWN);
    if (c.reason.empty())
    {
      EXPECT_EQ(0, mark.Count(std::string("Error loading texture ") + c.name + ": its")) << mark.Text();
      continue;
    }
    EXPECT_EQ(nullptr, texture);
    EXPECT_EQ(1, mark.Count(std::string("Error loading texture ") + c.name + ": " + c.reason + "\n")) << mark.Text();
  }
  EXPECT_FALSE(CheckJpegFileQuietly(arithmetic.data(), arithmetic.size()));
}

// The floors are sound: files the encoders write, of detailed pictures and
// of one colour (what packs tightest), pass and load; so do TGA files (no
// encoder here writes them) raw and run-length coded at the floor, all 32
// pixels in one packet.
TEST_F(RealMaterialTest, PicturesTheEncodersWriteStillLoad)
{
  auto loads = [](const std::string &bytes, const char *name) {
    TestSupport::CLogMark mark;
    EXPECT_TRUE(CheckImageFile(bytes.data(), bytes.size(), name)) << mark.Text();
    TextureLoadRequest request;
    request.name = name;
    EXPECT_NE(nullptr, LoadTextureFromMemory(bytes.data(), (uint32_t)bytes.size(), request, 1, D3DFMT_UNKNOWN))
        << mark.Text();
  };
  SCOPED_TRACE("TGA");
  loads(TgaFile(2, 8, 4, 8 * 4 * 4), "raw.tga");
  loads(TgaFile(10, 8, 4, 0) + std::string("\x9F\x10\x20\x30\xFF", 5), "runs.tga");

  struct TCase
  {
    const char *name;
    D3DXIMAGE_FILEFORMAT kind;
    UINT width, height;
    bool solid;
  } cases[] = {
    {"detail.jpg", D3DXIFF_JPG, 64, 32, false}, {"solid.jpg", D3DXIFF_JPG, 1024, 1024, true},
    {"detail.png", D3DXIFF_PNG, 64, 32, false}, {"solid.png", D3DXIFF_PNG, 2048, 2048, true},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string bytes;
    if (c.solid)
    {
      IDirect3DSurface9 *surface = NULL;
      ASSERT_EQ(D3D_OK, s_device->CreateOffscreenPlainSurface(c.width, c.height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                              &surface, NULL));
      D3DLOCKED_RECT locked;
      ASSERT_EQ(D3D_OK, surface->LockRect(&locked, NULL, 0));
      for (UINT y = 0; y < c.height; ++y)
        for (UINT x = 0; x < c.width; ++x)
          *(DWORD *)((BYTE *)locked.pBits + y * locked.Pitch + x * 4) = D3DCOLOR_XRGB(40, 80, 120);
      surface->UnlockRect();
      ID3DXBuffer *file = NULL;
      ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileInMemory(&file, c.kind, surface, NULL, NULL));
      bytes.assign((const char *)file->GetBufferPointer(), file->GetBufferSize());
      file->Release();
      surface->Release();
    }
    else
      bytes = JpegFile(s_device, c.width, c.height, c.kind);
    ASSERT_FALSE(bytes.empty());
    loads(bytes, c.name);
  }
}

// JPEG files of every sampling, progressive with restart intervals and
// successive approximation or sequential in a scan a component, decode to
// what they hold (a flat picture, grey 128), through the loader and ahead of
// it. One whose scans would have the decoder walk every block hundreds of
// times is refused by both, the loader with its line.
TEST_F(RealMaterialTest, JpegFilesOfEveryProgressionLoadAndEndlessScansAreRefused)
{
  using TestSupport::TJpegPicture;
  using TestSupport::TJpegScan;
  struct TCase
  {
    const char *name;
    uint8_t frame;
    const char *sampling;
    uint16_t restartInterval;
    bool oneScanAComponent;
  } cases[] = {
      {"grey.jpg", 0xC2, "\x11", 0, false},        {"420.jpg", 0xC2, "\x22\x11\x11", 0, false},
      {"422.jpg", 0xC2, "\x21\x11\x11", 4, false}, {"444.jpg", 0xC2, "\x11\x11\x11", 1, false},
      {"411.jpg", 0xC2, "\x41\x11\x11", 3, false}, {"440.jpg", 0xC2, "\x12\x11\x11", 0, false},
      {"sequential grey.jpg", 0xC0, "\x11", 0, false}, {"scans.jpg", 0xC0, "\x22\x11\x11", 5, true},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    TJpegPicture picture;
    picture.frame = c.frame;
    picture.width = 72;
    picture.height = 40;
    picture.sampling = c.sampling;
    picture.restartInterval = c.restartInterval;
    for (uint32_t i = 0; c.oneScanAComponent && i < picture.sampling.size(); ++i)
    {
      picture.scans.push_back(TJpegScan());
      picture.scans.back().components = {i};
    }
    const std::string bytes = TestSupport::JpegFile(picture);
    TestSupport::CLogMark mark;
    TextureLoadRequest request;
    request.name = c.name;
    IDirect3DTexture9 *texture = LoadTextureFromMemory(bytes.data(), (uint32_t)bytes.size(), request, 1, D3DFMT_X8R8G8B8);
    ASSERT_NE(nullptr, texture) << mark.Text();
    const DWORD texel = Texel(texture, 70, 39) & 0xFFFFFF;
    if (picture.sampling.size() == 4)
      EXPECT_TRUE((texel & 0xFF) == ((texel >> 8) & 0xFF) && (texel & 0xFF) == (texel >> 16)) << std::hex << texel;
    else
      EXPECT_EQ(0x808080u, texel);
    // This Wine's imaging converter has no way from grey to 24-bit colour:
    // a grey picture is not decoded ahead, and the loader decodes it.
    if (picture.sampling.size() == 1)
      continue;
    TDecodedImage image;
    EXPECT_TRUE(CTextureImageDecoder::DecodeJpeg(bytes.data(), (uint32_t)bytes.size(), &image));
    EXPECT_EQ(72u, image.width);
  }

  TJpegPicture endless;
  endless.frame = 0xC2;
  endless.sampling = "\x11";
  endless.scans.push_back(TJpegScan());
  endless.scans.back().components = {0};
  endless.scans.back().last = 0;
  for (int i = 0; i < 300; ++i)
  {
    endless.scans.push_back(TJpegScan());
    endless.scans.back().components = {0};
    endless.scans.back().first = 1;
  }
  const std::string bytes = TestSupport::JpegFile(endless);
  TestSupport::CLogMark mark;
  TextureLoadRequest request;
  request.name = "endless.jpg";
  EXPECT_EQ(nullptr, LoadTextureFromMemory(bytes.data(), (uint32_t)bytes.size(), request, 1, D3DFMT_UNKNOWN));
  EXPECT_EQ(1, mark.Count("Error loading texture endless.jpg: its JPEG data takes component 1 into more than 12 scans\n"))
      << mark.Text();
  TDecodedImage image;
  EXPECT_FALSE(CTextureImageDecoder::DecodeJpeg(bytes.data(), (uint32_t)bytes.size(), &image));
}

// A valid picture larger than the device's largest texture (4096 x 4096 on
// a device of 2048) is within the decoding bound: it loads, scaled by D3DX
// to what the device takes.
TEST_F(RealMaterialTest, APictureLargerThanTheDeviceTakesLoadsScaled)
{
  // One pixel stretched over the surface: a picture of one colour, which
  // the encoder packs small.
  const RECT onePixel = {0, 0, 1, 1};
  IDirect3DSurface9 *surface = NULL;
  ASSERT_EQ(D3D_OK, s_device->CreateOffscreenPlainSurface(4096, 4096, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface,
                                                          NULL));
  ASSERT_EQ(D3D_OK, D3DXLoadSurfaceFromMemory(surface, NULL, NULL, "\x30\x60\x90\x00", D3DFMT_X8R8G8B8, 4, NULL,
                                              &onePixel, D3DX_FILTER_POINT, 0));
  ID3DXBuffer *file = NULL;
  ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileInMemory(&file, D3DXIFF_PNG, surface, NULL, NULL));
  const std::string png((const char *)file->GetBufferPointer(), file->GetBufferSize());
  file->Release();
  surface->Release();

  TestSupport::CLimitedTextureSides limit(s_device, 2048);
  TestSupport::CLogMark mark;
  TextureLoadRequest request;
  request.name = "large.png";
  request.width = request.height = 4096;
  IDirect3DTexture9 *texture = LoadTextureFromMemory(png.data(), (uint32_t)png.size(), request, 1, D3DFMT_UNKNOWN);
  ASSERT_NE(nullptr, texture) << mark.Text();
  D3DSURFACE_DESC desc;
  ASSERT_EQ(D3D_OK, texture->GetLevelDesc(0, &desc));
  EXPECT_EQ(2048u, desc.Width);
  EXPECT_EQ(2048u, desc.Height);
  EXPECT_EQ(0, mark.Count("Error loading texture large.png")) << mark.Text();
}

// The decodes ahead of the loader share one budget: with room for two of
// four pictures, two are decoded ahead whatever order the workers take them
// in, and the loader decodes the other two itself in its turn.
TEST_F(RealMaterialTest, DecodesAheadOfTheLoaderShareOneBudget)
{
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i)
    files.push_back(JpegFile(s_device, 64, 64));
  ASSERT_FALSE(files[0].empty());
  const uint64_t each = 2 * ImageDecodeBytes(files[0].data(), files[0].size());
  ASSERT_NE(0u, each);
  CTextureImageDecoder decoder(2 * each + each / 2);
  std::vector<std::pair<const void *, uint32_t>> places;
  for (const std::string &file : files)
    places.push_back(std::make_pair((const void *)file.data(), (uint32_t)file.size()));
  decoder.Start(places);
  int ahead = 0;
  for (const auto &place : places)
    ahead += decoder.Find(place.first, place.second) ? 1 : 0;
  EXPECT_EQ(2, ahead);

  CTextureImageDecoder::CScope scope(&decoder);
  for (const auto &place : places)
  {
    TestSupport::CLogMark mark;
    TextureLoadRequest request;
    request.name = "ahead.jpg";
    request.width = request.height = 64;
    EXPECT_NE(nullptr, LoadTextureFromMemory(place.first, place.second, request, 1, D3DFMT_X8R8G8B8)) << mark.Text();
  }
}

TEST_F(RealMaterialTest, PixelsDecodedAheadMakeTheSameTextureAsTheFile)
{
  const std::string jpeg = JpegFile(s_device, 64, 32);
  ASSERT_FALSE(jpeg.empty());
  std::string corrupt = jpeg.substr(0, 40) + std::string(200, '\x55');
  const std::string bmp = SolidBmp(4, 4, 10, 20, 30);

  CTextureImageDecoder decoder;
  decoder.Start({{jpeg.data(), (uint32_t)jpeg.size()},
                 {corrupt.data(), (uint32_t)corrupt.size()},
                 {bmp.data(), (uint32_t)bmp.size()}});
  ASSERT_NE(nullptr, decoder.Find(jpeg.data(), (uint32_t)jpeg.size()));
  EXPECT_EQ(64u, decoder.Find(jpeg.data(), (uint32_t)jpeg.size())->width);
  EXPECT_EQ(nullptr, decoder.Find(corrupt.data(), (uint32_t)corrupt.size()));
  EXPECT_EQ(nullptr, decoder.Find(bmp.data(), (uint32_t)bmp.size())) << "only JPEG files are decoded ahead";
  const std::string copy = jpeg;
  EXPECT_EQ(nullptr, decoder.Find(copy.data(), (uint32_t)copy.size())) << "found by the bytes' place";

  struct TCase
  {
    UINT width, height, mipLevels;
    D3DFORMAT format;
  } cases[] = {{64, 32, 0, D3DFMT_X8R8G8B8}, {64, 32, 1, D3DFMT_A8R8G8B8}, {32, 16, 0, D3DFMT_A8R8G8B8},
               {128, 64, 3, D3DFMT_X8R8G8B8}, {64, 32, 0, D3DFMT_A4R4G4B4}};
  for (const TCase &c : cases)
  {
    TextureLoadRequest request;
    request.name = "picture.jpg";
    request.width = c.width;
    request.height = c.height;
    IDirect3DTexture9 *fromFile = LoadTextureFromMemory(jpeg.data(), (uint32_t)jpeg.size(), request, c.mipLevels, c.format);
    IDirect3DTexture9 *ahead = NULL;
    {
      CTextureImageDecoder::CScope scope(&decoder);
      ahead = LoadTextureFromMemory(jpeg.data(), (uint32_t)jpeg.size(), request, c.mipLevels, c.format);
    }
    ASSERT_NE(nullptr, fromFile) << c.width;
    ASSERT_NE(nullptr, ahead) << c.width;
    EXPECT_EQ(fromFile->GetLevelCount(), ahead->GetLevelCount()) << c.width;
    EXPECT_EQ(FormatOf(fromFile), FormatOf(ahead)) << c.width;
    EXPECT_TRUE(Levels(fromFile) == Levels(ahead)) << c.width << "x" << c.height << " format " << c.format;
  }

  // A file that did not decode ahead is decoded (and refused) as before.
  CTextureImageDecoder::CScope scope(&decoder);
  TestSupport::CLogMark mark;
  TextureLoadRequest request;
  request.name = "corrupt.jpg";
  request.width = 64;
  request.height = 32;
  EXPECT_EQ(nullptr, LoadTextureFromMemory(corrupt.data(), (uint32_t)corrupt.size(), request, 0, D3DFMT_X8R8G8B8));
  EXPECT_EQ(1, mark.Count("Error loading texture corrupt.jpg: ")) << mark.Text();
}

// A texture's name comes from its package: on the lines that refuse it or
// miss it, a line break in the name stays escaped and starts no stamped line
// of its own.
TEST_F(RealMaterialTest, TextureNamesStayOnTheirLine)
{
  const std::string forged = "x\r\n12:00:00:0000 - forged\\n.dds";
  struct TCase
  {
    std::string bytes;
    const char *reason;
  } cases[] = {
      {DdsFile("DXT5", 65536, 65536, 1, 0, 0, 512), "its DDS header claims 65536 x 65536 pixels"},
      {std::string(64, 'x'), ""},
  };
  for (const TCase &c : cases)
  {
    TestSupport::CLogMark mark;
    TextureLoadRequest request;
    request.name = forged;
    EXPECT_EQ(nullptr, LoadTextureFromMemory(c.bytes.data(), (uint32_t)c.bytes.size(), request, 1, D3DFMT_UNKNOWN));
    EXPECT_EQ(1, mark.Count(std::string("Error loading texture x<U+000D><U+000A>12:00:00:0000 - forged\\n.dds: ") + c.reason))
      << mark.Text();
    EXPECT_EQ(0, mark.Count(" - 12:00:00:0000 - forged")) << mark.Text();
  }
  // A texture the package names but holds nowhere: the line that says so
  // names it escaped.
  ScenePack::Scene pack;
  Map::TextureImages images = Images(pack, {});
  Scene scene(s_device);
  TestSupport::CLogMark mark;
  DiffuseMap missing;
  missing.LoadTextures(PackMap({forged}), images, &scene, std::string());
  EXPECT_EQ(0u, missing.GetTextureCount());
  EXPECT_EQ(1, mark.Count("FAILED to find and load texture: x<U+000D><U+000A>12:00:00:0000 - forged\\n.dds\n"))
    << mark.Text();
  EXPECT_EQ(0, mark.Count(" - 12:00:00:0000 - forged")) << mark.Text();
}

namespace
{
  void AppendBigEndian(std::string &out, uint32_t value)
  {
    for (int shift = 24; shift >= 0; shift -= 8)
      out += (char)((value >> shift) & 0xFF);
  }

  // A PNG of width x height pixels of four channels whose header and image
  // data pass the picture check but whose data is no deflate stream: D3DX
  // refuses it.
  std::string UndecodablePng(uint32_t width, uint32_t height)
  {
    std::string png("\x89PNG\r\n\x1A\n", 8);
    AppendBigEndian(png, 13);
    png += "IHDR";
    AppendBigEndian(png, width);
    AppendBigEndian(png, height);
    png += std::string("\x08\x06\x00\x00\x00", 5);
    AppendBigEndian(png, 0);
    const uint32_t data = (uint32_t)((uint64_t)height * (1 + 4ull * width) / 1032 + 16);
    AppendBigEndian(png, data);
    png += "IDAT";
    png += std::string(data, '\xA5');
    AppendBigEndian(png, 0);
    AppendBigEndian(png, 0);
    png += "IEND";
    AppendBigEndian(png, 0);
    return png;
  }
}

// A texture D3DX refuses is asked once more at half the size it was asked
// when the request is 2048 or more either way: the request decides, not the
// size the picture or the budget made of it.
TEST_F(RealMaterialTest, LargeRequestsThatFailAreRetriedAtHalfSize)
{
  const std::string broken = UndecodablePng(4096, 4096);
  ASSERT_EQ(64ull << 20, ImageDecodeBytes(broken.data(), broken.size()));
  struct TCase
  {
    uint32_t width, height;
    uint64_t limit;
    bool retried;
  } cases[] = {
      {4096, 4096, kMachineTextureBudget, true},
      {1024, 4096, kMachineTextureBudget, true},
      {1024, 1024, kMachineTextureBudget, false},
      // The picture's own size, 4096: asked no size, not retried.
      {0, 0, kMachineTextureBudget, false},
      // Asked 4096, planned at 1024 to fit: still retried.
      {4096, 4096, (69ull << 20), true},
  };
  for (const TCase &c : cases)
  {
    states->GetTextureBudget().SetLimit(c.limit);
    TestSupport::CLogMark mark;
    TextureLoadRequest request;
    request.width = c.width;
    request.height = c.height;
    request.name = "broken.png";
    const std::string at = std::to_string(c.width) + " x " + std::to_string(c.height) + " within " +
                           std::to_string(c.limit >> 20) + " MiB: ";
    EXPECT_EQ(nullptr, LoadTextureFromMemory(broken.data(), (uint32_t)broken.size(), request, 1, D3DFMT_UNKNOWN))
        << at;
    EXPECT_EQ(1, mark.Count("Error loading texture broken.png: ")) << at << mark.Text();
    EXPECT_EQ(c.retried ? 1 : 0, mark.Count("Trying to load half sized texture: FAILED\n")) << at << mark.Text();
    EXPECT_EQ(0u, states->GetTextureBudget().GetHeld()) << at;
  }
}

// --- The texture budget ---------------------------------------------------------------

namespace
{
  // The bytes of a DXT image's levels from side down (whole 4 x 4 blocks).
  size_t DxtChainBytes(uint32_t side, uint32_t levels, uint32_t blockBytes)
  {
    size_t bytes = 0;
    for (uint32_t level = 0; level < levels; ++level, side = std::max(1u, side / 2))
      bytes += (size_t)std::max(1u, (side + 3) / 4) * std::max(1u, (side + 3) / 4) * blockBytes;
    return bytes;
  }

  UINT WidthOf(IDirect3DTexture9 *texture)
  {
    D3DSURFACE_DESC desc;
    return texture && SUCCEEDED(texture->GetLevelDesc(0, &desc)) ? desc.Width : 0;
  }
}

// A texture is made at the size its map asks, whatever its picture's: D3DX
// scales the picture to it (a combined diffuse and alpha map needs its two
// textures of one size). The budget holds what it made.
TEST_F(RealMaterialTest, ATextureIsMadeAtTheSizeItsMapAsks)
{
  struct TCase
  {
    const char *name;
    int pictureWidth, pictureHeight, mapWidth, mapHeight;
  } cases[] = {{"dot.bmp", 1, 1, 1024, 1024}, {"strip.bmp", 64, 4, 512, 256}, {"half.bmp", 16, 8, 8, 8}};
  ScenePack::Scene pack;
  std::map<std::string, std::string> files;
  for (const TCase &c : cases)
    files[c.name] = SolidBmp(c.pictureWidth, c.pictureHeight, 10, 20, 30);
  Map::TextureImages images = Images(pack, files);
  for (const TCase &c : cases)
  {
    Scene scene(s_device);
    DiffuseMap map;
    map.LoadTextures(PackMap({c.name}, 0, 0, c.mapWidth, c.mapHeight), images, &scene, std::string());
    ASSERT_EQ(1u, map.GetTextureCount()) << c.name;
    D3DSURFACE_DESC desc;
    ASSERT_EQ(D3D_OK, map.GetTexture(0)->GetLevelDesc(0, &desc));
    EXPECT_EQ((UINT)c.mapWidth, desc.Width) << c.name;
    EXPECT_EQ((UINT)c.mapHeight, desc.Height) << c.name;
    EXPECT_EQ(TextureBytes(desc.Format, c.mapWidth, c.mapHeight, 1, 1), states->GetTextureBudget().GetHeld())
        << c.name;
  }
}

// A DDS file keeps its own format (its compression) in every kind of map,
// however its extension is written.
TEST_F(RealMaterialTest, ADdsNamedInUpperCaseKeepsItsFormat)
{
  const std::string dxt1 = DdsFile("DXT1", 8, 8, 1, 0, 0, 32);
  const char *names[] = {"SKY.DDS", "Sky.Dds", "sky.dds"};
  ScenePack::Scene pack;
  std::map<std::string, std::string> files;
  for (const char *name : names)
    files[name] = dxt1;
  Map::TextureImages images = Images(pack, files);
  Scene scene(s_device);
  for (const char *name : names)
  {
    DiffuseMap diffuse;
    LightMap light;
    for (Map *map : {(Map *)&diffuse, (Map *)&light})
    {
      map->LoadTextures(PackMap({name}), images, &scene, std::string());
      ASSERT_EQ(1u, map->GetTextureCount()) << name << " map " << map->GetMapId();
      EXPECT_EQ(D3DFMT_DXT1, FormatOf(map->GetTexture(0))) << name << " map " << map->GetMapId();
    }
  }
}

// The top levels a request drops are gone before the picture is charged:
// the budget sees what D3DX is handed, the file of the level below.
TEST_F(RealMaterialTest, ADdsWhoseRequestDropsALevelIsChargedAfterTheDrop)
{
  const std::string whole = DdsFile("DXT5", 1024, 1024, 11, 0, 0, DxtChainBytes(1024, 11, 16));
  const uint64_t afterDrop = DxtChainBytes(512, 10, 16);
  // Room for the dropped file and its texture, not for the whole file.
  const uint64_t limit = afterDrop + TextureBytes(D3DFMT_DXT5, 512, 512, 1, 1);
  ASSERT_LT(limit, DxtChainBytes(1024, 11, 16));
  states->GetTextureBudget().SetLimit(limit);

  TestSupport::CLogMark mark;
  TextureLoadRequest request;
  request.name = "dial.dds";
  request.width = request.height = 512;
  request.skipMipLevels = 1;
  IDirect3DTexture9 *texture = LoadTextureFromMemory(whole.data(), (uint32_t)whole.size(), request, 1, D3DFMT_UNKNOWN);
  ASSERT_NE(nullptr, texture) << mark.Text();
  EXPECT_EQ(512u, WidthOf(texture));
  EXPECT_EQ(D3DFMT_DXT5, FormatOf(texture));
  EXPECT_EQ(MadeTextureBytes(texture), states->GetTextureBudget().GetHeld());
  EXPECT_EQ(0, mark.Count("left out")) << mark.Text();
  states->GetTextureBudget().GiveBack(texture);
  texture->Release();
}

// A request that does not fit the budget is asked at half size, and again,
// at every size down to one texel; one that fits at none is left out with
// one line that names it and figures that show why. The picture takes 64
// MiB to decode whatever size is asked, beside the texture.
TEST_F(RealMaterialTest, ARequestOverTheBudgetIsHalvedUntilItFits)
{
  const std::string wall = SolidBmp(4096, 4096, 40, 50, 60);
  ASSERT_EQ(64ull << 20, ImageDecodeBytes(wall.data(), wall.size()));
  struct TCase
  {
    uint64_t limitKiB;
    UINT width; // 0: left out
    const char *line;
  } cases[] = {
      {192 << 10, 4096, NULL},
      {96 << 10, 2048, "Texture wall.bmp made at 2048 x 2048: at 4096 x 4096 it would take 64 MiB beside 64 MiB to "
                       "decode, more than the 96 MiB left of the 96 MiB texture budget\n"},
      {69 << 10, 1024, "Texture wall.bmp made at 1024 x 1024: at 4096 x 4096 it would take 64 MiB beside 64 MiB"},
      // Under 2048 the halving goes on.
      {66 << 10, 512, "Texture wall.bmp made at 512 x 512: at 4096 x 4096"},
      {(64 << 10) + 1, 16, "Texture wall.bmp made at 16 x 16: at 4096 x 4096"},
      // The decoding alone fills the budget: no size fits, and the figures
      // say so however close they are.
      {64 << 10, 0, "Texture wall.bmp left out: it would take 64.1 MiB (64 MiB to decode, 1 KiB as a 1 x 1 texture), "
                    "more than the 64 MiB left of the 64 MiB texture budget\n"},
  };
  for (const TCase &c : cases)
  {
    CTextureBudget &budget = states->GetTextureBudget();
    budget.SetLimit(c.limitKiB << 10);
    TestSupport::CLogMark mark;
    TextureLoadRequest request;
    request.name = "wall.bmp";
    request.width = request.height = 4096;
    IDirect3DTexture9 *texture = LoadTextureFromMemory(wall.data(), (uint32_t)wall.size(), request, 1, D3DFMT_X8R8G8B8);
    const std::string at = std::to_string(c.limitKiB) + " KiB: ";
    EXPECT_EQ(c.width, WidthOf(texture)) << at << mark.Text();
    EXPECT_EQ(c.line ? 1 : 0, mark.Count(c.line ? c.line : "Texture wall.bmp")) << at << mark.Text();
    EXPECT_EQ(0, mark.Count("Trying to load half sized texture")) << "D3DX was not asked what did not fit";
    EXPECT_LE(budget.GetHeld(), budget.GetLimit());
    budget.GiveBack(texture);
    if (texture)
      texture->Release();
    EXPECT_EQ(0u, budget.GetHeld());
  }
}

// A device without memory for a texture at the size that fits the budget
// (a maker refusing it with an out-of-memory error) gets it at half size,
// and again, with one line; any other refusal is the caller's to report.
TEST_F(RealMaterialTest, ATextureTheDeviceHasNoMemoryForIsHalvedNotLost)
{
  const std::string wall = SolidBmp(256, 256, 40, 50, 60);
  struct TCase
  {
    HRESULT refusal;
    UINT widestMade; // the maker refuses wider textures
    UINT width;      // 0: not made
    size_t tries;    // the sizes the maker was asked, halved down to one texel for memory only
    const char *line;
  } cases[] = {
      {D3DERR_OUTOFVIDEOMEMORY, 64, 64, 3,
       "Texture wall.bmp made at 64 x 64: the device had no memory for it at 256 x 256 (D3DERR_OUTOFVIDEOMEMORY)\n"},
      {E_OUTOFMEMORY, 128, 128, 2, "Texture wall.bmp made at 128 x 128: the device had no memory for it at 256 x 256"},
      {E_OUTOFMEMORY, 0, 0, 9, NULL},
      {D3DXERR_INVALIDDATA, 64, 0, 1, NULL},
  };
  for (const TCase &c : cases)
  {
    std::vector<UINT> asked;
    TTextureOrder order;
    order.name = "wall.bmp";
    order.width = order.height = 256;
    order.maker = [&](IDirect3DDevice9 *device, const void *data, uint32_t size, const TTexturePlan &plan,
                      IDirect3DBaseTexture9 **made) {
      asked.push_back(plan.width);
      if (plan.width > c.widestMade)
        return c.refusal;
      IDirect3DTexture9 *texture = NULL;
      const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(device, data, size, plan.width, plan.height, 1, 0,
                                                             D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                             D3DX_DEFAULT, 0, NULL, NULL, &texture);
      *made = texture;
      return hr;
    };
    TestSupport::CLogMark mark;
    TTextureOutcome outcome;
    IDirect3DBaseTexture9 *texture = MakePictureTexture(s_device, order, wall.data(), (uint32_t)wall.size(), &outcome);
    const std::string at = std::to_string(c.refusal) + "/" + std::to_string(c.widestMade) + ": ";
    EXPECT_EQ(c.width, WidthOf(static_cast<IDirect3DTexture9 *>(texture))) << at << mark.Text();
    EXPECT_EQ(c.width ? TEXTURE_MADE : TEXTURE_MAKER_FAILED, outcome.step) << at;
    EXPECT_EQ(c.width ? S_OK : c.refusal, outcome.hr) << at;
    EXPECT_EQ(c.tries, asked.size()) << at;
    EXPECT_EQ(c.line ? 1 : 0, mark.Count(c.line ? c.line : "Texture wall.bmp")) << at << mark.Text();
    EXPECT_EQ(texture ? MadeTextureBytes(texture) : 0u, states->GetTextureBudget().GetHeld()) << at;
    if (texture)
    {
      states->GetTextureBudget().GiveBack(texture);
      texture->Release();
    }
  }
}

// What the budget holds for a DDS is what D3DX holds: the file's data from
// the first level the texture keeps (the levels above it are dropped
// before D3DX runs, so nothing is decompressed to be scaled), and where
// D3DX must convert (another format or size, levels the file lacks) the
// 32-bit copies it converts through.
TEST_F(RealMaterialTest, ADdsIsPlannedFromTheLevelsItKeeps)
{
  const uint64_t texels256 = 256 * 256;
  struct TCase
  {
    const char *name;
    uint32_t fileLevels;
    UINT width, height, mipLevels;
    D3DFORMAT format;
    UINT plannedWidth, plannedHeight, plannedLevels;
    uint32_t dropped;
    uint64_t decodeBytes;
  } cases[] = {
      {"asked smaller", 9, 64, 64, 0, D3DFMT_UNKNOWN, 64, 64, 7, 2, DxtChainBytes(64, 7, 8)},
      {"asked its size", 9, 256, 256, 0, D3DFMT_UNKNOWN, 256, 256, 9, 0, DxtChainBytes(256, 9, 8)},
      {"levels it lacks", 1, 256, 256, 0, D3DFMT_UNKNOWN, 256, 256, 9, 0, DxtChainBytes(256, 1, 8) + 5 * texels256},
      {"another format", 9, 256, 256, 1, D3DFMT_X8R8G8B8, 256, 256, 1, 0,
       DxtChainBytes(256, 9, 8) + 4 * texels256},
      {"a size between levels", 9, 100, 100, 1, D3DFMT_UNKNOWN, 100, 100, 1, 1,
       DxtChainBytes(128, 8, 8) + 4 * 128 * 128 + 4 * 100 * 100},
      // Narrower than the picture: the wide side decides the first level
      // kept (64 x 64), which D3DX scales to the shape.
      {"asked wide and flat", 9, 64, 16, 0, D3DFMT_UNKNOWN, 64, 16, 7, 2,
       DxtChainBytes(64, 7, 8) + 4 * 64 * 64 + 4 * 64 * 16},
      {"asked narrow and tall", 9, 16, 64, 0, D3DFMT_UNKNOWN, 16, 64, 7, 2,
       DxtChainBytes(64, 7, 8) + 4 * 64 * 64 + 4 * 16 * 64},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string dds = DdsFile("DXT1", 256, 256, c.fileLevels, 0, 0, DxtChainBytes(256, c.fileLevels, 8));
    TTextureOrder order;
    order.name = "plan.dds";
    order.width = c.width;
    order.height = c.height;
    order.mipLevels = c.mipLevels;
    order.format = c.format;
    TTexturePlan plan;
    ASSERT_TRUE(PlanPictureTexture(s_device, order, dds.data(), (uint32_t)dds.size(), &plan));
    EXPECT_EQ(c.plannedWidth, plan.width);
    EXPECT_EQ(c.plannedHeight, plan.height);
    EXPECT_EQ(c.plannedLevels, plan.levels);
    EXPECT_EQ(c.dropped, plan.dropLevels);
    EXPECT_EQ(c.decodeBytes, plan.decodeBytes);

    // D3DX is handed the file from the first level the plan keeps.
    uint32_t handedWidth = 0, handedLevels = 0;
    order.maker = [&](IDirect3DDevice9 *device, const void *data, uint32_t size, const TTexturePlan &made,
                      IDirect3DBaseTexture9 **texture) {
      memcpy(&handedWidth, (const BYTE *)data + 16, 4);
      memcpy(&handedLevels, (const BYTE *)data + 28, 4);
      IDirect3DTexture9 *plain = NULL;
      const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(device, data, size, made.width, made.height, made.levels,
                                                             0, made.MakeFormat(), D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                             D3DX_DEFAULT, 0, NULL, NULL, &plain);
      *texture = plain;
      return hr;
    };
    IDirect3DBaseTexture9 *texture = MakePictureTexture(s_device, order, dds.data(), (uint32_t)dds.size());
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(256u >> c.dropped, handedWidth);
    EXPECT_EQ(c.fileLevels - c.dropped, handedLevels);
    D3DSURFACE_DESC made;
    ASSERT_EQ(D3D_OK, static_cast<IDirect3DTexture9 *>(texture)->GetLevelDesc(0, &made));
    EXPECT_EQ(c.plannedWidth, made.Width);
    EXPECT_EQ(c.plannedHeight, made.Height);
    EXPECT_EQ(MadeTextureBytes(texture), states->GetTextureBudget().GetHeld());
    states->GetTextureBudget().GiveBack(texture);
    texture->Release();
  }
}

// A DDS whose conversion does not fit keeps its own format and levels, at
// the size it was asked, rather than being halved or left out: a one-level
// file asked with its mip chain, whose levels D3DX would make from a
// decompressed copy, is made with its one level.
TEST_F(RealMaterialTest, ADdsWhoseConversionDoesNotFitKeepsItsOwnLevels)
{
  const std::string dds = DdsFile("DXT1", 256, 256, 1, 0, 0, DxtChainBytes(256, 1, 8));
  struct TCase
  {
    uint64_t limit;
    UINT levels;
  } cases[] = {{4u << 20, 9}, {200u << 10, 1}};
  for (const TCase &c : cases)
  {
    states->GetTextureBudget().SetLimit(c.limit);
    TestSupport::CLogMark mark;
    TextureLoadRequest request;
    request.name = "once.dds";
    request.width = request.height = 256;
    IDirect3DTexture9 *texture = LoadTextureFromMemory(dds.data(), (uint32_t)dds.size(), request, 0, D3DFMT_UNKNOWN);
    ASSERT_NE(nullptr, texture) << c.limit << ": " << mark.Text();
    EXPECT_EQ(256u, WidthOf(texture)) << c.limit;
    EXPECT_EQ(c.levels, texture->GetLevelCount()) << c.limit;
    EXPECT_EQ(D3DFMT_DXT1, FormatOf(texture)) << c.limit;
    EXPECT_EQ(c.levels == 1 ? 1 : 0, mark.Count("Texture once.dds made in its file's own format and mip levels (1): "
                                                "as asked it would take 43 KiB beside 352 KiB to decode"))
        << mark.Text();
    states->GetTextureBudget().GiveBack(texture);
    texture->Release();
  }
}

namespace
{
  // A 32-bit BMP of side x side pixels in four quadrants of the colours
  // given top left, top right, bottom left, bottom right (0xRRGGBB).
  std::string QuadrantBmp(int side, const DWORD colours[4])
  {
    std::string bmp = Bmp32(side, side, 0);
    TestSupport::Put32(bmp, 2, (uint32_t)(54 + side * side * 4));
    for (int y = side - 1; y >= 0; --y) // rows bottom up
      for (int x = 0; x < side; ++x)
      {
        const DWORD texel = 0xFF000000u | colours[(y < side / 2 ? 0 : 2) + (x < side / 2 ? 0 : 1)];
        bmp.append((const char *)&texel, 4);
      }
    return bmp;
  }

  DWORD TexelAt(IDirect3DTexture9 *texture, UINT x, UINT y)
  {
    D3DLOCKED_RECT locked;
    if (!texture || FAILED(texture->LockRect(0, &locked, NULL, D3DLOCK_READONLY)))
      return 0;
    const DWORD texel = ((const DWORD *)((const BYTE *)locked.pBits + y * locked.Pitch))[x];
    texture->UnlockRect(0);
    return texel & 0xFFFFFF;
  }
}

// A diffuse map that merges with its alpha map: both textures are made at
// the size their maps ask, whatever their pictures' sizes, so the merge
// holds the whole diffuse picture.
TEST_F(RealMaterialTest, ADiffuseMapMergesWithAnAlphaPictureOfAnotherSize)
{
  const DWORD quadrants[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  const BYTE black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
  ScenePack::Scene pack;
  Map::TextureImages images =
      Images(pack, {{"paint.bmp", QuadrantBmp(64, quadrants)}, {"cut.jpg", SplitBmp(32, 32, black, white)}});
  Scene scene(s_device);
  ScenePack::Material source;
  source.set_name("Merged");
  AddMap(source, "Diffuse", {"paint.bmp"}, 2); // bit 1: merge with the alpha map
  AddMap(source, "Alpha", {"cut.jpg"});
  for (int i = 0; i < source.texturemap_size(); ++i)
  {
    source.mutable_texturemap(i)->set_width(64);
    source.mutable_texturemap(i)->set_height(64);
  }
  TestSupport::CLogMark mark;
  Material material(source, images, &scene);
  EXPECT_EQ(0, mark.Count("Can't combine two textures")) << mark.Text();
  IDirect3DTexture9 *merged = scene.FindTexture("paint.bmpcut.jpg", 7);
  ASSERT_NE(nullptr, merged);
  EXPECT_EQ(64u, WidthOf(merged));
  const UINT corners[4][2] = {{2, 2}, {61, 2}, {2, 61}, {61, 61}};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(quadrants[i], TexelAt(merged, corners[i][0], corners[i][1])) << "corner " << i;
}

namespace
{
  // The bytes of an X8R8G8B8 cube of one level, edge x edge, counted here
  // rather than by the budget's own sums.
  uint64_t CubeBytes(uint32_t edge) { return 6ull * edge * edge * 4; }
  uint64_t PlainBytes(uint32_t side) { return (uint64_t)side * side * 4; }
}

// An environment map's textures all go through the budget and come back:
// the plain texture of the first picture, and the cube of six faces at the
// edge the map asks (not the first picture's); a cube file as its file
// holds every face. What the budget holds is counted here, face by face.
TEST_F(RealMaterialTest, EnvironmentTexturesAreHeldForEveryFaceAndGivenBack)
{
  std::map<std::string, std::string> files;
  std::vector<std::string> six;
  for (int i = 0; i < 6; ++i)
  {
    six.push_back("face" + std::to_string(i) + ".bmp");
    files[six.back()] = SolidBmp(8, 8, (BYTE)(40 * i), 10, 20);
  }
  files["SKY.DDS"] = DdsFile("DXT1", 16, 16, 5, 0xFE00, 0, 6 * DxtChainBytes(16, 5, 8));
  ScenePack::Scene pack;
  Map::TextureImages images = Images(pack, files);
  const CTextureBudget &budget = states->GetTextureBudget();
  {
    Scene scene(s_device);
    {
      EnvironmentMap faces;
      faces.LoadTextures(PackMap(six, 0, 0, 16, 16), images, &scene, std::string());
      ASSERT_NE(nullptr, faces.GetCubeTexture());
      D3DSURFACE_DESC level;
      ASSERT_EQ(D3D_OK, faces.GetCubeTexture()->GetLevelDesc(0, &level));
      EXPECT_EQ(16u, level.Width) << "the edge the map asks, not its first picture's";
      EXPECT_EQ(PlainBytes(16) + CubeBytes(16), budget.GetHeld());

      EnvironmentMap file;
      file.LoadTextures(PackMap({"SKY.DDS"}), images, &scene, std::string());
      ASSERT_NE(nullptr, file.GetCubeTexture());
      EXPECT_EQ(PlainBytes(16) + CubeBytes(16) + 6 * DxtChainBytes(16, 5, 8), budget.GetHeld());
    }
    EXPECT_EQ(PlainBytes(16), budget.GetHeld()) << "the cubes went with their maps; the scene keeps the plain texture";
  }
  EXPECT_EQ(0u, budget.GetHeld());
}

// A DDS that passes the check but that D3DX makes no cube of leaves the map
// without a cube, and the log names the file and D3DX's answer: a map that
// shows no reflection is otherwise a mystery.
TEST_F(RealMaterialTest, ACubeFileD3DXRefusesIsNamedInTheLog)
{
  const size_t face = DxtChainBytes(16, 1, 8);
  struct TCase
  {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"ONE.DDS", DdsFile("DXT1", 16, 16, 1, 0x200 | 0x400, 0, face)},
      {"THREE.DDS", DdsFile("DXT1", 16, 16, 1, 0x200 | 0x400 | 0x1000 | 0x4000, 0, 3 * face)},
      {"FLAGGED.DDS", DdsFile("DXT1", 16, 16, 1, 0xFE00 | 0x200000, 1, face)},
      {"VOLUME.DDS", DdsFile("DXT1", 16, 16, 1, 0x200000, 2, 2 * face)},
      {"PLAIN.DDS", DdsFile("DXT1", 16, 16, 1, 0, 0, face)},
  };
  for (const TCase &c : cases)
  {
    ScenePack::Scene pack;
    Map::TextureImages images = Images(pack, {{c.name, c.bytes}});
    Scene scene(s_device);
    EnvironmentMap map;
    TestSupport::CLogMark mark;
    map.LoadTextures(PackMap({c.name}), images, &scene, std::string());
    EXPECT_EQ(nullptr, map.GetCubeTexture()) << c.name;
    EXPECT_EQ(1, mark.Count(std::string("Error creating EnvironmentMap ") + c.name + ": D3DXERR_INVALIDDATA\n"))
        << c.name << ": " << mark.Text();
  }
  EXPECT_EQ(0u, states->GetTextureBudget().GetHeld());
}

// A cube is planned with its six faces: where six faces of the edge asked
// do not fit, the edge is halved. A face picture whose decoding does not
// fit beside what is held is left out with one line.
TEST_F(RealMaterialTest, ACubeIsFittedWithItsSixFacesAndEachFacePictureWithItsDecoding)
{
  std::map<std::string, std::string> files;
  std::vector<std::string> six;
  for (int i = 0; i < 6; ++i)
  {
    six.push_back("side" + std::to_string(i) + ".bmp");
    files[six.back()] = SolidBmp(8, 8, 50, 60, 70);
  }
  files["large.bmp"] = SolidBmp(64, 64, 1, 2, 3); // 16 KiB to decode
  std::vector<std::string> withLarge = six;
  withLarge[3] = "large.bmp";
  ScenePack::Scene pack;
  Map::TextureImages images = Images(pack, files);
  CTextureBudget &budget = states->GetTextureBudget();
  const uint64_t decode = 8 * 8 * 4;

  // Room for the plain texture and one face of 64, not six.
  budget.SetLimit(PlainBytes(64) + decode + CubeBytes(64) / 2);
  {
    Scene scene(s_device);
    EnvironmentMap map;
    TestSupport::CLogMark mark;
    map.LoadTextures(PackMap(six, 0, 0, 64, 64), images, &scene, std::string());
    ASSERT_NE(nullptr, map.GetCubeTexture()) << mark.Text();
    D3DSURFACE_DESC level;
    ASSERT_EQ(D3D_OK, map.GetCubeTexture()->GetLevelDesc(0, &level));
    EXPECT_EQ(32u, level.Width) << mark.Text();
    EXPECT_EQ(PlainBytes(64) + CubeBytes(32), budget.GetHeld());
    EXPECT_LE(budget.GetHeld(), budget.GetLimit());
  }

  // Room for the plain texture, the cube and small faces; not for the large
  // face picture's decoding.
  budget.SetLimit(PlainBytes(8) + CubeBytes(8) + decode + 1024);
  {
    Scene scene(s_device);
    EnvironmentMap map;
    TestSupport::CLogMark mark;
    map.LoadTextures(PackMap(withLarge, 0, 0, 8, 8), images, &scene, std::string());
    EXPECT_NE(nullptr, map.GetCubeTexture());
    EXPECT_EQ(1, mark.Count("Texture large.bmp left out: 16 KiB to decode, more than the ")) << mark.Text();
    EXPECT_EQ(0, mark.Count("Texture side")) << mark.Text();
  }
  EXPECT_EQ(0u, budget.GetHeld());
}

TEST_F(RealMaterialTest, EnvironmentCubesAreBuiltOnceAndShared)
{
  const BYTE colours[7][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0},
                              {0, 255, 255}, {255, 0, 255}, {9, 9, 9}};
  std::map<std::string, std::string> files;
  std::vector<std::string> six, seven;
  for (int i = 0; i < 7; ++i)
  {
    std::string name = "sky" + std::to_string(i) + ".bmp";
    files[name] = SolidBmp(8, 8, colours[i][0], colours[i][1], colours[i][2]);
    if (i < 6)
      six.push_back(name);
  }
  seven = {"plain.bmp"};
  files["plain.bmp"] = SolidBmp(8, 8, 1, 2, 3);
  for (int i = 0; i < 6; ++i)
    seven.push_back(six[i]);
  ScenePack::Scene pack;
  Map::TextureImages images = Images(pack, files);
  Scene scene(s_device);
  {
    EnvironmentMap first;
    first.LoadTextures(PackMap(six, 0, 0, 8, 8), images, &scene, std::string());
    ASSERT_NE(nullptr, first.GetCubeTexture());
    EXPECT_TRUE(first.IsCubeComplete());
    EXPECT_EQ(first.GetCubeTexture(), FindCubeTexture("sky0.bmp"));
    EXPECT_EQ(1u, first.GetTextureCount()) << "the first image is also the plain texture";
    EXPECT_EQ((uint32_t)D3DTTFF_COUNT3, first.GetTransformFlags());
    EXPECT_EQ((uint32_t)D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, first.GetTexCoordIndex());
    EXPECT_EQ(first.GetCubeTexture(), first.GetCurrentTexture());

    // The reflection follows the camera's turn, not its place.
    Camera placed("Placed"), turned("Turned");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    placed.SetWorldMatrix(world);
    D3DXMatrixRotationY(&world, 0.5f);
    world._41 = 40;
    turned.SetWorldMatrix(world);
    placed.UpdateViewMatrix();
    turned.UpdateViewMatrix();
    Object::SetCurrentCamera(&placed);
    first.UpdateTransform(0, 0);
    const D3DXMATRIX atPlaced = *first.GetTextureMatrix();
    EXPECT_EQ(0.0f, atPlaced._41);
    EXPECT_EQ(0.0f, atPlaced._43);
    D3DXMatrixTranslation(&world, -9, 0, 50);
    placed.SetWorldMatrix(world);
    placed.UpdateViewMatrix();
    first.UpdateTransform(0, 0);
    EXPECT_EQ(atPlaced, *first.GetTextureMatrix());
    Object::SetCurrentCamera(&turned);
    first.UpdateTransform(0, 0);
    EXPECT_NE(atPlaced, *first.GetTextureMatrix());
    Object::SetCurrentCamera(NULL);

    const uint32_t bytes = CResourceManager::Instance()->GetTextureBytes();
    EnvironmentMap second;
    second.LoadTextures(PackMap(six, 0, 0, 8, 8), images, &scene, std::string());
    EXPECT_EQ(first.GetCubeTexture(), second.GetCubeTexture());
    EXPECT_FALSE(second.IsLoadedHere());
    EXPECT_EQ(bytes, CResourceManager::Instance()->GetTextureBytes()) << "nothing decoded again";

    EnvironmentMap withPlain;
    withPlain.LoadTextures(PackMap(seven, 0, 0, 8, 8), images, &scene, "7:");
    ASSERT_NE(nullptr, withPlain.GetCubeTexture());
    EXPECT_NE(first.GetCubeTexture(), withPlain.GetCubeTexture());
    EXPECT_EQ(1u, withPlain.GetTextureCount());
    // Face 0 (+X) holds the second image, red.
    IDirect3DSurface9 *face = NULL;
    ASSERT_EQ(S_OK, withPlain.GetCubeTexture()->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &face));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(S_OK, face->LockRect(&locked, NULL, D3DLOCK_READONLY));
    EXPECT_EQ(0xFF0000u, *(const DWORD *)locked.pBits & 0xFFFFFF);
    face->UnlockRect();
    face->Release();
  }
  // Once no map holds a cube, the registry forgets it.
  EXPECT_EQ(nullptr, FindCubeTexture("sky0.bmp"));
  EXPECT_EQ(nullptr, FindCubeTexture("7:plain.bmp"));
}

TEST_F(RealMaterialTest, ACombinedDiffuseAndAlphaMaterialDraws)
{
  AddEffect("blend.xml",
            EffectXml("BasicBlend", {"Diffuse"},
                      "<Technique><Name>T</Name><Pass>"
                      "<RenderState State=\"ZEnable\" Value=\"False\"/>"
                      "<RenderState State=\"AlphaBlendEnable\" Value=\"True\"/>"
                      "<RenderState State=\"SrcBlend\" Value=\"SrcAlpha\"/>"
                      "<RenderState State=\"DestBlend\" Value=\"InvSrcAlpha\"/>"
                      "<Stage><Texture Value=\"Variable:Diffuse\"/>"
                      "<TextureStageState State=\"ColorOp\" Value=\"SelectArg1\"/>"
                      "<TextureStageState State=\"ColorArg1\" Value=\"Texture\"/>"
                      "<TextureStageState State=\"AlphaOp\" Value=\"SelectArg1\"/>"
                      "<TextureStageState State=\"AlphaArg1\" Value=\"Texture\"/></Stage>"
                      "<Stage><TextureStageState State=\"ColorOp\" Value=\"Disable\"/></Stage>"
                      "</Pass></Technique>"));
  const BYTE black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
  ScenePack::Scene pack;
  Map::TextureImages images =
      Images(pack, {{"paint.bmp", SolidBmp(8, 8, 255, 0, 0)}, {"cut.jpg", SplitBmp(8, 8, black, white)}});
  Scene scene(s_device);
  ScenePack::Material source;
  source.set_name("Cutout");
  source.mutable_diffuse();
  source.mutable_ambient();
  source.mutable_specular();
  source.mutable_emissive();
  source.set_power(0);
  source.set_twosided(true);
  AddMap(source, "Diffuse", {"paint.bmp"}, 2); // bit 1: merge with the alpha map
  AddMap(source, "Alpha", {"cut.jpg"});
  Material material(source, images, &scene);
  EXPECT_FALSE(material.IsMapPresent(MAP_DIFFUSE));
  EXPECT_TRUE(material.IsMapPresent(MAP_DIFFUSE_ALPHA));
  EXPECT_NE(nullptr, scene.FindTexture("paint.bmpcut.jpg", 7));
  ASSERT_EQ(1, material.GetPassCount());

  struct TVertex
  {
    float x, y, z, rhw, u, v;
  };
  const TVertex quad[4] = {{0, 0, 0.5f, 1, 0, 0}, {64, 0, 0.5f, 1, 1, 0}, {0, 64, 0.5f, 1, 0, 1},
                           {64, 64, 0.5f, 1, 1, 1}};
  s_device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
  s_device->BeginScene();
  states->PushStates();
  s_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  s_device->SetVertexShader(NULL);
  s_device->SetPixelShader(NULL);
  ASSERT_EQ(0, material.ApplyPass(s_device, 0));
  s_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TVertex));
  states->PopStates();
  s_device->SetTexture(0, NULL);
  s_device->EndScene();

  IDirect3DSurface9 *target = NULL, *copy = NULL;
  ASSERT_EQ(S_OK, s_device->GetRenderTarget(0, &target));
  ASSERT_EQ(S_OK, s_device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, NULL));
  ASSERT_EQ(S_OK, s_device->GetRenderTargetData(target, copy));
  D3DLOCKED_RECT locked;
  ASSERT_EQ(S_OK, copy->LockRect(&locked, NULL, D3DLOCK_READONLY));
  const DWORD left = *(const DWORD *)((const BYTE *)locked.pBits + 32 * locked.Pitch + 8 * 4) & 0xFFFFFF;
  const DWORD right = *(const DWORD *)((const BYTE *)locked.pBits + 32 * locked.Pitch + 56 * 4) & 0xFFFFFF;
  copy->UnlockRect();
  copy->Release();
  target->Release();
  EXPECT_EQ(0x0000FFu, left) << "transparent where the alpha image is black";
  EXPECT_EQ(0xFF0000u, right) << "the diffuse colour where it is white";
  EXPECT_EQ(0, states->GetStateLevel());
}
