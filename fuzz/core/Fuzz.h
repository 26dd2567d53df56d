// Fuzz.h
//
// The fuzzing harness shared by every fuzz program. A program is one target
// family (fuzz/<family>/); each of its .cpp files defines one or more
// targets, a class derived from CFuzzTarget with one global instance
// (ORVANE_FUZZ_TARGET). The harness's main runs them:
//
//   fuzz_<family> [--target NAME] [--runs N] [--seed S] [--time-limit MS]
//                 [--setup-time-limit MS] [--out FOLDER] [--seeds FOLDER] [FILE...]
//
// Without files, every target of the program (or the one named) gets N
// inputs: first its seeds, then mutations of them (byte edits, cuts,
// insertions, splices, and the target's own structure-aware edits), each run
// in-process. With --seeds (one target), the files of the folder join the
// target's own seeds, in the order of their names. Every input, seeds
// included, runs under the time limit (default 10 s): a target sets up what
// it needs once in Init, before the first input, under a limit of its own
// (default 120 s). An input that runs longer is a hang; one that faults,
// ends the program or trips a sanitizer is a crash. Either is saved to the
// out folder ("crash-<target>-<hash>" / "hang-..."), reported, and ends the
// program with status 1. The set-up's limit is not wall time, which a machine
// loaded by others stretches: a set-up is a hang when the process makes no
// progress (has less than a twentieth of a processor) for longer than the
// limit, or has used more processor time than the limit since the set-up
// began. Such a set-up, or one that crashes, ends the program with status 1
// and the line
//
//   fuzz <target>: HANG in its set-up (no progress for longer than MS ms)
//   (or "... (more than MS ms of processor time)", or CRASH ...)
//
// At the end of each target one line:
//
//   fuzz <target>: runs N, seconds S, accepted A, refused R, crashes 0, hangs 0
//
// (and on long runs a line a minute: "fuzz <target>: so far: runs N, ...").
//
// With files, each is run once as an input of the named target (replay),
// after its seeds.
//
// The program leaves without the C library's exit processing: under Wine a
// sanitizer's own teardown may abort after the result is known.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// A small, reproducible generator (xorshift64*): every run of a seed
// produces the same inputs.
class CFuzzRandom
{
public:
  explicit CFuzzRandom(uint64_t seed);
  uint64_t Next();
  // 0 .. count - 1 (0 when count is 0).
  size_t Below(size_t count);
  bool OneIn(size_t count) { return Below(count) == 0; }
  // A value that tends to find edges: 0, 1, -1, the limits of 8 to 64-bit
  // types, powers of two and their neighbours, or any value.
  uint64_t Interesting();
  // Text that is dangerous where a text meets a format, a path or a parser.
  std::string HostileText();

private:
  uint64_t m_state;
};

class CFuzzTarget
{
public:
  // Registers the target under its name (which the command line uses).
  explicit CFuzzTarget(const char *name);
  virtual ~CFuzzTarget() {}
  const char *GetName() const { return m_name; }

  // Once, before the first input, under the set-up's limit rather than the
  // inputs' one: everything the target sets up on first use (a device, a manager, libraries that
  // take seconds to start) belongs here.
  virtual void Init() {}
  // The inputs the mutations start from: well-formed ones, ideally small.
  virtual void Seeds(std::vector<std::string> &seeds) = 0;
  // Structure-aware edits of an input; false leaves it to the byte edits.
  virtual bool Mutate(std::string &/*input*/, CFuzzRandom &/*random*/) { return false; }
  // Runs one input; true when the code under test accepted it, false when
  // it refused it. Must leave nothing behind that changes the next run.
  virtual bool Run(const std::string &input) = 0;

private:
  const char *m_name;
};

#define ORVANE_FUZZ_TARGET(Class) static Class g_fuzzTarget##Class

// The byte-level edits: one to four of flip, set, interesting values,
// insert, delete, duplicate, cut, splice with 'other', in place.
void MutateBytes(std::string &input, const std::string &other, CFuzzRandom &random);

// A folder of the process's own for files a target must hand over by name
// (a Windows path ending in '\'), in memory where the machine allows; made on
// first use.
std::string FuzzScratchFolder();
