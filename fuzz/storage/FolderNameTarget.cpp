// FolderNameTarget.cpp: names a package, an effect file or a playlist could
// give a disk storage, checked against where Windows would take them.
#include "core/Fuzz.h"

#include "FolderNameCheck.h"

namespace
{
  class CFolderNameTarget : public CFuzzTarget
  {
  public:
    CFolderNameTarget() : CFuzzTarget("folder-name") {}

    void Seeds(std::vector<std::string> &seeds) override
    {
      for (const char *seed : { "diffuse.dds", "sub\\bump.png", "sub/a.b.c", "..ok", "..\\x",
                                "a\\.. \\..\\b", "C:x", "\\\\?\\C:\\x", "name:stream", "CON.txt",
                                "COM1", "x\\...\\y", " \\a", "a. \\b" })
        seeds.push_back(seed);
    }

    // Builds names from the pieces that matter to Windows paths.
    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      static const char *const kPieces[] = {
        "\\", "/", ".", "..", "...", " ", ". ", ".. ", ":", "C:", "\\\\", "\\\\?\\", "\\\\.\\",
        "CON", "nul", "COM1", "lpt9", "conin$", "a", "x.dds", "$DATA", "\t", "*", "?", "\xC3\xA9",
        // Letters of two bytes whose second is a backslash's or a slash's
        // byte on a double-byte code page, and a lead byte alone.
        "\x95\x5C", "\x83\x5C", "\x81\x2F", "\x95",
      };
      size_t pieces = 1 + random.Below(6);
      std::string built;
      for (size_t i = 0; i < pieces; ++i)
        built += kPieces[random.Below(sizeof(kPieces) / sizeof(kPieces[0]))];
      if (random.OneIn(2) && !input.empty())
        input.insert(random.Below(input.size() + 1), built);
      else
        input = built;
      return true;
    }

    bool Run(const std::string &input) override
    {
      return FolderNameStaysInside(input);
    }
  };

  ORVANE_FUZZ_TARGET(CFolderNameTarget);
}
