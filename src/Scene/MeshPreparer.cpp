// MeshPreparer.cpp: preparing a package's meshes while it is parsed.
#include "Scene/MeshPreparer.h"

CMeshPreparer::CMeshPreparer(bool parallel) : m_next(0), m_closed(false), m_parallel(parallel), m_wake(NULL)
{
  InitializeCriticalSection(&m_lock);
  m_scratch.resize(ParallelWorkerCount());
  if (parallel)
  {
    m_wake = CreateEventA(NULL, TRUE, FALSE, NULL);
    m_job.reset(new CParallelJob(kWorkers, [this](size_t, int worker) { Work(worker); }));
  }
}

CMeshPreparer::~CMeshPreparer()
{
  Finish();
  if (m_wake)
    CloseHandle(m_wake);
  DeleteCriticalSection(&m_lock);
}

void CMeshPreparer::Add(ScenePack::GeomObject *object)
{
  if (object->meshframe_size() < 1)
    return;
  // Only a single-frame object may reorder its meshes.
  const bool single = object->meshframe_size() == 1;
  const std::string *owner = &object->object().name();
  ScenePack::MeshFrame *frame = object->mutable_meshframe(0);
  EnterCriticalSection(&m_lock);
  for (int m = 0; m < frame->mesh_size(); ++m)
    m_items.push_back({frame->mutable_mesh(m), single, owner, MeshPreparation()});
  if (m_wake)
    SetEvent(m_wake);
  LeaveCriticalSection(&m_lock);
  if (!m_parallel)
    Work(0);
}

void CMeshPreparer::Finish()
{
  EnterCriticalSection(&m_lock);
  m_closed = true;
  if (m_wake)
    SetEvent(m_wake);
  LeaveCriticalSection(&m_lock);
  if (m_job)
    m_job->Join();
  m_job.reset();
}

void CMeshPreparer::Publish(std::unordered_map<const ScenePack::Mesh *, MeshPreparation> &out) const
{
  for (const TItem &item : m_items)
    out[item.mesh] = item.result;
}

// Prepares queued meshes until the queue is empty and, on a worker, closed.
// An idle worker sleeps on the wake event, which is reset only under the
// lock with the queue empty and set under the lock by every addition and by
// the close, so no wake-up is lost.
void CMeshPreparer::Work(int worker)
{
  for (;;)
  {
    TItem *item = NULL;
    bool closed;
    EnterCriticalSection(&m_lock);
    if (m_next < m_items.size())
      item = &m_items[m_next++];
    closed = m_closed;
    if (!item && !closed && m_wake)
      ResetEvent(m_wake);
    LeaveCriticalSection(&m_lock);
    if (item)
    {
      item->result = Mesh::PrepareMesh(*item->mesh, item->optimise, *item->owner, m_scratch[worker]);
      continue;
    }
    if (!m_parallel || closed)
      return;
    WaitForSingleObject(m_wake, INFINITE);
  }
}
