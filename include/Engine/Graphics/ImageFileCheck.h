// ImageFileCheck.h
//
// The check every image file from a package, a font or the storage passes
// before D3DX decodes it. D3DX trusts the sizes in a DDS or BMP header (also
// a bitmap header with no file header before it, which it decodes as a BMP): a
// header whose width, height, depth, levels or faces describe more pixels
// than the file holds (or so many that the decoder's 32-bit sizes wrap)
// makes it read far past the data. The JPEG, PNG and TGA decoders build the
// whole picture their header describes however little data follows: a
// picture whose data is far too short for what it claims (less than a bit
// for each 8 x 8 block of a Huffman JPEG, deflated rows shorter than deflate
// can make them, fewer run-length packets than its pixels need) is refused,
// and so is one larger than the device takes. Arithmetic-coded JPEG files
// are refused as a kind. The check reads those headers itself and refuses
// such a file with a log line that names it.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct IDirect3DDevice9;

// The largest width, height or depth an image file may claim.
const uint32_t kMaxImageFileSide = 16384;

// Whether what the file's header describes lies within its data. A refusal
// logs "Error loading texture NAME: REASON".
// A JPEG, PNG or TGA picture wider than maxWidth or taller than maxHeight is
// refused too (a TGA file is known by its name, ".tga").
bool CheckImageFile(const void *data, size_t size, const char *name, uint32_t maxWidth = kMaxImageFileSide,
                    uint32_t maxHeight = kMaxImageFileSide);

// The JPEG part of that check, without the log line (for work done ahead of
// the loader, which reports the file when it reads it itself). Files of
// other kinds pass.
bool CheckJpegFileQuietly(const void *data, size_t size, uint32_t maxWidth = kMaxImageFileSide,
                          uint32_t maxHeight = kMaxImageFileSide);

// The largest sides the device takes for a texture (its caps), within the
// fixed bound; the fixed bound without a device.
void DeviceImageSides(IDirect3DDevice9 *device, uint32_t *maxWidth, uint32_t *maxHeight);

