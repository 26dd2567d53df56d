// DdsTextureTarget.cpp: a DDS file as a package's diffuse texture, through
// the texture-map path (the image lookup, the drop of the top mip levels a
// smaller wanted size asks for, the decode on the recording fake device).
// The input's first byte picks the levels to drop (0 to 3), with bit 2 an
// environment map, and with bit 3 a name that does not end in .dds: an
// environment map reads a file named .dds as a cube file and any other as
// the first face of a face cube (its plain texture, the cube, the face). The
// rest is the file.
#include "core/Fuzz.h"
#include "core/FuzzSupport.h"

#include <string.h>

#include <algorithm>

#include "Engine/Materials/Map.h"
#include "Engine/Materials/MapClasses.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Materials/ScenePack.h"

namespace
{
  void Put32(std::string &out, size_t at, uint32_t value)
  {
    for (int i = 0; i < 4; ++i)
      out[at + i] = (char)(value >> (8 * i));
  }

  // A DXT-compressed DDS image of side x side with its full mip chain; with
  // cube, six faces of it.
  std::string Dds(uint32_t side, char kind, bool cube = false)
  {
    std::string dds(128, '\0');
    memcpy(&dds[0], "DDS ", 4);
    Put32(dds, 4, 124);
    Put32(dds, 8, 0x000A1007); // caps, height, width, pixel format, mip count, linear size
    Put32(dds, 12, side);
    Put32(dds, 16, side);
    const uint32_t blockBytes = kind == '1' ? 8 : 16;
    uint32_t levels = 0;
    for (uint32_t s = side; s >= 1; s /= 2)
      ++levels;
    Put32(dds, 20, std::max(1u, side / 4) * std::max(1u, side / 4) * blockBytes);
    Put32(dds, 28, levels);
    Put32(dds, 76, 32);
    Put32(dds, 80, 4); // four-character code
    memcpy(&dds[84], "DXT", 3);
    dds[87] = kind;
    Put32(dds, 108, 0x401008); // complex, texture, mip map
    if (cube)
      Put32(dds, 112, 0xFE00); // every face
    for (int face = 0; face < (cube ? 6 : 1); ++face)
      for (uint32_t s = side; s >= 1; s /= 2)
      {
        const uint32_t blocks = std::max(1u, s / 4) * std::max(1u, s / 4);
        for (uint32_t b = 0; b < blocks * blockBytes; ++b)
          dds += (char)(b * 13 + s + face);
      }
    return dds;
  }

  class CDdsTextureTarget : public CFuzzTarget
  {
  public:
    CDdsTextureTarget() : CFuzzTarget("dds-texture") {}

    void Init() override
    {
      GetFuzzDevice();
    }

    void Seeds(std::vector<std::string> &seeds) override
    {
      seeds.push_back(std::string(1, '\1') + Dds(16, '1'));
      seeds.push_back(std::string(1, '\2') + Dds(32, '5'));
      seeds.push_back(std::string(1, '\0') + Dds(8, '3'));
      seeds.push_back(std::string(1, '\5') + Dds(16, '1', true));
      seeds.push_back(std::string(1, '\4') + Dds(8, '5'));
      seeds.push_back(std::string(1, '\x0C') + Dds(16, '1'));
      seeds.push_back(std::string(1, '\x0D') + Dds(16, '5', true));
    }

    bool Run(const std::string &input) override
    {
      if (input.empty())
        return false;
      const bool environment = (input[0] & 4) != 0;
      const char *name = input[0] & 8 ? "fuzz.bmp" : "fuzz.dds";
      // The scene wants every texture at half its package width per level
      // to drop.
      TextureLoadOptions textures;
      textures.sizeShift = (uint32_t)(input[0] & 3);
      ScenePack::TextureImage image;
      image.set_name(name);
      image.set_data(input.substr(1));
      ScenePack::TextureMap source;
      source.set_typename_(environment ? "Environment" : "Diffuse");
      source.set_texcoordchannel(0);
      source.set_width(256);
      source.set_height(256);
      source.add_texture(name);
      Map::TextureImages images;
      images[name] = &image;
      bool accepted;
      {
        Scene scene(GetFuzzDevice(), textures);
        if (environment)
          accepted = RunEnvironment(source, images, &scene, name);
        else
        {
          DiffuseMap map;
          map.LoadTextures(source, images, &scene, "");
          accepted = map.GetTexture(0) != NULL;
        }
      }
      ForgetFuzzDeviceCalls();
      return accepted;
    }

  private:
    // A cube file is taken when its cube is made; a face picture when it
    // decodes into its plain texture (the cube beside it is made from the
    // picture's header alone, decoded or not).
    static bool RunEnvironment(const ScenePack::TextureMap &source, const Map::TextureImages &images, Scene *scene,
                               const char *name)
    {
      EnvironmentMap map;
      map.LoadTextures(source, images, scene, "");
      if (strcmp(name, "fuzz.dds") == 0)
        return map.GetCubeTexture() != NULL;
      return map.GetTextureCount() > 0;
    }
  };

  ORVANE_FUZZ_TARGET(CDdsTextureTarget);
}
