// NoiseModifier.h
//
// MaxNoiseModifier: a per-frame object modifier that makes the vertices of a
// geometry object undulate with three-dimensional Perlin noise moving with
// time, optionally weighted by each vertex's distance from the object's
// origin (falloff) and faded out with the distance from the camera. The
// rest positions are captured at the first update; every update writes the
// displaced positions into the system-memory copy of the meshes' vertex
// buffers, which the pools upload before the next draw.
//
// Use:
//   MaxNoiseModifier *noise = new MaxNoiseModifier();
//   noise->SetNoise(0.05f, 1.0f, 0.0f, D3DXVECTOR3(2, 2, 2), true);
//   object->AddModifier(noise);   // the object does not own it
//
// Main thread only.
#pragma once

#include <windows.h>
#include <d3dx9.h>

#include <vector>

#include "Engine/Scene/ObjectModifier.h"
#include "Engine/Utils/Timer.h"

class GeomObject;

// Improved Perlin noise (2002); about -1 to 1, 0 at the lattice points.
float PerlinNoise(float x, float y, float z);

struct NoiseParameters
{
  float frequency;
  float scale;
  D3DXVECTOR3 strength;
};

// p displaced by the noise of the modifier at time t.
D3DXVECTOR3 NoiseDisplace(const D3DXVECTOR3 &p, float t, const NoiseParameters &parameters);

class MaxNoiseModifier : public ObjectModifier
{
public:
  // Rest position, its length and its falloff weight.
  struct VertexRecord
  {
    float x, y, z, length, weight;
  };

  MaxNoiseModifier();

  void Update(Object *object) override;

  void SetNoise(float scale, float speed, float phase, const D3DXVECTOR3 &strength, bool falloff);
  void SetCameraFade(bool on, float start, float end);
  void SetScale(float scale) { m_scale = scale; }
  void SetSpeed(float speed) { m_speed = speed; }
  void SetStrength(const D3DXVECTOR3 &strength) { m_strength = strength; }
  void SetFalloff(bool falloff);
  void SetPhase(float phase);
  void SetDrift(const D3DXVECTOR3 &velocity, float factor);

  float m_scale;
  float m_speed;
  float m_phase;
  D3DXVECTOR3 m_strength;
  std::vector<std::vector<VertexRecord>> m_records;
  std::vector<std::vector<D3DXVECTOR3>> m_restPositions;
  bool m_initialised;
  bool m_falloff;
  float m_noiseTime;
  CLocalTimer m_timer;
  bool m_cameraFade;
  float m_fadeStart;
  float m_fadeEnd;
  float m_lastTime;
  D3DXVECTOR3 m_offset;
  D3DXVECTOR3 m_driftVelocity;
  float m_driftFactor;

private:
  void BuildRecords(GeomObject *object);
};
