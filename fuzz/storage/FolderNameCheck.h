// FolderNameCheck.h: the storage fuzz targets' check of a name that a disk
// storage would join to its folder. Whatever FolderNameRefusal and the
// full-path bound (FullPathLength under MAX_PATH) let through
// must stay below the folder once Windows has made a full path of it (its
// own rules: "..", trailing dots and blanks, drives, devices); a name that
// would leave it is a finding (the program aborts).
#pragma once

#include <windows.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Engine/Storage/DiskStorage.h"

inline bool FolderNameStaysInside(const std::string &input)
{
  std::string name(input.c_str()); // a name ends at its first NUL
  static const char kRoot[] = "C:\\fuzz\\root\\";
  if (Storage::FolderNameRefusal(name.c_str()) || Storage::FullPathLength(kRoot, name.c_str()) >= MAX_PATH)
    return false;
  std::string joined = kRoot + name;
  char full[4096];
  DWORD length = GetFullPathNameA(joined.c_str(), sizeof(full), full, NULL);
  if (length == 0 || length >= sizeof(full))
    return true; // Windows makes no path of it: nothing can be opened
  bool inside = true;
  for (size_t i = 0; i + 1 < sizeof(kRoot); ++i)
    if (tolower((unsigned char)full[i]) != tolower((unsigned char)kRoot[i]))
      inside = false;
  if (!inside)
  {
    fprintf(stderr, "accepted name leaves the folder: \"%s\" -> \"%s\"\n", name.c_str(), full);
    abort();
  }
  return true;
}
