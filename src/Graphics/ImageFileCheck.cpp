// ImageFileCheck.cpp: the DDS, BMP, JPEG, PNG, TGA, netpbm, PFM and Radiance header checks in
// front of D3DX.
#include "Engine/Graphics/ImageFileCheck.h"

#include <windows.h>
#include <d3d9.h>
#include <stdarg.h>
#include <string.h>

#include <algorithm>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Graphics/ImageCheckParts.h"

#include "InflatedSize.h"

namespace ImageCheck
{
  bool Refuse(const char *name, const char *reason)
  {
    if (name)
      LogPrintf(MainLog, "Error loading texture %s: %s\n", name, reason);
    return false;
  }

  bool RefuseFormatted(const char *name, const char *format, ...)
  {
    va_list arguments;
    va_start(arguments, format);
    const std::string reason = FormatTextV(format, arguments);
    va_end(arguments);
    return Refuse(name, reason.c_str());
  }

  // The sides a decoded picture may have: the fixed bound. A picture larger
  // than the device's largest texture is scaled by the loader.
  bool CheckSides(const char *name, const char *kind, uint32_t width, uint32_t height)
  {
    if (width > 0 && height > 0 && width <= kMaxImageFileSide && height <= kMaxImageFileSide)
      return true;
    return RefuseFormatted(name, "its %s header claims %u x %u pixels", kind, width, height);
  }

  // What decoding the picture takes, against the budget of one picture;
  // *info keeps it, with the picture's sides, for the callers that plan
  // ahead.
  bool CheckCost(const char *name, const char *kind, uint32_t width, uint32_t height, uint64_t bytes,
                 TImageFileInfo *info)
  {
    info->width = width;
    info->height = height;
    info->decodeBytes = bytes;
    if (bytes <= kMaxImageDecodeBytes)
      return true;
    return RefuseFormatted(name, "its %s header claims %u x %u pixels, %llu MiB to decode, more than the %llu MiB one "
                           "picture may take", kind, width, height, (unsigned long long)((bytes + (1 << 20) - 1) >> 20),
                           (unsigned long long)(kMaxImageDecodeBytes >> 20));
  }

  bool RefuseShort(const char *name, const char *kind, uint32_t width, uint32_t height, size_t size)
  {
    return RefuseFormatted(name, "its %s header claims %u x %u pixels, more than its %llu bytes hold", kind,
                           width, height, (unsigned long long)size);
  }
}

namespace
{
  using namespace ImageCheck;

  const uint32_t kDdsHeaderSize = 128;
  const uint32_t kDdsMaxLevels = 32;
  const uint32_t kDdsMipMapCount = 0x20000; // header flag: the level count is set
  const uint32_t kDdsFourCC = 0x4;          // pixel format flag
  const uint32_t kDdsPaletteIndexed = 0x20; // pixel format flag: 8-bit palette indices
  const uint32_t kDdsCubeMap = 0x200;       // caps2
  const uint32_t kDdsCubeFaces = 0xFC00;
  const uint32_t kDdsVolume = 0x200000;

  const uint32_t kBmpFileHeaderSize = 14;

  uint32_t ReadU32(const uint8_t *p)
  {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  }

  uint16_t ReadU16(const uint8_t *p)
  {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
  }

  uint64_t DdsLevelBytes(const uint8_t *header, uint32_t width, uint32_t height);

  uint32_t Half(uint32_t side) { return side > 1 ? side / 2 : 1; }

  uint32_t ReadU32BigEndian(const uint8_t *p) { return (uint32_t)ReadU16BigEndian(p) << 16 | ReadU16BigEndian(p + 2); }

  // A PNG chunk as far as the file holds it.
  struct TPngChunk
  {
    const uint8_t *type;
    TByteSpan data;
  };

  // The chunk at *at (the first after the signature, or one after another)
  // and *at moved past it; false at IEND or the end of the data.
  bool NextPngChunk(const uint8_t *bytes, size_t size, size_t *at, TPngChunk *chunk)
  {
    if (*at + 8 > size)
      return false;
    const uint32_t length = ReadU32BigEndian(bytes + *at);
    chunk->type = bytes + *at + 4;
    chunk->data = {bytes + *at + 8, (size_t)std::min<uint64_t>(length, size - *at - 8)};
    if (memcmp(chunk->type, "IEND", 4) == 0)
      return false;
    *at += 12 + (uint64_t)length > size - *at ? size - *at : 12 + (size_t)length;
    return true;
  }

  // The data of a PNG's IDAT chunks one after another: its image stream.
  class CPngImageData : public IByteSpans
  {
  public:
    CPngImageData(const uint8_t *bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    bool Next(TByteSpan *span) override
    {
      TPngChunk chunk;
      while (NextPngChunk(m_bytes, m_size, &m_at, &chunk))
        if (memcmp(chunk.type, "IDAT", 4) == 0)
        {
          *span = chunk.data;
          return true;
        }
      return false;
    }

  private:
    const uint8_t *m_bytes;
    size_t m_size;
    size_t m_at = 8;
  };

