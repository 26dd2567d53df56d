// The image header checks at their exact bounds: for every size a DDS, BMP
// (with and without its file header) or JPEG header makes the check demand,
// a file one byte short of it is refused with its reason and one that holds
// exactly that much passes; for every limit on what a header may claim, the
// limit itself passes and one past it is refused. The files are handed over
// in buffers of exactly their size, so that a sanitizer build sees a read
// one byte past the end.
#include "MaterialFixtures.h"

#include <string.h>

#include <functional>

#include "Engine/Graphics/ImageFileCheck.h"

#include "support/ByteWriting.h"
#include "support/JpegWriting.h"
#include "support/ZlibWriting.h"

using namespace MaterialsTest;

using TestSupport::Big32;
using TestSupport::Put16;
using TestSupport::Put32;

namespace
{
  std::string Padded(std::string bytes, size_t size)
  {
    bytes.resize(size, '\x5A');
    return bytes;
  }

  // A 128-byte DDS header. format is a four-character code ("DXT1") or, for
  // an uncompressed format, its bits a pixel ("32"); levels counts only with
  // the flag that says it is set.
  std::string DdsHeader(const char *format, uint32_t width, uint32_t height, uint32_t levels = 1,
                        uint32_t caps2 = 0, uint32_t depth = 0, bool levelsFlagged = true)
  {
    std::string dds(128, '\0');
    memcpy(&dds[0], "DDS ", 4);
    Put32(dds, 4, 124);
    Put32(dds, 8, levelsFlagged ? 0xA1007 : 0x81007);
    Put32(dds, 12, height);
    Put32(dds, 16, width);
    Put32(dds, 24, depth);
    Put32(dds, 28, levels);
    Put32(dds, 76, 32);
    if (strlen(format) == 4)
    {
      Put32(dds, 80, 0x4);
      memcpy(&dds[84], format, 4);
    }
    else
    {
      Put32(dds, 80, 0x41);
      Put32(dds, 88, (uint32_t)atoi(format));
    }
    Put32(dds, 108, 0x401008);
    Put32(dds, 112, caps2);
    return dds;
  }

  // A DDS header whose four-character code is a Direct3D format number.
  std::string DdsHeaderOfFormat(D3DFORMAT format, uint32_t width, uint32_t height)
  {
    std::string dds = DdsHeader("XXXX", width, height);
    Put32(dds, 84, (uint32_t)format);
    return dds;
  }

  // A bitmap header of headerSize bytes (12: the old core header).
  std::string BmpInfo(uint32_t headerSize, int32_t width, int32_t height, uint32_t bitCount,
                      uint32_t compression = 0, uint32_t colorsUsed = 0)
  {
    std::string info(headerSize, '\0');
    Put32(info, 0, headerSize);
    if (headerSize == 12)
    {
      Put16(info, 4, (uint32_t)width);
      Put16(info, 6, (uint32_t)height);
      Put16(info, 8, 1);
      Put16(info, 10, bitCount);
      return info;
    }
    Put32(info, 4, (uint32_t)width);
    Put32(info, 8, (uint32_t)height);
    Put16(info, 12, 1);
    Put16(info, 14, bitCount);
    Put32(info, 16, compression);
    Put32(info, 32, colorsUsed);
    return info;
  }

  // A BMP file header in front of the bitmap header, its pixels at pixelsAt.
  std::string BmpFile(const std::string &info, uint32_t pixelsAt)
  {
    std::string file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 10, pixelsAt);
    return file + info;
  }

  // A JPEG file start: what comes before the frame (after the start
  // marker), then the frame header of the given marker with a component for
  // each of the sampling factors (4:2:0 unless given), and the header of a
  // first scan of every component (the DC band of a progressive picture),
  // whose data is what follows.
  std::string JpegHeader(const std::string &before, uint8_t frameCode, uint32_t width, uint32_t height,
                         const std::string &sampling = "\x22\x11\x11")
  {
    std::string jpeg("\xFF\xD8", 2);
    jpeg += before;
    jpeg += '\xFF';
    jpeg += (char)frameCode;
    const uint32_t length = 8 + 3 * (uint32_t)sampling.size();
    const uint8_t frame[] = {(uint8_t)(length >> 8), (uint8_t)length, 0x08, (uint8_t)(height >> 8), (uint8_t)height,
                             (uint8_t)(width >> 8), (uint8_t)width, (uint8_t)sampling.size()};
    jpeg.append((const char *)frame, sizeof(frame));
    for (size_t c = 0; c < sampling.size(); ++c)
      jpeg += std::string{(char)(c + 1), sampling[c], (char)(c ? 1 : 0)};
    jpeg += std::string("\xFF\xDA\x00", 3) + (char)(6 + 2 * sampling.size()) + (char)sampling.size();
    for (size_t c = 0; c < sampling.size(); ++c)
      jpeg += std::string{(char)(c + 1), (char)(c ? 0x11 : 0)};
    return jpeg + std::string{0, frameCode == 0xC2 ? (char)0 : (char)63, 0};
  }

  // A true-colour TGA (32 bits a pixel) that carries a colour map of four
  // 24-bit entries, which its decoders pass over; raw (type 2) or run-length
  // coded (10).
  std::string MappedTrueColourTga(uint32_t width, uint32_t height, uint8_t type = 2)
  {
    std::string bytes(18, '\0');
    bytes[1] = 1;
    bytes[2] = (char)type;
    Put16(bytes, 5, 4);
    bytes[7] = 24;
    Put16(bytes, 12, width);
    Put16(bytes, 14, height);
    bytes[16] = 32;
    bytes[17] = 8;
    return bytes;
  }

  const std::string kApp0("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);

  // What CheckImageFile says of the bytes, from a buffer of exactly their
  // size; the reason is the refusal's log line without its frame.
  bool Check(const std::string &bytes, const char *name, std::string *reason)
  {
    const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    TestSupport::CLogMark mark;
    const bool accepted = CheckImageFile(exact.data(), exact.size(), name);
    const std::string prefix = std::string("Error loading texture ") + name + ": ";
    std::string text = mark.Text();
    const size_t at = text.find(prefix); // after the line's time stamp
    if (at != std::string::npos)
      text = text.substr(at + prefix.size());
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    *reason = text;
    return accepted;
  }
}

