// ContentFiles.cpp: reading the built content.
#include "ScenePackage.h"

#include <cstdio>

#include "support/GTest.h"

namespace ContentTest
{
  std::vector<unsigned char> ReadGenerated(const std::string &name)
  {
    std::vector<unsigned char> data;
    std::string path = TestSupport::BuildDir() + "/generated/" + name;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
      return data;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
      data.insert(data.end(), buffer, buffer + n);
    fclose(f);
    return data;
  }
}
