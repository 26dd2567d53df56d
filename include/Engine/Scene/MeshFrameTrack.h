// MeshFrameTrack.h
//
// The playback state of a geometry object's mesh-frame animation: the
// playing range, the number of passes through it, what the time becomes
// after the last pass, a local timer on the global frame clock and the time
// of every mesh frame. Sample turns the timer's time into the pair of frames
// to blend (index and index + 1) and the blend factor.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "Engine/Scene/SoftwareMesh.h"
#include "Engine/Utils/Timer.h"

class GeomObject;

// One mesh frame: its time in seconds and one software mesh per part.
struct MeshFrame
{
  float time;
  std::vector<SoftwareMeshPtr> meshes;
};

// A callback fired when the sampled time passes 'time'.
struct MeshAnimationEvent
{
  float time;
  std::function<void(int id, GeomObject *object, float time)> callback;
  int32_t id;
};

class MeshFrameTrack
{
public:
  MeshFrameTrack();

  // Plays start..end (seconds) from the timer time 'time'; loops -1 plays
  // for ever. Nothing happens with fewer than two frame times or when
  // start is not below end.
  void Play(float start, float end, float time, float speed, int loops, bool rewind);
  // The frame pair and blend factor of the present time; index 0 when not
  // playing (fraction and time are then not written). Ends the playback
  // when the last pass is over. fraction and time may be null.
  void Sample(int *index, float *fraction, float *time);
  // The frame pair and blend factor of a time of the range, from the frame
  // times alone.
  void FindFrame(float time, int *index, float *fraction) const;

  void Stop() { playing = false; }
  bool IsPlaying() const { return playing; }
  float GetStart() const { return start; }
  float GetDuration() const { return duration; }
  void SetSpeed(float speed) { timer.SetSpeed(speed); }
  uint32_t GetTimeCount() const { return (uint32_t)times.size(); }
  // 0 for an index past the list.
  float GetTime(uint32_t index) const { return index < times.size() ? times[index] : 0.0f; }

  float duration;
  float start;
  int32_t loops;
  bool playing;
  bool rewind;
  CLocalTimer timer;
  std::vector<float> times;
};
