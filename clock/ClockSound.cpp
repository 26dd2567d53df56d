// ClockSound.cpp: the clock's music tracks and start-up volume ramp.
#include "ClockSound.h"

#include <math.h>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/Playlist.h"

const char kClockMusicTrackName[] = "orvaneclock.ogg";

int AddClockMusicTracks(CMusicPlayer &player, bool usePlaylist, const std::string &playlistText)
{
  if (player.GetTrackCount() > 0)
    return player.GetTrackCount();
  if (!usePlaylist)
  {
    CMusicPlayer::TTrackInfo info;
    info.name = kClockMusicTrackName;
    info.resourceId = kClockMusicTrackResource;
    info.kind = 1;
    info.volumeMin = 0;
    info.volumeMax = 100;
    player.AddTrack(info);
    if (MusicTrack *first = player.GetFirstTrack())
      first->SetVolumeRange(0, 100);
    return player.GetTrackCount();
  }

  Playlist list;
  ParsePlaylistText(list, playlistText, "");
  for (int i = 0; i < GetPlaylistSize(list); ++i)
  {
    CMusicPlayer::TTrackInfo info;
    info.name = GetPlaylistEntry(list, i);
    info.resourceId = 0;
    info.kind = CMusicPlayer::KindForPath(info.name);
    info.volumeMin = 0;
    info.volumeMax = 100;
    if (!player.AddTrack(info))
      LogPrintf(MainLog, "ERROR: music track not added: %s\n", EscapeAnsiText(info.name).c_str());
  }
  return player.GetTrackCount();
}

float StartupMusicFactor(double seconds)
{
  if (seconds >= 3.0)
    return 1.0f;
  return sinf((float)(seconds / 3.0) * 3.1415927f * 0.5f);
}

int StartupMusicVolume(double seconds, int percentage)
{
  if (seconds >= 3.0)
    return percentage;
  return (int)((float)percentage * StartupMusicFactor(seconds));
}
