// ImageFiles.cpp
#include "ImageFiles.h"

#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

// Compresses into a memory buffer that libjpeg allocates and grows itself, feeding one packed RGB8
// row per call. The buffer pointer and size are only final after jpeg_finish_compress.
Bytes EncodeJpeg(const Raster &picture, int quality)
{
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = picture.Width();
  cinfo.image_height = picture.Height();
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // in_color_space must be set before jpeg_set_defaults, which chooses its defaults from it.
  jpeg_set_defaults(&cinfo);  // baseline JFIF, Huffman, 4:2:0
  // TRUE limits the scaled quantisation tables to baseline values (1 to 255).
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Optimal Huffman tables cost an extra pass over the data but give a smaller file.
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  Bytes rgb = picture.ToRGB8();
  while (cinfo.next_scanline < cinfo.image_height)
  {
    // Rows are packed 3 bytes per pixel, so with width 100 scanline 2 starts at byte 600.
    JSAMPROW row = &rgb[size_t(cinfo.next_scanline) * picture.Width() * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Copies the result out so the libjpeg buffer can be released with free.
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

// Output callback: appends each chunk libpng produces to the Bytes given as the io pointer in
// png_set_write_fn.
static void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
  Bytes *out = static_cast<Bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Nothing to flush, because the output already lives in memory.
static void PngFlush(png_structp) {}

Bytes EncodePng(const Raster &picture, bool withAlpha)
{
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any error after this point; the partly written output is dropped and
  // an empty result is returned.
  if (setjmp(png_jmpbuf(png)))
  {
    png_destroy_write_struct(&png, &info);
    return Bytes();
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, picture.Width(), picture.Height(), 8,
               withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  Bytes pixels = withAlpha ? picture.ToRGBA8() : picture.ToRGB8();
  // Bytes per row, for example width 10 with alpha gives 40.
  size_t stride = size_t(picture.Width()) * (withAlpha ? 4 : 3);
  for (int y = 0; y < picture.Height(); ++y)
    png_write_row(png, &pixels[stride * y]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Little-endian, low byte first: 0x1234 becomes 0x34, 0x12.
static void Put16(Bytes &b, uint32_t v)
{
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}

static void Put32(Bytes &b, uint32_t v)
{
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

Bytes EncodeBmp24(const Raster &picture)
{
  int w = picture.Width(), h = picture.Height();
  // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and is stored as 16.
  uint32_t stride = (uint32_t(w) * 3 + 3) & ~3u;
  uint32_t imageSize = stride * h;
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  // File size is the 14-byte file header, the 40-byte info header and the padded pixels; the next
  // field but one is the offset of the pixels.
  Put32(b, 14 + 40 + imageSize);
  Put32(b, 0);
  Put32(b, 14 + 40);
  Put32(b, 40);  // BITMAPINFOHEADER
  Put32(b, w);
  Put32(b, h);  // bottom-up
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);  // BI_RGB
  Put32(b, imageSize);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  Bytes rgb = picture.ToRGB8();
  // The positive height written above means bottom-up storage, so the last row goes first, in
  // blue, green, red order.
  for (int y = h - 1; y >= 0; --y)
  {
    size_t start = b.size();
    for (int x = 0; x < w; ++x)
    {
      const uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
      b.push_back(p[2]);
      b.push_back(p[1]);
      b.push_back(p[0]);
    }
    while (b.size() - start < stride)
      b.push_back(0);
  }
  return b;
}

// Builds each image as an info header with no file header, BGRA pixels bottom-up and then a 1-bit
// mask, and only then writes the directory, whose offsets depend on the image sizes.
Bytes EncodeIcon(const std::vector<Raster> &sizes)
{
  std::vector<Bytes> images;
  for (const Raster &r : sizes)
  {
    int w = r.Width(), h = r.Height();
    Bytes img;
    Put32(img, 40);
    Put32(img, w);
    Put32(img, h * 2);  // colour plus mask
    Put16(img, 1);
    Put16(img, 32);
    Put32(img, 0);
    // Mask rows are one bit per pixel rounded up to 32 bits: width 48 gives 8 bytes.
    uint32_t maskStride = ((uint32_t(w) + 31) / 32) * 4;
    Put32(img, uint32_t(w) * h * 4 + maskStride * h);
    Put32(img, 0);
    Put32(img, 0);
    Put32(img, 0);
    Put32(img, 0);
    Bytes rgba = r.ToRGBA8();
    for (int y = h - 1; y >= 0; --y)
      for (int x = 0; x < w; ++x)
      {
        const uint8_t *p = &rgba[(size_t(y) * w + x) * 4];
        img.push_back(p[2]);
        img.push_back(p[1]);
        img.push_back(p[0]);
        img.push_back(p[3]);
      }
    for (int y = h - 1; y >= 0; --y)
    {
      Bytes row(maskStride, 0);
      for (int x = 0; x < w; ++x)
        if (rgba[(size_t(y) * w + x) * 4 + 3] < 128)
          row[x / 8] |= uint8_t(0x80 >> (x % 8));
      img.insert(img.end(), row.begin(), row.end());
    }
    images.push_back(img);
  }
  Bytes b;
  // Directory header: reserved 0, type 1 for an icon, then the image count.
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, uint32_t(images.size()));
  // Image data starts after the 6-byte header and 16 bytes per entry, so with two images it starts
  // at 38.
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  for (size_t i = 0; i < images.size(); ++i)
  {
    int w = sizes[i].Width(), h = sizes[i].Height();
    // A byte cannot hold 256, so the entry stores 0 for sizes of 256 and above.
    b.push_back(w >= 256 ? 0 : uint8_t(w));
    b.push_back(h >= 256 ? 0 : uint8_t(h));
    b.push_back(0);
    b.push_back(0);
    Put16(b, 1);
    Put16(b, 32);
    Put32(b, uint32_t(images[i].size()));
    Put32(b, offset);
    offset += uint32_t(images[i].size());
  }
  for (const Bytes &img : images)
    b.insert(b.end(), img.begin(), img.end());
  return b;
}

bool WriteBytes(const std::string &path, const Bytes &data)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
  {
    fprintf(stderr, "cannot create %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  // Empty data skips fwrite and counts as written.
  bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose is called first so the file is always closed, and its result counts because buffered
  // data is only written out there.
  ok = (fclose(f) == 0) && ok;
  if (!ok)
    fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}
