// GTest.h
//
// GoogleTest and GoogleMock, read with the Windows macros hidden (their
// Windows branch wants headers a Winelib build does not have), plus the few
// helpers every test program shares.
#pragma once

#include <windows.h>
#include <string>

struct IDirect3DDevice9;

#include "Engine/Utils/NativeBegin.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include "Engine/Utils/NativeEnd.h"

namespace TestSupport
{
  // The test's own temporary folder as a Windows path ending in a backslash
  // ("Z:\tmp\orvane-test.xxxx\"); created by the test runner, removed after.
  std::string TempDir();

  // The same folder as a Unix path (for glibc calls); no trailing slash.
  std::string TempDirUnix();

  // An absolute Unix path turned into the Windows path Wine maps it to; a
  // Windows path or a relative path only has its slashes turned.
  std::string WindowsPath(const std::string &unixPath);

  // Whole files by Unix, Windows or relative path, through the Win32 file
  // calls (the same in the Winelib and the Windows build). A file that cannot
  // be opened reads as ifMissing (empty unless the test tells a missing file
  // from an empty one); its size as -1.
  std::string ReadFileBytes(const std::string &path, const std::string &ifMissing = std::string());
  bool WriteFileBytes(const std::string &path, const std::string &data);
  long long FileSize(const std::string &path);
  bool MakeDirectory(const std::string &path);

  // A symbolic link at link (a Windows path) to target (one that need not
  // exist): Windows' own call where it makes one, else, under Wine (whose
  // call makes nothing), a Unix link made by ln. False when neither did.
  bool MakeSymbolicLink(const std::string &link, const std::string &target);

  // Starts the command line without waiting for it and without keeping its
  // handles (under Wine a Unix program started so gives none to wait on).
  bool StartProgram(std::string command);

  // The file that the ALSA default device of the test run writes to.
  std::string AlsaOutputFile();

  // How many times a text was logged in a log text: every occurrence, plus
  // the repeats the log counted in place of writing an identical line again
  // (the "(the previous line repeated N more times)" line after it).
  int CountLogged(const std::string &log, const std::string &text);

  // The source tree and the build tree (Unix paths).
  std::string SourceDir();
  std::string BuildDir();

  // A program the build made, by its path under the build tree without the
  // ".exe" ("tests/module_fake_engine"), as a Windows path to start it by:
  // the .exe of the Windows build, the .exe.so of the Winelib build.
  std::string BuiltProgram(const std::string &relativePath);

  // Whether this run is the one on the given code page: tests/CMakeLists.txt
  // runs an area's tests named with "CodePage932" once more with the system
  // set to code page 932 (ORVANE_TEST_CODEPAGE naming it), and they skip
  // themselves in every other run. Where that run finds the system on another
  // code page (the locale setup.sh makes is missing), the test fails.
  bool RunsOnCodePage(UINT codePage);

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
