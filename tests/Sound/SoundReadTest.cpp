// SoundReadTest.cpp: the WAVE and Ogg Vorbis readers and the memory source
// of the Ogg reader.
#include "support/GTest.h"
#include "support/LogCapture.h"
#include "SoundFixtures.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Sound/SoundRead.h"

#include <string.h>

using namespace SoundFixtures;

TEST(WaveSoundReadTest, FormatChunks)
{
  CWaveSoundRead pcm;
  std::string path = WriteTempFile("plain.wav", MakeWave(MakePcmTone(0.1, 22050, 1, 440), 22050, 1, 16));
  ASSERT_EQ(S_OK, pcm.Open(0, path.c_str()));
  WAVEFORMATEX format = pcm.GetFormat();
  EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
  EXPECT_EQ(1, format.nChannels);
  EXPECT_EQ(22050u, format.nSamplesPerSec);
  EXPECT_EQ(0, format.cbSize);
  EXPECT_EQ(4410u, pcm.GetSize());

  CWaveSoundRead extra;
  path = WriteTempFile("adpcm.wav", MakeWaveWithExtra(2, 32, Bytes(1024, 7)));
  ASSERT_EQ(S_OK, extra.Open(0, path.c_str()));
  ASSERT_NE(nullptr, extra.GetFullFormat());
  EXPECT_EQ(32, extra.GetFullFormat()->cbSize);
  EXPECT_EQ(32, ((const unsigned char *)(extra.GetFullFormat() + 1))[31]);
  EXPECT_EQ(2, extra.GetFormat().wFormatTag);
  EXPECT_EQ(32, extra.GetFormat().cbSize);
}

TEST(WaveSoundReadTest, RejectsWhatIsNotRiffWave)
{
  Bytes wave = MakeWave(Bytes(100, 1), 8000, 1, 8);
  struct
  {
    const char *name;
    size_t offset;
    const char *tag;
  } cases[] = {{"notriff.wav", 0, "LIST"}, {"notwave.wav", 8, "AVI "}};
  for (const auto &c : cases)
  {
    Bytes broken = wave;
    memcpy(&broken[c.offset], c.tag, 4);
    std::string path = WriteTempFile(c.name, broken);
    TestSupport::CLogMark mark;
    CWaveSoundRead reader;
    EXPECT_EQ(E_FAIL, reader.Open(0, path.c_str())) << c.name;
    EXPECT_NE(std::string::npos, mark.Text().find("  ReadMMIO error: not RIFF/WAVE format\n"))
      << c.name;
  }
  CWaveSoundRead missing;
  EXPECT_EQ(E_FAIL, missing.Open(0, "Z:\\no\\such\\file.wav"));
}

TEST(WaveSoundReadTest, ReadsWhatIsLeftThenNothing)
{
  Bytes pcm(1000);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = (unsigned char)i;
  std::string path = WriteTempFile("short.wav", MakeWave(pcm, 8000, 1, 8));
  CWaveSoundRead reader;
  ASSERT_EQ(S_OK, reader.Open(0, path.c_str()));
  char buffer[2000];
  unsigned got = 0;
  ASSERT_EQ(S_OK, reader.Read(600, buffer, &got));
  EXPECT_EQ(600u, got);
  ASSERT_EQ(S_OK, reader.Read(600, buffer, &got));
  EXPECT_EQ(400u, got);
  EXPECT_EQ((char)(600 & 0xff), buffer[0]);
  ASSERT_EQ(S_OK, reader.Read(600, buffer, &got));
  EXPECT_EQ(0u, got);
  ASSERT_EQ(S_OK, reader.Reset());
  EXPECT_EQ(1000u, reader.GetSize());
}

TEST(WaveSoundReadTest, DataChunkLargerThanTheFileIsCut)
{
  std::string path = WriteTempFile("lying.wav", MakeWave(Bytes(500, 3), 8000, 1, 8, 100000));
  CWaveSoundRead reader;
  ASSERT_EQ(S_OK, reader.Open(0, path.c_str()));
  EXPECT_EQ(500u, reader.GetSize());
  std::vector<char> buffer(100000);
  unsigned got = 0;
  EXPECT_EQ(S_OK, reader.Read(100000, buffer.data(), &got));
  EXPECT_EQ(500u, got);
}

