// NoiseModifier.cpp: Perlin noise and the vertex noise modifier.
#include "Scene/NoiseModifier.h"

#include <math.h>

#include <algorithm>

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"

namespace
{
  // Table of lattice hash values; Permutation repeats it to 512 entries for PerlinNoise.
  const int kPermutation[256] = {
      151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,
      103, 30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,
      0,   26,  197, 62,  94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149,
      56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166,
      77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,  55,  46,
      245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187,
      208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186,
      3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212,
      207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213, 119, 248,
      152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253,
      19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
      242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107,
      49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,
      150, 254, 138, 236, 205, 93,  222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,
      215, 61,  156, 180};

  // Fills the 512-entry table once, on the first call, by repeating the 256 values, so PerlinNoise
  // needs no masking. A = p[X] + Y is at most 510, and AA + 1 is at most 511.
  const int *Permutation()
  {
    static int table[512];
    static bool filled = false;
    if (!filled)
    {
      for (int i = 0; i < 512; ++i)
        table[i] = kPermutation[i & 255];
      filled = true;
    }
    return table;
  }

  // Computes 6t^5 - 15t^4 + 10t^3: 0 at 0 and 1 at 1 with flat ends, so neighbouring cells join
  // smoothly. t = 0.5 gives 0.5.
  float Fade(float t)
  {
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
  }

  float Lerp(float t, float a, float b)
  {
    return a + t * (b - a);
  }

  // The low four bits of hash pick a gradient, and the result is its dot product with (x, y, z).
  // The upper two bits choose which coordinates are used, and bits 0 and 1 flip their signs.
  // Example: hash 5 gives -x + z.
  float Grad(int hash, float x, float y, float z)
  {
    int h = hash & 15;
    float u = h < 8 ? x : y;
    float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
  }

  // An update whose timer time is within this of the last update's time is skipped.
  const float kNoTime = 1.1920929e-7f; // 2^-23
}

// Takes the lattice cell from the floors, wrapped every 256 units by & 255, plus the fractional
// offsets inside the cell. The eight corner gradients are hashed through p and blended with the
// faded offsets u, v and w. Negative input works through floorf: x = -0.25 gives cell 255 and
// offset 0.75.
float PerlinNoise(float x, float y, float z)
{
  const int *p = Permutation();
  float fx = floorf(x), fy = floorf(y), fz = floorf(z);
  int X = (int)fx & 255, Y = (int)fy & 255, Z = (int)fz & 255;
  x -= fx;
  y -= fy;
  z -= fz;
  float u = Fade(x), v = Fade(y), w = Fade(z);
  int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z;
  int B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
  return Lerp(w,
              Lerp(v, Lerp(u, Grad(p[AA], x, y, z), Grad(p[BA], x - 1, y, z)),
                   Lerp(u, Grad(p[AB], x, y - 1, z), Grad(p[BB], x - 1, y - 1, z))),
              Lerp(v, Lerp(u, Grad(p[AA + 1], x, y, z - 1), Grad(p[BA + 1], x - 1, y, z - 1)),
                   Lerp(u, Grad(p[AB + 1], x, y - 1, z - 1), Grad(p[BB + 1], x - 1, y - 1, z - 1))));
}

// Displaces each coordinate by noise of the other two scaled coordinates, with frequency * t as
// the third noise coordinate.
D3DXVECTOR3 NoiseDisplace(const D3DXVECTOR3 &p, float t, const NoiseParameters &parameters)
{
  const float s = parameters.scale, ft = parameters.frequency * t;
  return D3DXVECTOR3(p.x + PerlinNoise(s * p.y, s * p.z, ft) * parameters.strength.x,
                     p.y + PerlinNoise(s * p.x, s * p.z, ft) * parameters.strength.y,
                     p.z + PerlinNoise(s * p.x, s * p.y, ft) * parameters.strength.z);
}

// A zero strength leaves vertices at rest until it is set.
MaxNoiseModifier::MaxNoiseModifier()
  : m_scale(1.0f), m_speed(1.0f), m_phase(0.0f), m_strength(0.0f, 0.0f, 0.0f),
    m_initialised(false), m_falloff(false), m_noiseTime(0.0f),
    m_timer(1.0f, 0.0f, GetGlobalTimer()), m_cameraFade(false), m_fadeStart(0.0f),
    m_fadeEnd(100.0f), m_lastTime(0.0f), m_offset(0.0f, 0.0f, 0.0f),
    m_driftVelocity(0.0f, 0.0f, 0.0f), m_driftFactor(0.0f)
{
}

// Only a change of phase or falloff marks the records for rebuilding. Scale, speed and strength
// are read live by Update.
void MaxNoiseModifier::SetNoise(float scale, float speed, float phase, const D3DXVECTOR3 &strength,
                                bool falloff)
{
  if (phase != m_phase || falloff != m_falloff)
    m_initialised = false;
  m_scale = scale;
  m_speed = speed;
  m_phase = phase;
  m_strength = strength;
  m_falloff = falloff;
}

// Fade is 1 up to start and falls linearly to 0 at end. Beyond end the object is not updated at
// all.
void MaxNoiseModifier::SetCameraFade(bool on, float start, float end)
{
  m_cameraFade = on;
  m_fadeStart = start;
  m_fadeEnd = end;
}

void MaxNoiseModifier::SetFalloff(bool falloff)
{
  m_falloff = falloff;
  m_initialised = false;
}

void MaxNoiseModifier::SetPhase(float phase)
{
  m_phase = phase;
  m_initialised = false;
}

void MaxNoiseModifier::SetDrift(const D3DXVECTOR3 &velocity, float factor)
{
  m_driftVelocity = velocity;
  m_driftFactor = factor;
}

