// PictureDecodeBudget.cpp: what loading a picture costs through the engine's
// own texture loader (LoadTextureFromMemory) on a real device whose largest
// texture is cut to 2048 x 2048: for each file, refused or loaded, the
// process's peak working set, its increase over the process before the load,
// and the time. Each file is loaded in a fresh child process of this
// program, so that each peak is that file's own.
//
// The files are made here: run-length coded BMP files and a bare bitmap
// header that claim 16384 x 16384 pixels in about a hundred bytes, PNG files
// of one colour (deflated with the fixed codes: real files D3DX decodes),
// a run-length coded TGA with a packet for every 128 pixels, a progressive
// JPEG header with as much scan data as its blocks take a bit each, and a
// valid 4096 x 4096 PNG, which loads scaled to the device.
//
// A second table loads whole scene packages the same way (each in a fresh
// child; LoadScenePackageMemory on a real device, the built-in scene from
// its file): hostile packages (many pictures at the decoding bound, tiny
// pictures under huge maps, large DDS files) and valid ones (large JPEG,
// PNG, BMP, TGA and DDS pictures at a request of 2048 on a device of 2048
// and at their own size on the device as it is), beside the budgets of the
// build. A load that runs past the time limit (--limit SECONDS, 240 unless
// given) is ended and shown with the peak it reached.
//
// A third table times the decoding of each kind (kTimeCases: a kind, a
// name and the file's maker, each file in a fresh child): the check alone
// (CheckImageFile) and, for a file it passes, the load through
// LoadTextureFromMemory; for each kind a plain picture at the decoding
// bound, the slowest file found that the check passes, then files it
// refuses. --only pictures, loads or times runs one table.
#include <windows.h>
#include <psapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Graphics/PictureTexture.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Materials/Map.h"
#include "Engine/Materials/MapClasses.h"
#include "Engine/Materials/MaterialScene.h"
#include "Engine/Materials/ScenePack.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/Storage.h"
#include "Scene/ScenePackageLoad.h"
#include "jpeg/NativeJpeg.h"
#include "png/NativeDeflate.h"
#include "support/ByteWriting.h"
#include "support/JpegWriting.h"
#include "support/LimitedTextureSides.h"
#include "support/LogCapture.h"
#include "support/MixPackage.h"
#include "support/TestDevice.h"
#include "support/ZlibWriting.h"

#if __has_include("Engine/Graphics/TextureBudget.h")
#include "Engine/Graphics/TextureBudget.h"
#define ORVANE_BENCH_TEXTURE_BUDGET 1
#endif

using TestSupport::Big32;
using TestSupport::Put16;
using TestSupport::Put32;
using TestSupport::PngChunk;
using TestSupport::ZlibZeros;

