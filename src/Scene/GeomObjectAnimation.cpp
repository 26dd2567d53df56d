// GeomObjectAnimation.cpp: mesh-frame animation of geometry objects.
#include "Engine/Scene/GeomObject.h"

#include "Engine/Materials/ScenePack.h"
#include "Engine/Utils/IntRange.h"

void GeomObject::BuildMeshFrames(const ScenePack::GeomObject &pack, const std::vector<int> &kept)
{
  const int frames = pack.meshframe_size();
  m_meshFrames.resize(frames);
  for (int c = 0; c < frames; ++c)
  {
    const ScenePack::MeshFrame &frame = pack.meshframe(c);
    const float t = (float)frame.time() * 0.001f;
    m_meshFrameTrack.times.push_back(t);
    MeshFrame &entry = m_meshFrames[c];
    entry.time = t;
    // Part p of every frame comes from the same package mesh as part p of
    // the drawable meshes; a frame with fewer meshes has fewer parts.
    for (int source : kept)
    {
      if (source >= frame.mesh_size())
        break;
      entry.meshes.push_back(SoftwareMeshPtr(new SoftwareMesh(frame.mesh(source))));
    }
  }
}

void GeomObject::PlayMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t timeMs, float speed,
                                   int loops, bool rewind)
{
  if (m_meshFrameTrack.times.size() < 2 || startMs >= endMs)
    return;
  const float s = (float)startMs * 0.001f, e = (float)endMs * 0.001f;
  if (e != s)
    m_meshFrameTrack.Play(s, e, (float)timeMs * 0.001f, speed, loops, rewind);
  if (m_frozen)
    Invalidate();
  for (const MeshPtr &mesh : m_meshes)
    mesh->SetBufferUsage(mesh->GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
}

void GeomObject::AddMeshAnimationEvent(float time,
                                       const std::function<void(int, GeomObject *, float)> &callback,
                                       int id)
{
  MeshAnimationEvent event;
  event.time = time;
  event.callback = callback;
  event.id = id;
  m_meshEvents.push_back(event);
}

void GeomObject::UpdateMeshAnimation()
{
  if (m_frozen || !m_meshFrameTrack.IsPlaying())
    return;
  int index = 0;
  float fraction = 0.0f, time = 0.0f;
  m_meshFrameTrack.Sample(&index, &fraction, &time);

  const float rangeStart = m_meshFrameTrack.start;
  const float rangeEnd = rangeStart + m_meshFrameTrack.duration;
  const float previous = m_lastEventTime;
  // By index: a callback may add events.
  for (size_t k = 0; k < m_meshEvents.size(); ++k)
  {
    const float at = m_meshEvents[k].time;
    if (at < rangeStart || at > rangeEnd)
      continue;
    bool fires = (previous < time && previous < at && at <= time) ||
                 (time < previous && (at > previous || at <= time)) || at == time;
    if (!fires)
      continue;
    std::function<void(int, GeomObject *, float)> callback = m_meshEvents[k].callback;
    callback(m_meshEvents[k].id, this, time);
  }
  m_lastEventTime = time;

  // Frames added without frame times, or an index past the list, blend
  // nothing.
  if (index < 0 || (size_t)index + 1 >= m_meshFrames.size())
    return;
  const MeshFrame &a = m_meshFrames[index];
  const MeshFrame &b = m_meshFrames[index + 1];
  const size_t parts = std::min(std::min(a.meshes.size(), b.meshes.size()), m_meshes.size());
  for (size_t p = 0; p < parts; ++p)
    if (a.meshes[p] && b.meshes[p])
      m_meshes[p]->InterpolateFrames(fraction, *a.meshes[p], *b.meshes[p]);
}

int GeomObject::GetFirstMeshFrameTimeMs() const
{
  return m_meshFrames.empty() ? 0 : TruncateToInt(m_meshFrames.front().time * 1000.0f);
}

int GeomObject::GetLastMeshFrameTimeMs() const
{
  return m_meshFrames.empty() ? 0 : TruncateToInt(m_meshFrames.back().time * 1000.0f);
}

void GeomObject::AddMeshFrame(uint32_t timeMs, const std::vector<SoftwareMeshPtr> &meshes)
{
  MeshFrame frame;
  frame.time = (float)timeMs * 0.001f;
  frame.meshes = meshes;
  m_meshFrames.push_back(frame);
}
