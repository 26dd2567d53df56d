// NativeJpeg.h: JPEG files for the picture benchmark, written by the
// system's libjpeg (the platform's encoder writes only baseline 4:2:0
// files): progressive or baseline, three components at full resolution or
// four (CMYK). Kept apart from the Windows headers, whose boolean differs
// from libjpeg's.
#pragma once

#include <stdint.h>

#include <string>

// A picture of a smooth gradient, width x height; empty when the encoder
// fails.
std::string NativeJpegFile(uint32_t width, uint32_t height, bool progressive, bool cmyk);