namespace
{
  // A run-length coded bitmap of 4 or 8 bits a pixel: its palette, then one
  // end-of-picture code.
  std::string RleBmp(uint32_t bits, bool fileHeader, uint32_t width = 16384, uint32_t height = 16384)
  {
    const uint32_t colours = bits == 4 ? 16 : 1;
    std::string info(40, '\0');
    Put32(info, 0, 40);
    Put32(info, 4, width);
    Put32(info, 8, height);
    Put16(info, 12, 1);
    Put16(info, 14, bits);
    Put32(info, 16, bits == 8 ? 1 : 2);
    Put32(info, 32, colours);
    info += std::string(colours * 4, '\x40') + std::string("\x00\x01", 2);
    if (!fileHeader)
      return info;
    std::string file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, 14 + (uint32_t)info.size());
    Put32(file, 10, 14 + 40 + colours * 4);
    return file + info;
  }

  // A PNG of one colour (all zero) of the given depth and colour type.
  std::string SolidPng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, uint32_t channels)
  {
    const uint64_t rowBytes = ((uint64_t)width * channels * depth + 7) / 8;
    std::string png("\x89PNG\r\n\x1A\n", 8);
    png += PngChunk("IHDR", Big32(width) + Big32(height) + std::string{(char)depth, (char)colour, 0, 0, 0});
    if (colour == 3)
      png += PngChunk("PLTE", std::string("\x10\x20\x30\xF0\xE0\xD0", 6));
    png += PngChunk("IDAT", ZlibZeros(height * (1 + rowBytes), false));
    return png + PngChunk("IEND", "");
  }

  // A 32-bit run-length coded TGA: packets of 128 pixels each.
  std::string RunsTga(uint32_t side)
  {
    std::string tga(18, '\0');
    tga[2] = 10;
    Put16(tga, 12, side);
    Put16(tga, 14, side);
    tga[16] = 32;
    tga[17] = 8;
    std::string packets;
    const uint64_t count = (uint64_t)side * side / 128;
    packets.reserve(count * 5);
    for (uint64_t i = 0; i < count; ++i)
      packets.append("\xFF\x20\x40\x60\xFF", 5);
    return tga + packets;
  }

  // A progressive JPEG header of three full-size components and a bit of
  // scan data for each luma block.
  std::string ProgressiveJpeg(uint32_t side)
  {
    std::string jpeg("\xFF\xD8\xFF\xC2\x00\x11\x08", 7);
    jpeg += {(char)(side >> 8), (char)side, (char)(side >> 8), (char)side, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1};
    jpeg += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x00\x00", 14);
    return jpeg + std::string((uint64_t)side * side / 64 / 8 + 1024, '\x55') + std::string("\xFF\xD9", 2);
  }

  struct TCase
  {
    const char *name;
    std::string (*make)();
    UINT request = 4096;     // the sides asked
    UINT mipLevels = 0;      // the levels asked (0: the full chain, as the screensaver asks)
    UINT deviceSide = 2048;  // the device's largest texture (0: the device as it is)
  };

  std::string DdsFile(const char *kind, uint32_t side, bool fullChain, bool cube = false);

  const TCase kCases[] = {
    {"RLE4 BMP, 16384 x 16384", [] { return RleBmp(4, true); }},
    {"bare bitmap header (RLE4), 16384 x 16384", [] { return RleBmp(4, false); }},
    {"RLE8 BMP, 16384 x 16384", [] { return RleBmp(8, true); }},
    {"1-bit palette PNG, 16384 x 16384", [] { return SolidPng(16384, 16384, 1, 3, 1); }},
    {"RGBA PNG, 16384 x 16384", [] { return SolidPng(16384, 16384, 8, 6, 4); }},
    {"progressive JPEG, 16384 x 16384", [] { return ProgressiveJpeg(16384); }},
    {"RLE TGA, 16384 x 16384", [] { return RunsTga(16384); }},
    {"valid RGBA PNG, 4096 x 4096", [] { return SolidPng(4096, 4096, 8, 6, 4); }},
    {"DXT1 16384^2 full chain, asked at 2048", [] { return DdsFile("DXT1", 16384, true); }, 2048, 0, 0},
    {"DXT1 8192^2 full chain, asked at 2048", [] { return DdsFile("DXT1", 8192, true); }, 2048, 0, 0},
    {"one-level DXT1 16384^2, full chain asked", [] { return DdsFile("DXT1", 16384, false); }, 16384, 0, 0},
  };
  const int kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

  double PeakMiB()
  {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakWorkingSetSize / 1048576.0;
  }

  // --- Scene loads ---------------------------------------------------------------

  // One picture of a package and the size its diffuse map asks for; maps
  // of one material name share that material (the first map's address
  // modes, bit 1: the diffuse map merges with the alpha map).
  struct TPicture
  {
    std::string name;
    std::string bytes;
    uint32_t mapWidth, mapHeight;
    const char *mapType;
    const char *material = nullptr;
    uint32_t addressModes = 0;
  };

  // A DDS file of one level (or a full chain) of DXT1, DXT5 or A8R8G8B8
  // texels; with faces, a cube map.
  std::string DdsFile(const char *kind, uint32_t side, bool fullChain, bool cube)
  {
    std::string dds(128, '\0');
    memcpy(&dds[0], "DDS ", 4);
    Put32(dds, 4, 124);
    const bool argb = strcmp(kind, "ARGB") == 0;
    uint32_t levels = 1;
    if (fullChain)
      for (uint32_t s = side; s > 1; s /= 2)
        ++levels;
    Put32(dds, 8, 0x1007 | (levels > 1 ? 0x20000 : 0));
    Put32(dds, 12, side);
    Put32(dds, 16, side);
    Put32(dds, 28, levels);
    Put32(dds, 76, 32);
    if (argb)
    {
      Put32(dds, 80, 0x41);
      Put32(dds, 88, 32);
      Put32(dds, 92, 0x00FF0000);
      Put32(dds, 96, 0x0000FF00);
      Put32(dds, 100, 0x000000FF);
      Put32(dds, 104, 0xFF000000);
    }
    else
    {
      Put32(dds, 80, 4);
      memcpy(&dds[84], kind, 4);
    }
    Put32(dds, 108, 0x1000 | (levels > 1 ? 0x400008 : 0) | (cube ? 8 : 0));
    if (cube)
      Put32(dds, 112, 0xFE00);
    uint64_t bytes = 0;
    for (uint32_t level = 0, s = side; level < levels; ++level, s = std::max(1u, s / 2))
      bytes += argb ? (uint64_t)s * s * 4
                    : (uint64_t)std::max(1u, (s + 3) / 4) * std::max(1u, (s + 3) / 4) * (kind[3] == '1' ? 8 : 16);
    dds.append((size_t)(bytes * (cube ? 6 : 1)), '\x5A');
    return dds;
  }

  // A 24-bit BMP of side x side, every pixel the same grey.
  std::string PlainBmp(uint32_t side)
  {
    const uint64_t row = ((uint64_t)side * 3 + 3) / 4 * 4;
    std::string bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(bmp, 2, (uint32_t)(54 + row * side));
    Put32(bmp, 10, 54);
    Put32(bmp, 14, 40);
    Put32(bmp, 18, side);
    Put32(bmp, 22, side);
    Put16(bmp, 26, 1);
    Put16(bmp, 28, 24);
    bmp.append((size_t)(row * side), '\x70');
    return bmp;
  }

  std::vector<TPicture> One(const std::string &name, const std::string &bytes, uint32_t mapWidth, uint32_t mapHeight)
  {
    return {{name, bytes, mapWidth, mapHeight, "Diffuse"}};
  }

  std::vector<TPicture> TwelveRleBmps()
  {
    std::vector<TPicture> pictures;
    for (int i = 0; i < 12; ++i)
      pictures.push_back({"Bound" + std::to_string(i) + ".bmp", RleBmp(8, true, 8192, 4096), 8192, 4096, "Diffuse"});
    return pictures;
  }

  // Twelve run-length coded 8-bit BMP files of 8192 x 12288, at the
  // decoding bound, each of about 1 KB (a palette of 256 colours).
  std::vector<TPicture> TwelveRleBmpsAtTheBound()
  {
    std::vector<TPicture> pictures;
    for (int i = 0; i < 12; ++i)
    {
      std::string bmp = RleBmp(8, true, 8192, 12288);
      const std::string palette(255 * 4, '\x30');
      bmp.insert(bmp.size() - 2, palette);
      Put32(bmp, 2, (uint32_t)bmp.size());
      Put32(bmp, 10, (uint32_t)bmp.size() - 2);
      Put32(bmp, 14 + 32, 256);
      pictures.push_back({"AtBound" + std::to_string(i) + ".bmp", bmp, 8192, 12288, "Diffuse"});
    }
    return pictures;
  }

  // Six 4096 x 4096 and four 8192 x 4096 JPEG pictures at their own size.
  std::vector<TPicture> TenLargeJpegs()
  {
    std::vector<TPicture> pictures;
    const std::string square = NativeJpegFile(4096, 4096, false, false);
    const std::string wide = NativeJpegFile(8192, 4096, false, false);
    for (int i = 0; i < 10; ++i)
      pictures.push_back({"Large" + std::to_string(i) + ".jpg", i < 6 ? square : wide, i < 6 ? 4096u : 8192u, 4096,
                          "Diffuse"});
    return pictures;
  }

  // A diffuse picture of 1024 x 1024 merged with an alpha picture of
  // 512 x 512, both maps asking 1024.
  std::vector<TPicture> MergedAlpha()
  {
    TPicture diffuse{"paint.bmp", PlainBmp(1024), 1024, 1024, "Diffuse", "Merged", 2};
    TPicture alpha{"cut.bmp", PlainBmp(512), 1024, 1024, "Alpha", "Merged", 0};
    return {diffuse, alpha};
  }

  struct TLoadCase
  {
    const char *name;
    uint32_t deviceSide; // 0: the device as it is
    uint32_t sizeShift;  // the scene's texture quality
    std::vector<TPicture> (*make)();
    uint32_t mipLevels = 1;  // the levels every map asks (0: the full chain, as the screensaver asks)
    uint32_t adapterMiB = 0; // the video memory the adapter reports (0: Wine's own figure)
  };

  const TLoadCase kLoadCases[] = {
    {"hostile: 12 RLE8 BMPs 8192x4096 (maps 8192x4096)", 0, 0, TwelveRleBmps},
    {"hostile: 12 RLE8 BMPs of 1 KB at the bound, 8192x12288", 0, 0, TwelveRleBmpsAtTheBound},
    {"hostile: 6 JPEG 4096^2 + 4 JPEG 8192x4096", 0, 0, TenLargeJpegs},
    {"hostile: 1x1 PNG under 8192^2 map", 0, 0, [] { return One("tiny.png", SolidPng(1, 1, 8, 6, 4), 8192, 8192); }},
    {"hostile: 16384x16 PNG under 16384^2 map", 0, 0,
     [] { return One("thin.png", SolidPng(16384, 16, 8, 6, 4), 16384, 16384); }},
    {"hostile: one-level DXT1 16384^2 (map 16384^2)", 0, 0,
     [] { return One("huge.dds", DdsFile("DXT1", 16384, false), 16384, 16384); }},
    {"hostile: SKY.DDS DXT1 8192^2 full chain", 0, 0,
     [] { return One("SKY.DDS", DdsFile("DXT1", 8192, true), 8192, 8192); }},
    {"valid: progressive 4:4:4 JPEG 4096^2", 0, 0,
     [] { return One("prog.jpg", NativeJpegFile(4096, 4096, true, false), 4096, 4096); }},
    {"valid: progressive CMYK JPEG 4096^2", 0, 0,
     [] { return One("cmyk.jpg", NativeJpegFile(4096, 4096, true, true), 4096, 4096); }},
    {"valid: PNG 8192^2, request 2048 (device 2048)", 2048, 0,
     [] { return One("big.png", SolidPng(8192, 8192, 8, 6, 4), 2048, 2048); }},
    {"valid: PNG 8192^2 (device as it is)", 0, 0,
     [] { return One("big.png", SolidPng(8192, 8192, 8, 6, 4), 8192, 8192); }},
    {"valid: JPEG 8192^2, request 2048 (device 2048)", 2048, 0,
     [] { return One("big.jpg", NativeJpegFile(8192, 8192, false, false), 2048, 2048); }},
    {"valid: JPEG 8192^2 (device as it is)", 0, 0,
     [] { return One("big.jpg", NativeJpegFile(8192, 8192, false, false), 8192, 8192); }},
    {"valid: BMP 8192^2, request 2048 (device 2048)", 2048, 0,
     [] { return One("big.bmp", PlainBmp(8192), 2048, 2048); }},
    {"valid: BMP 8192^2 (device as it is)", 0, 0, [] { return One("big.bmp", PlainBmp(8192), 8192, 8192); }},
    {"valid: TGA 8192^2, request 2048 (device 2048)", 2048, 0,
     [] { return One("big.tga", RunsTga(8192), 2048, 2048); }},
    {"valid: TGA 8192^2 (device as it is)", 0, 0, [] { return One("big.tga", RunsTga(8192), 8192, 8192); }},
    {"valid: A8R8G8B8 DDS 8192^2, request 2048 (device 2048)", 2048, 0,
     [] { return One("big.dds", DdsFile("ARGB", 8192, false), 2048, 2048); }},
    {"valid: A8R8G8B8 DDS 8192^2 (device as it is)", 0, 0,
     [] { return One("big.dds", DdsFile("ARGB", 8192, false), 8192, 8192); }},
    {"valid: DXT5 cube 4096 full chain", 0, 0,
     [] {
       return std::vector<TPicture>{{"cube.dds", DdsFile("DXT5", 4096, true, true), 4096, 4096, "Environment"}};
     }},
    {"valid: DXT1 16384^2 full chain, request drops a level", 0, 1,
     [] { return One("drop.dds", DdsFile("DXT1", 16384, true), 16384, 16384); }},
    {"built-in scene, full-size textures", 0, 0, NULL},
    {"built-in scene, half-size textures", 0, 1, NULL},
    {"hostile: 88-byte text face under 16384^2 environment map", 0, 0,
     [] { return std::vector<TPicture>{{"face.jpg", std::string(88, 'x'), 16384, 16384, "Environment"}}; }},
    {"hostile: DXT1 16384^2 full chain, map 2048", 0, 0,
     [] { return One("huge.dds", DdsFile("DXT1", 16384, true), 2048, 2048); }, 0},
    {"hostile: DXT1 8192^2 full chain, map 2048", 0, 0,
     [] { return One("large.dds", DdsFile("DXT1", 8192, true), 2048, 2048); }, 0},
    {"hostile: one-level DXT1 16384^2, full chain asked", 0, 0,
     [] { return One("huge.dds", DdsFile("DXT1", 16384, false), 16384, 16384); }, 0},
    {"valid: 1024 diffuse merged with a 512 alpha, maps 1024", 0, 0, MergedAlpha, 0},
    {"built-in scene, full size, full mip chains, 16 MB adapter", 0, 0, NULL, 0, 16},
    {"built-in scene, full size, full mip chains, 32 MB adapter", 0, 0, NULL, 0, 32},
    {"built-in scene, full size, full mip chains, 64 MB adapter", 0, 0, NULL, 0, 64},
  };
  const int kLoadCaseCount = sizeof(kLoadCases) / sizeof(kLoadCases[0]);

  std::string PackageOf(const std::vector<TPicture> &pictures)
  {
    ScenePack::Scene package;
    for (const TPicture &picture : pictures)
    {
      ScenePack::TextureImage *image = package.add_textureimage();
      image->set_name(picture.name);
      image->set_data(picture.bytes);
      const std::string name = picture.material ? picture.material : "M " + picture.name;
      ScenePack::Material *material = NULL;
      for (int i = 0; i < package.material_size() && !material; ++i)
        if (package.material(i).name() == name)
          material = package.mutable_material(i);
      if (!material)
        material = AddPlainMaterial(package, name);
      ScenePack::TextureMap *map = material->add_texturemap();
      map->set_addressmodes(picture.addressModes);
      map->set_typename_(picture.mapType);
      map->set_texcoordchannel(0);
      map->set_width(picture.mapWidth);
      map->set_height(picture.mapHeight);
      map->add_texture(picture.name);
    }
    return package.SerializeAsString();
  }

  // The built-in scene's package beside this program's build.
  std::string BuildFolder()
  {
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof(self));
    std::string path = self;
    for (int i = 0; i < 2; ++i)
    {
      size_t slash = path.find_last_of("\\/");
      path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }
    return path;
  }

  void WriteOut(const char *text, int length)
  {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)length, &written, NULL);
  }

  // One indented line under a load's row.
  __attribute__((format(printf, 1, 2))) void Note(const char *format, ...)
  {
    char line[512];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    WriteOut("    ", 4);
    WriteOut(line, std::max(0, std::min<int>(length, sizeof(line) - 2)));
    WriteOut("\n", 1);
  }

  // What the texture budget charged a texture made of a picture: planned
  // again at the sides, levels and format it was made with, its decoding
  // beside its bytes.
  void NoteMadeCharge(IDirect3DDevice9 *device, IDirect3DBaseTexture9 *made, const std::string &name,
                      const std::string &bytes)
  {
    TTextureOrder order;
    order.name = name.c_str();
    const bool dds = name.size() > 4 && name.compare(name.size() - 4, 4, ".dds") == 0;
    D3DSURFACE_DESC desc;
    HRESULT hr = E_FAIL;
    if (made && made->GetType() == D3DRTYPE_TEXTURE)
      hr = static_cast<IDirect3DTexture9 *>(made)->GetLevelDesc(0, &desc);
    else if (made)
    {
      hr = static_cast<IDirect3DCubeTexture9 *>(made)->GetLevelDesc(0, &desc);
      order.shape = dds ? TEXTURE_CUBE_FILE : TEXTURE_FACE_CUBE;
    }
    if (FAILED(hr))
    {
      Note("no texture made, nothing charged");
      return;
    }
    order.width = desc.Width;
    order.height = desc.Height;
    order.mipLevels = made->GetLevelCount();
    order.format = dds ? D3DFMT_UNKNOWN : desc.Format;
    TTexturePlan plan;
    if (!PlanPictureTexture(device, order, bytes.data(), (uint32_t)bytes.size(), &plan))
    {
      Note("made %u x %u, %lu levels; its plan could not be made again", desc.Width, desc.Height,
           (unsigned long)made->GetLevelCount());
      return;
    }
    Note("made %u x %u, %lu levels of format %u: charged %.1f MiB (%.1f MiB to decode, %.1f MiB of texture; %u top "
         "levels of the file dropped first)",
         desc.Width, desc.Height, (unsigned long)made->GetLevelCount(), (unsigned)desc.Format,
         (plan.decodeBytes + plan.TextureBytes()) / 1048576.0, plan.decodeBytes / 1048576.0,
         plan.TextureBytes() / 1048576.0, plan.dropLevels);
  }

  void NoteCharge(IDirect3DDevice9 *device, const TPicture &picture, Scene *scene)
  {
    IDirect3DBaseTexture9 *made = scene->FindTexture(picture.name, 0);
    if (!made)
      made = FindCubeTexture(picture.name);
    NoteMadeCharge(device, made, picture.name, picture.bytes);
  }

  // The log's lines of textures made smaller, left out or not made, and of
  // failed merges: none where every texture is at its size.
  void NoteTextureLines(const std::string &log)
  {
    static const char *const kMarks[] = {" made at ", " left out", " made in its file's own", " not made",
                                         "Can't combine", "Error"};
    int shown = 0, count = 0;
    size_t start = 0;
    while (start < log.size())
    {
      size_t end = log.find('\n', start);
      if (end == std::string::npos)
        end = log.size();
      const std::string line = log.substr(start, end - start);
      start = end + 1;
      bool marked = false;
      for (const char *mark : kMarks)
        marked = marked || line.find(mark) != std::string::npos;
      if (!marked)
        continue;
      ++count;
      if (shown++ < 4)
        Note("log: %s", line.substr(0, 400).c_str());
    }
    if (count == 0)
      Note("log: every texture made at the size asked");
    else if (count > shown)
      Note("log: %d more such lines", count - 4);
  }

  int RunLoadCase(int index)
  {
    const TLoadCase &c = kLoadCases[index];
    TestSupport::CTestWindowDevice window;
    if (!window.Device())
    {
      printf("%-56s no device\n", c.name);
      return 1;
    }
    SetStateManager(new CStateManager());
    GetStateManager()->SetDevice(window.Device());
    std::unique_ptr<TestSupport::CLimitedTextureSides> limit;
    if (c.deviceSide)
      limit.reset(new TestSupport::CLimitedTextureSides(window.Device(), c.deviceSide));
    Storage::CDiskStorage generated;
    generated.SetRootPath((BuildFolder() + "\\generated").c_str());
    Storage::GetMainStorage()->AddStorage(&generated, true);
    const std::vector<TPicture> pictures = c.make ? c.make() : std::vector<TPicture>();
    const std::string package = c.make ? PackageOf(pictures) : std::string();
    TextureLoadOptions options;
    options.sizeShift = c.sizeShift;
    Map::SetDiffuseMipLevels(c.mipLevels);
    Map::SetAlphaMipLevels(c.mipLevels);
    Map::SetDiffuseAlphaMipLevels(c.mipLevels);
    Map::SetLightMipLevels(c.mipLevels);
    std::unique_ptr<Scene> scene(new Scene(window.Device(), options));
    TestSupport::CLogMark mark;
    const double before = PeakMiB();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const bool loaded = c.make ? LoadScenePackageMemory(*scene, package.data(), package.size(), "bench.sss")
                               : LoadScenePackageFile(*scene, BuildFolder() + "\\generated\\orvane.sss");
    QueryPerformanceCounter(&end);
    const double peak = PeakMiB();
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    const double kept = counters.WorkingSetSize / 1048576.0;
    // The textures made (plain or cube), and the size of the first.
    int made = 0;
    UINT width = 0, height = 0;
    for (const TPicture &picture : pictures)
    {
      D3DSURFACE_DESC desc;
      HRESULT hr = E_FAIL;
      if (IDirect3DTexture9 *texture = scene->FindTexture(picture.name, 0))
        hr = texture->GetLevelDesc(0, &desc);
      else if (IDirect3DCubeTexture9 *cube = FindCubeTexture(picture.name))
        hr = cube->GetLevelDesc(0, &desc);
      else
        continue;
      if (made++ == 0 && SUCCEEDED(hr))
      {
        width = desc.Width;
        height = desc.Height;
      }
    }
    char madeText[64];
    if (c.make)
      snprintf(madeText, sizeof(madeText), "%d/%d made%s%u x %u", made, (int)pictures.size(), made ? ", " : "",
               made ? width : 0, made ? height : 0);
    else
      snprintf(madeText, sizeof(madeText), "built-in");
    if (c.make && !made)
      snprintf(madeText, sizeof(madeText), "%d/%d made", made, (int)pictures.size());
    const double loadedTextures = GetStateManager()->GetMemoryCounters().loadedTextures / 1048576.0;
    std::string held = "-";
#ifdef ORVANE_BENCH_TEXTURE_BUDGET
    char figure[32];
    snprintf(figure, sizeof(figure), "%.1f", GetStateManager()->GetTextureBudget().GetHeld() / 1048576.0);
    held = figure;
#endif
    char line[512];
    const int length =
        snprintf(line, sizeof(line),
                 "%-56s %10llu bytes  %-6s %-24s peak %7.1f MiB (+%7.1f)  after %7.1f  loaded textures %7.1f MiB, "
                 "budget holds %6s MiB  %8.3f s\n",
                 c.name, (unsigned long long)package.size(), loaded ? "loaded" : "failed", madeText, peak,
                 peak - before, kept, loadedTextures, held.c_str(),
                 (double)(end.QuadPart - start.QuadPart) / frequency.QuadPart);
    WriteOut(line, std::min<int>(length, sizeof(line) - 1));
    if (c.adapterMiB)
      Note("adapter reports %u MiB of texture memory (GetAvailableTextureMem)",
           window.Device()->GetAvailableTextureMem() >> 20);
    if (pictures.size() == 1)
      NoteCharge(window.Device(), pictures[0], scene.get());
    NoteTextureLines(mark.Text());
    scene.reset();
    Storage::GetMainStorage()->RemoveStorage(&generated);
    limit.reset();
    SetStateManager(NULL);
    return 0;
  }

  void PrintBudgets()
  {
    printf("Budgets of this build: one picture's decoding %llu MiB, decodes ahead of the loader %llu MiB",
           (unsigned long long)(kMaxImageDecodeBytes >> 20), (unsigned long long)(kSceneLoadDecodeBytes >> 20));
#ifdef ORVANE_BENCH_TEXTURE_BUDGET
    printf(", textures a load keeps with the picture in hand %llu MiB (whatever the adapter reports)",
           (unsigned long long)(kMachineTextureBudget >> 20));
#else
    printf(", textures a load keeps: no bound");
#endif
    printf("\n");
  }

  // One file in this process: the device, the file, then the load.
  int RunCase(int index)
  {
    const TCase &c = kCases[index];
    TestSupport::CTestWindowDevice window;
    if (!window.Device())
    {
      printf("%-44s no device\n", c.name);
      return 1;
    }
    SetStateManager(new CStateManager());
    GetStateManager()->SetDevice(window.Device());
    std::unique_ptr<TestSupport::CLimitedTextureSides> limit;
    if (c.deviceSide)
      limit.reset(new TestSupport::CLimitedTextureSides(window.Device(), c.deviceSide));
    const std::string file = c.make();
    TextureLoadRequest request;
    request.name = strstr(c.name, "DXT") ? "bench picture.dds" : "bench picture";
    request.width = request.height = c.request;
    TestSupport::CLogMark mark;
    const double before = PeakMiB();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    IDirect3DTexture9 *texture =
        LoadTextureFromMemory(file.data(), (uint32_t)file.size(), request, c.mipLevels, D3DFMT_UNKNOWN);
    QueryPerformanceCounter(&end);
    const double peak = PeakMiB();
    UINT width = 0;
    if (texture)
    {
      D3DSURFACE_DESC desc;
      if (SUCCEEDED(texture->GetLevelDesc(0, &desc)))
        width = desc.Width;
    }
    // Through the output handle the parent gave (the C library's stdout of
    // a child does not reach it under Wine).
    char line[300];
    const int length = snprintf(line, sizeof(line), "%-44s %10zu bytes  %-16s peak %7.1f MiB (+%7.1f)  %8.3f s\n",
                                c.name, file.size(),
                                texture ? (std::string("loaded, ") + std::to_string(width) + " wide").c_str() : "refused",
                                peak, peak - before, (double)(end.QuadPart - start.QuadPart) / frequency.QuadPart);
    WriteOut(line, std::min<int>(length, sizeof(line) - 1));
    if (texture)
      NoteMadeCharge(window.Device(), texture, request.name, file);
    NoteTextureLines(mark.Text());
    if (texture)
    {
      GetStateManager()->GetTextureBudget().GiveBack(texture);
      texture->Release();
    }
    limit.reset();
    SetStateManager(NULL);
    return 0;
  }
}

