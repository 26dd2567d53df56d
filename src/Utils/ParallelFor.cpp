// ParallelFor.cpp: a job's items on worker threads.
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

  struct TWorker
  {
    TJob *job;
    int number;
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

  DWORD WINAPI WorkerThread(void *parameter)
  {
    TWorker *worker = (TWorker *)parameter;
    RunItems(worker->job, worker->number);
    return 0;
  }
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
  int threads = (int)std::min<size_t>((size_t)ParallelWorkerCount(), count);
  std::vector<TWorker> workers(threads > 1 ? threads - 1 : 0);
  std::vector<HANDLE> handles;
  for (size_t i = 0; i < workers.size(); ++i)
  {
    workers[i].job = &job;
    workers[i].number = (int)i + 1;
    HANDLE handle = CreateThread(NULL, 0, WorkerThread, &workers[i], 0, NULL);
    // A thread that cannot be made leaves its share to the others.
    if (handle)
      handles.push_back(handle);
  }
  RunItems(&job, 0);
  if (!handles.empty())
    WaitForMultipleObjects((DWORD)handles.size(), handles.data(), TRUE, INFINITE);
  for (HANDLE handle : handles)
    CloseHandle(handle);
}
