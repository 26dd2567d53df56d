// CommandLineTarget.cpp: the engine's command line as its framework reads
// it: the testing switch "/TESTINGMODE=count,first,interval" found anywhere
// in the text, and the framework object made from the text (what its
// constructor takes from it). The edits build what hand-written readers of
// numbers get wrong: very long digit runs, leading zeros, numbers at the
// limits of an int, repeated and cut switches.
//
// An input is accepted when it sets the testing mode. The reader's answer
// is checked against a second, plain reading of the same text. The log a
// crash report restart names ("/SHOWEXCEPTION" "path") is read from the same
// text: a path it takes never holds a quotation mark.
#include "core/Fuzz.h"

#include <windows.h>

#include <limits.h>
#include <stdlib.h>

#include "Engine/Framework/D3DApplication.h"
#include "Engine/Reporting/CrashHandler.h"

namespace
{
  const char kSwitch[] = "/TESTINGMODE=";

  // Inputs stay below this size: the edits replace instead of growing it.
  const size_t kMaxInput = 1 << 18;

  // The switch read another way: every place the switch text starts, three
  // digit runs separated by commas; the first such place decides. 0: no
  // switch, 1: a switch with int numbers (in values), 2: a switch with a
  // larger number.
  int ReadPlainly(const std::string &text, int values[3])
  {
    for (size_t start = 0; start + sizeof(kSwitch) - 1 <= text.size(); ++start)
    {
      if (text.compare(start, sizeof(kSwitch) - 1, kSwitch) != 0)
        continue;
      size_t pos = start + sizeof(kSwitch) - 1;
      std::string numbers[3];
      bool ok = true;
      for (int i = 0; i < 3 && ok; ++i)
      {
        if (i > 0)
        {
          ok = pos < text.size() && text[pos] == ',';
          ++pos;
        }
        while (ok && pos < text.size() && isdigit((unsigned char)text[pos]))
          numbers[i] += text[pos++];
        ok = ok && !numbers[i].empty();
      }
      if (!ok)
        continue;
      for (int i = 0; i < 3; ++i)
      {
        size_t first = numbers[i].find_first_not_of('0');
        std::string digits = first == std::string::npos ? "0" : numbers[i].substr(first);
        if (digits.size() > 10 || (digits.size() == 10 && digits > "2147483647"))
          return 2;
        values[i] = atoi(digits.c_str());
      }
      return 1;
    }
    return 0;
  }

  class CCommandLineTarget : public CFuzzTarget
  {
  public:
    CCommandLineTarget() : CFuzzTarget("command-line") {}

    void Seeds(std::vector<std::string> &seeds) override
    {
      seeds.push_back("");
      seeds.push_back("/TESTINGMODE=3,2,1");
      seeds.push_back("/w /TESTINGMODE=12,0,5 /a");
      seeds.push_back("/w /a");
      seeds.push_back("/TESTINGMODE=3,2 /TESTINGMODE=1,1,1");
      seeds.push_back("\"C:\\Program Files\\Orvane\\Orvane Clock 3D Screensaver.exe\" /s /TESTINGMODE=1,1,1");
      seeds.push_back("\"C:\\Program Files\\Orvane\\Orvane Clock 3D Screensaver.exe\" /SHOWEXCEPTION "
                      "\"C:\\ProgramData\\Brantwick\\Logs\\user\\Orvane Clock.log\"");
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      std::string piece;
      switch (random.Below(6))
      {
      case 0: // a digit run of any length, up to 200,000
      {
        size_t length = random.OneIn(8) ? 1 + random.Below(200000) : 1 + random.Below(24);
        piece.assign(length, (char)('0' + random.Below(10)));
        if (random.OneIn(2))
          for (size_t i = 0; i < piece.size(); i += 1 + random.Below(7))
            piece[i] = (char)('0' + random.Below(10));
        break;
      }
      case 1: // leading zeros before a number
        piece = std::string(random.OneIn(8) ? random.Below(200000) : random.Below(16), '0') +
                std::to_string(random.Below(100));
        break;
      case 2: // a number at the limits of the types
      {
        static const char *const kLimits[] = {"2147483647", "2147483648", "4294967295", "4294967296",
                                              "9223372036854775807", "9223372036854775808",
                                              "18446744073709551616", "-1", "-2147483648", "0", "00"};
        piece = kLimits[random.Below(sizeof(kLimits) / sizeof(kLimits[0]))];
        break;
      }
      case 3: // a whole switch
        piece = std::string(kSwitch) + std::to_string(random.Below(5)) + "," + std::to_string(random.Below(5)) +
                "," + std::to_string(random.Below(5));
        break;
      case 4: // a part of the syntax
      {
        static const char *const kParts[] = {kSwitch, "/TESTINGMODE", "/testingmode=", ",", ",,", " ", "/w", "/a",
                                             "/s", "/c", "/p 123", "/SHOWNORES", "/SHOWEXCEPTION", "\"", "=",
                                             "\xEF\xBC\x91", "\t"};
        piece = kParts[random.Below(sizeof(kParts) / sizeof(kParts[0]))];
        break;
      }
      default: // the switch repeated many times
      {
        std::string unit = random.OneIn(2) ? std::string(kSwitch) : std::string(kSwitch) + "1,";
        size_t times = 1 + (random.OneIn(8) ? random.Below(10000) : random.Below(16));
        for (size_t i = 0; i < times; ++i)
          piece += unit;
        break;
      }
      }
      if (input.size() + piece.size() > kMaxInput)
        input.clear();
      input.insert(random.Below(input.size() + 1), piece);
      return true;
    }

    bool Run(const std::string &input) override
    {
      int shots = -1, first = -1, interval = -1;
      bool outOfRange = false;
      const bool found = ParseTestingModeSwitch(input, &shots, &first, &interval, &outOfRange);
      int expected[3] = {0, 0, 0};
      const int plain = ReadPlainly(input, expected);
      // Disagreeing with the plain reading is a fault of the reader: ends
      // the run as a crash, with the input saved.
      if (found != (plain == 1) || outOfRange != (plain == 2) ||
          (found && (shots != expected[0] || first != expected[1] || interval != expected[2])))
      {
        fprintf(stderr, "command-line: the switch was read as %d (%d,%d,%d, out of range %d), plainly as %d\n",
                found ? 1 : 0, shots, first, interval, outOfRange ? 1 : 0, plain);
        abort();
      }

      // The crash report's log: named after the switch, or the planned one.
      if (input.find("/SHOWEXCEPTION") != std::string::npos)
      {
        std::vector<std::string> files = GetCrashReportFiles(input, "Orvane Clock");
        if (files.size() != 2 || files[0].empty() || files[0].find('"') != std::string::npos)
        {
          fprintf(stderr, "command-line: the crash report's log was read as \"%s\"\n",
                  files.empty() ? "" : files[0].c_str());
          abort();
        }
      }

      // The framework object from the same text, for one input in eight
      // (chosen by its length, so that a replay does the same): its
      // construction opens events and a timer, and costs more than the reading.
      if ((input.size() & 7) == 0)
      {
        CD3DApplication application(input);
        if (application.IsTestingMode() != found || application.IsTestingSwitchOutOfRange() != (plain == 2))
        {
          fprintf(stderr, "command-line: the framework took the switch as %d\n", application.IsTestingMode() ? 1 : 0);
          abort();
        }
      }
      return found;
    }
  };

  ORVANE_FUZZ_TARGET(CCommandLineTarget);
}
