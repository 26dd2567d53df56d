// The image header checks at their exact bounds: for every size a DDS, BMP
// (with and without its file header) or JPEG header makes the check demand,
// a file one byte short of it is refused with its reason and one that holds
// exactly that much passes; for every limit on what a header may claim, the
// limit itself passes and one past it is refused. The files are handed over
// in buffers of exactly their size, so that a sanitizer build sees a read
// one byte past the end.
#include "MaterialFixtures.h"

#include <string.h>

#include "Engine/Graphics/ImageFileCheck.h"

#include "support/ByteWriting.h"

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
  // marker), then the frame header of the given marker, three components.
  std::string JpegHeader(const std::string &before, uint8_t frameCode, uint32_t width, uint32_t height)
  {
    std::string jpeg("\xFF\xD8", 2);
    jpeg += before;
    jpeg += '\xFF';
    jpeg += (char)frameCode;
    const uint8_t frame[] = {0x00, 0x11, 0x08, (uint8_t)(height >> 8), (uint8_t)height, (uint8_t)(width >> 8),
                             (uint8_t)width, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    jpeg.append((const char *)frame, sizeof(frame));
    return jpeg;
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

  std::string Over(const char *kind, uint32_t width, uint32_t height, uint64_t mib)
  {
    return std::string("its ") + kind + " header claims " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, " + std::to_string(mib) + " MiB to decode, more than the 128 MiB one picture may take";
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
    {"interlaced PNG", PngFile(8192, 8192, 8, 0, 1, 70000), Over("PNG", 8192, 8192, 256)},
    {"16-bit PNG", PngFile(4096, 4097, 16, 2, 0, 100000), Over("PNG", 4096, 4097, 129)},
    // Pixels and the coefficients of every block of three components.
    {"progressive JPEG", Padded(JpegHeader(kApp0, 0xC2, 8192, 8192), 140000), Over("JPEG", 8192, 8192, 448)},
    {"run-length TGA", GreyRunsTga(6000, 6000), Over("TGA", 6000, 6000, 138)},
    {"DDS", Padded(DdsHeader("32", 8192, 4097), 128 + 8192 * 4097 * 4), Over("DDS", 8192, 4097, 129)},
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
  const std::string atBound = RleBmp(8, 4096, 8192, true);
  std::string reason;
  EXPECT_TRUE(Check(atBound, "bound", &reason));
  EXPECT_EQ("", reason);
  EXPECT_EQ(kMaxImageDecodeBytes, ImageDecodeBytes(atBound.data(), atBound.size()));
  EXPECT_FALSE(Check(RleBmp(8, 4096, 8193, true), "past", &reason));
  EXPECT_EQ(Over("BMP", 4096, 8193, 129), reason);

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