// Each case is the file at the size its header needs; the same file one
// byte shorter is refused for the reason given. Where the bound is that of
// a header that must be followed by more, the file at the bound is refused
// for what comes next (boundReason).
TEST(ImageFileCheck, AFileOneByteShortIsRefusedAndOneThatHoldsExactlyEnoughPasses)
{
  struct TCase
  {
    const char *name;
    std::string atBound;
    std::string shortReason;
    std::string boundReason; // empty: the file at the bound passes
  } cases[] = {
    // DDS: the header, then every level of every face or slice.
    {"header.dds", DdsHeader("DXT1", 4, 4), "its DDS header is cut short",
     "its DDS header claims 136 bytes, the file holds 128"},
    {"chain.dds", Padded(DdsHeader("DXT1", 8, 8, 4), 128 + 32 + 3 * 8),
     "its DDS header claims 184 bytes, the file holds 183", ""},
    {"wide.dds", Padded(DdsHeader("DXT5", 16, 4, 3), 128 + 64 + 32 + 16),
     "its DDS header claims 240 bytes, the file holds 239", ""},
    // Without its flag the level count is not read: one level.
    {"unflagged.dds", Padded(DdsHeader("DXT1", 4, 4, 4, 0, 0, false), 128 + 8),
     "its DDS header claims 136 bytes, the file holds 135", ""},
    {"cube.dds", Padded(DdsHeader("DXT1", 4, 4, 1, 0xFE00), 128 + 6 * 8),
     "its DDS header claims 176 bytes, the file holds 175", ""},
    {"halfcube.dds", Padded(DdsHeader("DXT5", 4, 4, 2, 0x200 | 0x400 | 0x1000 | 0x4000), 128 + 3 * (16 + 16)),
     "its DDS header claims 224 bytes, the file holds 223", ""},
    // Slices halve with the levels: 4 x 4 x 3, then 2 x 2 x 1.
    {"volume.dds", Padded(DdsHeader("32", 4, 4, 2, 0x200000, 3), 128 + 4 * 4 * 4 * 3 + 2 * 2 * 4),
     "its DDS header claims 336 bytes, the file holds 335", ""},
    {"odd.dds", Padded(DdsHeader("24", 3, 5), 128 + 3 * 5 * 3), "its DDS header claims 173 bytes, the file holds 172",
     ""},
    // Two pixels in four bytes: an odd width takes a whole pair.
    {"pairs.dds", Padded(DdsHeader("YUY2", 5, 2), 128 + 3 * 4 * 2),
     "its DDS header claims 152 bytes, the file holds 151", ""},
    {"float.dds", Padded(DdsHeaderOfFormat(D3DFMT_A32B32G32R32F, 2, 2), 128 + 4 * 16),
     "its DDS header claims 192 bytes, the file holds 191", ""},

    // BMP with its file header: the header size, the headers, the palette,
    // where the pixels start, the rows (padded to four bytes).
    {"filehead.bmp", BmpFile(BmpInfo(40, 4, 4, 32), 54).substr(0, 18), "its BMP header is cut short",
     "its BMP header is cut short"},
    {"infohead.bmp", BmpFile(BmpInfo(40, 4, 4, 32), 54), "its BMP header is cut short",
     "its BMP header claims 118 bytes, the file holds 54"},
    {"corehead.bmp", BmpFile(BmpInfo(12, 4, 4, 32), 26), "its BMP header is cut short",
     "its BMP header claims 90 bytes, the file holds 26"},
    {"rows.bmp", Padded(BmpFile(BmpInfo(40, 4, 4, 32), 54), 54 + 64),
     "its BMP header claims 118 bytes, the file holds 117", ""},
    {"padded.bmp", Padded(BmpFile(BmpInfo(40, 3, -2, 24), 54), 54 + 2 * 12),
     "its BMP header claims 78 bytes, the file holds 77", ""},
    // The palette after the header is read whole, wherever the pixels are.
    {"palette.bmp", Padded(BmpFile(BmpInfo(40, 1, 1, 8), 54), 54 + 256 * 4),
     "its BMP palette runs past the end of the file", ""},
    {"used.bmp", Padded(BmpFile(BmpInfo(40, 1, 1, 4, 0, 3), 54), 54 + 3 * 4),
     "its BMP palette runs past the end of the file", ""},
    {"corepal.bmp", Padded(BmpFile(BmpInfo(12, 1, 1, 1), 26), 26 + 2 * 3),
     "its BMP palette runs past the end of the file", ""},
    // Run-length coded rows are bounded by the decoder; their start is not.
    {"rle.bmp", Padded(BmpFile(BmpInfo(40, 4, 4, 8, 1, 1), 100), 100),
     "its BMP pixels start past the end of the file", ""},
    {"masks.bmp", Padded(BmpFile(BmpInfo(40, 2, 2, 16, 3), 66), 66 + 2 * 4),
     "its BMP header claims 74 bytes, the file holds 73", ""},

    // A bitmap header with no file header: the pixels follow the header,
    // its palette and its colour masks.
    {"barehead.bmp", BmpInfo(40, 4, 4, 32), "its BMP header is cut short",
     "its BMP header claims 104 bytes, the file holds 40"},
    {"bare.bmp", Padded(BmpInfo(40, 4, 4, 32), 40 + 64), "its BMP header claims 104 bytes, the file holds 103", ""},
    {"barepal.bmp", Padded(BmpInfo(40, 2, 2, 8), 40 + 1024 + 2 * 4),
     "its BMP header claims 1072 bytes, the file holds 1071", ""},
    {"baremasks.bmp", Padded(BmpInfo(40, 2, 2, 16, 3), 40 + 12 + 2 * 4),
     "its BMP header claims 60 bytes, the file holds 59", ""},
    {"barecore.bmp", Padded(BmpInfo(12, 1, 1, 8), 12 + 3 * 256 + 4),
     "its BMP header claims 784 bytes, the file holds 783", ""},
    {"barev4.bmp", Padded(BmpInfo(108, 1, 1, 8, 0, 2), 108 + 2 * 4 + 4),
     "its BMP header claims 120 bytes, the file holds 119", ""},

    // JPEG: every 8 x 8 block of a Huffman-coded picture takes a bit of
    // what follows the frame marker; sides round up to whole blocks. A
    // sequential picture codes the blocks of each component (the headers
    // here: 4:2:0, two chroma blocks to four of luma); a progressive one is
    // held to its luma blocks.
    {"frame.jpg", Padded(JpegHeader("", 0xC0, 1024, 1024), 4 + (16384 + 2 * 4096) / 8),
     "its JPEG header claims 1024 x 1024 pixels, more than its 3075 bytes hold", ""},
    {"app.jpg", Padded(JpegHeader(kApp0, 0xC2, 64, 8192), 22 + 8192 / 8),
     "its JPEG header claims 64 x 8192 pixels, more than its 1045 bytes hold", ""},
    // 1001 x 1001: 126 x 126 luma blocks, 63 x 63 of each chroma (501 x 501).
    {"round.jpg", Padded(JpegHeader("", 0xC1, 1001, 1001), 4 + (126 * 126 + 2 * 63 * 63 + 7) / 8),
     "its JPEG header claims 1001 x 1001 pixels, more than its 2980 bytes hold", ""},
    // Stray bytes and a stuffed zero between the segments are passed over.
    {"stray.jpg", Padded(JpegHeader(kApp0 + std::string("\x12\xFF\x00\x34\xFF", 5), 0xC0, 512, 512), 27 + (4096 + 2 * 1024) / 8),
     "its JPEG header claims 512 x 512 pixels, more than its 794 bytes hold", ""},

    // A true-colour TGA that carries a colour map: the map, then the pixels.
    {"mapped.tga", Padded(MappedTrueColourTga(2, 2), 18 + 4 * 3 + 2 * 2 * 4),
     "its TGA header claims 2 x 2 pixels, more than its 45 bytes hold", ""},

    // Radiance: every scanline takes at least four bytes, however coded;
    // the first side of the line of sides counts the scanlines.
    {"header.hdr", Padded("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 8\n", 45 + 4 * 4),
     "its HDR header claims 8 x 4 pixels, more than its 60 bytes hold", ""},
    {"columns.hdr", Padded("#?RGBE\n\n+X 3 -Y 5\n", 18 + 3 * 4),
     "its HDR header claims 3 x 5 pixels, more than its 29 bytes hold", ""},
    {"settings.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n", "its HDR header is cut short",
     "its HDR header has no line of its sides"},
    // PFM: 32-bit floats, three channels or one.
    {"colour.pfm", Padded("PF\n3 2\n-1.0\n", 12 + 3 * 2 * 3 * 4),
     "its PFM header claims 3 x 2 pixels, more than its 83 bytes hold", ""},
    {"grey.pfm", Padded("Pf 2 2 1.0\n", 11 + 2 * 2 * 4), "its PFM header claims 2 x 2 pixels, more than its 26 bytes hold",
     ""},
    // netpbm: binary rasters of one or two bytes a sample (or bits, packed
    // by rows), text ones of a digit a sample and blanks between them.
    {"binary.ppm", Padded("P6\n# made here\n3 2\n255\n", 23 + 3 * 2 * 3),
     "its PPM header claims 3 x 2 pixels, more than its 40 bytes hold", ""},
    {"deep.pgm", Padded("P5 3 2 65535\n", 13 + 3 * 2 * 2), "its PGM header claims 3 x 2 pixels, more than its 24 bytes hold",
     ""},
    {"bits.pbm", Padded("P4\n10 2\n", 8 + 2 * 2), "its PBM header claims 10 x 2 pixels, more than its 11 bytes hold", ""},
    {"text.ppm", "P3 2 1 255\n1 2 3 4 5 6", "its PPM header claims 2 x 1 pixels, more than its 21 bytes hold", ""},
    {"text.pbm", "P1\n3 2\n010101", "its PBM header claims 3 x 2 pixels, more than its 12 bytes hold", ""},
    {"cut.ppm", "P6 3 2 255\n", "its PPM header is cut short",
     "its PPM header claims 3 x 2 pixels, more than its 11 bytes hold"},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_FALSE(Check(c.atBound.substr(0, c.atBound.size() - 1), c.name, &reason));
    EXPECT_EQ(c.shortReason, reason);
    EXPECT_EQ(c.boundReason.empty(), Check(c.atBound, c.name, &reason));
    EXPECT_EQ(c.boundReason, reason);
  }
}

