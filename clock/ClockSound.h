// ClockSound.h
//
// The clock's music rules apart from the application: which tracks the
// player gets (the built-in track looped, or the user's playlist one track
// after another) and the music volume of the start-up ramp.
#pragma once

#include <string>

class CMusicPlayer;

// The built-in music track: RCDATA 200 of the program.
extern const char kClockMusicTrackName[];
const unsigned short kClockMusicTrackResource = 200;

// Fills the player: without the playlist the built-in track (Ogg stream,
// volume range 0..100), with it every existing file of the playlist text in
// order (Ogg stream for names ending in "ogg" in any case, else DirectShow).
// A player that holds tracks already is left as it is. Returns the number
// of tracks the player holds.
int AddClockMusicTracks(CMusicPlayer &player, bool usePlaylist, const std::string &playlistText);

// The start-up ramp: sin(t / 3 * pi / 2) in single precision while t < 3 s,
// 1 afterwards.
float StartupMusicFactor(double seconds);
// The music volume in percent of the ramp: the integer part of
// percentage x factor; the full percentage from 3 s on.
int StartupMusicVolume(double seconds, int percentage);
