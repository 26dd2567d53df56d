// ImageFileCheck.h
//
// The check every image file from a package, a font or the storage passes
// before D3DX decodes it. The kind is told by the content (a signature, or
// for TGA, which has none, a header of the values its decoders take),
// never by the name. D3DX trusts the sizes in a DDS or BMP header (also a
// bitmap header with no file header before it, which it decodes as a BMP):
// a header whose width, height, depth, levels or faces describe more pixels
// than the file holds (or so many that the decoder's 32-bit sizes wrap)
// makes it read far past the data. The JPEG, PNG and TGA decoders build the
// whole picture their header describes however little data follows: a
// picture whose data is far too short for what it claims (less than a bit
// for each 8 x 8 block of a Huffman JPEG, deflated rows shorter than deflate
// can make them, fewer run-length packets than its pixels need) is refused.
// The netpbm (PBM, PGM, PPM), PFM and Radiance (HDR) files D3DX also takes
// are held to their data in the same way. A file the check cannot read (of
// no kind it knows, or whose header it cannot follow to its picture) is
// refused: what the decoder would make of it cannot be known before it
// runs. Every picture is held to what
// decoding it costs (ImageDecodeBytes): a run-length coded BMP of a hundred
// bytes, or a PNG of one bit a pixel, claims gigabytes of decoded pixels
// within its data. A refused file gets one log line that names it and what
// its header claims.
//
// Every picture is also held to the work decoding it takes: a fixed amount
// for each pixel and for each byte of the file, kind by kind:
// - JPEG: the decoder walks every 8 x 8 block of the components of a scan
//   once for each scan, whatever the scan carries (an end-of-band run of a
//   few bytes covers 32,767 blocks), then makes the pixels. The check reads
//   the file to its end as the decoder does (JpegFileCheck.cpp): a
//   sequential picture takes each component into one scan, a progressive
//   one into at most twelve (the common encoders' full progressions take at
//   most six); more is refused, so the blocks are walked at most twelve
//   times (a refinement scan looks at each coefficient of each block: at
//   the bound a picture of twelve scans a component, ten of them
//   refinements, loads in about two and a half times the time of one of
//   two scans). What the decoder refuses is refused before it starts: scans the
//   format does not allow, markers it does not know, lossless,
//   hierarchical and arithmetic-coded frames.
// - PNG: the decoder inflates, unfilters and converts every row, and reads
//   every chunk (a tenth of a microsecond each, no more than a few bytes of
//   other data cost). What it inflates beyond the rows has no such bound:
//   the rest of the image stream after the last row, and every compressed
//   text and colour profile, which it keeps; deflate makes up to 1,032
//   bytes of each byte. The check counts what each stream inflates to from
//   its codes (InflatedSize.cpp, writing nothing): image data that makes
//   more than its rows and 64 KiB, or compressed text and profiles that
//   make more than 16 MiB in all, are refused.
// - BMP: plain and bit-field rows are converted pixel by pixel; a
//   run-length code takes at least two bytes and writes at most the pixels
//   it names within its row (codes past the row, deltas and empty codes
//   use their bytes and write nothing).
// - TGA: raw rows are read whole; a run-length packet of one or two reads
//   writes 1 to 128 pixels, and the decoder stops at one that runs past
//   the picture.
// - DDS: each level of each face or slice is copied, or converted pixel by
//   pixel, into the texture, and missing levels are filtered from it.
// - netpbm and PFM: read sample by sample (the text rasters character by
//   character, blanks included). Radiance: a scanline is read pixel by
//   pixel or run by run, and a decoder that trusts its runs writes past the
//   scanline or repeats a pixel 255 << 24 times from four bytes: every
//   scanline is walked, and a run past its end, or a coded scanline that
//   claims another length, is refused.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <stddef.h>
#include <stdint.h>

// The largest width, height or depth an image file may claim.
const uint32_t kMaxImageFileSide = 16384;

