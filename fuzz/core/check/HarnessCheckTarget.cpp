// HarnessCheckTarget.cpp: a target whose inputs say what they do, for the
// harness's own test (fuzz/core/check/harness-check.sh): "accept" is
// accepted, "sleep MS" sleeps that long and is accepted, anything else is
// refused. Its one seed is "accept".
#include "core/Fuzz.h"

#include <windows.h>

#include <stdlib.h>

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
}
