// NoiseController.h
//
// Noise-driven object motion of the same family as the vertex noise
// modifier: NoiseController evaluates three per-axis Perlin noise values
// over time (frequency, scale, seed phase, strength or lower/upper limits,
// an overall factor that can ramp); three modifiers apply them to an
// object's world matrix as a rotation, a world-space offset or a scale.
// RandomJitterModifier moves every vertex towards random targets along the
// enabled axes. The clock itself builds none of them.
//
// Main thread only.
#pragma once

#include "Engine/Utils/RandomFloat.h"

#include <windows.h>
#include <d3dx9.h>

#include <vector>

#include "Engine/Scene/ObjectModifier.h"
#include "Engine/Utils/Timer.h"

class NoiseController
{
public:
  struct Axis
  {
    Axis();
    bool enabled;
    float frequency;
    float scale;
    float seed;
    float strength;
    float lower;
    float upper;
    CLocalTimer timer;
  };

  NoiseController();

  void SetAxis(int axis, bool enabled, float frequency, float scale, float seed, float strength);
  void SetLimits(int axis, float lower, float upper);
  void SetBipolar(bool bipolar) { m_bipolar = bipolar; }
  void SetLimitMapping(bool on) { m_limitMapping = on; }
  void SetFactor(float factor);
  // The overall factor moves from 'from' to 'to' over 'seconds'.
  void RampFactor(float from, float to, float seconds);
  float GetFactor();

  // The three values at the present time (0 for a disabled axis).
  D3DXVECTOR3 Evaluate();

  Axis m_axes[3];
  bool m_bipolar;
  bool m_limitMapping;
  float m_factor;
  float m_rampFrom;
  float m_rampTo;
  float m_rampDuration;
  CLocalTimer m_rampTimer;
};

// W = Ry x Rx x Rz x W, the angles (radians) from the controller's x, y, z.
class NoiseRotationModifier : public ObjectModifier
{
public:
  void Update(Object *object) override;
  NoiseController m_controller;
};

// W = W x T: a world-space offset.
class NoiseTranslationModifier : public ObjectModifier
{
public:
  void Update(Object *object) override;
  NoiseController m_controller;
};

// W = S x W.
class NoiseScaleModifier : public ObjectModifier
{
public:
  void Update(Object *object) override;
  NoiseController m_controller;
};

class RandomJitterModifier : public ObjectModifier
{
public:
  RandomJitterModifier();

  // Offsets are drawn from [minOffset, maxOffset] and speeds (units per
  // millisecond) from [minSpeed, maxSpeed], each times the vertex weight.
  void SetAxis(int axis, bool enabled, float minOffset, float maxOffset, float minSpeed,
               float maxSpeed);
  void Update(Object *object) override;

  struct AxisRange
  {
    bool enabled;
    float minOffset, maxOffset, minSpeed, maxSpeed;
  };
  struct VertexState
  {
    float weight;
    float offset[3];
    float target[3];
    float speed[3];
  };

  AxisRange m_ranges[3];
  bool m_initialised;
  std::vector<std::vector<D3DXVECTOR3>> m_rest;
  std::vector<std::vector<VertexState>> m_states;
};