  // The zlib stream of a chunk of compressed text or of a colour profile:
  // after its keyword and what follows the keyword (the compression
  // method; for an iTXt chunk its flag, method, language and translated
  // keyword). False for any other chunk, and for an iTXt chunk whose flag
  // says its text is plain.
  bool CompressedStream(const uint8_t *type, const TByteSpan &data, TByteSpan *stream)
  {
    const bool international = memcmp(type, "iTXt", 4) == 0;
    if (!international && memcmp(type, "zTXt", 4) != 0 && memcmp(type, "iCCP", 4) != 0)
      return false;
    const uint8_t *end = data.data + data.size;
    const uint8_t *at = (const uint8_t *)memchr(data.data, 0, data.size);
    if (!at || end - at < 2)
      return false;
    at += 2;
    if (international)
    {
      if (at[-1] == 0 || at == end)
        return false;
      ++at;
      for (int i = 0; i < 2 && at; ++i)
        if ((at = (const uint8_t *)memchr(at, 0, end - at)) != NULL)
          ++at;
      if (!at)
        return false;
    }
    *stream = {at, (size_t)(end - at)};
    return true;
  }

  // What a PNG's decoder does beyond its pixels, held to its rows (raw
  // bytes of them). The image data must hold the rows: deflate makes at
  // most 1,032 bytes of one, so data shorter than the rows over 1,032
  // cannot, and the decoder would build the whole picture from nothing.
  // After the last row the decoder inflates what is left of the image
  // stream to its end, and it inflates every compressed text (twice) and
  // colour profile and keeps them (this Wine's decoder those before the
  // image data; one that reads the chunks after it, those too): a few
  // bytes of deflate make gigabytes. An image stream that makes more than
  // the rows, or compressed text and profiles that make more than 16 MiB in
  // all (a large colour profile is 2 MiB) wherever they lie, are refused,
  // by a count of their codes that writes nothing.
  // Every chunk costs the decoder a few reads of the file whatever it
  // holds (a tenth of a microsecond), no more than a few bytes of any
  // other kind do: their number is not bounded.
  bool CheckPngStreams(const uint8_t *bytes, size_t size, const char *name, uint32_t width, uint32_t height,
                       uint64_t raw)
  {
    const uint64_t kImageSlack = 64 << 10, kCompressedBytes = 16 << 20;
    uint64_t imageBytes = 0, left = kCompressedBytes;
    bool compressedPast = false;
    size_t at = 8;
    TPngChunk chunk;
    TByteSpan stream;
    while (NextPngChunk(bytes, size, &at, &chunk))
      if (memcmp(chunk.type, "IDAT", 4) == 0)
        imageBytes += chunk.data.size;
      else if (!compressedPast && CompressedStream(chunk.type, chunk.data, &stream))
      {
        const uint64_t made = InflatedSize(stream, left);
        compressedPast = made > left;
        left -= compressedPast ? left : made;
      }
    if (imageBytes < raw / 1032)
      return RefuseShort(name, "PNG", width, height, size);
    CPngImageData image(bytes, size);
    if (InflatedSize(image, raw + kImageSlack) > raw + kImageSlack)
      return RefuseFormatted(name, "its PNG image data inflates to more than the %llu bytes of its %u x %u pixels",
                             (unsigned long long)raw, width, height);
    if (compressedPast)
      return RefuseFormatted(name, "its PNG text and colour profiles inflate to more than %llu MiB",
                             (unsigned long long)(kCompressedBytes >> 20));
    return true;
  }

  // The decoder writes four bytes a pixel (eight from 16-bit channels)
  // whatever the packing of the rows, interlaced or not.
  bool CheckPng(const uint8_t *bytes, size_t size, const char *name, TImageFileInfo *info)
  {
    const size_t kSignature = 8;
    if (size < kSignature + 8 + 13 || memcmp(bytes + kSignature + 4, "IHDR", 4) != 0)
      return Refuse(name, "its PNG header is cut short");
    const uint8_t *header = bytes + kSignature + 8;
    const uint32_t width = ReadU32BigEndian(header), height = ReadU32BigEndian(header + 4);
    if (!CheckSides(name, "PNG", width, height))
      return false;
    const uint32_t depth = header[8], colour = header[9];
    info->kind = IMAGE_FILE_PNG;
    info->format = depth == 16 ? D3DFMT_A16B16G16R16 : colour == 4 || colour == 6 || colour == 3 ? D3DFMT_A8R8G8B8
                                                                                                   : D3DFMT_X8R8G8B8;
    if (!CheckCost(name, "PNG", width, height, (uint64_t)width * height * (depth == 16 ? 8 : 4), info))
      return false;
    uint32_t channels;
    switch (colour)
    {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return RefuseFormatted(name, "its PNG header claims colour type %u", colour);
    }
    // The rows as the decoder inflates them: a filter byte and the packed
    // pixels of each. An interlaced picture's seven passes add a filter byte
    // and a byte of padding at most to each of their rows (under 64 KiB in
    // all, within the slack its stream is given).
    const uint64_t raw = (uint64_t)height * (1 + ((uint64_t)width * channels * depth + 7) / 8);
    return CheckPngStreams(bytes, size, name, width, height, raw);
  }

