// PicturesAndMusicTest.cpp
//
// The label pictures, logo, preview, icon and wallpaper bitmap are the files
// the programs expect, and the music track decodes to a loop that is neither
// silent nor broken at its seam.
#include "ScenePackage.h"

#include <windows.h>
#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstring>
// The static stdio callbacks of vorbisfile.h take a Windows branch here.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "support/GTest.h"

namespace
{
  struct Picture
  {
    std::string file;
    D3DXIMAGE_FILEFORMAT format;
    UINT width, height;  // 0: any
  };

  // Lists 41 files: logo, preview and wallpaper, seven 256×64 day labels and 31 128×64 date
  // labels. Only the wallpaper's size is left open.
  std::vector<Picture> ExpectedPictures()
  {
    std::vector<Picture> p = {
        {"logo.jpg", D3DXIFF_JPG, 960, 540},
        {"preview.jpg", D3DXIFF_JPG, 152, 112},
        {"Background.bmp", D3DXIFF_BMP, 0, 0},
    };
    for (int d = 0; d < 7; ++d)
      p.push_back({"day_" + std::to_string(d) + ".jpg", D3DXIFF_JPG, 256, 64});
    for (int d = 1; d <= 31; ++d)
    {
      char name[16];
      // Zero-padded to two digits, giving date01.jpg to date31.jpg.
      snprintf(name, sizeof name, "date%02d.jpg", d);
      p.push_back({name, D3DXIFF_JPG, 128, 64});
    }
    return p;
  }
}

TEST(ContentPictures, EveryPictureDecodesWithItsFormatAndSize)
{
  for (const Picture &pic : ExpectedPictures())
  {
    SCOPED_TRACE(pic.file);
    std::vector<unsigned char> data = ContentTest::ReadGenerated(pic.file);
    ASSERT_FALSE(data.empty()) << "not built";
    D3DXIMAGE_INFO info;
    // Reads only the header facts, format and size, from the bytes in memory; ASSERT ends the
    // whole test at the first picture that fails.
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(data.data(), UINT(data.size()), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, pic.format);
    if (pic.width)
    {
      EXPECT_EQ(info.Width, pic.width);
      EXPECT_EQ(info.Height, pic.height);
    }
  }
}

TEST(ContentPictures, LabelsDifferFromDayToDay)
{
  // A generator that wrote the same picture for every name would pass the
  // format checks above.
  EXPECT_NE(ContentTest::ReadGenerated("day_0.jpg"), ContentTest::ReadGenerated("day_1.jpg"));
  EXPECT_NE(ContentTest::ReadGenerated("date08.jpg"), ContentTest::ReadGenerated("date18.jpg"));
}

TEST(ContentPictures, WallpaperBitmapIsTheKeyColourEverywhere)
{
  std::vector<unsigned char> bmp = ContentTest::ReadGenerated("Background.bmp");
  // 54 bytes is a BITMAPFILEHEADER (14) plus a BITMAPINFOHEADER (40), the two headers copied next.
  ASSERT_GT(bmp.size(), 54u);
  BITMAPFILEHEADER file;
  BITMAPINFOHEADER info;
  memcpy(&file, bmp.data(), sizeof file);
  memcpy(&info, bmp.data() + sizeof file, sizeof info);
  ASSERT_EQ(info.biBitCount, 24);
  ASSERT_EQ(info.biCompression, DWORD(BI_RGB));
  // Rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded up to 16.
  size_t stride = (size_t(info.biWidth) * 3 + 3) & ~size_t(3);
  // abs covers a negative, top-down height; the check keeps every pixel read below inside the
  // buffer.
  ASSERT_GE(bmp.size(), file.bfOffBits + stride * std::abs(info.biHeight));
  for (LONG y = 0; y < std::abs(info.biHeight); ++y)
    for (LONG x = 0; x < info.biWidth; ++x)
    {
      const unsigned char *p = &bmp[file.bfOffBits + y * stride + x * 3];  // blue, green, red
      // Every pixel must be exactly blue 16, green 0, red 16. Since all pixels are alike, row
      // order does not matter, and ASSERT stops at the first mismatch.
      ASSERT_TRUE(p[0] == 16 && p[1] == 0 && p[2] == 16) << "pixel " << x << "," << y;
    }
}

TEST(ContentPictures, IconHoldsTheSmallAndLargeSizes)
{
  std::vector<unsigned char> ico = ContentTest::ReadGenerated("orvane.ico");
  ASSERT_GT(ico.size(), 6u);
  ASSERT_EQ(ico[2], 1);  // type: icon
  // The little-endian 16-bit entry count at bytes 4 and 5; 16-byte directory entries follow the
  // 6-byte header.
  int count = ico[4] | (ico[5] << 8);
  ASSERT_GE(ico.size(), size_t(6 + 16 * count));
  std::vector<int> sizes;
  for (int i = 0; i < count; ++i)
  {
    const unsigned char *e = &ico[6 + 16 * i];
    // In the icon directory a width byte of 0 stands for 256.
    sizes.push_back(e[0] ? e[0] : 256);
    DWORD bytes, offset;
    // Bytes 8 to 11 of an entry hold the image's byte count, and bytes 12 to 15 hold its offset.
    memcpy(&bytes, e + 8, 4);
    memcpy(&offset, e + 12, 4);
    EXPECT_LE(size_t(offset) + bytes, ico.size());
  }
  // Only widths are checked: 16, 32 and 48 must each appear, and other sizes are allowed.
  for (int want : {16, 32, 48})
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), want), sizes.end()) << want;
}

