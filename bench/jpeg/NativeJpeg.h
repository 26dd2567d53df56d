// NativeJpeg.h: JPEG files for the picture benchmark, written by the
// system's libjpeg (the platform's encoder writes only baseline 4:2:0
// files): progressive (libjpeg's full progression, with successive
// approximation) or baseline, grey, colour at any sampling or CMYK, with or
// without restart intervals. Kept apart from the Windows headers, whose
// boolean differs from libjpeg's.
#pragma once

#include <stdint.h>

#include <string>

struct TNativeJpegOptions
{
  bool progressive = false;
  int components = 3;   // 1 (grey), 3 (YCbCr) or 4 (CMYK)
  int lumaH = 1, lumaV = 1; // the first component's factors (2, 2: 4:2:0; 2, 1: 4:2:2)
  int restartRows = 0;  // a restart marker every so many MCU rows; 0: none
};

// A picture of a smooth gradient, width x height; empty when the encoder
// fails.
std::string NativeJpegFile(uint32_t width, uint32_t height, const TNativeJpegOptions &options);

// Three components at full resolution (4:4:4) or four (CMYK).
std::string NativeJpegFile(uint32_t width, uint32_t height, bool progressive, bool cmyk);
