// ParallelJob.h
//
// A job of numbered items run on a few worker threads (Win32 threads, as
// every thread of this program, made on the first job and kept) while the
// thread that started it goes on with its own work; joining runs the items
// no worker has taken on that thread and waits for the rest. Each call of
// the function gets the item number and the number of the thread running it
// (0 is the starting thread), so per-thread scratch memory can be kept in an
// array of ParallelWorkerCount() entries. Items start in order and end in
// any order; the function must only touch what its item owns. One job at a
// time has the workers: a job started while another runs (from inside one of
// its items, too) runs on its starting thread alone, as on a machine with
// one processor.
//
// Use:
//   CParallelJob job(count, [&](size_t item, int worker) { Work(item, scratch[worker]); });
//   ...                 // the caller's own work
//   job.Join();         // every item has run
#pragma once

#include <stddef.h>

#include <functional>
#include <memory>

// The most threads a job runs on, the starting one included (1 to 8).
int ParallelWorkerCount();

class CParallelJob
{
public:
  CParallelJob(size_t count, std::function<void(size_t item, int worker)> function);
  // Joins.
  ~CParallelJob();
  // On the thread that started the job.
  void Join();

private:
  struct TState;
  std::unique_ptr<TState> m_state;
};