// The limits on what a header may claim: the limit passes, one past it is
// refused.
TEST(ImageFileCheck, ClaimsAtTheLimitPassAndOnePastItAreRefused)
{
  const uint32_t side = kMaxImageFileSide;
  struct TCase
  {
    const char *name;
    std::string atLimit, pastLimit;
    std::string reason;
  } cases[] = {
    {"side.dds", Padded(DdsHeader("DXT1", side, 4), 128 + side / 4 * 8),
     Padded(DdsHeader("DXT1", side + 1, 4), 128 + (side / 4 + 1) * 8), "its DDS header claims 16385 x 4 pixels"},
    {"levels.dds", Padded(DdsHeader("DXT1", 4, 4, 32), 128 + 32 * 8), Padded(DdsHeader("DXT1", 4, 4, 33), 128 + 33 * 8),
     "its DDS header claims 33 mip levels"},
    {"depth.dds", Padded(DdsHeader("8", 1, 1, 1, 0x200000, side), 128 + side),
     Padded(DdsHeader("8", 1, 1, 1, 0x200000, side + 1), 128 + side + 1), "its DDS header claims a volume 16385 deep"},
    {"tall.bmp", Padded(BmpFile(BmpInfo(40, 1, side, 32), 54), 54 + side * 4),
     Padded(BmpFile(BmpInfo(40, 1, side + 1, 32), 54), 54 + (side + 1) * 4), "its BMP header claims 1 x 16385 pixels"},
    {"wide.bmp", Padded(BmpInfo(40, side, 1, 32), 40 + side * 4), Padded(BmpInfo(40, side + 1, 1, 32), 40 + (side + 1) * 4),
     "its BMP header claims 16385 x 1 pixels"},
    {"colours.bmp", Padded(BmpFile(BmpInfo(40, 1, 1, 8, 0, 256), 54 + 1024), 54 + 1024 + 4),
     Padded(BmpFile(BmpInfo(40, 1, 1, 8, 0, 257), 54 + 1028), 54 + 1028 + 4),
     "its BMP palette runs past the end of the file"},
    {"wide.jpg", Padded(JpegHeader("", 0xC0, side, 8), 4 + (side / 8 + side / 8) / 8),
     Padded(JpegHeader("", 0xC0, side + 1, 8), 4 + (side / 8 + side / 8) / 8 + 1),
     "its JPEG header claims 16385 x 8 pixels"},
    {"wide.pbm", Padded("P4 16384 1\n", 11 + side / 8), Padded("P4 16385 1\n", 11 + side / 8 + 1),
     "its PBM header claims 16385 x 1 pixels"},
    {"wide.pfm", Padded("Pf 16384 1 1\n", 13 + side * 4), Padded("Pf 16385 1 1\n", 13 + side * 4 + 4),
     "its PFM header claims 16385 x 1 pixels"},
    {"tall.hdr", Padded("#?RGBE\n\n-Y 16384 +X 1\n", 23 + side * 4), Padded("#?RGBE\n\n-Y 16385 +X 1\n", 23 + side * 4 + 4),
     "its HDR header claims 1 x 16385 pixels"},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_TRUE(Check(c.atLimit, c.name, &reason));
    EXPECT_EQ("", reason);
    EXPECT_FALSE(Check(c.pastLimit, c.name, &reason));
    EXPECT_EQ(c.reason, reason);
  }
}

namespace
{
  // A PNG header of the given depth, colour type and interlace method, then
  // dataBytes of image data (the CRCs are not checked before the decoder).
  std::string PngFile(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, uint8_t interlace,
                      size_t dataBytes)
  {
    std::string bytes("\x89PNG\r\n\x1A\n", 8);
    bytes += Big32(13) + "IHDR" + Big32(width) + Big32(height) + std::string{(char)depth, (char)colour, 0, 0, (char)interlace} +
             Big32(0);
    bytes += Big32((uint32_t)dataBytes) + "IDAT" + std::string(dataBytes, '\x78') + Big32(0);
    return bytes + Big32(0) + "IEND" + Big32(0);
  }

  // A run-length coded bitmap (4 or 8 bits a pixel) whose whole picture is
  // one end-of-picture code: a hundred bytes for any size. With no file
  // header it is the bare bitmap header D3DX also takes.
  std::string RleBmp(uint32_t bits, int32_t width, int32_t height, bool fileHeader)
  {
    const uint32_t colours = 1u << bits;
    std::string dib = BmpInfo(40, width, height, bits, bits == 8 ? 1 : 2, colours) + std::string(colours * 4, '\x40') +
                      std::string("\x00\x01", 2);
    return fileHeader ? BmpFile(dib, 14 + 40 + colours * 4) : dib;
  }

  // A grey TGA (8 bits a pixel), run-length coded, with the least data its
  // pixels take: one two-byte packet for every 128 of them.
  std::string GreyRunsTga(uint32_t width, uint32_t height)
  {
    std::string bytes(18, '\0');
    bytes[2] = 11;
    Put16(bytes, 12, width);
    Put16(bytes, 14, height);
    bytes[16] = 8;
    return bytes + std::string(((uint64_t)width * height + 127) / 128 * 2, '\xFF');
  }

