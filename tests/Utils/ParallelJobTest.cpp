// Tests of jobs run on the worker threads.
#include "support/GTest.h"

#include <vector>

#include "Engine/Utils/ParallelJob.h"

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

  // A job started inside an item of another runs whole on the thread of that
  // item, where it is worker 0 of its own. The starter waits before it joins
  // in, so that worker threads take outer items too.
  struct TOuterItem
  {
    DWORD thread = 0;
    DWORD innerThreads[3] = {};
    int innerWorkers[3] = {-1, -1, -1};
  };
  const int workers = ParallelWorkerCount();
  std::vector<TOuterItem> outerItems((size_t)workers);
  volatile LONG onWorkerThread = 0;
  {
    CParallelJob outer(outerItems.size(), [&](size_t item, int worker) {
      TOuterItem &outerItem = outerItems[item];
      outerItem.thread = GetCurrentThreadId();
      if (worker != 0)
        InterlockedExchange(&onWorkerThread, 1);
      CParallelJob inner(3, [&](size_t innerItem, int innerWorker) {
        outerItem.innerThreads[innerItem] = GetCurrentThreadId();
        outerItem.innerWorkers[innerItem] = innerWorker;
      });
      inner.Join();
    });
    for (int i = 0; i < 5000 && workers > 1 && !onWorkerThread; ++i)
      Sleep(1);
    outer.Join();
  }
  EXPECT_EQ(workers > 1 ? 1 : 0, onWorkerThread) << "no outer item ran on a worker thread";
  for (size_t item = 0; item < outerItems.size(); ++item)
    for (int innerItem = 0; innerItem < 3; ++innerItem)
    {
      EXPECT_EQ(outerItems[item].thread, outerItems[item].innerThreads[innerItem])
          << "outer item " << item << ", inner item " << innerItem;
      EXPECT_EQ(0, outerItems[item].innerWorkers[innerItem])
          << "outer item " << item << ", inner item " << innerItem;
    }
}