  // A TGA file has no signature. Its header is known by what the decoders
  // take: a colour map type of 0 or 1, a picture type of a colour map, true
  // colour or grey (raw, 1 to 3, or run-length coded, 9 to 11), pixels of
  // 8, 15, 16, 24 or 32 bits. A colour-mapped picture needs its map; a
  // true-colour or grey one may carry a map too, which the decoders pass
  // over.
  bool IsTgaHeader(const uint8_t *bytes, size_t size)
  {
    if (size < 18 || bytes[1] > 1)
      return false;
    // Type 0 is a TGA header without a picture: known, so that it is
    // refused as such.
    const uint32_t type = bytes[2] & ~8u, bits = bytes[16];
    if ((type < 1 && bytes[2] != 0) || type > 3 || (type == 1 && bytes[1] != 1))
      return false;
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
  }

  // A TGA file's pixels follow the header, the image ID and the colour map,
  // as they are (each takes its bytes) or run-length coded (a packet of one
  // byte and one pixel covers at most 128 of them). The decoder writes four
  // bytes a pixel.
  bool CheckTga(const uint8_t *bytes, size_t size, const char *name, TImageFileInfo *info)
  {
    const size_t kHeader = 18;
    if (size < kHeader)
      return Refuse(name, "its TGA header is cut short");
    const uint32_t type = bytes[2];
    const uint32_t width = ReadU16(bytes + 12), height = ReadU16(bytes + 14);
    info->kind = IMAGE_FILE_TGA;
    info->format = bytes[16] == 32 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (type == 0)
      return Refuse(name, "its TGA header claims no picture");
    if (!CheckSides(name, "TGA", width, height) ||
        !CheckCost(name, "TGA", width, height, (uint64_t)width * height * 4, info))
      return false;
    const uint32_t pixelBytes = (bytes[16] + 7u) / 8u;
    const uint64_t mapBytes = bytes[1] ? (uint64_t)ReadU16(bytes + 5) * ((bytes[7] + 7u) / 8u) : 0;
    const uint64_t start = kHeader + bytes[0] + mapBytes;
    const uint64_t pixels = (uint64_t)width * height;
    const bool runs = type >= 9;
    const uint64_t least = runs ? (pixels + 127) / 128 * (1 + (uint64_t)pixelBytes) : pixels * pixelBytes;
    if (start > size || size - start < least)
      return RefuseShort(name, "TGA", width, height, size);
    return true;
  }

  // The format D3DX gives a DDS file's pixels, from its pixel format: a
  // compressed or numbered format as it is named, a format of masks by its
  // bits and masks (a layout of its bits that we do not name counts as the
  // format of its size that D3DX would convert it to).
  D3DFORMAT DdsFormat(const uint8_t *header)
  {
    const uint32_t formatFlags = ReadU32(header + 80);
    if (formatFlags & kDdsFourCC)
    {
      // A four-character code (DXT1 ...) is a format's number too.
      return (D3DFORMAT)ReadU32(header + 84);
    }
    const uint32_t bitCount = ReadU32(header + 88), red = ReadU32(header + 92), green = ReadU32(header + 96);
    const uint32_t alpha = ReadU32(header + 104);
    const bool hasAlpha = (formatFlags & 0x1) && alpha != 0; // DDPF_ALPHAPIXELS
    switch (bitCount)
    {
    case 8:
      return (formatFlags & 0x20000) ? D3DFMT_L8 : (formatFlags & 0x2) ? D3DFMT_A8 : D3DFMT_R3G3B2;
    case 16:
      if (formatFlags & 0x20000)
        return D3DFMT_A8L8;
      if (green == 0x07E0)
        return D3DFMT_R5G6B5;
      if (hasAlpha)
        return alpha == 0xF000 ? D3DFMT_A4R4G4B4 : alpha == 0xFF00 ? D3DFMT_A8R3G3B2 : D3DFMT_A1R5G5B5;
      return red == 0x0F00 ? D3DFMT_X4R4G4B4 : D3DFMT_X1R5G5B5;
    case 24:
      return D3DFMT_R8G8B8;
    default:
      if (red == 0xFF)
        return hasAlpha ? D3DFMT_A8B8G8R8 : D3DFMT_X8B8G8R8;
      if (red == 0x3FF00000 || red == 0x3FF)
        return red == 0x3FF ? D3DFMT_A2B10G10R10 : D3DFMT_A2R10G10B10;
      if (green == 0xFFFF0000 || red == 0xFFFF)
        return D3DFMT_G16R16;
      return hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    }
  }

