// MusicStart.cpp: how long the music takes to start with a playlist of one
// entry and of 20,000 entries.
//
// Writes 16 small Ogg Vorbis files (half a second of a tone each) into a
// temporary folder, then builds playlist texts of 1 and of 20,000 lines that
// name those files in turn (real, playable files: the parser keeps only
// entries that exist). Each run does what the clock application does at its
// first frame: parse the playlist text, add every entry to a new player
// (Ogg tracks, no BASS), Play (once each, no fade) and one Update, which
// opens and starts the first track. Printed per size: the whole music start
// (parse included) and the player's own part (add, play, update), each the
// best of five runs, with the number of tracks opened; then the ratio of the
// player's parts and the difference of the whole starts. The difference is
// what a long playlist adds to the engine's start to its first picture
// (bench/startup.py measures that start); goal: within 10 % of it.
//
// Run it through tests/wine-run.sh, which gives Wine an ALSA file device, so
// DirectSound opens and the first track really starts.
#include <windows.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/Playlist.h"

#include "Engine/Utils/NativeBegin.h"
#include <vorbis/vorbisenc.h>
#include "Engine/Utils/NativeEnd.h"

#include <math.h>

namespace
{
  // An Ogg Vorbis file of a mono tone.
  std::vector<unsigned char> MakeOggTone(double seconds, int rate, double hertz)
  {
    std::vector<unsigned char> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, rate, 0.3f) != 0)
      return out;
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 4321);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    auto append = [&](const ogg_page &p) {
      out.insert(out.end(), p.header, p.header + p.header_len);
      out.insert(out.end(), p.body, p.body + p.body_len);
    };
    while (ogg_stream_flush(&stream, &page))
      append(page);
    const int total = (int)(seconds * rate);
    for (int done = 0; done <= total;)
    {
      int count = std::min(1024, total - done);
      if (count <= 0)
      {
        vorbis_analysis_wrote(&dsp, 0);
        done = total + 1;
      }
      else
      {
        float **buffer = vorbis_analysis_buffer(&dsp, count);
        for (int i = 0; i < count; ++i)
          buffer[0][i] = 0.3f * (float)sin(2.0 * 3.14159265 * hertz * (done + i) / rate);
        vorbis_analysis_wrote(&dsp, count);
        done += count;
      }
      while (vorbis_analysis_blockout(&dsp, &block) == 1)
      {
        vorbis_analysis(&block, NULL);
        vorbis_bitrate_addblock(&block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp, &packet))
        {
          ogg_stream_packetin(&stream, &packet);
          while (ogg_stream_pageout(&stream, &page))
            append(page);
        }
      }
    }
    while (ogg_stream_flush(&stream, &page))
      append(page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
  }

  bool WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes)
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
    return ok && written == bytes.size();
  }

  double Now()
  {
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart)
      QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return (double)count.QuadPart / (double)frequency.QuadPart;
  }

  struct TRun
  {
    double wholeMs;   // parse, add, play, update
    double playerMs;  // add, play, update
    int tracks;
    int opened;
    bool playing;
  };

  TRun StartMusic(const std::string &playlistText)
  {
    TRun run = {};
    double start = Now();
    Playlist list;
    ParsePlaylistText(list, playlistText, "");
    double parsed = Now();
    CMusicPlayer *player = new CMusicPlayer(NULL);
    for (const std::string &entry : list)
      player->AddTrack(entry.c_str(), CMusicPlayer::KindForPath(entry), 0, 100);
    player->Play(false, false);
    player->Update();
    double end = Now();
    run.wholeMs = (end - start) * 1000.0;
    run.playerMs = (end - parsed) * 1000.0;
    run.tracks = player->GetTrackCount();
    run.opened = player->GetOpenCount();
    MusicTrack *current = player->GetCurrentTrack();
    run.playing = current && current->IsPlaying();
    delete player;
    return run;
  }

  LRESULT CALLBACK HiddenWindowProc(HWND window, UINT message, WPARAM w, LPARAM l)
  {
    return DefWindowProcA(window, message, w, l);
  }
}

int main()
{
  WNDCLASSA wc = {};
  wc.lpfnWndProc = HiddenWindowProc;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = "OrvaneMusicStartBench";
  RegisterClassA(&wc);
  HWND window = CreateWindowA(wc.lpszClassName, "music start", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                              NULL, NULL, wc.hInstance, NULL);
  bool sound = SUCCEEDED(InitDirectSound(window));
  printf("DirectSound: %s\n", sound ? "open" : "FAILED (tracks cannot start; run through tests/wine-run.sh)");

  char temp[MAX_PATH];
  GetTempPathA(sizeof(temp), temp);
  std::string folder = std::string(temp) + "orvane-music-start\\";
  CreateDirectoryA(folder.c_str(), NULL);
  const int kFiles = 16;
  std::vector<std::string> files;
  for (int i = 0; i < kFiles; ++i)
  {
    std::string path = folder + "tone" + std::to_string(i) + ".ogg";
    if (!WriteBytes(path, MakeOggTone(0.5, 22050, 220.0 + 20.0 * i)))
    {
      printf("cannot write %s\n", path.c_str());
      return 1;
    }
    files.push_back(path);
  }

  const int sizes[] = {1, 20000};
  double bestPlayer[2] = {0, 0}, bestWhole[2] = {0, 0};
  for (int s = 0; s < 2; ++s)
  {
    std::string text;
    for (int i = 0; i < sizes[s]; ++i)
      text += files[i % kFiles] + "\r\n";
    TRun best = {};
    for (int attempt = 0; attempt < 5; ++attempt)
    {
      TRun run = StartMusic(text);
      if (attempt == 0 || run.playerMs < best.playerMs)
      {
        double whole = attempt == 0 ? run.wholeMs : std::min(best.wholeMs, run.wholeMs);
        best = run;
        best.wholeMs = whole;
      }
      else
        best.wholeMs = std::min(best.wholeMs, run.wholeMs);
    }
    bestPlayer[s] = best.playerMs;
    bestWhole[s] = best.wholeMs;
    printf("%6d entries: music start %8.2f ms (player %7.2f ms), tracks %d, opened %d, playing %s\n",
           sizes[s], best.wholeMs, best.playerMs, best.tracks, best.opened, best.playing ? "yes" : "no");
  }
  printf("player start, 20000 / 1 entries: %.3f; music start, 20000 - 1 entries: %.1f ms\n",
         bestPlayer[0] > 0 ? bestPlayer[1] / bestPlayer[0] : 0.0, bestWhole[1] - bestWhole[0]);

  for (const std::string &path : files)
    DeleteFileA(path.c_str());
  RemoveDirectoryA(folder.c_str());
  DestroyWindow(window);
  return 0;
}
