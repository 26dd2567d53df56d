// SSSFileStorage.cpp: named, typed entries of an indexed package file.
#include "Storage/SSSFileStorage.h"

#include <string.h>

#include <vector>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Storage/MemoryRange.h"
#include "Storage/NamePattern.h"

namespace Storage
{
  CSSSFile::CSSSFile(std::unique_ptr<char[]> data, int size)
    : m_data(std::move(data)), m_size(size), m_position(0)
  {
  }

  int CSSSFile::GetSize() { return m_size; }

  void CSSSFile::Read(void *buffer, int count)
  {
    m_position += CopyMemoryRange(m_data.get(), m_size, m_position, buffer, count);
  }

  int CSSSFile::Tell() { return m_position; }

  void CSSSFile::Seek(int position) { m_position = position; }

  const void *CSSSFile::GetData(int)
  {
    return PointInsideRange(m_data.get(), m_size, m_position);
  }

  void CSSSFile::ReleaseData() {}

  CSSSFileStorage::CSSSFileStorage() : m_file(nullptr), m_fileStorage(nullptr) {}

  CSSSFileStorage::~CSSSFileStorage()
  {
    Close();
  }

  void CSSSFileStorage::Close()
  {
    if (m_file && m_fileStorage)
      m_fileStorage->CloseFile(m_file);
    m_file = nullptr;
    m_fileStorage = nullptr;
    m_entries.clear();
    m_fileName.clear();
  }

  bool CSSSFileStorage::Open(IStorage *storage, const char *fileName)
  {
    Close();
    if (!storage || !fileName)
      return false;
    m_file = storage->OpenFile(fileName);
    if (!m_file)
      return false;
    m_fileStorage = storage;
    m_fileName = fileName;
    ReadIndex();
    return true;
  }

  std::string CSSSFileStorage::MakeKey(const std::string &name, const std::string &type)
  {
    static const struct
    {
      const char *type;
      const char *suffix;
    } kSuffixes[] = {
      {"GO", "+object"}, {"C", "+camera"}, {"L", "+light"}, {"M", "+material"}, {"Env", "+environment"},
    };
    for (const auto &s : kSuffixes)
      if (type == s.type)
        return name + s.suffix;
    return name;
  }

  namespace
  {
    // Little-endian fields of the index buffer, never read past its end.
    class CIndexReader
    {
    public:
      CIndexReader(const unsigned char *data, size_t size) : m_data(data), m_size(size), m_pos(0) {}

      bool Bytes(size_t count, const unsigned char **out)
      {
        if (count > m_size - m_pos)
          return false;
        *out = m_data + m_pos;
        m_pos += count;
        return true;
      }
      bool U16(unsigned &value)
      {
        const unsigned char *p;
        if (!Bytes(2, &p))
          return false;
        value = p[0] | (p[1] << 8);
        return true;
      }
      bool U64(uint64_t &value)
      {
        const unsigned char *p;
        if (!Bytes(8, &p))
          return false;
        value = 0;
        for (int i = 7; i >= 0; --i)
          value = (value << 8) | p[i];
        return true;
      }
      bool Text(std::string &text)
      {
        unsigned length;
        const unsigned char *p;
        if (!U16(length) || !Bytes(length, &p))
          return false;
        text.assign(reinterpret_cast<const char *>(p), length);
        return true;
      }

    private:
      const unsigned char *m_data;
      size_t m_size;
      size_t m_pos;
    };

    uint32_t ReadU32(IStorageFile *file)
    {
      unsigned char p[4] = {0, 0, 0, 0};
      file->Read(p, 4);
      return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    }
  }

  void CSSSFileStorage::ReadIndex()
  {
    const int64_t fileSize = m_file->GetSize();
    m_file->Seek(0);
    if (fileSize < 4)
    {
      LogPrintf(MainLog, "Error: Package file \"%s\" is too short for an index.\n", EscapeAnsiText(m_fileName).c_str());
      return;
    }
    const uint32_t indexSize = ReadU32(m_file);
    if ((int64_t)indexSize > fileSize - 4)
    {
      LogPrintf(MainLog, "Error: Package file \"%s\": index size %u runs past the end of the file.\n",
                EscapeAnsiText(m_fileName).c_str(), indexSize);
      return;
    }
    std::vector<unsigned char> index(indexSize);
    if (indexSize)
      m_file->Read(index.data(), (int)indexSize);

    CIndexReader reader(index.data(), index.size());
    unsigned count;
    if (!reader.U16(count))
    {
      LogPrintf(MainLog, "Error: Package file \"%s\": index holds no entry count.\n", EscapeAnsiText(m_fileName).c_str());
      return;
    }
    for (unsigned i = 0; i < count; ++i)
    {
      TEntry entry;
      if (!reader.Text(entry.name) || !reader.Text(entry.type) || !reader.U64(entry.offset))
      {
        LogPrintf(MainLog, "Error: Package file \"%s\": index entry %u of %u runs past the index.\n",
                  EscapeAnsiText(m_fileName).c_str(), i, count);
        return;
      }
      m_entries[MakeKey(entry.name, entry.type)] = entry;
    }
  }

  IStorageFile *CSSSFileStorage::OpenFile(const char *key)
  {
    if (!key || !m_file)
      return nullptr;
    auto it = m_entries.find(key);
    if (it == m_entries.end())
      return nullptr;
    const TEntry &entry = it->second;
    const uint64_t fileSize = (uint64_t)m_file->GetSize();
    if (fileSize < 4 || entry.offset > fileSize - 4)
    {
      LogPrintf(MainLog, "Error: Package entry \"%s\" lies outside the package file.\n", EscapeAnsiText(key).c_str());
      return nullptr;
    }
    m_file->Seek((int)entry.offset);
    const uint64_t size = ReadU32(m_file);
    if (size > fileSize - 4 - entry.offset)
    {
      LogPrintf(MainLog, "Error: Package entry \"%s\" runs past the end of the package file.\n", EscapeAnsiText(key).c_str());
      return nullptr;
    }
    std::unique_ptr<char[]> data(new char[size ? size : 1]);
    if (size)
      m_file->Read(data.get(), (int)size);
    return new CSSSFile(std::move(data), (int)size);
  }

  void CSSSFileStorage::CloseFile(IStorageFile *file)
  {
    delete file;
  }

  bool CSSSFileStorage::FindFiles(const char *pattern, std::vector<std::string> *names)
  {
    return CNamePattern(pattern).Collect(
        m_entries, [](const auto &entry) -> const std::string & { return entry.first; }, names);
  }
}