  // D3DX loads a DDS in its own format: every level of every face or slice
  // as the file holds it.
  bool CheckDds(const uint8_t *bytes, size_t size, const char *name, TImageFileInfo *info)
  {
    if (size < kDdsHeaderSize)
      return Refuse(name, "its DDS header is cut short");
    const uint32_t flags = ReadU32(bytes + 8);
    const uint32_t height = ReadU32(bytes + 12);
    const uint32_t width = ReadU32(bytes + 16);
    const uint32_t caps2 = ReadU32(bytes + 112);
    // The decoder walks every level the header claims, however many; no
    // image has more than 32.
    const uint32_t claimedLevels = ReadU32(bytes + 28);
    if (claimedLevels > kDdsMaxLevels)
    {
      RefuseFormatted(name, "its DDS header claims %u mip levels", claimedLevels);
      return false;
    }
    const uint32_t levels = (flags & kDdsMipMapCount) && claimedLevels > 0 ? claimedLevels : 1;
    if (width == 0 || height == 0 || width > kMaxImageFileSide || height > kMaxImageFileSide)
    {
      RefuseFormatted(name, "its DDS header claims %u x %u pixels", width, height);
      return false;
    }
    uint32_t depth = 1, faces = 1;
    if (caps2 & kDdsVolume)
    {
      depth = ReadU32(bytes + 24);
      if (depth == 0 || depth > kMaxImageFileSide)
      {
        RefuseFormatted(name, "its DDS header claims a volume %u deep", depth);
        return false;
      }
    }
    else if (caps2 & kDdsCubeMap)
    {
      // The cube's faces are read as squares of the width.
      if (width != height)
        return Refuse(name, "its DDS header claims a cube map of faces that are not square");
      faces = 0;
      for (uint32_t bit = caps2 & kDdsCubeFaces; bit; bit &= bit - 1)
        ++faces;
      // Such a file would need no bytes here, but the loader reads it as a
      // texture of the full size.
      if (faces == 0)
        return Refuse(name, "its DDS header claims a cube map without faces");
    }
    if (DdsLevelBytes(bytes, 1, 1) == 0)
      return Refuse(name, "its DDS pixel format is not one we know");
    uint64_t needed = 0;
    uint32_t w = width, h = height, d = depth;
    for (uint32_t level = 0; level < levels; ++level)
    {
      needed += DdsLevelBytes(bytes, w, h) * d;
      w = Half(w);
      h = Half(h);
      d = Half(d);
    }
    info->kind = IMAGE_FILE_DDS;
    info->levels = levels;
    info->faces = faces;
    info->depth = depth;
    info->format = DdsFormat(bytes);
    if (!CheckCost(name, "DDS", width, height, needed * faces, info))
      return false;
    needed = needed * faces + kDdsHeaderSize;
    if (needed > size)
    {
      RefuseFormatted(name, "its DDS header claims %llu bytes, the file holds %llu", (unsigned long long)needed,
                      (unsigned long long)size);
      return false;
    }
    return true;
  }

  // The header sizes of the bitmap header versions D3DX knows.
  bool IsBmpInfoHeaderSize(uint32_t headerSize)
  {
    return headerSize == 12 || headerSize == 40 || headerSize == 64 || headerSize == 108 || headerSize == 124;
  }

  // A bitmap header at infoAt, its pixels at pixelsAt (both from the start
  // of the data, which is size bytes long).
  bool CheckBmpInfo(const uint8_t *bytes, size_t size, uint64_t infoAt, uint64_t pixelsAt, const char *name,
                    TImageFileInfo *info);

  bool CheckBmp(const uint8_t *bytes, size_t size, const char *name, TImageFileInfo *info)
  {
    if (size < kBmpFileHeaderSize + 4)
      return Refuse(name, "its BMP header is cut short");
    const uint32_t headerSize = ReadU32(bytes + kBmpFileHeaderSize);
    if (headerSize != 12 && headerSize < 40)
      return Refuse(name, "its BMP header is of a size we do not know");
    return CheckBmpInfo(bytes, size, kBmpFileHeaderSize, ReadU32(bytes + 10), name, info);
  }

  // Data that starts with a bitmap header and no file header: D3DX gives it
  // the file header it lacks, with the pixels right after the header, its
  // colour masks and its palette, and decodes it as a BMP file.
  bool CheckBareBmp(const uint8_t *bytes, size_t size, const char *name, TImageFileInfo *info)
  {
    const uint32_t headerSize = ReadU32(bytes);
    if (headerSize > size)
      return Refuse(name, "its BMP header is cut short");
    uint64_t pixelsAt = headerSize;
    if (headerSize == 12)
    {
      const uint32_t bitCount = ReadU16(bytes + 10);
      if (bitCount <= 8)
        pixelsAt += 3 * (1ull << bitCount);
    }
    else
    {
      const uint32_t bitCount = ReadU16(bytes + 14), colorsUsed = ReadU32(bytes + 32);
      const uint64_t entries = colorsUsed ? colorsUsed : bitCount <= 8 ? 1ull << bitCount : 0;
      pixelsAt += 4 * entries;
      if (headerSize == 40 && ReadU32(bytes + 16) == 3) // three colour masks follow the header
        pixelsAt += 12;
    }
    return CheckBmpInfo(bytes, size, 0, pixelsAt, name, info);
  }