// Rest positions are captured only for mesh indices not seen before, and they are kept across
// rebuilds. A rebuild after deformation therefore still starts from the first captured shape. With
// falloff, each vertex weight is the square of its length over the mesh's longest length: lengths
// 1, 2 and 4 give 1/16, 1/4 and 1.
void MaxNoiseModifier::BuildRecords(GeomObject *object)
{
  const size_t meshes = object->GetMeshes().size();
  m_records.assign(meshes, std::vector<VertexRecord>());
  for (size_t k = 0; k < meshes; ++k)
  {
    Mesh *mesh = object->GetMeshes()[k].get();
    if (k >= m_restPositions.size())
    {
      // First sight of this mesh: its buffer becomes dynamic and its present
      // positions are the rest positions from now on.
      mesh->SetBufferUsage(mesh->GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
      std::vector<D3DXVECTOR3> rest;
      ManagedVertexBufferPtr buffer = mesh->GetVertexBuffer();
      const uint32_t stride = mesh->GetStride();
      if (buffer && stride >= 12)
      {
        const uint8_t *data = buffer->Lock(false);
        // The count is capped by what the buffer holds.
        const uint32_t count = std::min(mesh->GetFullVertexCount(), buffer->GetSize() / stride);
        rest.resize(count);
        for (uint32_t v = 0; v < count; ++v)
          memcpy(&rest[v], data + (size_t)v * stride, 12);
      }
      m_restPositions.push_back(rest);
    }
    const std::vector<D3DXVECTOR3> &rest = m_restPositions[k];
    std::vector<VertexRecord> &records = m_records[k];
    records.resize(rest.size());
    float longest = 0.0f;
    for (size_t v = 0; v < rest.size(); ++v)
    {
      VertexRecord &r = records[v];
      r.x = rest[v].x;
      r.y = rest[v].y;
      r.z = rest[v].z;
      // The length is measured from the mesh origin, not from the object's position.
      r.length = m_falloff ? D3DXVec3Length(&rest[v]) : 0.0f;
      r.weight = 1.0f;
      longest = std::max(longest, r.length);
    }
    if (m_falloff)
      for (VertexRecord &r : records)
      {
        // All vertices at the origin: nothing to weight, nothing moves.
        float ratio = longest > 0.0f ? r.length / longest : 0.0f;
        r.weight = ratio * ratio;
      }
  }
  m_initialised = true;
}

// Builds the records when they are flagged, advances the noise time by elapsed time times speed,
// and rewrites every vertex from its rest position, so displacements never pile up between
// updates.
void MaxNoiseModifier::Update(Object *object)
{
  if (!object || object->GetType() != Object::kTypeGeometry)
    return;
  GeomObject *geometry = static_cast<GeomObject *>(object);
  if (!m_initialised)
    BuildRecords(geometry);

  const float now = (float)m_timer.GetTime();
  // A second call with an unchanged timer time returns early, so drift and noise time advance once
  // per time step.
  if (fabsf(m_lastTime - now) < kNoTime)
    return;
  // Accumulating elapsed * speed keeps the noise continuous when m_speed changes; multiplying the
  // total time by the speed would jump.
  m_noiseTime += (float)m_timer.GetElapsed() * m_speed;
  m_lastTime = now;

  float fade = 1.0f;
  if (m_cameraFade)
  {
    Camera *camera = Object::GetCurrentCamera();
    // With fade on and no current camera, nothing is written and the last positions stay.
    if (!camera)
      return;
    const D3DXMATRIX &a = object->GetWorldMatrix(), &b = camera->GetWorldMatrix();
    D3DXVECTOR3 delta(a._41 - b._41, a._42 - b._42, a._43 - b._43);
    const float d = D3DXVec3Length(&delta);
    // Example: start 10, end 30 and distance 25 give fade (30 - 25) / 20 = 0.25. Noise time has
    // already advanced, so it keeps running while the object is faded out.
    if (d > m_fadeStart)
    {
      if (d < m_fadeEnd)
        fade = (m_fadeEnd - d) / (m_fadeEnd - m_fadeStart);
      else
        return;
    }
  }

  // The drift offset grows on every update that gets this far, and it shifts where the noise field
  // is sampled.
  m_offset += m_driftFactor * m_driftVelocity;
  const float t = m_noiseTime + m_phase;
  const size_t meshes = std::min(m_records.size(), geometry->GetMeshes().size());
  for (size_t k = 0; k < meshes; ++k)
  {
    Mesh *mesh = geometry->GetMeshes()[k].get();
    ManagedVertexBufferPtr buffer = mesh->GetVertexBuffer();
    const uint32_t stride = mesh->GetStride();
    if (!buffer || stride < 12)
      continue;
    const std::vector<VertexRecord> &records = m_records[k];
    // The count is at most the number of records, the mesh's vertices and the buffer's capacity.
    const uint32_t count = (uint32_t)std::min<size_t>(
        records.size(), std::min(mesh->GetFullVertexCount(), buffer->GetSize() / stride));
    buffer->Invalidate();
    uint8_t *data = buffer->Lock(true);
    for (uint32_t v = 0; v < count; ++v)
    {
      const VertexRecord &r = records[v];
      const float w = (m_falloff ? r.weight : 1.0f) * fade;
      const D3DXVECTOR3 in = m_scale * D3DXVECTOR3(r.x, r.y, r.z) + m_offset;
      float *position = (float *)(data + (size_t)v * stride);
      // Each axis is moved by noise of the other two scaled coordinates, with t as the third.
      position[0] = r.x + PerlinNoise(in.y, in.z, t) * m_strength.x * w;
      position[1] = r.y + PerlinNoise(in.x, in.z, t) * m_strength.y * w;
      position[2] = r.z + PerlinNoise(in.x, in.y, t) * m_strength.z * w;
    }
  }
}
