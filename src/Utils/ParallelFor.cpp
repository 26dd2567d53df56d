// ParallelFor.cpp: a job's items on a pool of worker threads.
#include "Engine/ParallelFor.h"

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
  // job at a time; a second caller waits for the first.
  class CWorkerPool
  {
  public:
    static CWorkerPool *Get()
    {
      // Never destroyed: the workers wait until the process ends.
      static CWorkerPool *pool = new CWorkerPool();
      return pool;
    }

    void Run(TJob *job)
    {
      EnterCriticalSection(&m_busy);
      const LONG helpers = (LONG)std::min<size_t>(m_threads.size(), job->count - 1);
      m_job = job;
      if (helpers > 0)
        ReleaseSemaphore(m_start, helpers, NULL);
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

void ParallelFor(size_t count, const std::function<void(size_t item, int worker)> &function)
{
  TJob job = {&function, count, 0};
  if (count < 2 || ParallelWorkerCount() < 2)
  {
    RunItems(&job, 0);
    return;
  }
  CWorkerPool::Get()->Run(&job);
}
