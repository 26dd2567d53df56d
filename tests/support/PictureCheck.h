// PictureCheck.h
//
// Pictures read from files, written losslessly and compared with stored
// references. The end-to-end runs of an engine program check their
// screenshots with these; they know nothing of which engine made a picture.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace TestSupport
{
  struct TPicture
  {
    UINT width = 0, height = 0;
    std::vector<DWORD> pixels;  // X8R8G8B8, rows top to bottom

    DWORD At(int x, int y) const { return pixels[(size_t)y * width + x]; }
  };

  inline int Red(DWORD pixel) { return (pixel >> 16) & 0xFF; }
  inline int Green(DWORD pixel) { return (pixel >> 8) & 0xFF; }
  inline int Blue(DWORD pixel) { return pixel & 0xFF; }

  // Decodes a picture file (any format D3DX reads) into X8R8G8B8; false when
  // the file is missing or cannot be decoded. Windows paths.
  bool LoadPicture(const std::string &path, TPicture *picture);

  // Writes a picture as PNG: lossless, so a reference read back is the
  // picture that was written.
  bool SavePicturePng(const std::string &path, const TPicture &picture);

  // How far a picture is from its reference.
  struct TPictureDifference
  {
    bool sameSize = false;
    double meanAbsolute = 0.0;   // mean of |a - b| over every colour sample, in levels
    int largest = 0;             // largest difference of one sample
    size_t pixelsOver = 0;       // pixels with a sample that differs by more than the level
    double shareOver = 0.0;      // pixelsOver / all pixels
    RECT boundsOver = {0, 0, 0, 0};  // the pixels over the level lie within (right, bottom exclusive)
  };

  // The tolerance a picture must stay within: a mean absolute difference of
  // at most `maxMeanAbsolute` levels and a share of pixels over `level` below
  // `maxShareOver`.
  struct TPictureTolerance
  {
    double maxMeanAbsolute;
    int level;
    double maxShareOver;
  };

  // Compares two pictures. With `difference`, fills it with a picture of the
  // difference: each pixel the reference's grey dimmed to a quarter, samples
  // differing by up to the level added brightened eight times in their own
  // channel, pixels over the level pure red.
  TPictureDifference ComparePictures(const TPicture &picture, const TPicture &reference, int level,
                                     TPicture *difference);

  bool WithinTolerance(const TPictureDifference &measured, const TPictureTolerance &tolerance);

  // The figures of a comparison as lines of text (one "name: value" a line).
  std::string DescribeDifference(const TPictureDifference &measured, const TPictureTolerance &tolerance);

  // Writes text to a file (Windows path); false on failure.
  bool WriteTextFile(const std::string &path, const std::string &text);
}
