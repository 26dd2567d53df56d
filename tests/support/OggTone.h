// OggTone.h
//
// An Ogg Vorbis file of a sine tone made through libvorbisenc, for the sound
// tests' fixtures, the Ogg fuzz target's seeds and the music start
// benchmark. Header-only so that each of those programs takes it without a
// library of its own. The stream ends with its end-of-stream page.
#pragma once

#include <math.h>

#include <vector>

#include "Engine/Utils/NativeBegin.h"
#include <vorbis/vorbisenc.h>
#include "Engine/Utils/NativeEnd.h"

struct TOggTone
{
  double seconds = 1.0;
  int rate = 44100;
  int channels = 2;
  float quality = 0.4f;    // the encoder's VBR quality, -0.1 to 1
  float amplitude = 0.5f;
  double hertz = 440.0;
  double hertzPerChannel = 0.0; // added to the pitch for each further channel
  int serial = 1234;
  long chunk = 1024;          // samples handed to the encoder at a time
  bool pagePerPacket = false; // every packet on a page of its own
  const char *title = nullptr; // a TITLE comment when set
};

// Empty when the encoder refuses the rate, channels and quality.
inline std::vector<unsigned char> MakeOggToneFile(const TOggTone &tone)
{
  std::vector<unsigned char> out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, tone.channels, tone.rate, tone.quality) != 0)
  {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  if (tone.title)
    vorbis_comment_add_tag(&comment, "TITLE", tone.title);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, tone.serial);
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  ogg_page page;
  auto append = [&out](const ogg_page &p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&stream, &page))
    append(page);

  const long total = (long)(tone.seconds * tone.rate);
  long done = 0;
  bool eos = false;
  while (!eos)
  {
    const long count = total - done < tone.chunk ? total - done : tone.chunk;
    if (count > 0)
    {
      float **buffer = vorbis_analysis_buffer(&dsp, (int)count);
      for (long i = 0; i < count; ++i)
        for (int c = 0; c < tone.channels; ++c)
          buffer[c][i] = tone.amplitude * (float)sin(2.0 * M_PI * (tone.hertz + tone.hertzPerChannel * c) *
                                                     (double)(done + i) / tone.rate);
      vorbis_analysis_wrote(&dsp, (int)count);
      done += count;
    }
    else
      vorbis_analysis_wrote(&dsp, 0);
    while (vorbis_analysis_blockout(&dsp, &block) == 1)
    {
      vorbis_analysis(&block, NULL);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet))
      {
        ogg_stream_packetin(&stream, &packet);
        while (tone.pagePerPacket ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page))
        {
          append(page);
          eos = eos || ogg_page_eos(&page);
        }
      }
    }
  }
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}
