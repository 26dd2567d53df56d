// NativeDeflate.h: the zlib stream of a picture's rows for the picture
// benchmark, deflated by the system's zlib as encoders deflate their rows
// (the benchmark's own streams are made of copies of zeros alone).
#pragma once

#include <stdint.h>

#include <string>

// The rows of a width x height picture of pixelBytes bytes a pixel (a
// filter byte of none before each), a gradient with noise in its low bits
// as a photograph has, deflated at zlib's default level; empty when zlib
// fails.
std::string NativeNoisyRows(uint32_t width, uint32_t height, uint32_t pixelBytes);
