// ParallelJob.cpp: a job's items on a pool of worker threads.
#include "Engine/Utils/ParallelJob.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace
{
  struct TJob
  {
    const std::function<void(size_t, int)> *function;
    size_t count;
    volatile LONG next;
  };

  void RunItems(TJob *job, int worker)
  {
    for (;;)
    {
      size_t item = (size_t)(InterlockedIncrement(&job->next) - 1);
      if (item >= job->count)
        return;
      (*job->function)(item, worker);
    }
  }

  // The workers, made on the first job and kept for the next ones (making a
  // thread costs more than a small job): each waits for a start signal,
  // runs items of the current job until none is left and reports back. One
  // job at a time.
  class CWorkerPool
  {
  public:
    static CWorkerPool *Get()
    {
      // Never destroyed: the workers wait until the process ends.
      static CWorkerPool *pool = new CWorkerPool();
      return pool;
    }

    // Hands items to the workers (at most 'workers' of them); returns how
    // many took part, or -1 when another job has the pool and this one must
    // run on its starting thread alone. Join must follow on the same thread.
    LONG Start(TJob *job, size_t workers)
    {
      // A job started while another runs runs on its own thread alone
      // (from inside one of the running job's items, waiting for the pool
      // would never end).
      if (!TryEnterCriticalSection(&m_busy))
        return -1;
      if (m_job)
      {
        LeaveCriticalSection(&m_busy);
        return -1;
      }
      const LONG helpers = (LONG)std::min(m_threads.size(), workers);
      m_job = job;
      if (helpers > 0)
        ReleaseSemaphore(m_start, helpers, NULL);
      return helpers;
    }

    // Runs the items left on the calling thread and waits for the workers.
    void Join(TJob *job, LONG helpers)
    {
      RunItems(job, 0);
      for (LONG i = 0; i < helpers; ++i)
        WaitForSingleObject(m_done, INFINITE);
      m_job = NULL;
      LeaveCriticalSection(&m_busy);
    }

  private:
    struct TWorker
    {
      CWorkerPool *pool;
      int number;
    };

    CWorkerPool() : m_job(NULL)
    {
      InitializeCriticalSection(&m_busy);
      m_start = CreateSemaphoreA(NULL, 0, 64, NULL);
      m_done = CreateSemaphoreA(NULL, 0, 64, NULL);
      if (!m_start || !m_done)
        return;
      const int workers = ParallelWorkerCount() - 1;
      // Filled first: the threads keep pointers into it.
      m_workers.resize(workers);
      for (int i = 0; i < workers; ++i)
      {
        m_workers[m_threads.size()] = {this, (int)m_threads.size() + 1};
        // A thread that cannot be made leaves its share to the others.
        HANDLE thread =
            CreateThread(NULL, 0, WorkerThread, &m_workers[m_threads.size()], 0, NULL);
        if (thread)
          m_threads.push_back(thread);
      }
    }

    static DWORD WINAPI WorkerThread(void *parameter)
    {
      TWorker *worker = (TWorker *)parameter;
      CWorkerPool *pool = worker->pool;
      for (;;)
      {
        WaitForSingleObject(pool->m_start, INFINITE);
        RunItems(pool->m_job, worker->number);
        ReleaseSemaphore(pool->m_done, 1, NULL);
      }
      return 0;
    }

    CRITICAL_SECTION m_busy;
    HANDLE m_start;
    HANDLE m_done;
    TJob *volatile m_job;
    std::vector<TWorker> m_workers;
    std::vector<HANDLE> m_threads;
  };
}

int ParallelWorkerCount()
{
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return (int)std::min<DWORD>(std::max<DWORD>(info.dwNumberOfProcessors, 1), 8);
}

struct CParallelJob::TState
{
  std::function<void(size_t, int)> function;
  TJob job;
  LONG helpers;
};

CParallelJob::CParallelJob(size_t count, std::function<void(size_t item, int worker)> function)
  : m_state(new TState)
{
  m_state->function = std::move(function);
  m_state->job = {&m_state->function, count, 0};
  m_state->helpers = -1;
  if (count > 0 && ParallelWorkerCount() >= 2)
    m_state->helpers = CWorkerPool::Get()->Start(&m_state->job, count);
}

CParallelJob::~CParallelJob()
{
  Join();
}

void CParallelJob::Join()
{
  if (!m_state)
    return;
  if (m_state->helpers >= 0)
    CWorkerPool::Get()->Join(&m_state->job, m_state->helpers);
  else
    RunItems(&m_state->job, 0);
  m_state.reset();
}
