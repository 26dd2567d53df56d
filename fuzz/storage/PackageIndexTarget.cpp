// PackageIndexTarget.cpp: the index of a package file and the entries it
// points at, read through the package file storage.
#include "core/Fuzz.h"
#include "core/FuzzSupport.h"

#include <string.h>

#include "Storage/SSSFileStorage.h"
#include "FolderNameCheck.h"

namespace
{
  void PutU16(std::string &out, unsigned value)
  {
    out += (char)(value & 0xFF);
    out += (char)(value >> 8);
  }

  void PutU32(std::string &out, uint32_t value)
  {
    for (int i = 0; i < 4; ++i)
      out += (char)(value >> (8 * i));
  }

  // A package of the given entries: the index, then each entry's size and data.
  std::string Package(const std::vector<std::pair<std::string, std::string>> &entries)
  {
    std::string index;
    PutU16(index, (unsigned)entries.size());
    size_t indexSize = 2;
    for (const auto &entry : entries)
      indexSize += 2 + entry.first.size() + 2 + 2 + 8;
    uint64_t offset = 4 + indexSize;
    std::string data;
    for (const auto &entry : entries)
    {
      PutU16(index, (unsigned)entry.first.size());
      index += entry.first;
      PutU16(index, 2);
      index += "GO";
      for (int i = 0; i < 8; ++i)
        index += (char)(offset >> (8 * i));
      PutU32(data, (uint32_t)entry.second.size());
      data += entry.second;
      offset += 4 + entry.second.size();
    }
    std::string package;
    PutU32(package, (uint32_t)index.size());
    return package + index + data;
  }

  class CPackageIndexTarget : public CFuzzTarget
  {
  public:
    CPackageIndexTarget() : CFuzzTarget("package-index") {}

    void Seeds(std::vector<std::string> &seeds) override
    {
      seeds.push_back(Package({{"Dial", "twelve"}, {"Hand", std::string(300, 'h')}}));
      seeds.push_back(Package({{"", ""}}));
      seeds.push_back(Package({}));
    }

    bool Run(const std::string &input) override
    {
      m_files.SetFile("fuzz.sss", input);
      Storage::CSSSFileStorage package;
      bool accepted = false;
      if (package.Open(&m_files, "fuzz.sss"))
      {
        std::vector<std::string> names;
        package.FindFiles(".*", &names);
        for (const std::string &name : names)
        {
          // A texture name the package carries may reach a disk storage.
          FolderNameStaysInside(name);
          Storage::IStorageFile *file = package.OpenFile(name.c_str());
          if (!file)
            continue;
          accepted = true;
          std::string bytes(file->GetSize() > 0 ? file->GetSize() : 0, '\0');
          file->Read(&bytes[0], (int)bytes.size());
          file->Seek(file->GetSize() / 2);
          const void *data = file->GetData(file->GetSize() - file->Tell());
          if (data && bytes.size())
            m_sink += ((const char *)data)[0];
          file->ReleaseData();
          package.CloseFile(file);
        }
      }
      m_sink.clear();
      return accepted;
    }

  private:
    CFuzzMemoryStorage m_files;
    std::string m_sink;
  };

  ORVANE_FUZZ_TARGET(CPackageIndexTarget);
}
