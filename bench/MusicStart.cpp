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

#include "support/OggTone.h"

#include <math.h>

namespace
{
  // An Ogg Vorbis file of a mono tone.
  std::vector<unsigned char> MakeOggTone(double seconds, int rate, double hertz)
  {
    TOggTone tone;
    tone.seconds = seconds;
    tone.rate = rate;
    tone.channels = 1;
    tone.quality = 0.3f;
    tone.amplitude = 0.3f;
    tone.hertz = hertz;
    tone.serial = 4321;
    return MakeOggToneFile(tone);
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