  // A 32-bit TGA header of type 0 (no picture), then the bytes a raw
  // picture of its sides takes.
  std::string EmptyTga(uint32_t width, uint32_t height)
  {
    std::string bytes(18, '\0');
    Put16(bytes, 12, width);
    Put16(bytes, 14, height);
    bytes[16] = 32;
    return bytes + std::string((size_t)width * height * 4, '\x40');
  }

  std::string Over(const char *kind, uint32_t width, uint32_t height, uint64_t mib)
  {
    return std::string("its ") + kind + " header claims " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, " + std::to_string(mib) + " MiB to decode, more than the " +
           std::to_string(kMaxImageDecodeBytes >> 20) + " MiB one picture may take";
  }
}

// Files whose data is long enough for what they claim, but whose decoded
// pixels cost far more than one picture may take: each is refused by its
// content, whatever name it goes by, with one line that names the file and
// what it claims.
TEST(ImageFileCheck, PicturesThatCostMoreThanTheBoundToDecodeAreRefusedWhateverTheirName)
{
  struct TCase
  {
    const char *kind;
    std::string bytes;
    std::string reason;
  } cases[] = {
    {"RLE4 BMP", RleBmp(4, 16384, 16384, true), Over("BMP", 16384, 16384, 1024)},
    {"RLE8 BMP", RleBmp(8, 16384, -16384, true), Over("BMP", 16384, 16384, 1024)},
    {"bare bitmap header", RleBmp(4, 16384, 16384, false), Over("BMP", 16384, 16384, 1024)},
    // Packed rows of one bit: 32,768 bytes deflate to the rows' floor.
    {"1-bit palette PNG", PngFile(16384, 16384, 1, 3, 0, 32768), Over("PNG", 16384, 16384, 1024)},
    {"interlaced PNG", PngFile(16384, 8192, 8, 0, 1, 140000), Over("PNG", 16384, 8192, 512)},
    {"16-bit PNG", PngFile(8192, 6145, 16, 2, 0, 400000), Over("PNG", 8192, 6145, 385)},
    // Pixels (three bytes) and the coefficients of every block of three
    // components at full resolution.
    {"progressive JPEG", Padded(JpegHeader(kApp0, 0xC2, 8192, 8192, "\x11\x11\x11"), 140000),
     Over("JPEG", 8192, 8192, 576)},
    {"run-length TGA", GreyRunsTga(10100, 10000), Over("TGA", 10100, 10000, 386)},
    // The cost is told before the data: the header alone is refused for it.
    {"DDS", DdsHeader("32", 8192, 12289), Over("DDS", 8192, 12289, 385)},
    // Floats, four a pixel.
    {"HDR", Padded("#?RADIANCE\n\n-Y 8192 +X 8192\n", 30 + 8192 * 4), Over("HDR", 8192, 8192, 1024)},
    {"PFM", "Pf\n8192 4097\n1\n", Over("PFM", 8192, 4097, 513)},
    {"16-bit PPM", "P6 8192 8192 65535\n", Over("PPM", 8192, 8192, 512)},
  };
  const char *const names[] = {"picture", "picture.tga.", "picture.tga", "picture.png"};
  for (const TCase &c : cases)
    for (const char *name : names)
    {
      SCOPED_TRACE(std::string(c.kind) + " as " + name);
      std::string reason;
      EXPECT_FALSE(Check(c.bytes, name, &reason));
      EXPECT_EQ(c.reason, reason);
      EXPECT_EQ(0u, ImageDecodeBytes(c.bytes.data(), c.bytes.size()));
    }
}

// At the bound: a picture that costs exactly what one may take passes and
// tells its cost; one more row is refused. A TGA is told by its header
// whatever its name, and held to its data as under its own.
TEST(ImageFileCheck, ThePictureAtTheDecodingBoundPasses)
{
  const std::string atBound = RleBmp(8, 8192, 12288, true);
  std::string reason;
  EXPECT_TRUE(Check(atBound, "bound", &reason));
  EXPECT_EQ("", reason);
  EXPECT_EQ(kMaxImageDecodeBytes, ImageDecodeBytes(atBound.data(), atBound.size()));
  EXPECT_FALSE(Check(RleBmp(8, 8192, 12289, true), "past", &reason));
  EXPECT_EQ(Over("BMP", 8192, 12289, 385), reason);

  const std::string tga = GreyRunsTga(64, 64);
  for (const char *name : {"grey.tga", "grey", "grey.tga."})
  {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Check(tga, name, &reason));
    EXPECT_EQ(64u * 64 * 4, ImageDecodeBytes(tga.data(), tga.size()));
    EXPECT_FALSE(Check(tga.substr(0, tga.size() - 1), name, &reason));
    EXPECT_EQ("its TGA header claims 64 x 64 pixels, more than its 81 bytes hold", reason);
  }
}

namespace
{
  // Whether CheckImageFile takes the bytes as they are (a large file is not
  // copied); a refusal's line goes to the failure message.
  bool Passes(const std::string &bytes, const char *name)
  {
    TestSupport::CLogMark mark;
    const bool accepted = CheckImageFile(bytes.data(), bytes.size(), name);
    EXPECT_EQ("", mark.Text());
    return accepted;
  }

  const uint64_t kMiB = 1 << 20;
}

// A JPEG costs the pixels the platform's decoder writes (grey, three
// channels or CMYK's four) and, when progressive, the coefficients of
// every component at its own sampling, padded to whole MCUs, 128 bytes a
// block. A progressive picture that its coefficients alone carry over the
// bound is refused; the same picture sequential passes.
TEST(ImageFileCheck, AProgressiveJpegIsChargedTheCoefficientsOfEachComponent)
{
  struct TCase
  {
    const char *name;
    uint8_t frame;
    uint32_t side;
    std::string sampling;
    uint64_t cost;
  } cases[] = {
    {"baseline 4:2:0", 0xC0, 4096, "\x22\x11\x11", 48 * kMiB},
    {"progressive 4:2:0", 0xC2, 4096, "\x22\x11\x11", 48 * kMiB + (4096 + 2 * 1024) * 64 * 128},
    // 4:2:2: MCUs of 16 x 8, each chroma component at half the width.
    {"progressive 4:2:2", 0xC2, 4096, "\x21\x11\x11", 48 * kMiB + (4096 + 2 * 2048) * 64 * 128},
    {"progressive 4:4:4", 0xC2, 4096, "\x11\x11\x11", 48 * kMiB + 3 * 4096 * 64 * 128},
    {"progressive CMYK", 0xC2, 4096, "\x11\x11\x11\x11", 64 * kMiB + 4 * 4096 * 64 * 128},
    {"progressive grey", 0xC2, 4096, "\x11", 16 * kMiB + 4096 * 64 * 128},
    // 1000 pixels: 63 MCUs of 16, so 126 luma blocks across, not 125.
    {"progressive 4:2:0, partial MCUs", 0xC2, 1000, "\x22\x11\x11", 3000000ull + (126 * 126 + 2 * 63 * 63) * 128},
    {"baseline 4:4:4 8192", 0xC0, 8192, "\x11\x11\x11", 192 * kMiB},
    {"baseline CMYK 8192", 0xC0, 8192, "\x11\x11\x11\x11", 256 * kMiB},
    {"progressive 4:2:0 8192", 0xC2, 8192, "\x22\x11\x11", 192 * kMiB + (16384 + 2 * 4096) * 64 * 128},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    // A bit for each block of every component, and more.
    const std::string jpeg = Padded(JpegHeader(kApp0, c.frame, c.side, c.side, c.sampling),
                                    500 + (uint64_t)c.side * c.side / 64 * c.sampling.size() / 8);
    EXPECT_TRUE(Passes(jpeg, "picture.jpg"));
    EXPECT_EQ(c.cost, ImageDecodeBytes(jpeg.data(), jpeg.size()));
  }

  for (const char *sampling : {"\x11\x11\x11", "\x11\x11\x11\x11"})
  {
    const std::string components(sampling);
    SCOPED_TRACE(std::to_string(components.size()) + " components");
    const std::string baseline = Padded(JpegHeader(kApp0, 0xC0, 8192, 8192, components), 600000);
    EXPECT_TRUE(Passes(baseline, "sequential.jpg"));
    std::string progressive = baseline;
    progressive[kApp0.size() + 3] = '\xC2';
    std::string reason;
    EXPECT_FALSE(Check(progressive, "progressive.jpg", &reason));
    EXPECT_EQ(Over("JPEG", 8192, 8192, components.size() == 3 ? 576 : 768), reason);
  }
}

