// SoundFixtures.cpp
#include "SoundFixtures.h"
#include "support/GTest.h"
#include "support/OggTone.h"
#include "Engine/Sound/DirectSoundLayer.h"

#include "Engine/Utils/NativeBegin.h"
#include <vorbis/vorbisenc.h>
#include "Engine/Utils/NativeEnd.h"

#include <algorithm>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace SoundFixtures
{
  Bytes MakeOggTone(double seconds, int rate, int channels, double hertz, bool pagePerPacket)
  {
    TOggTone tone;
    tone.seconds = seconds;
    tone.rate = rate;
    tone.channels = channels;
    tone.hertz = hertz;
    tone.pagePerPacket = pagePerPacket;
    return MakeOggToneFile(tone);
  }

  Bytes MakeOggWithBrokenCodebook()
  {
    auto text = [](oggpack_buffer *b, const char *t) {
      while (*t)
        oggpack_write(b, (unsigned char)*t++, 8);
    };
    oggpack_buffer id, comments, setup;
    // Identification: one channel at 8000 Hz, blocks of 256 and 2048.
    oggpack_writeinit(&id);
    oggpack_write(&id, 1, 8);
    text(&id, "vorbis");
    oggpack_write(&id, 0, 32);
    oggpack_write(&id, 1, 8);
    oggpack_write(&id, 8000, 32);
    for (int i = 0; i < 3; ++i)
      oggpack_write(&id, 0, 32);
    oggpack_write(&id, 8, 4);
    oggpack_write(&id, 11, 4);
    oggpack_write(&id, 1, 1);
    oggpack_writeinit(&comments);
    oggpack_write(&comments, 3, 8);
    text(&comments, "vorbis");
    oggpack_write(&comments, 1, 32);
    text(&comments, "x");
    oggpack_write(&comments, 0, 32);
    oggpack_write(&comments, 1, 1);
    // Setup: the codebook, one time slot, a floor of type 1 without
    // partitions, a residue of type 1 classified by the codebook, one
    // mapping and one mode of short blocks.
    oggpack_writeinit(&setup);
    oggpack_write(&setup, 5, 8);
    text(&setup, "vorbis");
    oggpack_write(&setup, 0, 8);        // one codebook
    oggpack_write(&setup, 0x564342, 24);
    oggpack_write(&setup, 1, 16);       // dimensions
    oggpack_write(&setup, 3, 24);       // entries
    oggpack_write(&setup, 0, 1);        // not ordered
    oggpack_write(&setup, 0, 1);        // not sparse
    for (int i = 0; i < 3; ++i)
      oggpack_write(&setup, 0, 5);      // length 1
    oggpack_write(&setup, 0, 4);        // no lookup
    oggpack_write(&setup, 0, 6);
    oggpack_write(&setup, 0, 16);       // time
    oggpack_write(&setup, 0, 6);
    oggpack_write(&setup, 1, 16);       // floor 1
    oggpack_write(&setup, 0, 5);        // no partitions
    oggpack_write(&setup, 0, 2);        // multiplier 1
    oggpack_write(&setup, 4, 4);        // range bits
    oggpack_write(&setup, 0, 6);
    oggpack_write(&setup, 1, 16);       // residue 1
    oggpack_write(&setup, 0, 24);       // begin
    oggpack_write(&setup, 64, 24);      // end
    oggpack_write(&setup, 7, 24);       // partitions of 8
    oggpack_write(&setup, 0, 6);        // one classification
    oggpack_write(&setup, 0, 8);        // classified by book 0
    oggpack_write(&setup, 0, 3);        // no cascade
    oggpack_write(&setup, 0, 1);
    oggpack_write(&setup, 0, 6);
    oggpack_write(&setup, 0, 16);       // mapping 0
    oggpack_write(&setup, 0, 1);        // one submap
    oggpack_write(&setup, 0, 1);        // no coupling
    oggpack_write(&setup, 0, 2);
    oggpack_write(&setup, 0, 8);
    oggpack_write(&setup, 0, 8);        // floor 0
    oggpack_write(&setup, 0, 8);        // residue 0
    oggpack_write(&setup, 0, 6);
    oggpack_write(&setup, 0, 1);        // short blocks
    oggpack_write(&setup, 0, 16);
    oggpack_write(&setup, 0, 16);
    oggpack_write(&setup, 0, 8);        // mapping 0
    oggpack_write(&setup, 1, 1);

    Bytes out;
    ogg_stream_state stream;
    ogg_stream_init(&stream, 5);
    ogg_page page;
    auto flush = [&]() {
      while (ogg_stream_flush(&stream, &page))
      {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
      }
    };
    oggpack_buffer *headers[] = {&id, &comments, &setup};
    for (int i = 0; i < 3; ++i)
    {
      ogg_packet packet;
      memset(&packet, 0, sizeof(packet));
      packet.packet = oggpack_get_buffer(headers[i]);
      packet.bytes = oggpack_bytes(headers[i]);
      packet.b_o_s = i == 0;
      packet.packetno = i;
      ogg_stream_packetin(&stream, &packet);
    }
    flush();
    // An audio packet with a floor that is not empty.
    unsigned char audio[16];
    memset(audio, 0xFF, sizeof(audio));
    audio[0] = 0xFE;
    ogg_packet packet;
    memset(&packet, 0, sizeof(packet));
    packet.packet = audio;
    packet.bytes = sizeof(audio);
    packet.e_o_s = 1;
    packet.granulepos = 128;
    packet.packetno = 3;
    ogg_stream_packetin(&stream, &packet);
    flush();
    ogg_stream_clear(&stream);
    for (oggpack_buffer *b : headers)
      oggpack_writeclear(b);
    return out;
  }

  Bytes MakeOggWithWildGranules()
  {
    // The tone's header pages: up to the first page with a granule position.
    const Bytes tone = MakeOggTone(0.05, 8000, 1, 440.0, true);
    Bytes out;
    for (size_t at = 0; at + 27 <= tone.size();)
    {
      size_t length = 27 + tone[at + 26];
      for (size_t i = 0; i < tone[at + 26]; ++i)
        length += tone[at + 27 + i];
      if (tone[at + 6] != 0)
        break;
      out.insert(out.end(), tone.begin() + at, tone.begin() + at + length);
      at += length;
    }
    const struct
    {
      unsigned char flags;
      long long granule;
      unsigned sequence;
    } pages[] = {{0, 1LL << 46, 2}, {4, 1LL << 26, 3}, {4, 71913, 4}, {6, 0, 1}};
    for (size_t i = 0; i < 4; ++i)
    {
      out.resize(20000 * (i + 1), 0);
      unsigned char header[27 + 4] = {'O', 'g', 'g', 'S', 0, pages[i].flags};
      for (int b = 0; b < 8; ++b)
        header[6 + b] = (unsigned char)((unsigned long long)pages[i].granule >> (8 * b));
      header[14] = 1234 & 0xFF; // the tone's serial number
      header[15] = 1234 >> 8;
      for (int b = 0; b < 4; ++b)
        header[18 + b] = (unsigned char)(pages[i].sequence >> (8 * b));
      header[26] = 4;
      header[27] = header[28] = header[29] = 255;
      header[30] = 1000 - 3 * 255;
      Bytes body(1000, 0);
      ogg_page page;
      page.header = header;
      page.header_len = sizeof(header);
      page.body = body.data();
      page.body_len = (long)body.size();
      ogg_page_checksum_set(&page);
      out.insert(out.end(), header, header + sizeof(header));
      out.insert(out.end(), body.begin(), body.end());
    }
    return out;
  }

  static void Put32(Bytes &b, unsigned v)
  {
    for (int i = 0; i < 4; ++i)
      b.push_back((unsigned char)(v >> (8 * i)));
  }
  static void Put16(Bytes &b, unsigned v)
  {
    b.push_back((unsigned char)v);
    b.push_back((unsigned char)(v >> 8));
  }
  static void PutTag(Bytes &b, const char *tag)
  {
    b.insert(b.end(), tag, tag + 4);
  }

  Bytes MakeWave(const Bytes &pcm, int rate, int channels, int bits, unsigned declaredData)
  {
    Bytes b;
    PutTag(b, "RIFF");
    Put32(b, 4 + 8 + 16 + 8 + (unsigned)pcm.size());
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * channels * bits / 8);
    Put16(b, channels * bits / 8);
    Put16(b, bits);
    PutTag(b, "data");
    Put32(b, declaredData ? declaredData : (unsigned)pcm.size());
    b.insert(b.end(), pcm.begin(), pcm.end());
    return b;
  }

  Bytes MakeWaveWithExtra(int tag, unsigned short extraBytes, const Bytes &data)
  {
    Bytes b;
    PutTag(b, "RIFF");
    Put32(b, 4 + 8 + 18 + extraBytes + 8 + (unsigned)data.size());
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, 18 + extraBytes);
    Put16(b, tag);
    Put16(b, 2);
    Put32(b, 22050);
    Put32(b, 11025);
    Put16(b, 512);
    Put16(b, 4);
    Put16(b, extraBytes);
    for (unsigned i = 0; i < extraBytes; ++i)
      b.push_back((unsigned char)(i + 1));
    PutTag(b, "data");
    Put32(b, (unsigned)data.size());
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }

  Bytes MakePcmTone(double seconds, int rate, int channels, double hertz)
  {
    Bytes b;
    long total = (long)(seconds * rate);
    for (long i = 0; i < total; ++i)
    {
      short value = (short)(12000.0 * sin(2.0 * M_PI * hertz * (double)i / rate));
      for (int c = 0; c < channels; ++c)
        Put16(b, (unsigned short)value);
    }
    return b;
  }

  std::string WriteTempFile(const std::string &name, const Bytes &bytes)
  {
    std::string path = TestSupport::TempDir() + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
    {
      DWORD written = 0;
      if (!bytes.empty())
        WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
      CloseHandle(file);
    }
    return path;
  }

  std::string WriteTempText(const std::string &name, const std::string &text)
  {
    return WriteTempFile(name, Bytes(text.begin(), text.end()));
  }

  static LRESULT CALLBACK HiddenWindowProc(HWND window, UINT message, WPARAM w, LPARAM l)
  {
    return DefWindowProcA(window, message, w, l);
  }

  bool OpenSoundDevice()
  {
    static int state = 0;
    if (state == 0)
    {
      WNDCLASSA wc;
      memset(&wc, 0, sizeof(wc));
      wc.lpfnWndProc = HiddenWindowProc;
      wc.hInstance = GetModuleHandleA(NULL);
      wc.lpszClassName = "OrvaneSoundTestWindow";
      RegisterClassA(&wc);
      HWND window = CreateWindowA("OrvaneSoundTestWindow", "sound test", WS_OVERLAPPEDWINDOW, 0, 0,
                                  64, 64, NULL, NULL, wc.hInstance, NULL);
      state = SUCCEEDED(InitDirectSound(window)) ? 1 : 2;
    }
    return state == 1;
  }

  CAlsaCapture::CAlsaCapture()
  {
    m_nStart = std::max(0LL, TestSupport::FileSize(TestSupport::AlsaOutputFile()));
  }
}
namespace SoundFixtures
{
  // The device writes 32-bit float stereo frames (16-bit integer frames are
  // accepted too); its rate is found from the 440 Hz test tone itself.
  void CAlsaCapture::Measure(double &soundSeconds, double &longestGapSeconds)
  {
    soundSeconds = 0;
    longestGapSeconds = 0;
    const std::string all = TestSupport::ReadFileBytes(TestSupport::AlsaOutputFile());
    if (all.size() <= (size_t)m_nStart)
      return;
    std::vector<char> data(all.begin() + m_nStart, all.end());

    size_t frames = data.size() / 8;
    std::vector<float> left(frames);
    bool isFloat = true;
    for (size_t i = 0; i < frames; ++i)
    {
      float value;
      memcpy(&value, &data[i * 8], 4);
      if (!(value >= -1.5f && value <= 1.5f))
        isFloat = false;
      left[i] = value;
    }
    if (!isFloat)
    {
      frames = data.size() / 4;
      left.resize(frames);
      for (size_t i = 0; i < frames; ++i)
      {
        short value;
        memcpy(&value, &data[i * 4], 2);
        left[i] = value / 32768.0f;
      }
    }
    // Sound and silence in blocks of 256 frames.
    const size_t block = 256;
    const float quiet = 0.001f;
    size_t soundBlocks = 0, crossings = 0, crossingFrames = 0;
    long long firstSound = -1, gapStart = -1, longestGap = 0;
    for (size_t b = 0; b * block < frames; ++b)
    {
      size_t end = std::min(frames, (b + 1) * block);
      bool sound = false;
      for (size_t i = b * block; i < end; ++i)
        if (fabsf(left[i]) > quiet)
          sound = true;
      if (!sound)
      {
        if (firstSound >= 0 && gapStart < 0)
          gapStart = (long long)b;
        continue;
      }
      if (gapStart >= 0)
        longestGap = std::max(longestGap, (long long)b - gapStart);
      gapStart = -1;
      if (firstSound < 0)
        firstSound = (long long)b;
      ++soundBlocks;
      for (size_t i = b * block + 1; i < end; ++i)
        if ((left[i - 1] < 0) != (left[i] < 0))
          ++crossings;
      crossingFrames += end - b * block - 1;
    }
    if (!crossings)
      return;
    double rate = 880.0 * (double)crossingFrames / (double)crossings;
    soundSeconds = (double)(soundBlocks * block) / rate;
    longestGapSeconds = (double)(longestGap * (long long)block) / rate;
  }
}
