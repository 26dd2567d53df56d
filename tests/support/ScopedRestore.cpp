// ScopedRestore.cpp
#include "support/ScopedRestore.h"

#include <vector>

namespace TestSupport
{
  // Both queries use the same size variable: the first, with no buffer, only learns the value's
  // size, and the second fills the buffer and writes back the bytes it read.
  std::function<void()> KeepRegistryValue(HKEY root, const std::string &subkey, const char *name)
  {
    // had stays false when the key cannot be opened, the value is missing or the second read
    // fails; the returned closure then deletes the value instead of setting it.
    bool had = false;
    DWORD type = 0;
    std::vector<BYTE> bytes;
    HKEY key;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS)
    {
      DWORD size = 0;
      if (RegQueryValueExA(key, name, NULL, &type, NULL, &size) == ERROR_SUCCESS)
      {
        bytes.resize(size);
        had = RegQueryValueExA(key, name, NULL, &type, bytes.data(), &size) == ERROR_SUCCESS;
        // The buffer is cut to the size the second read reports, which can be smaller than the
        // first query's.
        bytes.resize(size);
      }
      RegCloseKey(key);
    }
    // The closure keeps its own copy of the name, not the caller's pointer.
    const std::string valueName = name;
    return [root, subkey, valueName, had, type, bytes] {
      HKEY key;
      // A key that is gone by the time of restoring is left alone: nothing is set or deleted.
      if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
      if (had)
        RegSetValueExA(key, valueName.c_str(), 0, type, bytes.data(), (DWORD)bytes.size());
      else
        RegDeleteValueA(key, valueName.c_str());
      RegCloseKey(key);
    };
  }

  std::function<void()> ChangeEnvironmentVariable(const char *name, const char *value)
  {
    const std::string variable = name;
    // With no buffer the call returns the length including the terminating null, or 0 for a
    // missing variable; for "abc" size is 4, and the second call returns 3, so previous ends as
    // "abc".
    const DWORD size = GetEnvironmentVariableA(name, NULL, 0);
    const bool had = size > 0;
    std::string previous(had ? size : 0, '\0');
    if (had)
      previous.resize(GetEnvironmentVariableA(name, &previous[0], size));
    SetEnvironmentVariableA(name, value);
    return [variable, had, previous] {
      SetEnvironmentVariableA(variable.c_str(), had ? previous.c_str() : NULL);
    };
  }
}
