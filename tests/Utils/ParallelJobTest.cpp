// Tests of jobs run on the worker threads.
#include "support/GTest.h"

#include <vector>

#include "Engine/ParallelJob.h"

TEST(ParallelJob, RunsEveryItemOnceOnANumberedThread)
{
  const int workers = ParallelWorkerCount();
  EXPECT_GE(workers, 1);
  EXPECT_LE(workers, 8);
  // Twice each, so the second round runs on the kept threads.
  for (size_t count : {(size_t)0, (size_t)1, (size_t)2, (size_t)1000, (size_t)0, (size_t)1000})
  {
    SCOPED_TRACE(count);
    std::vector<LONG> runs(count, 0);
    std::vector<int> workerOf(count, -1);
    std::vector<DWORD> threadOf(count, 0);
    {
      CParallelJob job(count, [&](size_t item, int worker) {
        InterlockedIncrement(&runs[item]);
        workerOf[item] = worker;
        threadOf[item] = GetCurrentThreadId();
      });
      job.Join();
    }
    for (size_t i = 0; i < count; ++i)
    {
      EXPECT_EQ(1, runs[i]) << "item " << i;
      EXPECT_GE(workerOf[i], 0);
      EXPECT_LT(workerOf[i], workers);
      // Worker 0 is the starting thread, the others are not.
      EXPECT_EQ(workerOf[i] == 0, threadOf[i] == GetCurrentThreadId()) << "item " << i;
    }
  }
}

TEST(ParallelJob, TheStarterWorksMeanwhileAndAJobInsideAJobRunsOnItsThread)
{
  // The items wait until the starter has done its own work: they cannot
  // have been run by it.
  volatile LONG starterDone = 0;
  std::vector<LONG> sawStarterDone(4, 0);
  CParallelJob job(4, [&](size_t item, int worker) {
    if (worker != 0)
      while (!starterDone)
        Sleep(0);
    sawStarterDone[item] = starterDone;
  });
  InterlockedExchange(&starterDone, 1);
  job.Join();
  for (LONG seen : sawStarterDone)
    EXPECT_EQ(1, seen);

  // A job started inside an item of another runs whole on that thread.
  std::vector<int> innerWorkers;
  {
    CParallelJob outer(1, [&](size_t, int) {
      CParallelJob inner(3, [&](size_t, int worker) { innerWorkers.push_back(worker); });
      inner.Join();
    });
    outer.Join();
  }
  EXPECT_EQ(3u, innerWorkers.size());
}
