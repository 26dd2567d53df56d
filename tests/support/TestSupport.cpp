// TestSupport.cpp: helpers shared by every test program.
#include "support/GTest.h"

#include <stdlib.h>
#include <stdio.h>
#include <unistd.h>

namespace TestSupport
{
  static std::string Env(const char *name, const char *fallback)
  {
    const char *value = getenv(name);
    return (value && *value) ? value : fallback;
  }

  std::string TempDirUnix()
  {
    static std::string dir;
    if (dir.empty())
    {
      dir = Env("ORVANE_TEST_TMP", "");
      if (dir.empty())
      {
        char pattern[] = "/tmp/orvane-test.XXXXXX";
        const char *made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
      }
    }
    return dir;
  }

  std::string WindowsPath(const std::string &unixPath)
  {
    std::string result = "Z:";
    for (char c : unixPath)
      result += (c == '/') ? '\\' : c;
    return result;
  }

  std::string TempDir()
  {
    return WindowsPath(TempDirUnix()) + "\\";
  }

  std::string AlsaOutputFile()
  {
    return Env("ORVANE_ALSA_OUT", "");
  }

  std::string SourceDir()
  {
    return Env("ORVANE_SOURCE_DIR", ".");
  }

  std::string BuildDir()
  {
    return Env("ORVANE_BUILD_DIR", ".");
  }

  std::string UniqueRegistryKey(const char *purpose)
  {
    char buffer[128];
    snprintf(buffer, sizeof(buffer), "Software\\OrvaneTests\\%s-%lu-%lu", purpose,
             (unsigned long)GetCurrentProcessId(), (unsigned long)GetTickCount());
    return buffer;
  }

  void DeleteRegistryTree(HKEY root, const std::string &subkey)
  {
    RegDeleteTreeA(root, subkey.c_str());
    RegDeleteKeyA(root, subkey.c_str());
  }
}