namespace
{
  // --- Decoding times ------------------------------------------------------------

  // The sides of a picture at the decoding bound: 384 MiB at four bytes a
  // pixel, and at the sixteen of the floating-point kinds.
  const uint32_t kBoundWidth = 8192, kBoundHeight = 12288;
  const uint32_t kFloatWidth = 4096, kFloatHeight = 6144;

  // An RGBA PNG at the bound: the chunks given before its data, then the
  // zlib stream in IDAT chunks of at most idatBytes.
  std::string BoundPng(const std::string &before, const std::string &stream, size_t idatBytes, bool interlaced = false)
  {
    std::string png("\x89PNG\r\n\x1A\n", 8);
    png += PngChunk("IHDR", Big32(kBoundWidth) + Big32(kBoundHeight) + std::string{8, 6, 0, 0, (char)interlaced});
    png += before;
    png.reserve(png.size() + stream.size() / idatBytes * (12 + idatBytes) + 64);
    for (size_t at = 0; at < stream.size(); at += idatBytes)
      png += PngChunk("IDAT", stream.substr(at, idatBytes));
    return png + PngChunk("IEND", "");
  }

  uint64_t BoundPngRowBytes(bool interlaced = false)
  {
    return TestSupport::PngRowBytes(kBoundWidth, kBoundHeight, 32, interlaced);
  }

