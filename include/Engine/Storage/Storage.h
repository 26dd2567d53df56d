// Storage.h
//
// The engine's small virtual file system. Every loader opens named files
// through the main storage, which asks an ordered list of storages in turn:
// the program's own RCDATA resources first, then disk folders that loaders
// add for a while. A file belongs to the storage that returned it and is
// given back exactly once through that storage's CloseFile.
#pragma once

#include <stdint.h>
#include <map>
#include <string>
#include <vector>

namespace Storage
{
  // One open file: a size and a position (32-bit byte counts).
  class IStorageFile
  {
  public:
    virtual int GetSize() = 0;
    // Copies count bytes from the position and advances it (never past the end).
    virtual void Read(void *buffer, int count) = 0;
    virtual int Tell() = 0;
    virtual void Seek(int position) = 0;
    // count bytes from the position, valid until the next GetData or
    // ReleaseData or the close; the position is unchanged.
    virtual const void *GetData(int count) = 0;
    virtual void ReleaseData() = 0;
    virtual ~IStorageFile() {}
  };

  // A place that holds named files.
  class IStorage
  {
  public:
    // Null when this storage does not hold the name.
    virtual IStorageFile *OpenFile(const char *name) = 0;
    virtual void CloseFile(IStorageFile *file) = 0;
    // An engine name pattern (TextPattern.h: the ECMAScript subset the
    // engine writes), case-insensitive, matched against whole names.
    // With a list, every match is appended; with null, stops at the first.
    virtual bool FindFiles(const char *pattern, std::vector<std::string> *names) = 0;
    // Seconds since 1970 of the last change; 0 when unknown.
    virtual int64_t GetFileTime(const char */*name*/) { return 0; }
    virtual ~IStorage() {}
  };

  // A storage made of other storages (which it does not own).
  class CMetaStorage : public IStorage
  {
  public:
    IStorageFile *OpenFile(const char *name) override;
    void CloseFile(IStorageFile *file) override;
    bool FindFiles(const char *pattern, std::vector<std::string> *names) override;
    int64_t GetFileTime(const char *name) override;

    void AddStorage(IStorage *storage, bool atFront);
    // Gives back the files the storage opened through this one, then takes
    // it out of the list.
    void RemoveStorage(IStorage *storage);

  protected:
    std::vector<IStorage *> m_storages;
    std::map<IStorageFile *, IStorage *> m_openFiles;
  };

  // The process-wide storage; starts with the program's own resources.
  CMetaStorage *GetMainStorage();
  void SetMainStorage(CMetaStorage *storage);
}

// Appends the lines of a file of the main storage; logs and leaves the list
// as it was when the file cannot be opened or is empty.
void ReadStorageLines(const char *fileName, std::vector<std::string> &lines);
