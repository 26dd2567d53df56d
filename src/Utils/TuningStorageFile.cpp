// TuningStorageFile.cpp: tuning text read through the main storage. Kept
// apart so that programs without the storage layer link without it.
#include "Engine/TuningControl.h"

#include "Engine/SystemUtils.h"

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
