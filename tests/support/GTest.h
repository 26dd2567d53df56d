// GTest.h
//
// GoogleTest and GoogleMock, read with the Windows macros hidden (their
// Windows branch wants headers a Winelib build does not have), plus the few
// helpers every test program shares.
#pragma once

#include <windows.h>
#include <string>

struct IDirect3DDevice9;

#include "Engine/NativeBegin.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include "Engine/NativeEnd.h"

namespace TestSupport
{
  // The test's own temporary folder as a Windows path ending in a backslash
  // ("Z:\tmp\orvane-test.xxxx\"); created by the test runner, removed after.
  std::string TempDir();

  // The same folder as a Unix path (for glibc calls); no trailing slash.
  std::string TempDirUnix();

  // A Unix path turned into the Windows path Wine maps it to.
  std::string WindowsPath(const std::string &unixPath);

  // The file that the ALSA default device of the test run writes to.
  std::string AlsaOutputFile();

  // The source tree and the build tree (Unix paths).
  std::string SourceDir();
  std::string BuildDir();

  // A registry subkey under HKEY_CURRENT_USER\Software that is unique to this
  // test process; removed again by DeleteTree.
  std::string UniqueRegistryKey(const char *purpose);
  void DeleteRegistryTree(HKEY root, const std::string &subkey);

  // A small window of its own and a windowed HAL device on it (software
  // vertex processing, X8R8G8B8 with D24S8 depth). Null when either cannot
  // be made.
  IDirect3DDevice9 *CreateTestDevice(int width, int height, DWORD windowStyle,
                                     const char *title);
}
