// ParallelFor.h
//
// Runs the items of a job on a few worker threads (Win32 threads, as every
// thread of this program, made on the first job and kept) and the calling
// thread, and returns when all are done. One job runs at a time. Each call of the function gets the item number and the number of the
// thread running it (0 is the caller), so per-thread scratch memory can be
// kept in an array of ParallelWorkerCount() entries. Items are taken in
// order but finish in any order; the function must only touch what its item
// owns. A job of fewer than two items, or a machine with one processor, runs
// on the calling thread alone.
#pragma once

#include <stddef.h>

#include <functional>

// The most threads a job runs on, the caller included (1 to 8).
int ParallelWorkerCount();

void ParallelFor(size_t count, const std::function<void(size_t item, int worker)> &function);
