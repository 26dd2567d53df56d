// ContentFiles.cpp: reading the built content.
#include "ScenePackage.h"

#include <cstdio>

#include "support/GTest.h"

namespace ContentTest
{
  // Returns a file's bytes from the build's generated folder; callers treat an empty vector as the
  // file not being built.
  std::vector<unsigned char> ReadGenerated(const std::string &name)
  {
    const std::string bytes =
      TestSupport::ReadFileBytes(TestSupport::BuildDir() + "/generated/" + name);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  }
}