// What each kind costs as its decoder holds it, at the sides every kind
// must load at: 4096 x 4096 of any depth, faces or coding, and 8192 x 8192
// at 8 bits a channel (the loader scales those to what the device takes).
// The files are made one at a time: some are large.
TEST(ImageFileCheck, ValidPicturesOfEveryKindPassAtTheSidesTheyMustLoadAt)
{
  struct TCase
  {
    const char *name;
    std::function<std::string()> make;
    uint64_t cost;
  } cases[] = {
    {"rgba.png", [] { return PngFile(4096, 4096, 8, 6, 0, 70000); }, 64 * kMiB},
    {"deep.png", [] { return PngFile(4096, 4096, 16, 6, 0, 140000); }, 128 * kMiB},
    {"interlaced.png", [] { return PngFile(4096, 4096, 8, 0, 1, 20000); }, 64 * kMiB},
    {"rows.bmp", [] { return Padded(BmpFile(BmpInfo(40, 4096, 4096, 24), 54), 54 + 4096 * 4096 * 3); }, 64 * kMiB},
    {"runs.bmp", [] { return RleBmp(8, 4096, 4096, true); }, 64 * kMiB},
    {"runs.tga", [] { return GreyRunsTga(4096, 4096); }, 64 * kMiB},
    {"mapped.tga", [] { return Padded(MappedTrueColourTga(4096, 4096, 10), 18 + 12 + 4096 * 4096 / 128 * 5); },
     64 * kMiB},
    // Six faces of 13 levels: 1,398,103 blocks of 16 bytes each.
    {"cube.dds", [] { return Padded(DdsHeader("DXT5", 4096, 4096, 13, 0xFE00), 128 + 6 * 22369648); },
     6 * 22369648ull},
    {"float.hdr", [] { return Padded("#?RADIANCE\n\n-Y 4096 +X 4096\n", 28 + 4096 * 4); }, 256 * kMiB},
    {"grey.pfm", [] { return Padded("Pf\n4096 4096\n-1.0\n", 19 + 4096 * 4096 * 4); }, 256 * kMiB},
    {"deep.pgm", [] { return Padded("P5\n4096 4096\n65535\n", 20 + 4096 * 4096 * 2); }, 128 * kMiB},

    {"large.png", [] { return PngFile(8192, 8192, 8, 6, 0, 270000); }, 256 * kMiB},
    {"large.bmp", [] { return RleBmp(8, 8192, 8192, true); }, 256 * kMiB},
    {"large bare bitmap", [] { return RleBmp(4, 8192, 8192, false); }, 256 * kMiB},
    {"large.tga", [] { return GreyRunsTga(8192, 8192); }, 256 * kMiB},
    {"large.dds", [] { return Padded(DdsHeader("32", 8192, 8192), 128 + 8192 * 8192 * 4); }, 256 * kMiB},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.make();
    EXPECT_TRUE(Passes(bytes, c.name));
    EXPECT_EQ(c.cost, ImageDecodeBytes(bytes.data(), bytes.size()));
  }
}

// A cube map's every face is decoded: faces that one by one are well within
// the bound are refused together.
TEST(ImageFileCheck, ACubeMapIsChargedForEveryFace)
{
  std::string reason;
  EXPECT_FALSE(Check(DdsHeader("32", 4096, 4096, 2, 0xFE00), "sky.dds", &reason));
  EXPECT_EQ(Over("DDS", 4096, 4096, 480), reason);
  // Three faces of two DXT1 levels: 8 and 2 MiB each.
  const std::string threeFaces =
      Padded(DdsHeader("DXT1", 4096, 4096, 2, 0x200 | 0x400 | 0x1000 | 0x4000), 128 + 3 * 10 * kMiB);
  EXPECT_EQ(3 * 10 * kMiB, ImageDecodeBytes(threeFaces.data(), threeFaces.size()));
}

namespace
{
  // IDAT chunks of the stream, of at most bytes each.
  std::string Idats(const std::string &stream, size_t bytes)
  {
    std::string chunks;
    for (size_t at = 0; at < stream.size(); at += bytes)
      chunks += TestSupport::PngChunk("IDAT", stream.substr(at, bytes));
    return chunks;
  }

  // A PNG of width x height pixels of 8-bit RGBA (grey for a height over
  // 8192): the chunks before its image data, the IDAT chunks, the chunks
  // after. Every chunk carries its CRC.
  std::string PngOfChunks(uint32_t width, uint32_t height, const std::string &before, const std::string &idats,
                          const std::string &after = "", char depth = 8, char interlace = 0)
  {
    const char colour = height > 8192 ? 0 : 6;
    std::string png("\x89PNG\r\n\x1A\n", 8);
    png += TestSupport::PngChunk("IHDR", Big32(width) + Big32(height) + std::string{depth, colour, 0, 0, interlace});
    return png + before + idats + after + TestSupport::PngChunk("IEND", "");
  }

  // The rows of a 64 x 64 RGBA picture, and the 64 KiB more a stream may make.
  const uint64_t kRows64 = 64 * (1 + 64 * 4);
  const uint64_t kStreamBound64 = kRows64 + (64 << 10);

  // A stream of bytes zeros in blocks of each kind: a stored block, a dense
  // one, a stored block of the last three bytes.
  std::string MixedBlocks(uint64_t bytes)
  {
    TestSupport::CZlibWriter writer;
    writer.Stored(std::string(1000, '\0'), false);
    writer.Zeros(bytes - 1003, true, false);
    writer.Stored(std::string(3, '\0'), true);
    return writer.Bytes();
  }

  std::string StoredZeros(uint64_t bytes)
  {
    TestSupport::CZlibWriter writer;
    for (; bytes > 65535; bytes -= 65535)
      writer.Stored(std::string(65535, '\0'), false);
    writer.Stored(std::string((size_t)bytes, '\0'), true);
    return writer.Bytes();
  }

  const char kInflatesPast64[] = "its PNG image data inflates to more than the 16448 bytes of its 64 x 64 pixels";
}