  // The decoder writes four bytes a pixel, however the rows are packed or
  // coded: run-length coded rows (4 or 8 bits) may skip to the end of the
  // picture in two bytes, so a file of a hundred bytes claims any size.
  bool CheckBmpInfo(const uint8_t *bytes, size_t size, uint64_t infoAt, uint64_t pixelsAt, const char *name,
                    TImageFileInfo *picture)
  {
    const uint32_t headerSize = ReadU32(bytes + infoAt);
    if (infoAt + headerSize > size)
      return Refuse(name, "its BMP header is cut short");
    const uint8_t *info = bytes + infoAt;
    int64_t width, height;
    uint32_t bitCount, compression = 0, colorsUsed = 0, paletteEntryBytes = 4;
    if (headerSize == 12)
    {
      width = ReadU16(info + 4);
      height = ReadU16(info + 6);
      bitCount = ReadU16(info + 10);
      paletteEntryBytes = 3;
    }
    else
    {
      width = (int32_t)ReadU32(info + 4);
      height = (int32_t)ReadU32(info + 8);
      bitCount = ReadU16(info + 14);
      compression = ReadU32(info + 16);
      colorsUsed = ReadU32(info + 32);
    }
    if (height < 0)
      height = -height; // top-down rows
    if (width <= 0 || height == 0 || width > kMaxImageFileSide || height > kMaxImageFileSide)
    {
      RefuseFormatted(name, "its BMP header claims %lld x %lld pixels", (long long)width, (long long)height);
      return false;
    }
    picture->kind = IMAGE_FILE_BMP;
    picture->format = bitCount == 32 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (!CheckCost(name, "BMP", (uint32_t)width, (uint32_t)height, (uint64_t)width * (uint64_t)height * 4, picture))
      return false;
    if (bitCount != 1 && bitCount != 2 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32)
    {
      RefuseFormatted(name, "its BMP header claims %u bits a pixel", bitCount);
      return false;
    }
    if (bitCount <= 8)
    {
      const uint64_t entries = colorsUsed ? colorsUsed : (1u << bitCount);
      if (entries > 256 ||
          infoAt + headerSize + entries * paletteEntryBytes > size)
        return Refuse(name, "its BMP palette runs past the end of the file");
    }
    if (pixelsAt > size)
      return Refuse(name, "its BMP pixels start past the end of the file");
    // Uncompressed rows (plain or with bit-field masks) have a size known
    // from the header; run-length coded ones by the cost alone.
    if (compression == 0 || compression == 3 || compression == 6)
    {
      const uint64_t rowBytes = ((uint64_t)width * bitCount + 31) / 32 * 4;
      const uint64_t needed = pixelsAt + rowBytes * (uint64_t)height;
      if (needed > size)
      {
        RefuseFormatted(name, "its BMP header claims %llu bytes, the file holds %llu", (unsigned long long)needed,
                        (unsigned long long)size);
        return false;
      }
    }
    return true;
  }
}

namespace
{
  // The bytes one level of a DDS image of the header's pixel format takes
  // (width x height, one slice); 0 when the format is none we can size.
  uint64_t DdsLevelBytes(const uint8_t *header, uint32_t width, uint32_t height)
  {
  const uint32_t formatFlags = ReadU32(header + 80);
  // D3DX takes a file with the palette flag for palette indices whatever
  // else its format says, and decodes those without a palette: none loads.
  if (formatFlags & kDdsPaletteIndexed)
    return 0;
  uint32_t blockSide = 1, blockBytes = 0;
  if (formatFlags & kDdsFourCC)
  {
    const uint32_t code = ReadU32(header + 84);
    if (memcmp(header + 84, "DXT1", 4) == 0)
      blockSide = 4, blockBytes = 8;
    else if (memcmp(header + 84, "DXT", 3) == 0 && header[87] >= '2' && header[87] <= '5')
      blockSide = 4, blockBytes = 16;
    else if (memcmp(header + 84, "UYVY", 4) == 0 || memcmp(header + 84, "YUY2", 4) == 0 ||
             memcmp(header + 84, "RGBG", 4) == 0 || memcmp(header + 84, "GRGB", 4) == 0)
    {
      // Two pixels in four bytes.
      return ((uint64_t)width + 1) / 2 * 4 * height;
    }
    else
      switch (code) // formats stored by their Direct3D number
      {
      case D3DFMT_R16F:
        blockBytes = 2;
        break;
      case D3DFMT_G16R16F:
      case D3DFMT_R32F:
        blockBytes = 4;
        break;
      case D3DFMT_A16B16G16R16:
      case D3DFMT_A16B16G16R16F:
      case D3DFMT_G32R32F:
        blockBytes = 8;
        break;
      case D3DFMT_A32B32G32R32F:
        blockBytes = 16;
        break;
      default:
        return 0;
      }
  }
  else
  {
    const uint32_t bitCount = ReadU32(header + 88);
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
      return 0;
    blockBytes = bitCount / 8;
  }
  const uint64_t across = ((uint64_t)width + blockSide - 1) / blockSide;
  const uint64_t down = ((uint64_t)height + blockSide - 1) / blockSide;
  return across * down * blockBytes;
  }
}

namespace
{
  bool IsTextBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

