// MaterialFixtures.cpp: the shared pieces of the material tests.
#include "MaterialFixtures.h"

#include "Engine/Scene/Scene.h"

#include <algorithm>
#include <string.h>

namespace MaterialsTest
{
  namespace
  {
    // Every row is identical: pixels with x below width / 2 take the left colour and the rest take
    // the right colour, so an odd width gives the middle pixel to the right colour (width 5: x 0
    // and 1 left, x 2 to 4 right; width 1: right only).
    std::string Bmp(int width, int height, const BYTE left[3], const BYTE right[3])
    {
      BITMAPFILEHEADER file = {};
      BITMAPINFOHEADER info = {};
      // Each row is padded to a multiple of four bytes, as BMP rows require; width 3 gives 9
      // colour bytes, rounded up to 12.
      const DWORD rowBytes = (DWORD)((width * 3 + 3) & ~3);
      file.bfType = 0x4D42;
      file.bfOffBits = sizeof(file) + sizeof(info);
      // The file size counts both headers and the padded rows; for example 3 by 2 gives the header
      // offset plus 12 * 2 bytes.
      file.bfSize = file.bfOffBits + rowBytes * height;
      info.biSize = sizeof(info);
      info.biWidth = width;
      info.biHeight = height;
      info.biPlanes = 1;
      info.biBitCount = 24;
      std::string bytes((const char *)&file, sizeof(file));
      bytes.append((const char *)&info, sizeof(info));
      for (int row = 0; row < height; ++row)
      {
        std::string line;
        for (int x = 0; x < width; ++x)
        {
          const BYTE *c = x < width / 2 ? left : right;
          // BMP stores each pixel as blue, green, red, so the r, g, b order of the callers'
          // colours is reversed here.
          const char pixel[3] = {(char)c[2], (char)c[1], (char)c[0]};
          line.append(pixel, 3);
        }
        // Fills the row's padding with zero bytes up to rowBytes.
        line.resize(rowBytes, '\0');
        bytes += line;
      }
      return bytes;
    }
  }

  std::string EffectXml(const std::string &name, const std::vector<std::string> &condition,
                        const std::string &techniques)
  {
    std::string xml = "<?xml version=\"1.0\"?>\n<Effect>\n<Name>" + name + "</Name>\n<Condition>";
    // Each condition texture becomes one Texture element; an empty list leaves an empty Condition.
    for (const std::string &t : condition)
      xml += "<Texture>" + t + "</Texture>";
    return xml + "</Condition>\n" + techniques + "\n</Effect>\n";
  }

  std::string TechniqueXml(const std::string &name, int passes, const std::string &passBody)
  {
    std::string xml = "<Technique><Name>" + name + "</Name>";
    for (int i = 0; i < passes; ++i)
      xml += "<Pass><RenderState State=\"StencilRef\" Value=\"" + std::to_string(10 + i) + "\"/>" + passBody + "</Pass>";
    return xml + "</Technique>";
  }

  void AddMap(ScenePack::Material &material, const std::string &type, const std::vector<std::string> &textures,
              int addressModes, int channel)
  {
    ScenePack::TextureMap *map = material.add_texturemap();
    map->set_typename_(type);
    map->set_texcoordchannel(channel);
    // Zero leaves the address-modes field unset rather than writing an explicit zero.
    if (addressModes)
      map->set_addressmodes(addressModes);
    for (const std::string &t : textures)
      map->add_texture(t);
  }

  std::string SolidBmp(int width, int height, BYTE r, BYTE g, BYTE b)
  {
    const BYTE c[3] = {r, g, b};
    return Bmp(width, height, c, c);
  }

  std::string SplitBmp(int width, int height, const BYTE left[3], const BYTE right[3])
  {
    return Bmp(width, height, left, right);
  }

  DWORD FloatBits(float value)
  {
    DWORD bits;
    // Copies the float's bit pattern into a DWORD, the form in which the state cache and render
    // states hold float values.
    memcpy(&bits, &value, sizeof(bits));
    return bits;
  }
}

void FakeMaterialTest::SetUp()
{
  TestSupport::FakeStateCacheTest::SetUp();
  // The base fixture's SetUp runs first, so the effect manager is reset on top of the fresh state
  // cache it prepared.
  ResetEffectManager();
}

IDirect3DTexture9 *FakeMaterialTest::CacheTexture(Scene &scene, const std::string &name, int mapId)
{
  IDirect3DTexture9 *texture = NULL;
  // A 4 by 4, one-level A8R8G8B8 texture in the managed pool; its contents are never filled, since
  // the tests only compare the pointer.
  device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL);
  scene.AddTexture(name, mapId, texture);
  return texture;
}

void RealMaterialTest::SetUp()
{
  TestSupport::RealStateCacheTest::SetUp();
  // A fatal failure in the base setup, such as a real device that could not be made, skips the
  // reset, and the test stops there.
  if (!HasFatalFailure())
    ResetEffectManager();
}