TEST(OggSoundReadTest, FormatSizeAndReads)
{
  std::string path = WriteTempFile("tone.ogg", MakeOggTone(1.0));
  COggSoundRead reader;
  ASSERT_EQ(S_OK, reader.Open(0, path.c_str()));
  WAVEFORMATEX format = reader.GetFormat();
  EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
  EXPECT_EQ(2, format.nChannels);
  EXPECT_EQ(44100u, format.nSamplesPerSec);
  EXPECT_EQ(4, format.nBlockAlign);
  EXPECT_EQ(176400u, format.nAvgBytesPerSec);
  EXPECT_EQ(16, format.wBitsPerSample);
  EXPECT_EQ(176400u, reader.GetSize());
  EXPECT_NEAR(1.0, reader.GetTotalTime(), 0.01);

  std::vector<char> buffer(100000);
  unsigned got = 0;
  ASSERT_EQ(S_OK, reader.Read(100000, buffer.data(), &got));
  EXPECT_EQ(100000u, got);
  EXPECT_EQ((176400u - 100000u) / 4, reader.GetRemaining());
  ASSERT_EQ(S_OK, reader.Read(100000, buffer.data(), &got));
  EXPECT_EQ(76400u, got);
  EXPECT_EQ(0u, reader.GetRemaining());
  ASSERT_EQ(S_OK, reader.Read(100000, buffer.data(), &got));
  EXPECT_EQ(0u, got);
  ASSERT_EQ(S_OK, reader.Reset());
  EXPECT_EQ(176400u / 4, reader.GetRemaining());
}

TEST(OggSoundReadTest, OpenFailures)
{
  struct
  {
    const char *name;
    const char *message;
  } cases[] = {{"", "  CCOggSoundRead::Open error: fopen call failed\n"},
               {"Z:\\no\\such.ogg", "  CCOggSoundRead::Open error: fopen call failed\n"},
               {"garbage", "  CCOggSoundRead::Open error: ov_open returned -132\n"}};
  std::string garbage = WriteTempFile("garbage.ogg", Bytes(5000, 0x55));
  for (const auto &c : cases)
  {
    std::string name = std::string(c.name) == "garbage" ? garbage : c.name;
    TestSupport::CLogMark mark;
    COggSoundRead reader;
    EXPECT_EQ(E_FAIL, reader.Open(0, name.c_str())) << c.name;
    EXPECT_NE(std::string::npos, mark.Text().find(c.message)) << c.name;
  }
}

TEST(OggSoundReadTest, MissingPageIsSkipped)
{
  Bytes ogg = MakeOggTone(2.0, 44100, 2, 440.0, true);
  // Drop one page from the middle of the stream.
  std::vector<size_t> pages;
  for (size_t i = 0; i + 4 <= ogg.size(); ++i)
    if (memcmp(&ogg[i], "OggS", 4) == 0)
      pages.push_back(i);
  ASSERT_GT(pages.size(), 6u);
  size_t middle = pages.size() / 2;
  ogg.erase(ogg.begin() + pages[middle], ogg.begin() + pages[middle + 1]);
  std::string path = WriteTempFile("hole.ogg", ogg);

  TestSupport::CLogMark mark;
  COggSoundRead reader;
  ASSERT_EQ(S_OK, reader.Open(0, path.c_str()));
  std::vector<char> buffer(reader.GetSize() + 100000);
  unsigned got = 0;
  EXPECT_EQ(S_OK, reader.Read((unsigned)buffer.size(), buffer.data(), &got));
  EXPECT_GT(got, reader.GetSize() / 2) << "decoding goes on behind the gap";
  EXPECT_NE(std::string::npos, mark.Text().find("hole in the stream skipped"));
}

TEST(OggMemorySourceTest, SeekAndRead)
{
  unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  COggSoundRead::TMemorySource source = {data, 10, 0};
  char out[16];
  struct
  {
    long long offset;
    int whence;
    int result;
    uint32_t position;
  } seeks[] = {{4, SEEK_SET, 0, 4},   {3, SEEK_CUR, 0, 7},  {-2, SEEK_CUR, 0, 5},
               {0, SEEK_END, 0, 10},  {-3, SEEK_END, 0, 7}, {25, SEEK_SET, 0, 10},
               {50, SEEK_CUR, 0, 10}, {-1, SEEK_SET, -1, 10}};
  for (const auto &s : seeks)
  {
    EXPECT_EQ(s.result, COggSoundRead::MemorySeek(&source, s.offset, s.whence))
      << s.offset << " " << s.whence;
    EXPECT_EQ(s.position, source.position) << s.offset << " " << s.whence;
    EXPECT_EQ((long)s.position, COggSoundRead::MemoryTell(&source));
  }
  // Past the end nothing is read.
  EXPECT_EQ(0u, COggSoundRead::MemoryRead(out, 1, 16, &source));
  COggSoundRead::MemorySeek(&source, 7, SEEK_SET);
  EXPECT_EQ(3u, COggSoundRead::MemoryRead(out, 1, 16, &source));
  EXPECT_EQ(9, out[2]);
  EXPECT_EQ(0u, COggSoundRead::MemoryRead(out, 1, 16, &source));
}

