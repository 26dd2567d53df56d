// MusicSynth.h
//
// The clock's music: a calm piece in A minor at sixty beats a minute (one
// beat per second, like the clock's second hand), synthesized from a small
// score: a slow pad of four chords, a soft bass, a bell melody and celesta
// arpeggios over a quiet tick. Every note, tail and echo is written into a
// circular buffer, so the end runs into the beginning and the track loops
// without a seam.
#pragma once

#include <vector>

struct StereoTrack
{
  int sampleRate = 44100;
  std::vector<float> left, right;
};

// Length of the loop in seconds.
const int MusicLoopSeconds = 96;

StereoTrack SynthesizeClockMusic(int sampleRate);
