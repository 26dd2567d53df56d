// TuningStorageFile.cpp: tuning text read through the main storage. A member
// of the tuning control kept with the storage, the floor it reads from:
// programs without the storage layer link without it.
#include "Engine/Utils/TuningControl.h"

#include "Engine/Storage/Storage.h"

bool TuningControl::LoadStorageFile(const std::string &path, int mode)
{
  std::vector<std::string> lines;
  ReadStorageLines(path.c_str(), lines);
  bool result = true;
  for (const std::string &line : lines)
    if (!m_pLoader->ParseLine(line, mode))
    {
      result = false;
      break;
    }
  FinishLoad();
  return result;
}
