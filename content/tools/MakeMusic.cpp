// MakeMusic.cpp
//
// make_music OUTPUT.ogg: synthesizes the clock's music loop and encodes it
// as Ogg Vorbis (stereo, 44.1 kHz, variable bit rate).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <vorbis/vorbisenc.h>

#include "MusicSynth.h"

// Writes a page's header and then its body; false when either write is short.
static bool WritePage(FILE *f, const ogg_page &page)
{
  return fwrite(page.header, 1, page.header_len, f) == size_t(page.header_len) &&
         fwrite(page.body, 1, page.body_len, f) == size_t(page.body_len);
}

int main(int argc, char **argv)
{
  if (argc != 2)
  {
    fprintf(stderr, "usage: make_music OUTPUT.ogg\n");
    return 2;
  }
  StereoTrack track = SynthesizeClockMusic(44100);

  FILE *f = fopen(argv[1], "wb");
  if (!f)
  {
    fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Two channels at the track's rate, variable bit rate at base quality 0.3 on the encoder's -0.1
  // to 1 scale.
  if (vorbis_encode_init_vbr(&vi, 2, track.sampleRate, 0.3f) != 0)
  {
    fprintf(stderr, "vorbis encoder set-up failed\n");
    fclose(f);
    return 1;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "TITLE", "Orvane Clock");
  vorbis_comment_add_tag(&vc, "ARTIST", "Orvane Clock 3D Screensaver");
  vorbis_comment_add_tag(&vc, "DESCRIPTION", "Seamless loop");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x4F52564E);  // fixed serial: the same bytes every build

  ogg_packet header, headerComm, headerCode;
  // The three header packets must come first, and flushing puts them on their own pages, so the
  // audio data starts on a fresh page.
  vorbis_analysis_headerout(&vd, &vc, &header, &headerComm, &headerCode);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &headerComm);
  ogg_stream_packetin(&os, &headerCode);
  ogg_page page;
  bool ok = true;
  while (ogg_stream_flush(&os, &page) != 0)
    ok = WritePage(f, page) && ok;

  // Samples go to the encoder in chunks of at most 4096 per channel.
  const size_t total = track.left.size(), chunk = 4096;
  size_t pos = 0;
  bool eos = false;
  while (!eos)
  {
    size_t n = std::min(chunk, total - pos);
    // Once every sample is in, writing zero samples marks the end of input; later passes repeat
    // this until the end-of-stream page comes out.
    if (n == 0)
      vorbis_analysis_wrote(&vd, 0);
    else
    {
      float **buffer = vorbis_analysis_buffer(&vd, int(n));
      memcpy(buffer[0], &track.left[pos], n * sizeof(float));
      memcpy(buffer[1], &track.right[pos], n * sizeof(float));
      vorbis_analysis_wrote(&vd, int(n));
      pos += n;
    }
    // Each finished block is analysed, passed through bitrate management and turned into packets,
    // which are paged into the stream.
    while (vorbis_analysis_blockout(&vd, &vb) == 1)
    {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet))
      {
        ogg_stream_packetin(&os, &packet);
        // Stops taking pages once the end-of-stream page has been written, which also ends the
        // outer loop.
        while (!eos && ogg_stream_pageout(&os, &page) != 0)
        {
          ok = WritePage(f, page) && ok;
          if (ogg_page_eos(&page))
            eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  // fclose runs before ok is tested, so the file is closed even after a failed write; a failed
  // file is removed so that no truncated output stays behind.
  ok = (fclose(f) == 0) && ok;
  if (!ok)
  {
    fprintf(stderr, "cannot write %s\n", argv[1]);
    remove(argv[1]);
    return 1;
  }
  return 0;
}