  // count zTXt chunks, each inflating to textBytes.
  std::string CompressedTexts(int count, uint64_t textBytes)
  {
    const std::string chunk = PngChunk("zTXt", std::string("Comment\0\0", 9) + ZlibZeros(textBytes, true));
    std::string chunks;
    for (int i = 0; i < count; ++i)
      chunks += chunk;
    return chunks;
  }

  // A zlib stream of rows zero bytes: stored blocks of the first
  // storedBytes, then a dense block of the rest.
  std::string StoredThenDense(uint64_t rows, uint64_t storedBytes)
  {
    TestSupport::CZlibWriter writer;
    for (uint64_t at = 0; at < storedBytes; at += 65535)
      writer.Stored(std::string((size_t)std::min<uint64_t>(65535, storedBytes - at), '\0'), false);
    writer.Zeros(rows - storedBytes, true, true);
    return writer.Bytes();
  }

  // A BMP file header and a bitmap header of 40 bytes: 24 bits a pixel, or
  // 8 with a palette of 256 greys (run-length coded when rle).
  std::string BoundBmpHeaders(uint32_t bits, bool rle)
  {
    const uint32_t palette = bits == 8 ? 1024 : 0;
    std::string bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(bmp, 10, 54 + palette);
    Put32(bmp, 14, 40);
    Put32(bmp, 18, kBoundWidth);
    Put32(bmp, 22, kBoundHeight);
    Put16(bmp, 26, 1);
    Put16(bmp, 28, bits);
    Put32(bmp, 30, rle ? 1 : 0);
    for (uint32_t i = 0; i < palette / 4; ++i)
      bmp += std::string{(char)i, (char)i, (char)i, 0};
    return bmp;
  }

