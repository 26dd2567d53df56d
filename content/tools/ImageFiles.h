// ImageFiles.h
//
// Encoders for the picture files the content is made of: baseline JFIF
// JPEG (libjpeg), PNG (libpng), 24-bit BMP and Windows icon files, plus the
// plain file writer every tool uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Raster.h"

typedef std::vector<uint8_t> Bytes;

Bytes EncodeJpeg(const Raster &picture, int quality);
Bytes EncodePng(const Raster &picture, bool withAlpha);
Bytes EncodeBmp24(const Raster &picture);
// An icon file holding one 32-bit image (with alpha and an AND mask) per size.
Bytes EncodeIcon(const std::vector<Raster> &sizes);

// Writes the bytes; on failure prints the reason and returns false.
bool WriteBytes(const std::string &path, const Bytes &data);
