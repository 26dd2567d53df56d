// StorageLines.cpp: the lines of a text file of the main storage.
#include "Engine/Utils/SystemUtils.h"

#include <vector>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Storage/Storage.h"

void ReadStorageLines(const char *fileName, std::vector<std::string> &lines)
{
  Storage::IStorage *storage = Storage::GetMainStorage();
  Storage::IStorageFile *file = storage->OpenFile(fileName);
  int size = file ? file->GetSize() : 0;
  if (size <= 0)
  {
    storage->CloseFile(file);
    LogPrintf(MainLog, "Error: Failed to open strings file name \"%s\".\n", EscapeAnsiText(fileName).c_str());
    return;
  }
  std::vector<char> data(size);
  file->Seek(0);
  file->Read(data.data(), size);
  storage->CloseFile(file);
  SplitStorageLines(data.data(), data.size(), lines);
}
