// JpegWriting.h: JPEG files that a test or a benchmark builds, of any frame,
// sampling, restart interval and list of scans, with real entropy-coded
// data: every block of every component is flat (its DC difference and all
// its AC coefficients 0), so the picture decodes to mid grey (128 in every
// channel) whatever its scans are. Progressive AC scans code their blocks
// as end-of-band runs, as an encoder does for empty bands: a few bytes
// cover 32,767 blocks.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace TestSupport
{
  // One scan: the frame's components it codes (their indices), the band of
  // coefficients and the successive approximation bits (high 0: a first
  // scan; else a refinement of bit low, with low = high - 1).
  struct TJpegScan
  {
    std::vector<uint32_t> components;
    uint8_t first = 0, last = 63;
    uint8_t high = 0, low = 0;
  };

  TJpegScan JpegScanOf(std::vector<uint32_t> components, uint8_t first, uint8_t last, uint8_t high = 0,
                       uint8_t low = 0);

  struct TJpegPicture
  {
    uint8_t frame = 0xC0; // 0xC0 or 0xC1 sequential, 0xC2 progressive
    uint16_t width = 64, height = 64;
    // A byte of sampling factors for each component (0x22: 2 x 2).
    std::string sampling = std::string("\x22\x11\x11", 3);
    uint16_t restartInterval = 0; // in MCUs; 0: none
    // Empty: one sequential scan of every component, or for a progressive
    // frame the full progression of FullProgression.
    std::vector<TJpegScan> scans;
  };

  // The scans of libjpeg's full progression (successive approximation and
  // spectral selection) for a picture of that many components: for grey
  // six, for three (YCbCr) ten.
  std::vector<TJpegScan> FullProgression(size_t components);

  std::string JpegFile(const TJpegPicture &picture);
}
