// MeshPreparer.h
//
// CMeshPreparer: the work on a package's meshes that needs nothing but their
// own bytes (Mesh::PrepareMesh), done while the package is parsed: each
// object's meshes are queued once it is read, and a few workers take them
// while the data is still in the caches. Without workers the meshes are
// prepared on the spot.
//
// Add and Finish come from the parsing thread; the workers take items under
// the preparer's lock.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Scene/Mesh.h"
#include "Engine/Utils/ParallelJob.h"
#include "Engine/Materials/ScenePack.h"

class CMeshPreparer
{
public:
  explicit CMeshPreparer(bool parallel);
  ~CMeshPreparer();
  CMeshPreparer(const CMeshPreparer &) = delete;
  CMeshPreparer &operator=(const CMeshPreparer &) = delete;

  // Queues the meshes of an object's first frame.
  void Add(ScenePack::GeomObject *object);
  // Every queued mesh is prepared when this returns.
  void Finish();
  void Publish(std::unordered_map<const ScenePack::Mesh *, MeshPreparation> &out) const;

private:
  // Enough to keep up with the parse without taking the memory bandwidth
  // it needs.
  static const size_t kWorkers = 3;

  struct TItem
  {
    ScenePack::Mesh *mesh;
    bool optimise;
    const std::string *owner;
    MeshPreparation result;
  };

  void Work(int worker);

  CRITICAL_SECTION m_lock;
  std::deque<TItem> m_items; // under m_lock; items stay where they are
  size_t m_next;             // under m_lock
  bool m_closed;             // under m_lock
  const bool m_parallel;
  HANDLE m_wake;             // manual reset: work queued or the queue closed
  std::vector<MeshReorderScratch> m_scratch;
  std::unique_ptr<CParallelJob> m_job;
};