  // Run-length coded rows: each row as runs of pixelsPerRun pixels, then
  // noOps two-byte runs past the row's end (which write nothing), then the
  // end of the line; the end of the picture after the last.
  std::string RleRows(uint32_t pixelsPerRun, uint64_t noOpsPerRow)
  {
    std::string row;
    for (uint32_t x = 0; x < kBoundWidth; x += pixelsPerRun)
      row += std::string{(char)std::min(pixelsPerRun, kBoundWidth - x), (char)(x & 0xFF)};
    for (uint64_t i = 0; i < noOpsPerRow; ++i)
      row += std::string("\xFF\x01", 2);
    row += std::string("\x00\x00", 2);
    std::string rows;
    rows.reserve(row.size() * kBoundHeight + 2);
    for (uint32_t y = 0; y < kBoundHeight; ++y)
      rows += row;
    return rows + std::string("\x00\x01", 2);
  }

  // A 32-bit TGA at the bound: raw rows, or run-length packets of
  // pixelsPerPacket pixels each (a run of one pixel for many, or a raw
  // packet of one).
  std::string BoundTga(uint32_t pixelsPerPacket)
  {
    std::string tga(18, '\0');
    tga[2] = pixelsPerPacket ? 10 : 2;
    Put16(tga, 12, kBoundWidth);
    Put16(tga, 14, kBoundHeight);
    tga[16] = 32;
    tga[17] = 8;
    const uint64_t pixels = (uint64_t)kBoundWidth * kBoundHeight;
    if (!pixelsPerPacket)
      return tga + std::string((size_t)pixels * 4, '\x40');
    const std::string packet = pixelsPerPacket > 1
                                   ? std::string{(char)(0x80 | (pixelsPerPacket - 1)), 0x10, 0x20, 0x30, 0x40}
                                   : std::string("\x00\x10\x20\x30\x40", 5);
    tga.reserve(tga.size() + (size_t)(pixels / pixelsPerPacket * packet.size()));
    for (uint64_t i = 0; i < pixels / pixelsPerPacket; ++i)
      tga += packet;
    return tga;
  }

