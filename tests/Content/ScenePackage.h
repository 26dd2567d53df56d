// ScenePackage.h
//
// The generated scene schema classes, read with the Windows macros hidden,
// and the helpers the content tests share.
#pragma once

#include <string>
#include <vector>

#include "Engine/Utils/NativeBegin.h"
#include "Scene.pb.h"
#include "Engine/Utils/NativeEnd.h"

namespace ContentTest
{
  // A file the build made in its "generated" folder; empty when missing.
  std::vector<unsigned char> ReadGenerated(const std::string &name);
}
