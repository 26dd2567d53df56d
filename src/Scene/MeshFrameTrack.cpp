// MeshFrameTrack.cpp: the playback clock of mesh-frame animation.
#include "Engine/Scene/MeshFrameTrack.h"

#include <math.h>

MeshFrameTrack::MeshFrameTrack()
  : duration(0.0f), start(0.0f), loops(0), playing(false), rewind(false),
    timer(1.0f, 0.0f, GetGlobalTimer())
{
}

void MeshFrameTrack::Play(float startTime, float endTime, float time, float speed, int loopCount,
                          bool rewindAtEnd)
{
  if (times.size() < 2 || !(startTime < endTime))
    return;
  loops = loopCount;
  start = startTime;
  duration = endTime - startTime;
  timer.SetSpeed(speed);
  rewind = rewindAtEnd;
  playing = true;
  timer.SetTime(time);
}

void MeshFrameTrack::Sample(int *index, float *fraction, float *time)
{
  if (index)
    *index = 0;
  if (!playing)
    return;
  const float t = (float)timer.GetTime();
  const float d = duration;
  float local = 0.0f;
  if (d > 0.0f)
  {
    const float m = fmodf(t, d);
    if (loops == -1)
      local = m;
    else
    {
      const float k = floorf(t / d);
      if (k < (float)loops)
        local = m;
      else
      {
        playing = false;
        local = rewind ? 0.0f : d;
      }
    }
  }
  else
    playing = false; // an empty range has nothing to play
  const float sampled = local + start;
  if (time)
    *time = sampled;
  int found = 0;
  float blend = 0.0f;
  FindFrame(sampled, &found, &blend);
  if (index)
    *index = found;
  if (fraction)
    *fraction = blend;
}

void MeshFrameTrack::FindFrame(float time, int *index, float *fraction) const
{
  *index = 0;
  *fraction = 0.0f;
  const int n = (int)times.size();
  if (n < 2)
    return;
  const float span = times[n - 1] - times[0];
  // Frame times that all coincide (or run backwards) give no guess.
  if (!(span > 0.0f))
    return;
  const double guess = (double)(time - times[0]) * (double)(n - 1) / (double)span;
  if (!(guess > -1.0) || guess >= (double)n)
    return;
  int g = (int)guess;
  if (g == n - 1)
  {
    *index = n - 2;
    *fraction = 1.0f;
    return;
  }
  int step = 1;
  if (!(time >= times[g]))
  {
    step = -1;
    g = g - 1;
  }
  for (; g >= 0 && g <= n - 2; g += step)
  {
    if (times[g] <= time && time <= times[g + 1])
    {
      const float gap = times[g + 1] - times[g];
      *index = g;
      *fraction = gap > 0.0f ? (time - times[g]) / gap : 0.0f;
      return;
    }
  }
}