  // A one-level DDS of 8 bits a pixel (L8, or R3G3B2, which the device
  // takes in no format of its own).
  std::string EightBitDds(uint32_t side, bool luminance)
  {
    std::string dds(128, '\0');
    memcpy(&dds[0], "DDS ", 4);
    Put32(dds, 4, 124);
    Put32(dds, 8, 0x100F);
    Put32(dds, 12, side);
    Put32(dds, 16, side);
    Put32(dds, 20, side);
    Put32(dds, 76, 32);
    Put32(dds, 80, luminance ? 0x20000 : 0x40);
    Put32(dds, 88, 8);
    Put32(dds, 92, luminance ? 0xFF : 0xE0);
    Put32(dds, 96, luminance ? 0 : 0x1C);
    Put32(dds, 100, luminance ? 0 : 0x03);
    Put32(dds, 108, 0x1000);
    return dds + std::string((size_t)side * side, '\x5A');
  }

  std::string BoundDds()
  {
    std::string dds = DdsFile("ARGB", kBoundWidth, false);
    Put32(dds, 12, kBoundHeight);
    dds.resize(128 + (size_t)kBoundWidth * kBoundHeight * 4, '\x5A');
    return dds;
  }

  // A text raster of grey samples ("P2"), each "7" and blanks.
  std::string TextPgm(uint32_t width, uint32_t height, uint32_t blanks)
  {
    const std::string header = "P2 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    const std::string sample = "7" + std::string(blanks, ' ');
    std::string pgm = header;
    pgm.reserve(header.size() + (size_t)width * height * sample.size());
    for (uint64_t i = 0; i < (uint64_t)width * height; ++i)
      pgm += sample;
    return pgm;
  }

  const char kHdrHeader[] = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 6144 +X 4096\n";

  // A Radiance picture at the bound whose every scanline is the one given.
  std::string BoundHdr(const std::string &scanline)
  {
    std::string hdr = kHdrHeader;
    hdr.reserve(hdr.size() + scanline.size() * kFloatHeight);
    for (uint32_t y = 0; y < kFloatHeight; ++y)
      hdr += scanline;
    return hdr;
  }

  // A scanline coded by channel: each channel in runs of 127 pixels, with
  // empty literals (a count of none) after each.
  std::string CodedHdrScanline(uint32_t emptyLiterals)
  {
    std::string scanline{2, 2, (char)(kFloatWidth >> 8), (char)(kFloatWidth & 0xFF)};
    for (int channel = 0; channel < 4; ++channel)
      for (uint32_t x = 0; x < kFloatWidth; x += 127)
      {
        scanline += std::string{(char)(128 + std::min(127u, kFloatWidth - x)), (char)(0x40 + channel)};
        scanline += std::string(emptyLiterals, '\0');
      }
    return scanline;
  }

  // A flat scanline that starts with a pixel, then repeats it 255 << 24
  // times: three repeat pixels of none, each shifting the count of the next
  // up eight bits, then one of 255.
  std::string RepeatHdrScanline()
  {
    return std::string("\x40\x40\x40\x80\x01\x01\x01\x00\x01\x01\x01\x00\x01\x01\x01\x00\x01\x01\x01\xFF", 20) +
           std::string((size_t)kFloatWidth * 4, '\x40');
  }

  // JPEG files for the decoding times: flat pictures written with any list
  // of scans (the tests' JPEG writer: every AC scan an end-of-band run over
  // every block), and pictures of the system's libjpeg.
  // A progressive picture of the sampling whose first scan is the DC of
  // every component; the AC scans are the caller's.
  TestSupport::TJpegPicture ProgressiveDc(uint16_t side, const char *sampling)
  {
    TestSupport::TJpegPicture picture;
    picture.frame = 0xC2;
    picture.width = picture.height = side;
    picture.sampling = sampling;
    std::vector<uint32_t> all;
    for (uint32_t c = 0; c < picture.sampling.size(); ++c)
      all.push_back(c);
    picture.scans.push_back(TestSupport::JpegScanOf(all, 0, 0));
    return picture;
  }

  // After the DC, acScans scans of the whole AC band of each component.
  std::string ScansJpeg(uint16_t side, const char *sampling, uint32_t acScans)
  {
    TestSupport::TJpegPicture picture = ProgressiveDc(side, sampling);
    for (uint32_t i = 0; i < acScans; ++i)
      for (uint32_t c = 0; c < picture.sampling.size(); ++c)
        picture.scans.push_back(TestSupport::JpegScanOf({c}, 1, 63));
    return TestSupport::JpegFile(picture);
  }

  // Twelve scans a component, the most the check takes, of the decoder's
  // slowest kind: after the DC, the AC band from bit 10, then refined bit
  // by bit (a refinement looks at every coefficient of every block, also in
  // an end-of-band run).
  std::string RefinedJpeg(uint16_t side, const char *sampling)
  {
    TestSupport::TJpegPicture picture = ProgressiveDc(side, sampling);
    for (uint32_t c = 0; c < picture.sampling.size(); ++c)
    {
      picture.scans.push_back(TestSupport::JpegScanOf({c}, 1, 63, 0, 10));
      for (uint8_t bit = 10; bit > 0; --bit)
        picture.scans.push_back(TestSupport::JpegScanOf({c}, 1, 63, bit, (uint8_t)(bit - 1)));
    }
    return TestSupport::JpegFile(picture);
  }

  // The largest grey progressive picture the decoding bound takes: its
  // pixels and the coefficients of its blocks (one and two bytes a pixel).
  const uint16_t kGreyJpegBound = 11584;

  std::string LibJpeg(uint32_t side, bool progressive, int components, int lumaH, int lumaV, int restartRows)
  {
    TNativeJpegOptions options;
    options.progressive = progressive;
    options.components = components;
    options.lumaH = lumaH;
    options.lumaV = lumaV;
    options.restartRows = restartRows;
    return NativeJpegFile(side, side, options);
  }

  // One row of the decoding times: a kind, the file, and its maker.
  struct TTimeCase
  {
    const char *kind;
    const char *name;
    std::string (*make)();
  };

