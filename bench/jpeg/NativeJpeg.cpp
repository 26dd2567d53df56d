// NativeJpeg.cpp: the benchmark's JPEG writer over libjpeg (no Windows
// header in this file).
#include "NativeJpeg.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include <jpeglib.h>

std::string NativeJpegFile(uint32_t width, uint32_t height, const TNativeJpegOptions &options)
{
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  const int components = options.components;
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 4 ? JCS_CMYK : components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  for (int c = 0; c < cinfo.num_components; ++c)
  {
    cinfo.comp_info[c].h_samp_factor = c == 0 ? options.lumaH : 1;
    cinfo.comp_info[c].v_samp_factor = c == 0 ? options.lumaV : 1;
  }
  cinfo.restart_in_rows = options.restartRows;
  if (options.progressive)
    jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row((size_t)width * components);
  while (cinfo.next_scanline < cinfo.image_height)
  {
    const uint32_t y = cinfo.next_scanline;
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        row[(size_t)x * components + c] = (unsigned char)((x * (c + 1) + y * (3 - c % 3)) >> 5);
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&cinfo, &pointer, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out((const char *)buffer, size);
  free(buffer);
  return out;
}

std::string NativeJpegFile(uint32_t width, uint32_t height, bool progressive, bool cmyk)
{
  TNativeJpegOptions options;
  options.progressive = progressive;
  options.components = cmyk ? 4 : 3;
  return NativeJpegFile(width, height, options);
}
