// NoiseController.cpp: noise-driven object motion and random vertex jitter.
#include "Scene/NoiseController.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "Engine/Scene/GeomObject.h"
#include "Scene/NoiseModifier.h"

namespace
{
  // A rotation whose magnitude is below this keeps the identity matrix for that axis.
  const float kTinyAngle = 1.1920929e-7f;

  // A single function-local timer shared by every RandomJitterModifier, created on the first call.
  CTimer *JitterTimer()
  {
    static CLocalTimer timer(1.0f, 0.0f, GetGlobalTimer());
    return &timer;
  }
}


// Each axis starts disabled, with limits 0 to 1 and its own local timer on the global timer, so
// its noise time runs apart from the other axes.
NoiseController::Axis::Axis()
  : enabled(false), frequency(1.0f), scale(1.0f), seed(0.0f), strength(1.0f), lower(0.0f),
    upper(1.0f), timer(1.0f, 0.0f, GetGlobalTimer())
{
}

NoiseController::NoiseController()
  : m_bipolar(true), m_limitMapping(false), m_factor(1.0f), m_rampFrom(1.0f), m_rampTo(1.0f),
    m_rampDuration(0.0f), m_rampTimer(1.0f, 0.0f, GetGlobalTimer())
{
}

// An axis index outside 0..2 is ignored. Limits and the axis timer are left untouched.
void NoiseController::SetAxis(int axis, bool enabled, float frequency, float scale, float seed,
                              float strength)
{
  if (axis < 0 || axis > 2)
    return;
  Axis &a = m_axes[axis];
  a.enabled = enabled;
  a.frequency = frequency;
  a.scale = scale;
  a.seed = seed;
  a.strength = strength;
}

void NoiseController::SetLimits(int axis, float lower, float upper)
{
  if (axis < 0 || axis > 2)
    return;
  m_axes[axis].lower = lower;
  m_axes[axis].upper = upper;
}

// Zeroing m_rampDuration stops any ramp in progress, so GetFactor returns this value unchanged.
void NoiseController::SetFactor(float factor)
{
  m_factor = factor;
  m_rampDuration = 0.0f;
}

// Restarts the ramp timer from 0. The !(seconds > 0) test also catches NaN, and any such duration
// sets 'to' at once with no ramp.
void NoiseController::RampFactor(float from, float to, float seconds)
{
  m_rampFrom = from;
  m_rampTo = to;
  m_rampDuration = seconds;
  m_factor = from;
  m_rampTimer.SetTime(0.0f);
  if (!(seconds > 0.0f))
  {
    m_factor = to;
    m_rampDuration = 0.0f;
  }
}

// Interpolates linearly in the ramp timer's time. It is not const because a finished ramp is
// stored back. Example: a ramp from 0 to 2 over 4 s gives 0.5 at 1 s; at 4 s or later the factor
// becomes 2 and the ramp ends. A negative time is clamped to 'from'.
float NoiseController::GetFactor()
{
  if (m_rampDuration > 0.0f)
  {
    float k = (float)m_rampTimer.GetTime() / m_rampDuration;
    if (k >= 1.0f)
    {
      m_factor = m_rampTo;
      m_rampDuration = 0.0f;
    }
    else
      m_factor = m_rampFrom + std::max(k, 0.0f) * (m_rampTo - m_rampFrom);
  }
  return m_factor;
}

D3DXVECTOR3 NoiseController::Evaluate()
{
  float values[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 3; ++i)
  {
    Axis &a = m_axes[i];
    if (!a.enabled)
      continue;
    const float term = a.frequency * a.scale;
    float n = PerlinNoise(term, 0.5f * term, (float)a.timer.GetTime() + a.seed);
    if (!m_bipolar)
      n = (n + 1.0f) * 0.5f;
    values[i] = m_limitMapping ? a.lower + n * (a.upper - a.lower) : n * a.strength;
  }
  // The factor is read even when every axis is off, so a ramp still finishes.
  const float factor = GetFactor();
  return D3DXVECTOR3(values[0], values[1], values[2]) * factor;
}