  // For each kind: plain pictures at the bound, the slowest file found that
  // the check passes, then files the check refuses.
  const TTimeCase kTimeCases[] = {
    {"PNG", "plain RGBA 8192 x 12288, one colour", [] { return BoundPng("", ZlibZeros(BoundPngRowBytes(), true), 1 << 16); }},
    {"PNG", "plain RGBA 8192 x 12288, noisy rows",
     [] { return BoundPng("", NativeNoisyRows(kBoundWidth, kBoundHeight, 4), 1 << 16); }},
    {"PNG", "interlaced, 20M IDATs of 1 byte, 16 MiB of zTXt",
     [] { return BoundPng(CompressedTexts(1000, 16 << 10), StoredThenDense(BoundPngRowBytes(true), 20 << 20), 1, true); }},
    {"PNG", "rows, then 16 GiB more in the stream",
     [] { return BoundPng("", ZlibZeros(BoundPngRowBytes() + (16ull << 30), true), 1 << 16); }},
    {"PNG", "900 zTXt chunks of 1 MiB before the rows",
     [] { return BoundPng(CompressedTexts(900, 1 << 20), ZlibZeros(BoundPngRowBytes(), true), 1 << 16); }},
    {"BMP", "plain 24-bit 8192 x 12288",
     [] { return BoundBmpHeaders(24, false) + std::string((size_t)kBoundWidth * kBoundHeight * 3, '\x30'); }},
    {"BMP", "RLE8, runs of 255 pixels", [] { return BoundBmpHeaders(8, true) + RleRows(255, 0); }},
    {"BMP", "RLE8, runs of one pixel", [] { return BoundBmpHeaders(8, true) + RleRows(1, 0); }},
    {"BMP", "RLE8, 12,000 empty runs after each row", [] { return BoundBmpHeaders(8, true) + RleRows(255, 12000); }},
    {"TGA", "plain 32-bit 8192 x 12288", [] { return BoundTga(0); }},
    {"TGA", "RLE, packets of 128 pixels", [] { return BoundTga(128); }},
    {"TGA", "RLE, packets of one pixel", [] { return BoundTga(1); }},
    {"DDS", "A8R8G8B8 8192 x 12288", BoundDds},
    {"DDS", "L8 16384 x 16384", [] { return EightBitDds(16384, true); }},
    {"DDS", "R3G3B2 16384 x 16384", [] { return EightBitDds(16384, false); }},
    {"PPM", "binary 8192 x 12288",
     [] { return "P6 8192 12288 255\n" + std::string((size_t)3 * kBoundWidth * kBoundHeight, '\x30'); }},
    {"PGM", "text 8192 x 12288, 5 blanks a sample", [] { return TextPgm(kBoundWidth, kBoundHeight, 5); }},
    {"PFM", "4096 x 6144", [] { return "PF 4096 6144 -1.0\n" + std::string((size_t)12 * kFloatWidth * kFloatHeight, '\0'); }},
    {"HDR", "flat 4096 x 6144", [] { return BoundHdr(std::string((size_t)4 * kFloatWidth, '\x40')); }},
    {"HDR", "coded by channel 4096 x 6144", [] { return BoundHdr(CodedHdrScanline(0)); }},
    {"HDR", "coded, 120 empty literals after each run", [] { return BoundHdr(CodedHdrScanline(120)); }},
    {"HDR", "a repeat of 255 << 24 pixels a scanline", [] { return BoundHdr(RepeatHdrScanline()); }},
    {"JPEG", "grey 11584^2, DC and one AC scan", [] { return ScansJpeg(kGreyJpegBound, "\x11", 1); }},
    {"JPEG", "grey 11584^2, DC and 11 AC scans", [] { return ScansJpeg(kGreyJpegBound, "\x11", 11); }},
    {"JPEG", "grey 11584^2, DC, AC and 10 refinements", [] { return RefinedJpeg(kGreyJpegBound, "\x11"); }},
    {"JPEG", "4:2:0 8192^2, libjpeg's progression", [] { return LibJpeg(8192, true, 3, 2, 2, 0); }},
    {"JPEG", "4:2:0 8192^2, DC and one AC scan a comp.", [] { return ScansJpeg(8192, "\x22\x11\x11", 1); }},
    {"JPEG", "4:2:0 8192^2, DC and 11 AC scans a comp.", [] { return ScansJpeg(8192, "\x22\x11\x11", 11); }},
    {"JPEG", "4:2:0 8192^2, DC, AC and 10 refinements a comp.", [] { return RefinedJpeg(8192, "\x22\x11\x11"); }},
    {"JPEG", "baseline 4:4:4 8192^2 (libjpeg)", [] { return LibJpeg(8192, false, 3, 1, 1, 0); }},
    {"JPEG", "progressive 4:2:0 4096^2, restarts (libjpeg)", [] { return LibJpeg(4096, true, 3, 2, 2, 1); }},
    {"JPEG", "progressive 4:2:2 4096^2, restarts (libjpeg)", [] { return LibJpeg(4096, true, 3, 2, 1, 4); }},
    {"JPEG", "progressive 4:4:4 4096^2 (libjpeg)", [] { return LibJpeg(4096, true, 3, 1, 1, 0); }},
    {"JPEG", "progressive grey 4096^2, restarts (libjpeg)", [] { return LibJpeg(4096, true, 1, 1, 1, 2); }},
    {"JPEG", "grey 8192^2, 300 AC scans", [] { return ScansJpeg(8192, "\x11", 300); }},
    {"JPEG", "grey 8192^2, 1,000 AC scans", [] { return ScansJpeg(8192, "\x11", 1000); }},
    {"JPEG", "grey 8192^2, 10,000 AC scans", [] { return ScansJpeg(8192, "\x11", 10000); }},
    {"JPEG", "grey 4096^2, 300 AC scans", [] { return ScansJpeg(4096, "\x11", 300); }},
    {"JPEG", "grey 4096^2, 1,000 AC scans", [] { return ScansJpeg(4096, "\x11", 1000); }},
    {"JPEG", "grey 4096^2, 10,000 AC scans", [] { return ScansJpeg(4096, "\x11", 10000); }},
  };
  const int kTimeCaseCount = sizeof(kTimeCases) / sizeof(kTimeCases[0]);

  double Seconds(const LARGE_INTEGER &start, const LARGE_INTEGER &end)
  {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (double)(end.QuadPart - start.QuadPart) / frequency.QuadPart;
  }

