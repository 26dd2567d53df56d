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
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "Engine/Graphics/StateManager.h"
#include "Engine/Materials/Map.h"
#include "support/ByteWriting.h"
#include "support/LimitedTextureSides.h"
#include "support/TestDevice.h"

using TestSupport::Big32;
using TestSupport::Put16;
using TestSupport::Put32;

namespace
{
  // A run-length coded bitmap of 4 or 8 bits a pixel: its palette, then one
  // end-of-picture code.
  std::string RleBmp(uint32_t bits, bool fileHeader)
  {
    const uint32_t colours = bits == 4 ? 16 : 1;
    std::string info(40, '\0');
    Put32(info, 0, 40);
    Put32(info, 4, 16384);
    Put32(info, 8, 16384);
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

  // Deflate bits, least significant first; Huffman codes most significant
  // bit first.
  struct TBits
  {
    std::string out;
    uint32_t byte = 0;
    int count = 0;
    void Put(uint32_t value, int bits)
    {
      for (int i = 0; i < bits; ++i)
      {
        byte |= ((value >> i) & 1) << count;
        if (++count == 8)
        {
          out += (char)byte;
          byte = 0;
          count = 0;
        }
      }
    }
    void Code(uint32_t code, int bits)
    {
      for (int i = bits - 1; i >= 0; --i)
        Put((code >> i) & 1, 1);
    }
  };

  // A zlib stream of size zero bytes: one fixed-code block of a literal
  // zero and copies of 258 bytes at distance 1.
  std::string DeflateZeros(uint64_t size)
  {
    TBits bits;
    bits.out = std::string("\x78\x01", 2);
    bits.Put(1, 1); // the last block
    bits.Put(1, 2); // fixed codes
    uint64_t left = size;
    bits.Code(0x30, 8); // literal 0
    --left;
    for (; left >= 258; left -= 258)
    {
      bits.Code(0xC5, 8); // length 258
      bits.Code(0, 5);    // distance 1
    }
    for (; left > 0; --left)
      bits.Code(0x30, 8);
    bits.Code(0, 7); // end of block
    if (bits.count)
      bits.out += (char)bits.byte;
    return bits.out + Big32((uint32_t)((size % 65521) << 16 | 1));
  }

  uint32_t Crc(const std::string &bytes)
  {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : bytes)
    {
      crc ^= c;
      for (int k = 0; k < 8; ++k)
        crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  }

  std::string Chunk(const char *type, const std::string &data)
  {
    const std::string body = type + data;
    return Big32((uint32_t)data.size()) + body + Big32(Crc(body));
  }

  // A PNG of one colour (all zero) of the given depth and colour type.
  std::string SolidPng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, uint32_t channels)
  {
    const uint64_t rowBytes = ((uint64_t)width * channels * depth + 7) / 8;
    std::string png("\x89PNG\r\n\x1A\n", 8);
    png += Chunk("IHDR", Big32(width) + Big32(height) + std::string{(char)depth, (char)colour, 0, 0, 0});
    if (colour == 3)
      png += Chunk("PLTE", std::string("\x10\x20\x30\xF0\xE0\xD0", 6));
    png += Chunk("IDAT", DeflateZeros(height * (1 + rowBytes)));
    return png + Chunk("IEND", "");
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
  };

  const TCase kCases[] = {
    {"RLE4 BMP, 16384 x 16384", [] { return RleBmp(4, true); }},
    {"bare bitmap header (RLE4), 16384 x 16384", [] { return RleBmp(4, false); }},
    {"RLE8 BMP, 16384 x 16384", [] { return RleBmp(8, true); }},
    {"1-bit palette PNG, 16384 x 16384", [] { return SolidPng(16384, 16384, 1, 3, 1); }},
    {"RGBA PNG, 16384 x 16384", [] { return SolidPng(16384, 16384, 8, 6, 4); }},
    {"progressive JPEG, 16384 x 16384", [] { return ProgressiveJpeg(16384); }},
    {"RLE TGA, 16384 x 16384", [] { return RunsTga(16384); }},
    {"valid RGBA PNG, 4096 x 4096", [] { return SolidPng(4096, 4096, 8, 6, 4); }},
  };
  const int kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

  double PeakMiB()
  {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakWorkingSetSize / 1048576.0;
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
    TestSupport::CLimitedTextureSides limit(window.Device(), 2048);
    const std::string file = c.make();
    TextureLoadRequest request;
    request.name = "bench picture";
    request.width = request.height = 4096;
    const double before = PeakMiB();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    IDirect3DTexture9 *texture = LoadTextureFromMemory(file.data(), (uint32_t)file.size(), request, 0, D3DFMT_UNKNOWN);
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
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)std::min<int>(length, sizeof(line) - 1), &written, NULL);
    SetStateManager(NULL);
    return 0;
  }
}

int main(int argc, char **argv)
{
  if (argc > 2 && strcmp(argv[1], "--case") == 0)
    return RunCase(atoi(argv[2]) % kCaseCount);
  char self[MAX_PATH];
  GetModuleFileNameA(NULL, self, sizeof(self));
  // A Winelib program is named by the launcher script beside it, which
  // gives no process to wait on: the child is started from the library.
  std::string program = self;
  if (GetFileAttributesA((program + ".so").c_str()) != INVALID_FILE_ATTRIBUTES)
    program += ".so";
  printf("Pictures through LoadTextureFromMemory, a device of 2048 x 2048 textures, request 4096 x 4096,\n"
         "each in a fresh process (peak working set; in brackets its increase during the load)\n");
  fflush(stdout);
  for (int i = 0; i < kCaseCount; ++i)
  {
    std::string command = "\"" + program + "\" --case " + std::to_string(i);
    // The child writes its line to this program's output.
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process))
    {
      printf("%s: could not start a child (%lu)\n", kCases[i].name, (unsigned long)GetLastError());
      return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code) && code != 0)
      printf("%s: the child ended with %lu\n", kCases[i].name, (unsigned long)code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return 0;
}