// What one picture may cost to decode, and what the decodes a scene load
// runs ahead of its loader may hold together (CTextureImageDecoder).
// The smallest machine the engine supports: a 64-bit Windows with 2 GB,
// the engine beside the user's programs, on an adapter of the settings'
// lowest texture tier (64 MB or less). Beside it the built-in scene: its
// largest pictures are 1024 x 1024 (4 MiB decoded), its 16 JPEG pictures
// 5.7 million pixels, 44 MiB reserved ahead of the loader; the engine peaks
// at about 405 MB while it loads.
// What D3DX holds above its result while it loads a picture, measured
// (D3DXCreateTextureFromFileInMemoryEx asked for 2048 x 2048, managed, on
// 8192 x 8192 pictures): the decoder's pixels and the copy D3DX converts
// and scales them from, so twice the cost of a PNG, BMP, TGA or sequential
// JPEG (a 256 MiB PNG, BMP or TGA: +535 MiB with the texture; a 192 MiB
// JPEG: +408 MiB). A progressive JPEG's coefficients are gone before that
// copy is made, so it peaks at no more than its cost or twice its pixels,
// whichever is more (a 4:2:0 one of 384 MiB: +409 MiB). A DDS is read
// straight into the texture (256 MiB: +167 MiB).
// One picture: 384 MiB, so that every 8192 x 8192 picture of 8 bits a
// channel passes (four bytes a pixel: 256 MiB; a progressive 4:2:0 JPEG,
// coefficients beside the pixels: 384 MiB), and so do 4096 x 4096 pictures
// of every kind (a 16-bit PNG: 128 MiB; a floating-point HDR or PFM: 256
// MiB; a progressive CMYK JPEG: 192 MiB; a DXT5 cube map with its levels:
// 128 MiB). A picture at the bound (a PNG of 384 MiB) peaks near 790 MiB on
// top of the engine: about 1.2 GB in all, for the seconds of its load,
// which the smallest machine holds beside Windows. More would not leave
// Windows its own: an 8192 x 8192 progressive JPEG of finer sampling (4:2:2:
// 448 MiB, 4:4:4: 576 MiB, CMYK: 768 MiB), a 16-bit PNG of that size (512
// MiB) or a 4096 x 4096 cube map of four bytes a pixel with all its levels
// (512 MiB; its request drops levels on a smaller device) is refused.
// Ahead of the loader: three times what the built-in scene reserves, so
// that a load holds at most one such batch beside one picture at the bound.
const uint64_t kMaxImageDecodeBytes = 384ull << 20;
const uint64_t kSceneLoadDecodeBytes = 128ull << 20;

// What the check reads of a picture from its header, without decoding it.
enum EImageFileKind
{
  IMAGE_FILE_UNKNOWN,
  IMAGE_FILE_DDS,
  IMAGE_FILE_BMP,
  IMAGE_FILE_JPEG,
  IMAGE_FILE_PNG,
  IMAGE_FILE_TGA,
  IMAGE_FILE_NETPBM,
  IMAGE_FILE_PFM,
  IMAGE_FILE_HDR
};

struct TImageFileInfo
{
  EImageFileKind kind = IMAGE_FILE_UNKNOWN;
  uint32_t width = 0, height = 0;
  uint32_t levels = 1; // the mip levels a DDS holds; 1 for the other kinds
  uint32_t faces = 1;  // the faces of a DDS cube map
  uint32_t depth = 1;  // the slices of a DDS volume
  // The format D3DX gives the file's pixels (D3DXIMAGE_INFO::Format): a
  // DDS's own; for the decoded kinds the widest the decoder may hand on.
  D3DFORMAT format = D3DFMT_UNKNOWN;
  // A JPEG pixel as the decoder writes it: 1 (grey), 3, 4 (CMYK), twice
  // that from 12-bit samples; 4 for the other kinds.
  uint32_t pixelBytes = 4;
  uint64_t decodeBytes = 0; // ImageDecodeBytes
};

// Whether what the file's header describes lies within its data and within
// the decoding bound. A refusal logs "Error loading texture NAME: REASON"
// (name NULL: nothing is logged). A picture larger than the device's largest
// texture passes: the loader scales it. With info, what the check read of a
// file it passes (empty for no data).
bool CheckImageFile(const void *data, size_t size, const char *name, TImageFileInfo *info = NULL);

// The header's picture, as the check reads it (nothing is logged); false,
// and an empty info, when the check refuses the file.
bool ReadImageFileInfo(const void *data, size_t size, TImageFileInfo *info);

// The bytes one level of width x height takes in the DDS file at data (one
// face, one slice), by its header's pixel format; 0 for a format the check
// does not size.
uint64_t DdsFileLevelBytes(const void *data, uint32_t width, uint32_t height);

// Whether the data is a JPEG file as its decoder tells one: the
// start-of-image marker (0xFF 0xD8), whatever follows it.
bool IsJpegFile(const void *data, size_t size);

// What decoding the file takes, in bytes, as the decoder holds it: its
// pixels as the decoder writes them (four bytes a pixel, eight from 16-bit
// channels; sixteen, four floats, from a PFM or HDR file; a JPEG's grey,
// three or CMYK's four channels); a DDS in its own format with its levels
// and faces; a progressive JPEG with its coefficients beside its pixels
// (every component's blocks at its own sampling, padded to whole MCUs, 128
// bytes a block). 0 when the check refuses the file or knows no picture in
// it.
uint64_t ImageDecodeBytes(const void *data, size_t size);

// The JPEG part of that check, without the log line (for work done ahead of
// the loader, which reports the file when it reads it itself). Files of
// other kinds pass.
bool CheckJpegFileQuietly(const void *data, size_t size);

// The largest sides the device takes for a texture (its caps), within the
// fixed bound; the fixed bound without a device.
void DeviceImageSides(IDirect3DDevice9 *device, uint32_t *maxWidth, uint32_t *maxHeight);