  // One file in this process: the check alone, then (when it passes) the
  // load, which checks it again, on a device of 2048 x 2048 textures.
  int RunTimeCase(int index)
  {
    const TTimeCase &c = kTimeCases[index];
    TestSupport::CTestWindowDevice window;
    if (!window.Device())
    {
      printf("%-4s %-46s no device\n", c.kind, c.name);
      return 1;
    }
    SetStateManager(new CStateManager());
    GetStateManager()->SetDevice(window.Device());
    TestSupport::CLimitedTextureSides limit(window.Device(), 2048);
    const std::string file = c.make();
    TestSupport::CLogMark mark;
    LARGE_INTEGER start, checked, end;
    QueryPerformanceCounter(&start);
    const bool passed = CheckImageFile(file.data(), file.size(), "bench picture");
    QueryPerformanceCounter(&checked);
    IDirect3DTexture9 *texture = NULL;
    if (passed)
    {
      TextureLoadRequest request;
      request.name = "bench picture";
      request.width = request.height = 4096;
      texture = LoadTextureFromMemory(file.data(), (uint32_t)file.size(), request, 0, D3DFMT_UNKNOWN);
    }
    QueryPerformanceCounter(&end);
    char load[48] = "-";
    if (passed)
      snprintf(load, sizeof(load), "%-7s %8.3f s", texture ? "loaded" : "failed", Seconds(checked, end));
    char line[320];
    const int length = snprintf(line, sizeof(line), "%-4s %-46s %11zu  %-7s %9.3f ms  %-18s  peak %7.1f MiB\n", c.kind,
                                c.name, file.size(), passed ? "passes" : "refused", 1000 * Seconds(start, checked), load,
                                PeakMiB());
    WriteOut(line, std::min<int>(length, sizeof(line) - 1));
    if (!texture)
      NoteTextureLines(mark.Text());
    if (texture)
    {
      GetStateManager()->GetTextureBudget().GiveBack(texture);
      texture->Release();
    }
    SetStateManager(NULL);
    return 0;
  }
}

namespace
{
  // Runs with the arguments as a child writing to this
  // program's output; a child still running after limit seconds is ended
  // and reported with the peak it had reached.
  bool RunChild(const std::string &program, const std::string &arguments, const char *name, DWORD limitSeconds)
  {
    std::string command = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process))
    {
      printf("%s: could not start a child (%lu)\n", name, (unsigned long)GetLastError());
      return false;
    }
    if (WaitForSingleObject(process.hProcess, limitSeconds * 1000) == WAIT_TIMEOUT)
    {
      PROCESS_MEMORY_COUNTERS counters = {};
      counters.cb = sizeof(counters);
      const bool read = GetProcessMemoryInfo(process.hProcess, &counters, sizeof(counters)) != FALSE;
      TerminateProcess(process.hProcess, 3);
      WaitForSingleObject(process.hProcess, INFINITE);
      if (read)
        printf("%-56s still loading after %lu s, ended: peak %7.1f MiB, then %7.1f MiB\n", name,
               (unsigned long)limitSeconds, counters.PeakWorkingSetSize / 1048576.0,
               counters.WorkingSetSize / 1048576.0);
      else
        printf("%-56s still loading after %lu s, ended (its memory could not be read)\n", name,
               (unsigned long)limitSeconds);
    }
    else
    {
      DWORD code = 0;
      if (GetExitCodeProcess(process.hProcess, &code) && code != 0)
        printf("%s: the child ended with %lu\n", name, (unsigned long)code);
    }
    fflush(stdout);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  }
}

namespace
{
  // The video memory Wine's Direct3D reports to processes started while
  // this lives (0: its own figure): its setting, read once as Direct3D
  // loads in each process, so set before the child starts.
  class CAdapterMemory
  {
  public:
    explicit CAdapterMemory(uint32_t mebibytes) : m_set(false)
    {
      if (!mebibytes || RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, NULL, 0, KEY_SET_VALUE, NULL, &m_key, NULL) !=
                            ERROR_SUCCESS)
        return;
      const std::string value = std::to_string(mebibytes);
      m_set = RegSetValueExA(m_key, kValue, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1) ==
              ERROR_SUCCESS;
    }
    ~CAdapterMemory()
    {
      if (!m_set)
        return;
      RegDeleteValueA(m_key, kValue);
      RegCloseKey(m_key);
    }
    CAdapterMemory(const CAdapterMemory &) = delete;
    CAdapterMemory &operator=(const CAdapterMemory &) = delete;

  private:
    static constexpr const char *kKey = "Software\\Wine\\Direct3D";
    static constexpr const char *kValue = "VideoMemorySize";
    HKEY m_key = NULL;
    bool m_set;
  };
}

int main(int argc, char **argv)
{
  if (argc > 2 && strcmp(argv[1], "--case") == 0)
    return RunCase(atoi(argv[2]) % kCaseCount);
  if (argc > 2 && strcmp(argv[1], "--load") == 0)
    return RunLoadCase(atoi(argv[2]) % kLoadCaseCount);
  if (argc > 2 && strcmp(argv[1], "--time") == 0)
    return RunTimeCase(atoi(argv[2]) % kTimeCaseCount);
  DWORD limit = 240;
  const char *only = NULL;
  for (int i = 1; i + 1 < argc; ++i)
    if (strcmp(argv[i], "--limit") == 0)
      limit = (DWORD)atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--only") == 0)
      only = argv[i + 1];
  char self[MAX_PATH];
  GetModuleFileNameA(NULL, self, sizeof(self));
  // A Winelib program is named by the launcher script beside it, which
  // gives no process to wait on: the child is started from the library.
  std::string program = self;
  if (GetFileAttributesA((program + ".so").c_str()) != INVALID_FILE_ATTRIBUTES)
    program += ".so";
  PrintBudgets();
  if (!only || strcmp(only, "pictures") == 0)
  {
    printf("Pictures through LoadTextureFromMemory with the full mip chain, a device of 2048 x 2048 textures,\n"
           "request 4096 x 4096 (the DDS files: the request and device named), each in a fresh process (peak\n"
           "working set; in brackets its increase during the load; under it what the texture budget charged)\n");
    fflush(stdout);
    for (int i = 0; i < kCaseCount; ++i)
      if (!RunChild(program, "--case " + std::to_string(i), kCases[i].name, limit))
        return 1;
  }
  if (!only || strcmp(only, "loads") == 0)
  {
    printf("\nScene packages through LoadScenePackageMemory (the built-in scene from its file), each in a fresh\n"
           "process: peak working set (in brackets its increase during the load), the working set after the load,\n"
           "what the texture budget holds after it, and the time\n");
    fflush(stdout);
    for (int i = 0; i < kLoadCaseCount; ++i)
    {
      CAdapterMemory adapter(kLoadCases[i].adapterMiB);
      if (!RunChild(program, "--load " + std::to_string(i), kLoadCases[i].name, limit))
        return 1;
    }
  }
  if (!only || strcmp(only, "times") == 0)
  {
    printf("\nDecoding times of each kind, each file in a fresh process: the check alone (CheckImageFile), then,\n"
           "for a file it passes, the load through LoadTextureFromMemory (which checks it again) with the full mip\n"
           "chain, request 4096 x 4096 on a device of 2048 x 2048 textures\n");
    printf("%-4s %-46s %11s  %-20s  %-18s\n", "kind", "file", "bytes", "check", "load");
    fflush(stdout);
    for (int i = 0; i < kTimeCaseCount; ++i)
      if (!RunChild(program, "--time " + std::to_string(i), kTimeCases[i].name, limit))
        return 1;
  }
  return 0;
}