namespace
{
  // A read cursor over the track's bytes for vorbisfile's callbacks; the vector stays owned by the
  // test.
  struct MemoryOgg
  {
    const std::vector<unsigned char> *data;
    size_t pos;
  };

  size_t ReadOgg(void *out, size_t size, size_t count, void *source)
  {
    MemoryOgg *m = static_cast<MemoryOgg *>(source);
    // Copies at most what remains, so a read at the end returns 0, which vorbisfile takes as end
    // of stream. For example, 4096 bytes asked with 100 left gives 100.
    size_t n = std::min(size * count, m->data->size() - m->pos);
    memcpy(out, m->data->data() + m->pos, n);
    m->pos += n;
    return size ? n / size : 0;
  }

  int SeekOgg(void *source, ogg_int64_t offset, int whence)
  {
    MemoryOgg *m = static_cast<MemoryOgg *>(source);
    long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (long long)m->pos : (long long)m->data->size();
    long long to = base + offset;
    // A target before the start or past the end is refused with -1, and the position stays
    // unchanged.
    if (to < 0 || to > (long long)m->data->size())
      return -1;
    m->pos = size_t(to);
    return 0;
  }

  long TellOgg(void *source) { return long(static_cast<MemoryOgg *>(source)->pos); }
}

TEST(ContentMusic, TrackDecodesToALoudSeamlessLoopOfOneToTwoMinutes)
{
  std::vector<unsigned char> data = ContentTest::ReadGenerated("orvaneclock.ogg");
  ASSERT_FALSE(data.empty()) << "not built";
  MemoryOgg source{&data, 0};
  // There is no close callback, because the bytes belong to the vector and not to a handle.
  ov_callbacks callbacks = {ReadOgg, SeekOgg, nullptr, TellOgg};
  OggVorbis_File vf;
  // No initial bytes are handed over (nullptr, 0), so all reading goes through the callbacks.
  ASSERT_EQ(ov_open_callbacks(&source, &vf, nullptr, 0, callbacks), 0);
  vorbis_info *vi = ov_info(&vf, -1);
  EXPECT_EQ(vi->channels, 2);
  EXPECT_EQ(vi->rate, 44100);
  // Passing -1 asks for the length of the whole stream rather than of one logical bitstream.
  double seconds = ov_time_total(&vf, -1);
  EXPECT_GE(seconds, 60.0);
  EXPECT_LE(seconds, 120.0);

  std::vector<float> left;
  float **pcm;
  int section;
  long n;
  // ov_read_float returns samples per channel and points pcm at one array per channel, of which
  // only the left is kept. The loop ends at 0 (end of stream) or at a negative error code.
  while ((n = ov_read_float(&vf, &pcm, 4096, &section)) > 0)
    left.insert(left.end(), pcm[0], pcm[0] + n);
  ogg_int64_t total = ov_pcm_total(&vf, -1);
  ov_clear(&vf);
  // Matching the header's sample count shows that decoding reached the end rather than stopping at
  // an error partway.
  ASSERT_EQ(left.size(), size_t(total));
  EXPECT_NEAR(double(left.size()) / 44100.0, seconds, 0.01);

  // Not silent anywhere: every ten seconds carry sound.
  const size_t window = 441000;
  // 441000 samples are ten seconds at 44100 Hz; a trailing part shorter than that is not checked.
  for (size_t start = 0; start + window <= left.size(); start += window)
  {
    double sum = 0;
    for (size_t i = start; i < start + window; ++i)
      sum += double(left[i]) * left[i];
    EXPECT_GT(std::sqrt(sum / window), 0.02) << "quiet from " << start / 44100 << " s";
  }
  // The loop seam: the jump from the last sample to the first is no larger
  // than the jumps between neighbouring samples near it.
  float biggestStep = 0;
  // The steps between neighbours over the first 2048 and last 2048 samples, about 46 ms on each
  // side of the seam.
  for (size_t i = 1; i < 2048; ++i)
    biggestStep = std::max({biggestStep, std::fabs(left[i] - left[i - 1]),
                            std::fabs(left[left.size() - i] - left[left.size() - i - 1])});
  // The seam's jump may exceed the largest nearby step by half again plus 0.01.
  EXPECT_LE(std::fabs(left.front() - left.back()), biggestStep * 1.5f + 0.01f);
}