// After the last row the PNG decoder inflates what is left of the image
// data's stream, to its end: a stream that makes more than the rows (and a
// little slack) is refused, however it is coded and however its chunks cut
// it. The count of what a stream makes is exact: one byte more than the
// bound is refused. The passes of an interlaced picture are within it.
TEST(ImageFileCheck, APngWhoseImageDataInflatesPastItsRowsIsRefused)
{
  struct TCase
  {
    const char *name;
    std::function<std::string(uint64_t)> stream;
    size_t idatBytes;
  } cases[] = {
    {"stored", StoredZeros, 1 << 16},
    {"fixed codes", [](uint64_t bytes) { return TestSupport::ZlibZeros(bytes, false); }, 1 << 16},
    {"dynamic codes", [](uint64_t bytes) { return TestSupport::ZlibZeros(bytes, true); }, 1 << 16},
    {"blocks of each kind", MixedBlocks, 1 << 16},
    {"IDATs of one byte", [](uint64_t bytes) { return TestSupport::ZlibZeros(bytes, true); }, 1},
    {"stored in IDATs of 7 bytes", StoredZeros, 7},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_TRUE(Check(PngOfChunks(64, 64, "", Idats(c.stream(kStreamBound64), c.idatBytes)), "rows.png", &reason));
    EXPECT_EQ("", reason);
    EXPECT_FALSE(
        Check(PngOfChunks(64, 64, "", Idats(c.stream(kStreamBound64 + 1), c.idatBytes)), "rows.png", &reason));
    EXPECT_EQ(kInflatesPast64, reason);
  }
  // An interlaced picture's passes make a little more than its rows.
  const uint64_t passes = TestSupport::PngRowBytes(8192, 12288, 1, true);
  ASSERT_GT(passes, 12288u * (1 + 8192 / 8));
  EXPECT_TRUE(Passes(PngOfChunks(8192, 12288, "", Idats(TestSupport::ZlibZeros(passes, true), 1 << 16), "", 1, 1),
                     "interlaced.png"));
  // Gigabytes from a few kilobytes: refused without inflating them.
  std::string reason;
  EXPECT_FALSE(
      Check(PngOfChunks(64, 64, "", Idats(TestSupport::ZlibZeros(4ull << 30, true), 1 << 16)), "bomb.png", &reason));
  EXPECT_EQ(kInflatesPast64, reason);
}

// The decoder inflates every compressed text and colour profile, wherever
// it lies, and keeps it: what they make together is held to 16 MiB. Text
// stored plain is not inflated, whatever it holds.
TEST(ImageFileCheck, APngWhoseTextAndProfilesInflatePast16MiBIsRefused)
{
  const uint64_t kMiB = 1 << 20;
  const auto text = [](uint64_t bytes) {
    return TestSupport::PngChunk("zTXt", std::string("Comment\0\0", 9) + TestSupport::ZlibZeros(bytes, true));
  };
  const auto international = [](uint64_t bytes) {
    return TestSupport::PngChunk("iTXt", std::string("XML\0\1\0en\0\0", 10) + TestSupport::ZlibZeros(bytes, true));
  };
  const auto profile = [](uint64_t bytes) {
    return TestSupport::PngChunk("iCCP", std::string("ICC\0\0", 5) + TestSupport::ZlibZeros(bytes, true));
  };
  const std::string rows = Idats(TestSupport::ZlibZeros(kRows64, true), 1 << 16);
  struct TCase
  {
    const char *name;
    std::string atBound, pastBound;
    bool afterRows; // the chunks come after the image data
  } cases[] = {
    {"zTXt", text(16 * kMiB), text(16 * kMiB + 1), false},
    {"compressed iTXt", international(16 * kMiB), international(16 * kMiB + 1), false},
    {"iCCP", profile(16 * kMiB), profile(16 * kMiB + 1), false},
    {"together", profile(4 * kMiB) + text(8 * kMiB) + international(4 * kMiB),
     profile(4 * kMiB) + text(8 * kMiB) + international(4 * kMiB + 1), false},
    {"after the rows", text(16 * kMiB), text(16 * kMiB + 1), true},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    const auto png = [&](const std::string &chunks) {
      return c.afterRows ? PngOfChunks(64, 64, "", rows, chunks) : PngOfChunks(64, 64, chunks, rows);
    };
    std::string reason;
    EXPECT_TRUE(Check(png(c.atBound), "text.png", &reason));
    EXPECT_EQ("", reason);
    EXPECT_FALSE(Check(png(c.pastBound), "text.png", &reason));
    EXPECT_EQ("its PNG text and colour profiles inflate to more than 16 MiB", reason);
  }
  const std::string plain =
      TestSupport::PngChunk("iTXt", std::string("XML\0\0\0en\0\0", 10) + TestSupport::ZlibZeros(1ull << 30, true));
  EXPECT_TRUE(Passes(PngOfChunks(64, 64, plain, rows), "plain.png"));
}

// A Radiance decoder trusts the counts of a scanline's runs: one that runs
// past its scanline (a repeat of the old coding may claim billions of
// pixels in four bytes) is refused, and a coded scanline whose start claims
// another length. Runs that fill their scanline, empty literals between
// them, and data that ends early pass.
TEST(ImageFileCheck, AnHdrRunPastItsScanlineIsRefused)
{
  const std::string header = "#?RADIANCE\n\n-Y 2 +X 8\n";
  const std::string start("\x02\x02\x00\x08", 4);
  const std::string pixel("\x40\x40\x40\x80", 4);
  const auto repeat = [](uint8_t count) { return std::string{1, 1, 1, (char)count}; };
  const auto channels = [](const std::string &codes) { return codes + codes + codes + codes; };
  const std::string runs = start + channels("\x88\x40");
  const std::string literal = start + channels("\x08" + std::string(8, '\x40'));
  struct TCase
  {
    const char *name;
    std::string scanlines;
    std::string reason; // empty: the file passes
  } cases[] = {
    {"runs", runs + runs, ""},
    {"literals", literal + literal, ""},
    {"empty literals between", runs + start + channels(std::string("\x00\x84\x40\x00\x00\x84\x40", 7)), ""},
    {"run past", runs + start + "\x88\x40\x88\x40\x89\x40\x88\x40", "its HDR scanline 1 has a run past its 8 pixels"},
    {"literal past", runs + start + channels("\x84\x40\x05" + std::string(5, '\x40')),
     "its HDR scanline 1 has a run past its 8 pixels"},
    {"coded for another length", std::string("\x02\x02\x00\x09", 4) + channels("\x89\x40") + runs,
     "its HDR scanline 0 is coded for 9 pixels, not 8"},
    {"flat", std::string(64, '\x40'), ""},
    {"repeats", pixel + repeat(3) + pixel + repeat(3) + pixel + repeat(7), ""},
    {"repeat past", pixel + repeat(8) + runs, "its HDR scanline 0 has a run past its 8 pixels"},
    // Each repeat right after a repeat counts 256 times more.
    {"shifted repeat", pixel + repeat(0) + repeat(1) + runs, "its HDR scanline 0 has a run past its 8 pixels"},
    {"cut short", runs + start + "\x88\x40", ""},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_EQ(c.reason.empty(), Check(header + c.scanlines, "runs.hdr", &reason));
    EXPECT_EQ(c.reason, reason);
  }
}