  // The text header of a Radiance, PFM or netpbm file: its tokens (words
  // and numbers between blanks) and, for netpbm, comments from "#" to the
  // end of their line.
  struct TTextHeader
  {
    const uint8_t *bytes;
    size_t size;
    size_t at;

    void SkipBlanks(bool comments)
    {
      while (at < size && (IsTextBlank(bytes[at]) || (comments && bytes[at] == '#')))
      {
        if (bytes[at] == '#')
          while (at < size && bytes[at] != '\n')
            ++at;
        else
          ++at;
      }
    }

    // A whole number of up to nine digits after blanks; false when there is
    // none (or it is longer).
    bool Number(bool comments, uint32_t *value)
    {
      SkipBlanks(comments);
      uint32_t digits = 0;
      *value = 0;
      while (at < size && bytes[at] >= '0' && bytes[at] <= '9' && digits < 10)
      {
        *value = *value * 10 + (bytes[at++] - '0');
        ++digits;
      }
      return digits > 0 && digits < 10;
    }

    // Passes a token that is no whole number (the scale of a PFM file).
    bool Word()
    {
      SkipBlanks(false);
      const size_t start = at;
      while (at < size && !IsTextBlank(bytes[at]))
        ++at;
      return at > start;
    }
  };

  // A netpbm file ("P1" to "P6"): after the magic, width, height and
  // (but for the bitmaps, P1 and P4) the largest sample value, then one
  // blank and the raster. The binary rasters (P4 to P6) take a known number
  // of bytes; the text ones (P1 to P3) at least a digit for every sample
  // and, but for the bitmap, a blank between them. The decoder writes four
  // bytes a pixel (eight from samples of more than eight bits).
  bool CheckNetpbm(const uint8_t *bytes, size_t size, const char *name, TImageFileInfo *info)
  {
    const uint32_t magic = bytes[1] - '0';
    const char *kind = magic == 1 || magic == 4 ? "PBM" : magic == 2 || magic == 5 ? "PGM" : "PPM";
    TTextHeader header = {bytes, size, 2};
    uint32_t width = 0, height = 0, largest = 1;
    if (!header.Number(true, &width) || !header.Number(true, &height) ||
        (magic != 1 && magic != 4 && !header.Number(true, &largest)) || header.at >= size)
      return RefuseFormatted(name, "its %s header is cut short", kind);
    ++header.at; // the one blank before the raster
    if (!CheckSides(name, kind, width, height))
      return false;
    if (largest == 0 || largest > 65535)
      return RefuseFormatted(name, "its %s header claims samples of up to %u", kind, largest);
    const uint32_t sampleBytes = largest > 255 ? 2 : 1;
    info->kind = IMAGE_FILE_NETPBM;
    info->format = sampleBytes == 2 ? D3DFMT_A16B16G16R16 : D3DFMT_X8R8G8B8;
    if (!CheckCost(name, kind, width, height, (uint64_t)width * height * 4 * sampleBytes, info))
      return false;
    const uint32_t channels = magic == 3 || magic == 6 ? 3 : 1;
    const uint64_t samples = (uint64_t)width * height * channels;
    uint64_t least;
    if (magic == 4)
      least = ((uint64_t)width + 7) / 8 * height;
    else if (magic >= 5)
      least = samples * sampleBytes;
    else
      least = magic == 1 ? samples : 2 * samples - 1;
    if (size - header.at < least)
      return RefuseShort(name, kind, width, height, size);
    return true;
  }

  // A PFM file: "PF" (three channels) or "Pf" (grey), width, height and
  // the scale, one blank, then every pixel as 32-bit floats, nothing coded.
  // The decoder writes four floats a pixel.
  bool CheckPfm(const uint8_t *bytes, size_t size, const char *name, TImageFileInfo *info)
  {
    TTextHeader header = {bytes, size, 2};
    uint32_t width = 0, height = 0;
    if (!header.Number(false, &width) || !header.Number(false, &height) || !header.Word() || header.at >= size)
      return Refuse(name, "its PFM header is cut short");
    ++header.at;
    info->kind = IMAGE_FILE_PFM;
    info->format = D3DFMT_A32B32G32R32F;
    if (!CheckSides(name, "PFM", width, height) ||
        !CheckCost(name, "PFM", width, height, (uint64_t)width * height * 16, info))
      return false;
    const uint64_t least = (uint64_t)width * height * (bytes[1] == 'F' ? 3 : 1) * 4;
    if (size - header.at < least)
      return RefuseShort(name, "PFM", width, height, size);
    return true;
  }

