// HarnessCheckTarget.cpp: targets for the harness's own test
// (fuzz/core/check/harness-check.sh). harness-check's inputs say what they
// do: "accept" is accepted, "sleep MS" sleeps that long and is accepted,
// anything else is refused; its one seed is "accept". The others differ in
// their set-up, each of which first leaves the process's Linux id in
// $ORVANE_FUZZ_CHECK_MARKS/<target>.begun (the check times the harness's
// end from there, not from Wine's start, and sees the process itself end):
// harness-check-setup's never ends, waiting as a device creation that hangs
// would; harness-check-spin-setup's never ends either, spinning;
// harness-check-slow-setup's takes seconds of wall time in steps that each
// use some processor time and then wait, as a set-up on a machine others
// load does.
#include "core/Fuzz.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace
{
  class CHarnessCheckTarget : public CFuzzTarget
  {
  public:
    CHarnessCheckTarget() : CFuzzTarget("harness-check") {}

    void Seeds(std::vector<std::string> &seeds) override { seeds.push_back("accept"); }

    bool Run(const std::string &input) override
    {
      if (input.compare(0, 6, "sleep ") == 0)
      {
        Sleep((DWORD)strtoul(input.c_str() + 6, NULL, 10));
        return true;
      }
      return input == "accept";
    }
  };

  ORVANE_FUZZ_TARGET(CHarnessCheckTarget);

  // The processor time of the calling thread, in milliseconds.
  unsigned long long ThreadCpuMs()
  {
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (unsigned long long)now.tv_sec * 1000 + (unsigned long long)now.tv_nsec / 1000000;
  }

  // Busy for ms of the thread's processor time (0: for ever).
  void Spin(unsigned long long ms)
  {
    volatile unsigned long long sink = 0;
    const unsigned long long start = ThreadCpuMs();
    while (ms == 0 || ThreadCpuMs() - start < ms)
      for (int i = 0; i < 10000; ++i)
        sink = sink + i;
  }

  // The set-ups differ; the inputs are harness-check's "accept" and the rest.
  class CSetUpCheckTarget : public CFuzzTarget
  {
  public:
    enum TKind
    {
      kWaitsForEver,
      kSpinsForEver,
      kSlowSteps,
    };

    CSetUpCheckTarget(const char *name, TKind kind) : CFuzzTarget(name), m_Kind(kind) {}

    void Init() override
    {
      if (const char *marks = getenv("ORVANE_FUZZ_CHECK_MARKS"))
      {
        // Whole when the check sees it: written aside, then renamed.
        std::string path = std::string(marks) + "/" + GetName() + ".begun";
        if (FILE *file = fopen((path + ".part").c_str(), "w"))
        {
          fprintf(file, "%ld\n", (long)getpid());
          fclose(file);
          rename((path + ".part").c_str(), path.c_str());
        }
      }
      if (m_Kind == kWaitsForEver)
        for (;;)
          Sleep(1000);
      if (m_Kind == kSpinsForEver)
        Spin(0);
      // Eight steps of 40 ms of processor time and 400 ms of waiting: over
      // three seconds, under a fifth of the check's one-second limit of
      // processor time, no wait near that second.
      for (int step = 0; step < 8; ++step)
      {
        Spin(40);
        Sleep(400);
      }
    }
    void Seeds(std::vector<std::string> &seeds) override { seeds.push_back("accept"); }
    bool Run(const std::string &input) override { return input == "accept"; }

  private:
    TKind m_Kind;
  };

  CSetUpCheckTarget g_waitingSetUp("harness-check-setup", CSetUpCheckTarget::kWaitsForEver);
  CSetUpCheckTarget g_spinningSetUp("harness-check-spin-setup", CSetUpCheckTarget::kSpinsForEver);
  CSetUpCheckTarget g_slowSetUp("harness-check-slow-setup", CSetUpCheckTarget::kSlowSteps);
}
