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
// Every picture is held to what decoding it costs (ImageDecodeBytes): a
// run-length coded BMP of a hundred bytes, or a PNG of one bit a pixel,
// claims gigabytes of decoded pixels within its data. Arithmetic-coded JPEG
// files are refused as a kind. A refused file gets one log line that names
// it and what its header claims.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct IDirect3DDevice9;

// The largest width, height or depth an image file may claim.
const uint32_t kMaxImageFileSide = 16384;

// What one picture may cost to decode, and what the decodes a scene load
// runs ahead of its loader may hold together (CTextureImageDecoder).
// The smallest machine the engine supports: a 64-bit Windows with 2 GB,
// the engine beside the user's programs, on an adapter of the settings'
// lowest texture tier (64 MB or less). Beside it the built-in scene: its
// largest pictures are 1024 x 1024 (4 MiB decoded), its 16 JPEG pictures
// 5.7 million pixels, 44 MiB reserved ahead of the loader; the engine peaks
// at about 405 MB while it loads. D3DX's decoders hold up to about three and a
// half times the decoded pixels while they scale and convert them (the
// decoded rows, the converted copy, the texture's levels), so one picture
// at the bound peaks near 450 MB on top: the engine stays under 1 GB. One
// picture: 4096 x 4096 at eight bytes a pixel (a 16-bit PNG, a progressive
// JPEG's coefficients beside its pixels), 32 times the built-in largest.
// Ahead of the loader: three times what the built-in scene reserves, and no
// more than one picture's bound, so that a load holds at most two of them.
const uint64_t kMaxImageDecodeBytes = 128ull << 20;
const uint64_t kSceneLoadDecodeBytes = 128ull << 20;

// Whether what the file's header describes lies within its data and within
// the decoding bound. A refusal logs "Error loading texture NAME: REASON"
// (name NULL: nothing is logged). A picture larger than the device's largest
// texture passes: the loader scales it.
bool CheckImageFile(const void *data, size_t size, const char *name);

// What decoding the file takes, in bytes: its pixels at the size the
// decoder writes (four bytes a pixel; a DDS in its own format with its
// levels and faces; a progressive JPEG with its coefficients). 0 when the
// check refuses the file or knows no picture in it.
uint64_t ImageDecodeBytes(const void *data, size_t size);

// The JPEG part of that check, without the log line (for work done ahead of
// the loader, which reports the file when it reads it itself). Files of
// other kinds pass.
bool CheckJpegFileQuietly(const void *data, size_t size);

// The largest sides the device takes for a texture (its caps), within the
// fixed bound; the fixed bound without a device.
void DeviceImageSides(IDirect3DDevice9 *device, uint32_t *maxWidth, uint32_t *maxHeight);