  // How a Radiance scanline ends, as the check walks it.
  enum EScanline
  {
    SCANLINE_WHOLE,
    SCANLINE_RUNS_PAST, // a run passes the end of the scanline
    SCANLINE_CUT        // the data ends first
  };

  // A scanline coded by channel from *at (its four-byte start): each of the
  // four channels in runs (a count over 128, then one byte for count - 128
  // pixels) and literals (a count up to 128, then that many bytes).
  EScanline CodedScanline(const uint8_t *bytes, size_t size, size_t *at, uint32_t length)
  {
    size_t next = *at + 4;
    for (int channel = 0; channel < 4; ++channel)
      for (uint32_t x = 0; x < length;)
      {
        if (next >= size)
          return SCANLINE_CUT;
        uint32_t count = bytes[next++];
        const bool run = count > 128;
        if (run)
          count -= 128;
        if (count > length - x)
          return SCANLINE_RUNS_PAST;
        next += run ? 1 : count;
        x += count;
      }
    if (next > size)
      return SCANLINE_CUT;
    *at = next;
    return SCANLINE_WHOLE;
  }

  // A scanline of four bytes a pixel from *at, where a pixel of 1, 1, 1, n
  // repeats the pixel before n times, n shifted up eight bits more for each
  // such pixel right before it.
  EScanline FlatScanline(const uint8_t *bytes, size_t size, size_t *at, uint32_t length)
  {
    size_t next = *at;
    int shift = 0;
    for (uint64_t x = 0; x < length;)
    {
      if (size - next < 4)
        return SCANLINE_CUT;
      const uint8_t *pixel = bytes + next;
      next += 4;
      if (pixel[0] != 1 || pixel[1] != 1 || pixel[2] != 1)
      {
        ++x;
        shift = 0;
        continue;
      }
      const uint64_t count = shift < 64 ? (uint64_t)pixel[3] << shift : pixel[3] ? UINT64_MAX : 0;
      if (count > length - x)
        return SCANLINE_RUNS_PAST;
      x += count;
      shift = std::min(shift + 8, 64);
    }
    *at = next;
    return SCANLINE_WHOLE;
  }

  // The scanlines from at, each of length pixels. A decoder trusts a run's
  // count: one that runs past its scanline writes past it, or counts on
  // (a repeat may claim billions of pixels in four bytes) where it need
  // not write, so the check walks every run (a few steps a byte) and
  // refuses such a file, and one whose scanline start claims another length
  // (where the check cannot follow the decoder). Data that ends early ends
  // the decoder's work.
  bool CheckRadianceScanlines(const uint8_t *bytes, size_t size, size_t at, uint32_t scanlines, uint32_t length,
                              const char *name)
  {
    for (uint32_t line = 0; line < scanlines; ++line)
    {
      const bool coded = length >= 8 && length <= 0x7FFF && size - at >= 4 && bytes[at] == 2 && bytes[at + 1] == 2 &&
                         !(bytes[at + 2] & 0x80);
      if (coded && ((uint32_t)bytes[at + 2] << 8 | bytes[at + 3]) != length)
        return RefuseFormatted(name, "its HDR scanline %u is coded for %u pixels, not %u", line,
                               (uint32_t)bytes[at + 2] << 8 | bytes[at + 3], length);
      const EScanline end = coded ? CodedScanline(bytes, size, &at, length) : FlatScanline(bytes, size, &at, length);
      if (end == SCANLINE_CUT)
        return true;
      if (end == SCANLINE_RUNS_PAST)
        return RefuseFormatted(name, "its HDR scanline %u has a run past its %u pixels", line, length);
    }
    return true;
  }

