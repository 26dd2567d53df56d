// Tests of running a job's items on several threads.
#include "support/GTest.h"

#include <vector>

#include "Engine/ParallelFor.h"

TEST(ParallelFor, RunsEveryItemOnceOnANumberedThread)
{
  // Workers are numbered from 0 to the count minus one, and the count lies between 1 and 8.
  const int workers = ParallelWorkerCount();
  EXPECT_GE(workers, 1);
  EXPECT_LE(workers, 8);
  // Zero items never call the function; 1000 gives more items than workers.
  for (size_t count : {(size_t)0, (size_t)1, (size_t)2, (size_t)1000})
  {
    SCOPED_TRACE(count);
    std::vector<LONG> runs(count, 0);
    std::vector<int> workerOf(count, -1);
    std::vector<LONG> threadIds(count, 0);
    // Items may run at once, so the run count is raised atomically; each item's other slots are
    // written only by the thread running it.
    ParallelFor(count, [&](size_t item, int worker) {
      InterlockedIncrement(&runs[item]);
      workerOf[item] = worker;
      threadIds[item] = (LONG)GetCurrentThreadId();
    });
    for (size_t i = 0; i < count; ++i)
    {
      EXPECT_EQ(1, runs[i]) << "item " << i;
      EXPECT_GE(workerOf[i], 0);
      EXPECT_LT(workerOf[i], workers);
      // Worker 0 is the calling thread.
      if (workerOf[i] == 0)
        EXPECT_EQ((LONG)GetCurrentThreadId(), threadIds[i]);
      else
        EXPECT_NE((LONG)GetCurrentThreadId(), threadIds[i]);
    }
  }
}