// With D3DX row vectors, R x W applies the rotation in the object's own axes before its current
// world transform. The result replaces whatever world matrix the object holds at that moment.
void NoiseRotationModifier::Update(Object *object)
{
  if (!object)
    return;
  const D3DXVECTOR3 v = m_controller.Evaluate();
  D3DXMATRIX rx, ry, rz, r;
  D3DXMatrixIdentity(&rx);
  D3DXMatrixIdentity(&ry);
  D3DXMatrixIdentity(&rz);
  if (fabsf(v.x) >= kTinyAngle)
    D3DXMatrixRotationX(&rx, v.x);
  if (fabsf(v.y) >= kTinyAngle)
    D3DXMatrixRotationY(&ry, v.y);
  if (fabsf(v.z) >= kTinyAngle)
    D3DXMatrixRotationZ(&rz, v.z);
  // Ry x Rx, then x Rz: a vertex is turned about y first, then about x, then about z.
  D3DXMatrixMultiply(&r, &ry, &rx);
  D3DXMatrixMultiply(&r, &r, &rz);
  D3DXMATRIX world;
  D3DXMatrixMultiply(&world, &r, &object->GetWorldMatrix());
  object->SetWorldMatrix(world);
}

// W x T adds the offset after the whole world transform, whatever the object's rotation. Example:
// a world translation of (5,0,0) with v = (1,2,0) becomes (6,2,0).
void NoiseTranslationModifier::Update(Object *object)
{
  if (!object)
    return;
  const D3DXVECTOR3 v = m_controller.Evaluate();
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, v.x, v.y, v.z);
  D3DXMATRIX world;
  D3DXMatrixMultiply(&world, &object->GetWorldMatrix(), &t);
  object->SetWorldMatrix(world);
}

// S x W scales along the object's own axes. A disabled axis evaluates to 0 and so scales that axis
// to zero.
void NoiseScaleModifier::Update(Object *object)
{
  if (!object)
    return;
  const D3DXVECTOR3 v = m_controller.Evaluate();
  D3DXMATRIX s;
  D3DXMatrixScaling(&s, v.x, v.y, v.z);
  D3DXMATRIX world;
  D3DXMatrixMultiply(&world, &s, &object->GetWorldMatrix());
  object->SetWorldMatrix(world);
}

RandomJitterModifier::RandomJitterModifier() : m_initialised(false)
{
  // Zeroed ranges leave every axis disabled until SetAxis is called.
  memset(m_ranges, 0, sizeof(m_ranges));
}

// After the first Update, new ranges do not redraw the targets that vertices already hold; they
// apply as each vertex turns round.
void RandomJitterModifier::SetAxis(int axis, bool enabled, float minOffset, float maxOffset,
                                   float minSpeed, float maxSpeed)
{
  if (axis < 0 || axis > 2)
    return;
  AxisRange range = {enabled, minOffset, maxOffset, minSpeed, maxSpeed};
  m_ranges[axis] = range;
}