  // A Radiance picture ("#?" and a program name): lines of settings up to
  // an empty one, then the line of its sides ("-Y 480 +X 640": 480
  // scanlines of 640 pixels; X first for scanlines down the columns), then
  // the scanlines. However a scanline is coded (four bytes a pixel, a
  // repeat of the pixel before, or four channels run-length coded after a
  // four-byte start), it takes at least four bytes. The decoder writes four
  // floats a pixel.
  bool CheckRadiance(const uint8_t *bytes, size_t size, const char *name, TImageFileInfo *info)
  {
    size_t at = 2;
    for (;;)
    {
      while (at < size && bytes[at] != '\n')
        ++at;
      if (at + 1 >= size)
        return Refuse(name, "its HDR header is cut short");
      if (bytes[++at] == '\n')
        break;
    }
    TTextHeader header = {bytes, size, at + 1};
    uint32_t counts[2] = {0, 0};
    char axes[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
    {
      header.SkipBlanks(false);
      if (header.at + 2 > size || (bytes[header.at] != '-' && bytes[header.at] != '+') ||
          (bytes[header.at + 1] != 'X' && bytes[header.at + 1] != 'Y'))
        return Refuse(name, "its HDR header has no line of its sides");
      axes[i] = (char)bytes[header.at + 1];
      header.at += 2;
      if (!header.Number(false, &counts[i]))
        return Refuse(name, "its HDR header has no line of its sides");
    }
    if (axes[0] == axes[1])
      return Refuse(name, "its HDR header has no line of its sides");
    const uint32_t width = axes[0] == 'X' ? counts[0] : counts[1];
    const uint32_t height = axes[0] == 'X' ? counts[1] : counts[0];
    info->kind = IMAGE_FILE_HDR;
    info->format = D3DFMT_A32B32G32R32F;
    if (!CheckSides(name, "HDR", width, height) ||
        !CheckCost(name, "HDR", width, height, (uint64_t)width * height * 16, info))
      return false;
    while (header.at < size && bytes[header.at] != '\n')
      ++header.at;
    const uint64_t least = (uint64_t)counts[0] * 4;
    if (header.at >= size || size - header.at - 1 < least)
      return RefuseShort(name, "HDR", width, height, size);
    return CheckRadianceScanlines(bytes, size, header.at + 1, counts[0], counts[1], name);
  }

  // The check of the kind the content shows (a signature, or a header of
  // the kind that has none), whatever the name.
  bool CheckByContent(const uint8_t *bytes, size_t size, const char *name, TImageFileInfo *info)
  {
    if (size >= 4 && memcmp(bytes, "DDS ", 4) == 0)
      return CheckDds(bytes, size, name, info);
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
      return CheckBmp(bytes, size, name, info);
    if (size >= 4 && IsBmpInfoHeaderSize(ReadU32(bytes)))
      return CheckBareBmp(bytes, size, name, info);
    // The JPEG decoder knows its files by the start-of-image marker alone
    // and passes over anything up to the marker after it.
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
      return CheckJpeg(bytes, size, name, info);
    if (size >= 8 && memcmp(bytes, "\x89PNG\r\n\x1A\n", 8) == 0)
      return CheckPng(bytes, size, name, info);
    if (size >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6' && IsTextBlank(bytes[2]))
      return CheckNetpbm(bytes, size, name, info);
    if (size >= 3 && bytes[0] == 'P' && (bytes[1] == 'F' || bytes[1] == 'f') && IsTextBlank(bytes[2]))
      return CheckPfm(bytes, size, name, info);
    if (size >= 2 && bytes[0] == '#' && bytes[1] == '?')
      return CheckRadiance(bytes, size, name, info);
    if (IsTgaHeader(bytes, size))
      return CheckTga(bytes, size, name, info);
    // A file of no kind the check reads: what D3DX would make of it cannot
    // be known before it runs.
    return Refuse(name, "it is no picture of a kind we read");
  }
}

bool CheckImageFile(const void *data, size_t size, const char *givenName, TImageFileInfo *read)
{
  TImageFileInfo own;
  TImageFileInfo &info = read ? *read : own;
  info = TImageFileInfo();
  const uint8_t *bytes = (const uint8_t *)data;
  if (!bytes)
    return true;
  // The name comes from a package or the disk, in the ANSI code page:
  // escaped once for every line below, so that the log shows one file in
  // the one form the other lines that name it use.
  const std::string shown = givenName ? EscapeAnsiText(givenName) : std::string();
  const char *name = givenName ? shown.c_str() : NULL;
  if (CheckByContent(bytes, size, name, &info))
    return true;
  info = TImageFileInfo();
  return false;
}

uint64_t ImageDecodeBytes(const void *data, size_t size)
{
  TImageFileInfo info;
  return ReadImageFileInfo(data, size, &info) ? info.decodeBytes : 0;
}

bool ReadImageFileInfo(const void *data, size_t size, TImageFileInfo *info)
{
  return CheckImageFile(data, size, NULL, info) && data;
}

uint64_t DdsFileLevelBytes(const void *data, uint32_t width, uint32_t height)
{
  return DdsLevelBytes((const uint8_t *)data, width, height);
}

bool IsJpegFile(const void *data, size_t size)
{
  const uint8_t *bytes = (const uint8_t *)data;
  return bytes && size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

bool CheckJpegFileQuietly(const void *data, size_t size)
{
  const uint8_t *bytes = (const uint8_t *)data;
  if (!IsJpegFile(data, size))
    return true;
  TImageFileInfo info;
  return CheckJpeg(bytes, size, NULL, &info);
}

void DeviceImageSides(IDirect3DDevice9 *device, uint32_t *maxWidth, uint32_t *maxHeight)
{
  *maxWidth = *maxHeight = kMaxImageFileSide;
  D3DCAPS9 caps;
  if (!device || FAILED(device->GetDeviceCaps(&caps)))
    return;
  if (caps.MaxTextureWidth > 0)
    *maxWidth = std::min<uint32_t>(*maxWidth, caps.MaxTextureWidth);
  if (caps.MaxTextureHeight > 0)
    *maxHeight = std::min<uint32_t>(*maxHeight, caps.MaxTextureHeight);
}
