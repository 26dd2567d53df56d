// FrameworkFixtures.cpp: the real device on a window of its own.
#include "FrameworkFixtures.h"

namespace
{
  TestSupport::TTestDeviceOptions RealDeviceOptions(UINT width, UINT height)
  {
    TestSupport::TTestDeviceOptions options;
    options.width = width;
    options.height = height;
    options.depthStencil = false;
    return options;
  }
}

CRealDevice::CRealDevice(UINT width, UINT height) : CTestWindowDevice(RealDeviceOptions(width, height))
{
}