// The name comes in the ANSI code page: its log line shows it as the other
// lines about the file do, its letters as letters.
TEST(ImageFileCheck, ARefusalShowsTheNameFromTheAnsiCodePage)
{
  const char name[] = "caf\xE9.png";
  WCHAR wide[32];
  char utf8[64];
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 32);
  ASSERT_GT(wideLength, 0);
  ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, utf8, sizeof(utf8), NULL, NULL), 0);
  ASSERT_STRNE(name, utf8) << "the code page has no letter for 0xE9";

  TestSupport::CLogMark mark;
  const std::string png = PngFile(20000, 16, 8, 6, 0, 100);
  EXPECT_FALSE(CheckImageFile(png.data(), png.size(), name));
  EXPECT_EQ(1, mark.Count(std::string("Error loading texture ") + utf8 + ": its PNG header claims 20000 x 16 pixels\n"))
      << mark.Text();
}

// What the check cannot read is refused, never passed on to a decoder that
// might still find a picture in it: a file of no kind it knows, a JPEG it
// knows by its start marker alone (as the JPEG decoder does) whose frame
// lies behind a stray byte, a marker whose length does not cover its own
// two bytes, data that ends or turns to the scan before the frame, a PNG of
// a colour type without channels, a TGA without a picture.
TEST(ImageFileCheck, WhatTheCheckCannotReadIsRefused)
{
  // A frame claiming 16384 x 16384 after a stray byte: the decoder skips
  // the byte and builds the whole picture from a few bytes, so the check
  // finds that frame too.
  const std::string strayByte = std::string("\xFF\xD8\x00", 3) + JpegHeader("", 0xC0, 16384, 16384).substr(2) +
                                std::string(200, '\x11');
  struct TCase
  {
    const char *name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"notes.txt", std::string(88, 'x'), "it is no picture of a kind we read"},
      {"stray.jpg", strayByte,
       "its JPEG header claims 16384 x 16384 pixels, 768 MiB to decode, more than the 384 MiB one picture may take"},
      {"zero.jpg", JpegHeader(std::string("\xFF\xE1\x00\x00", 4), 0xC0, 16384, 16384) + std::string(64, '\x11'),
       "its JPEG marker 0xE1 claims a length of 0"},
      {"one.jpg", JpegHeader(std::string("\xFF\xE1\x00\x01", 4), 0xC0, 64, 64) + std::string(64, '\x11'),
       "its JPEG marker 0xE1 claims a length of 1"},
      {"short.jpg", std::string("\xFF\xD8", 2) + kApp0, "its JPEG data ends before its frame header"},
      {"scan.jpg", std::string("\xFF\xD8\xFF\xDA\x00\x08", 6) + std::string(64, '\x11'),
       "its JPEG data has marker 0xDA before its frame header"},
      {"colour.png", PngFile(16, 16, 8, 5, 0, 100), "its PNG header claims colour type 5"},
      // A TGA header of type 0, followed by as many bytes as a raw picture
      // of its sides would take.
      {"empty.tga", EmptyTga(4, 4), "its TGA header claims no picture"},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string reason;
    const std::string &bytes = c.bytes;
    EXPECT_FALSE(Check(bytes, c.name, &reason));
    EXPECT_EQ(c.reason, reason);
    TImageFileInfo info;
    EXPECT_FALSE(ReadImageFileInfo(bytes.data(), bytes.size(), &info));
    EXPECT_EQ(0u, info.width);
  }
}

