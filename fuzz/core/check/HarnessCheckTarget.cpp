// HarnessCheckTarget.cpp: targets for the harness's own test
// (fuzz/core/check/harness-check.sh). harness-check's inputs say what they
// do: "accept" is accepted, "sleep MS" sleeps that long and is accepted,
// anything else is refused; its one seed is "accept". harness-check-setup's
// set-up never ends, as a device creation that hangs would not.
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

  class CHangingSetUpTarget : public CFuzzTarget
  {
  public:
    CHangingSetUpTarget() : CFuzzTarget("harness-check-setup") {}

    void Init() override
    {
      for (;;)
        Sleep(1000);
    }
    void Seeds(std::vector<std::string> &seeds) override { seeds.push_back("accept"); }
    bool Run(const std::string &input) override { return input == "accept"; }
  };

  ORVANE_FUZZ_TARGET(CHangingSetUpTarget);
}