// The first call captures each mesh's rest positions and gives every vertex a weight, a target and
// a speed. Each call then moves the vertex offsets towards their targets by elapsed milliseconds
// times speed, and writes rest + offset into the vertex buffer.
void RandomJitterModifier::Update(Object *object)
{
  if (!object || object->GetType() != Object::kTypeGeometry)
    return;
  GeomObject *geometry = static_cast<GeomObject *>(object);
  const D3DXMATRIX &local = object->GetLocalMatrix();
  // The local translation is the centre from which vertex distances, and so the weights, are
  // measured.
  const D3DXVECTOR3 centre(local._41, local._42, local._43);
  if (!m_initialised)
  {
    m_rest.clear();
    m_states.clear();
    float farthest = 0.0f;
    for (const MeshPtr &mesh : geometry->GetMeshes())
    {
      mesh->SetBufferUsage(mesh->GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
      std::vector<D3DXVECTOR3> rest;
      ManagedVertexBufferPtr buffer = mesh->GetVertexBuffer();
      const uint32_t stride = mesh->GetStride();
      // A stride under 12 bytes cannot hold the three position floats copied from the start of
      // each vertex.
      if (buffer && stride >= 12)
      {
        const uint8_t *data = buffer->Lock(false);
        rest.resize(std::min(mesh->GetFullVertexCount(), buffer->GetSize() / stride));
        for (size_t v = 0; v < rest.size(); ++v)
          memcpy(&rest[v], data + v * stride, 12);
      }
      std::vector<VertexState> states(rest.size());
      for (size_t v = 0; v < rest.size(); ++v)
      {
        memset(&states[v], 0, sizeof(VertexState));
        D3DXVECTOR3 d = rest[v] - centre;
        states[v].weight = D3DXVec3Length(&d);
        farthest = std::max(farthest, states[v].weight);
      }
      m_rest.push_back(rest);
      m_states.push_back(states);
    }
    // This second pass is needed because the farthest distance is known only after all meshes are
    // read. Vertices at 2 and 4 units get weights 0.5 and 1, so a vertex at the centre never
    // moves.
    for (std::vector<VertexState> &states : m_states)
      for (VertexState &s : states)
      {
        s.weight = farthest > 0.0f ? s.weight / farthest : 0.0f;
        for (int a = 0; a < 3; ++a)
        {
          const AxisRange &r = m_ranges[a];
          s.target[a] = RandomFloat(r.minOffset, r.maxOffset) * s.weight;
          s.speed[a] = RandomFloat(r.minSpeed, r.maxSpeed) * s.weight;
        }
      }
    m_initialised = true;
  }

  const float elapsedMs = (float)JitterTimer()->GetElapsed() * 1000.0f;
  // Meshes added after the first call have no state and are left alone.
  const size_t meshes = std::min(m_states.size(), geometry->GetMeshes().size());
  for (size_t k = 0; k < meshes; ++k)
  {
    Mesh *mesh = geometry->GetMeshes()[k].get();
    ManagedVertexBufferPtr buffer = mesh->GetVertexBuffer();
    const uint32_t stride = mesh->GetStride();
    if (!buffer || stride < 12)
      continue;
    const size_t count = std::min<size_t>(m_states[k].size(), buffer->GetSize() / stride);
    uint8_t *data = buffer->Lock(true);
    for (size_t v = 0; v < count; ++v)
    {
      VertexState &s = m_states[k][v];
      float *position = (float *)(data + v * stride);
      for (int a = 0; a < 3; ++a)
      {
        const AxisRange &r = m_ranges[a];
        if (!r.enabled)
          continue;
        const float direction = s.target[a] >= s.offset[a] ? 1.0f : -1.0f;
        // fabsf lets a negative speed draw still move towards the target.
        s.offset[a] += direction * elapsedMs * fabsf(s.speed[a]);
        if ((direction > 0.0f && s.offset[a] >= s.target[a]) ||
            (direction < 0.0f && s.offset[a] <= s.target[a]))
        {
          // Reached: turn round towards a new target on the other side.
          s.offset[a] = s.target[a];
          // Example: reaching target 0.3 while moving up, with a new magnitude of 0.2, sets the
          // target to -0.2.
          const float magnitude = fabsf(RandomFloat(r.minOffset, r.maxOffset)) * s.weight;
          s.target[a] = direction > 0.0f ? -magnitude : magnitude;
          s.speed[a] = RandomFloat(r.minSpeed, r.maxSpeed) * s.weight;
        }
        // Disabled axes skip this write, so those coordinates keep whatever the buffer holds.
        position[a] = m_rest[k][v][a] + s.offset[a];
      }
    }
  }
}