// What the header gives the planner of a texture without a decode: the
// picture's sides, the levels and faces of a DDS, the format D3DX gives its
// pixels, and for a JPEG the bytes of a pixel as its decoder writes it.
TEST(ImageFileCheck, TheHeaderGivesSidesLevelsAndFormat)
{
  std::string argb = DdsHeader("32", 16, 16);
  const uint32_t masks[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  for (int i = 0; i < 4; ++i)
    Put32(argb, 92 + 4 * i, masks[i]);
  struct TCase
  {
    const char *name;
    std::string bytes;
    EImageFileKind kind;
    uint32_t width, height, levels, faces;
    D3DFORMAT format;
    uint32_t pixelBytes;
  } cases[] = {
      {"dxt.dds", Padded(DdsHeader("DXT1", 256, 128, 9), 128 + 65536), IMAGE_FILE_DDS, 256, 128, 9, 1, D3DFMT_DXT1, 4},
      {"cube.dds", Padded(DdsHeader("DXT5", 64, 64, 1, 0xFE00), 128 + 6 * 4096), IMAGE_FILE_DDS, 64, 64, 1, 6,
       D3DFMT_DXT5, 4},
      {"argb.dds", Padded(argb, 128 + 1024), IMAGE_FILE_DDS, 16, 16, 1, 1, D3DFMT_A8R8G8B8, 4},
      {"grey.jpg", JpegHeader("", 0xC0, 640, 480, "\x11") + std::string(4800, '\x11'), IMAGE_FILE_JPEG, 640, 480, 1,
       1, D3DFMT_X8R8G8B8, 1},
      {"colour.jpg", JpegHeader("", 0xC0, 640, 480) + std::string(7200, '\x11'), IMAGE_FILE_JPEG, 640, 480, 1, 1,
       D3DFMT_X8R8G8B8, 3},
      {"rgba.png", PngFile(300, 200, 8, 6, 0, 1000), IMAGE_FILE_PNG, 300, 200, 1, 1, D3DFMT_A8R8G8B8, 4},
      {"runs.bmp", RleBmp(8, 1024, 512, true), IMAGE_FILE_BMP, 1024, 512, 1, 1, D3DFMT_X8R8G8B8, 4},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    TImageFileInfo info;
    ASSERT_TRUE(ReadImageFileInfo(c.bytes.data(), c.bytes.size(), &info));
    EXPECT_EQ(c.kind, info.kind);
    EXPECT_EQ(c.width, info.width);
    EXPECT_EQ(c.height, info.height);
    EXPECT_EQ(c.levels, info.levels);
    EXPECT_EQ(c.faces, info.faces);
    EXPECT_EQ(c.format, info.format);
    EXPECT_EQ(c.pixelBytes, info.pixelBytes);
    EXPECT_EQ(ImageDecodeBytes(c.bytes.data(), c.bytes.size()), info.decodeBytes);
  }
}

namespace
{
  using TestSupport::JpegFile;
  using TestSupport::JpegScanOf;
  using TestSupport::TJpegPicture;
  using TestSupport::TJpegScan;

  // A picture of the given frame, sides and sampling; its scans are the
  // full progression (or one sequential scan) unless given.
  std::string Jpeg(uint8_t frame, const std::string &sampling, std::vector<TJpegScan> scans = {},
                   uint16_t restartInterval = 0, uint16_t side = 64)
  {
    TJpegPicture picture;
    picture.frame = frame;
    picture.width = picture.height = side;
    picture.sampling = sampling;
    picture.scans = scans;
    picture.restartInterval = restartInterval;
    return JpegFile(picture);
  }

  // A grey progressive picture: its DC, then count scans of AC bands one
  // after the other (band b: coefficient b, from 1 on) or, with whole, count
  // scans of the whole AC band, each an end-of-band run over every block.
  std::string GreyScans(uint32_t count, bool whole, uint16_t side = 64)
  {
    std::vector<TJpegScan> scans = {JpegScanOf({0}, 0, 0)};
    for (uint32_t i = 0; i < count; ++i)
      scans.push_back(whole ? JpegScanOf({0}, 1, 63) : JpegScanOf({0}, (uint8_t)(1 + i), (uint8_t)(1 + i)));
    return Jpeg(0xC2, "\x11", scans, 0, side);
  }

  // The file with bytes put in at the given place (from the end when
  // negative: -2 is before the end marker).
  std::string Inserted(std::string file, long at, const std::string &bytes)
  {
    file.insert(at < 0 ? file.size() + at : (size_t)at, bytes);
    return file;
  }

  // The file's frame (of one component) with three bytes more than its
  // component takes.
  std::string LongerFrame(std::string file)
  {
    const size_t frame = file.find("\xFF\xC0");
    file[frame + 3] = (char)(file[frame + 3] + 3);
    return Inserted(file, (long)(frame + 13), std::string(3, '\0'));
  }

  // The file's frame marker changed to another.
  std::string Reframed(std::string file, char code)
  {
    file[file.find("\xFF\xC0") + 1] = code;
    return file;
  }
}

// A JPEG is read to its end as its decoder reads it: every marker, the
// segments by their lengths, the entropy-coded data passed over with its
// stuffed zeros, fill bytes and restart markers. Valid pictures as the
// encoders write them pass: progressive of every sampling, with restart
// intervals and successive approximation, and sequential in one scan a
// component. What the decoder refuses is refused, and so is what it could
// not finish in time: a component taken into more scans than an encoder
// writes (each scan walks all its blocks, whatever the scan carries).
TEST(ImageFileCheck, AJpegIsReadToItsEndAsItsDecoderReadsIt)
{
  const std::string grey = Jpeg(0xC0, "\x11");
  struct TCase
  {
    const char *name;
    std::string bytes;
    std::string reason; // empty: it passes
  } cases[] = {
      {"progressive grey", Jpeg(0xC2, "\x11"), ""},
      {"progressive 4:2:0", Jpeg(0xC2, "\x22\x11\x11"), ""},
      {"progressive 4:2:2, restarts", Jpeg(0xC2, "\x21\x11\x11", {}, 3), ""},
      {"progressive 4:4:4, a restart every MCU", Jpeg(0xC2, "\x11\x11\x11", {}, 1), ""},
      {"progressive 4:1:1", Jpeg(0xC2, "\x41\x11\x11"), ""},
      {"progressive CMYK", Jpeg(0xC2, "\x11\x11\x11\x11", {}, 5), ""},
      {"sequential, a scan a component", Jpeg(0xC1, "\x22\x11\x11", {JpegScanOf({0}, 0, 63), JpegScanOf({2}, 0, 63), JpegScanOf({1}, 0, 63)}, 2), ""},
      {"twelve scans of a component", GreyScans(11, false), ""},
      {"stuffed zero, fill bytes and a restart marker in the data",
       Inserted(grey, -2, std::string("\x12\xFF\x00\x34\xFF\xFF\xD3\x56", 8)), ""},

      {"thirteen scans of a component", GreyScans(12, false),
       "its JPEG data takes component 1 into more than 12 scans"},
      {"three hundred scans of the whole band", GreyScans(300, true),
       "its JPEG data takes component 1 into more than 12 scans"},
      {"a component in two sequential scans", Jpeg(0xC0, "\x11\x11\x11", {JpegScanOf({0, 1, 2}, 0, 63), JpegScanOf({1}, 0, 63)}),
       "its JPEG data codes component 2 in a second sequential scan"},
      {"a component the frame lacks", Inserted(grey, -2, std::string("\xFF\xDA\x00\x08\x01\x09\x00\x00\x3F\x00", 10)),
       "its JPEG scan 2 codes component 9, which its frame lacks"},
      {"a component twice in a scan", Jpeg(0xC2, "\x11\x11\x11", {JpegScanOf({0, 1, 1}, 0, 0)}),
       "its JPEG scan 1 codes component 2 twice"},
      {"a DC band with AC coefficients", Jpeg(0xC2, "\x11", {JpegScanOf({0}, 0, 5)}),
       "its JPEG scan 1 claims coefficients 0 to 5 at bits 0 to 0, which a progressive scan cannot take"},
      {"an AC band of two components", Jpeg(0xC2, "\x11\x11\x11", {JpegScanOf({0, 1, 2}, 0, 0), JpegScanOf({0, 1}, 1, 63)}),
       "its JPEG scan 2 claims coefficients 1 to 63 at bits 0 to 0, which a progressive scan cannot take"},
      {"a band past the last coefficient", Jpeg(0xC2, "\x11", {JpegScanOf({0}, 0, 0), JpegScanOf({0}, 1, 64)}),
       "its JPEG scan 2 claims coefficients 1 to 64 at bits 0 to 0, which a progressive scan cannot take"},
      {"a band that ends before it starts", Jpeg(0xC2, "\x11", {JpegScanOf({0}, 0, 0), JpegScanOf({0}, 5, 3)}),
       "its JPEG scan 2 claims coefficients 5 to 3 at bits 0 to 0, which a progressive scan cannot take"},
      {"a refinement of two bits", Jpeg(0xC2, "\x11", {JpegScanOf({0}, 0, 0, 0, 3), JpegScanOf({0}, 0, 0, 3, 1)}),
       "its JPEG scan 2 claims coefficients 0 to 0 at bits 3 to 1, which a progressive scan cannot take"},
      {"an approximation past bit 13", Jpeg(0xC2, "\x11", {JpegScanOf({0}, 0, 0, 0, 14)}),
       "its JPEG scan 1 claims coefficients 0 to 0 at bits 0 to 14, which a progressive scan cannot take"},
      {"twelve blocks an MCU", Jpeg(0xC0, "\x22\x22\x22"), "its JPEG scan 1 takes 12 blocks into an MCU, more than 10"},
      {"a sampling factor of 5", Jpeg(0xC0, "\x51\x11\x11"), "its JPEG frame header samples component 1 at 5 x 1"},
      {"a sampling factor of 0", Jpeg(0xC0, "\x10"), "its JPEG frame header samples component 1 at 1 x 0"},
      {"a frame longer than its components", LongerFrame(grey), "its JPEG frame header claims 1 components in 14 bytes"},
      {"a second frame", Inserted(grey, -2, grey.substr(grey.find("\xFF\xC0"), 13)),
       "its JPEG data has a second frame header"},
      {"a second start marker", Inserted(grey, -2, std::string("\xFF\xD8", 2)),
       "its JPEG data has a second start marker"},
      {"a marker the decoder does not know", Inserted(grey, -2, std::string("\xFF\xF0\x00\x02", 4)),
       "its JPEG data has marker 0xF0, which the decoder does not know"},
      {"a lossless frame", Reframed(grey, '\xC3'),
       "its JPEG frame (marker 0xC3) is lossless or hierarchical, which the decoder does not take"},
      {"no scan", grey.substr(0, grey.find("\xFF\xDA")) + "\xFF\xD9", "its JPEG data has no scan"},
      {"a scan header cut short", grey.substr(0, grey.find("\xFF\xDA") + 5), "its JPEG scan header is cut short"},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_EQ(c.reason.empty(), Check(c.bytes, c.name, &reason));
    EXPECT_EQ(c.reason, reason);
    EXPECT_EQ(c.reason.empty(), CheckJpegFileQuietly(c.bytes.data(), c.bytes.size()));
  }
}
