// ImageFileCheck.h
//
// The check every image file from a package, a font or the storage passes
// before D3DX decodes it. D3DX trusts the sizes in a DDS or BMP header (also
// a bitmap header with no file header before it, which it decodes as a BMP): a
// header whose width, height, depth, levels or faces describe more pixels
// than the file holds (or so many that the decoder's 32-bit sizes wrap)
// makes it read far past the data. The JPEG decoder builds the whole picture
// its header describes however little data follows. The check reads those
// headers itself and refuses such a file with a log line that names it.
// Files of other kinds (PNG, TGA) pass unchecked; their decoders bound their
// own reads.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The largest width, height or depth an image file may claim.
const uint32_t kMaxImageFileSide = 16384;

// Whether what the file's header describes lies within its data. A refusal
// logs "Error loading texture NAME: REASON".
bool CheckImageFile(const void *data, size_t size, const char *name);

// The JPEG part of that check, without the log line (for work done ahead of
// the loader, which reports the file when it reads it itself). Files of
// other kinds pass.
bool CheckJpegFileQuietly(const void *data, size_t size);