// A chunk whose size runs past the end of the image (by a size that brings a
// 32-bit search back to the chunk itself) is refused while the format or the
// data is looked for, from a file and from memory alike.
TEST(WaveSoundReadTest, ChunkRunningPastTheEndIsRefused)
{
  const Bytes wave = MakeWave(Bytes(64, 3), 8000, 1, 8);
  Bytes junk = {'j', 'u', 'n', 'k', 0xF8, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
  struct
  {
    const char *name;
    size_t offset; // before the format chunk, or between format and data
  } cases[] = {{"beforefmt.wav", 12}, {"beforedata.wav", 36}};
  for (const auto &c : cases)
  {
    Bytes broken = wave;
    broken.insert(broken.begin() + c.offset, junk.begin(), junk.end());
    const std::string path = WriteTempFile(c.name, broken);
    TestSupport::CLogMark mark;
    CWaveSoundRead fromFile;
    EXPECT_EQ(E_FAIL, fromFile.Open(0, path.c_str())) << c.name;
    EXPECT_NE(std::string::npos, mark.Text().find("runs past the end of " + EscapeControlCharacters(path))) << c.name;

    mark.Reset();
    CWaveSoundRead fromMemory;
    EXPECT_EQ(E_FAIL, fromMemory.OpenMemory(broken.data(), (uint32_t)broken.size(), c.name)) << c.name;
    EXPECT_NE(std::string::npos, mark.Text().find(std::string("runs past the end of ") + c.name))
      << c.name;
  }
  // A chunk of a reasonable size before the format is skipped as before.
  Bytes skipped = wave;
  skipped.insert(skipped.begin() + 12, junk.begin(), junk.end());
  skipped[16] = 4;
  skipped[17] = skipped[18] = skipped[19] = 0;
  CWaveSoundRead reader;
  ASSERT_EQ(S_OK, reader.OpenMemory(skipped.data(), (uint32_t)skipped.size()));
  EXPECT_EQ(64u, reader.GetSize());
}

// The decoder opens the stream but cannot set itself up on the first read:
// the reader closes it, and later reads and resets fail without asking the
// decoder again (which would decode with half-made codebooks).
TEST(OggSoundReadTest, DecoderThatCannotBeSetUpIsClosed)
{
  const Bytes ogg = MakeOggWithBrokenCodebook();
  const std::string path = WriteTempFile("brokenbook.ogg", ogg);
  for (bool fromFile : {false, true})
  {
    COggSoundRead reader;
    ASSERT_EQ(S_OK, fromFile ? reader.Open(0, path.c_str())
                             : reader.OpenMemory(ogg.data(), (uint32_t)ogg.size(), "brokenbook"))
      << fromFile;
    TestSupport::CLogMark mark;
    char buffer[4096];
    unsigned got = 0;
    EXPECT_EQ(E_FAIL, reader.Read(sizeof(buffer), buffer, &got)) << fromFile;
    EXPECT_NE(std::string::npos,
              mark.Text().find(std::string("the decoder cannot be set up for ") +
                                   (fromFile ? EscapeControlCharacters(path) : "brokenbook")))
      << fromFile;
    for (int again = 0; again < 3; ++again)
    {
      reader.Reset();
      EXPECT_EQ(E_FAIL, reader.Read(sizeof(buffer), buffer, &got)) << fromFile;
      EXPECT_EQ(0u, got);
      EXPECT_EQ(0u, reader.GetRemaining());
    }
  }
}

// Granule positions that mislead a search for a sample: a reset still comes
// back at once, and the stream reads from its start again.
TEST(OggSoundReadTest, ResetWithWildGranulePositionsEnds)
{
  const Bytes ogg = MakeOggWithWildGranules();
  COggSoundRead reader;
  ASSERT_EQ(S_OK, reader.OpenMemory(ogg.data(), (uint32_t)ogg.size(), "wild"));
  std::vector<char> buffer(1 << 20);
  unsigned first = 0, second = 0;
  reader.Read((unsigned)buffer.size(), buffer.data(), &first);
  const DWORD start = GetTickCount();
  reader.Reset();
  reader.Read((unsigned)buffer.size(), buffer.data(), &second);
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_EQ(first, second);
}

// A last granule position far beyond the data announces more samples than
// 32 bits of bytes hold: the size is the largest whole number of samples
// below 4 GB (not what is left of the product after it wrapped), with a log
// line naming the stream.
TEST(OggSoundReadTest, HugeLengthIsCappedNotWrapped)
{
  Bytes ogg = MakeOggTone(0.1, 8000, 2, 440.0, true);
  // The last page's granule position: 2^60 samples.
  size_t last = 0;
  for (size_t at = 0; at + 27 <= ogg.size();)
  {
    last = at;
    size_t length = 27 + ogg[at + 26];
    for (size_t i = 0; i < ogg[at + 26]; ++i)
      length += ogg[at + 27 + i];
    at += length;
  }
  for (int b = 0; b < 8; ++b)
    ogg[last + 6 + b] = b == 7 ? 0x10 : 0;
  ogg_page page;
  page.header = &ogg[last];
  page.header_len = 27 + ogg[last + 26];
  page.body = &ogg[last] + page.header_len;
  page.body_len = (long)(ogg.size() - last - page.header_len);
  ogg_page_checksum_set(&page);

  TestSupport::CLogMark mark;
  COggSoundRead reader;
  ASSERT_EQ(S_OK, reader.OpenMemory(ogg.data(), (uint32_t)ogg.size(), "endless"));
  EXPECT_EQ(0xFFFFFFFFu / 4 * 4, reader.GetSize());
  EXPECT_NE(std::string::npos, mark.Text().find("endless announces 11529215"));
  char buffer[4096];
  unsigned got = 0;
  EXPECT_EQ(S_OK, reader.Read(sizeof(buffer), buffer, &got));
  EXPECT_EQ(sizeof(buffer), got);
}

TEST(OggSoundReadTest, SampleRateBeyondWhatCanBePlayedIsRefused)
{
  // The identification header's rate (bytes 12..15 of the first packet),
  // rewritten with the first page's checksum.
  auto withRate = [](Bytes ogg, unsigned rate) {
    size_t headerLength = 27 + ogg[26];
    for (int b = 0; b < 4; ++b)
      ogg[headerLength + 12 + b] = (unsigned char)(rate >> (8 * b));
    ogg_page page;
    page.header = &ogg[0];
    page.header_len = (long)headerLength;
    page.body = &ogg[headerLength];
    page.body_len = ogg[27];
    ogg_page_checksum_set(&page);
    return ogg;
  };
  const Bytes tone = MakeOggTone(0.1, 8000, 2);
  struct
  {
    unsigned rate;
    bool accepted;
  } cases[] = {{2806087, false}, {200001, false}, {99, false}, {200000, true}, {100, true}, {8000, true}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.rate);
    const Bytes ogg = withRate(tone, c.rate);
    TestSupport::CLogMark mark;
    COggSoundRead reader;
    HRESULT hr = reader.OpenMemory(ogg.data(), (uint32_t)ogg.size(), "liar.ogg");
    if (c.accepted)
    {
      ASSERT_EQ(S_OK, hr);
      EXPECT_EQ(c.rate, reader.GetFormat().nSamplesPerSec);
      EXPECT_EQ(c.rate * 4, reader.GetFormat().nAvgBytesPerSec);
      char buffer[1024];
      unsigned got = 0;
      EXPECT_EQ(S_OK, reader.Read(sizeof(buffer), buffer, &got));
      EXPECT_EQ(sizeof(buffer), got);
    }
    else
    {
      EXPECT_EQ(E_FAIL, hr);
      EXPECT_NE(std::string::npos,
                mark.Text().find("COggSoundRead::Open error: liar.ogg declares " +
                                     std::to_string(c.rate) + " Hz and 2 channels; it is not played"));
      EXPECT_EQ(0u, reader.GetSize());
      unsigned got = 1;
      char buffer[16];
      reader.Read(sizeof(buffer), buffer, &got);
      EXPECT_EQ(0u, got);
    }
  }
}
