// SSSFileStorage.h
//
// A storage over one indexed package file: a 32-bit index size, the index
// (a 16-bit entry count, then per entry a 16-bit-length name, a 16-bit-length
// type word and a 64-bit data offset), and at each offset a 32-bit data size
// followed by the data. Entries are known by their name plus a suffix taken
// from the type word ("GO" -> "+object", "C" -> "+camera", "L" -> "+light",
// "M" -> "+material", "Env" -> "+environment"; any other: the bare name).
// The package file is opened through another storage and given back to it.
// Every length and offset of the package is checked against the index and
// the file before it is used; a malformed package is logged and serves what
// could be read safely.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "Engine/Storage/Storage.h"

namespace Storage
{
  // One entry's bytes, owned.
  class CSSSFile : public IStorageFile
  {
  public:
    CSSSFile(std::unique_ptr<char[]> data, int size);

    int GetSize() override;
    // Copies at most what is left after the position.
    void Read(void *buffer, int count) override;
    int Tell() override;
    void Seek(int position) override;
    const void *GetData(int count) override;
    void ReleaseData() override;

  private:
    std::unique_ptr<char[]> m_data;
    int m_size;
    int m_position;
  };

  class CSSSFileStorage : public IStorage
  {
  public:
    struct TEntry
    {
      std::string name;
      std::string type;
      uint64_t offset = 0;
    };

    CSSSFileStorage();
    ~CSSSFileStorage() override;

    // Opens the package through the storage and reads its index; false when
    // the storage does not hold it. A second call gives the first package back.
    bool Open(IStorage *storage, const char *fileName);

    // Looks the key up exactly (case-sensitive).
    IStorageFile *OpenFile(const char *key) override;
    void CloseFile(IStorageFile *file) override;
    bool FindFiles(const char *pattern, std::vector<std::string> *names) override;

    // The key of an entry with this name and type word.
    static std::string MakeKey(const std::string &name, const std::string &type);

  private:
    void ReadIndex();
    void Close();

    IStorageFile *m_file;
    IStorage *m_fileStorage;
    std::map<std::string, TEntry> m_entries;
    std::string m_fileName;
  };
}
