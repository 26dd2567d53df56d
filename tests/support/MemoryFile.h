// MemoryFile.h: a storage file over bytes held in memory, for the storages
// that tests make.
#pragma once

#include <string.h>

#include <algorithm>
#include <string>
#include <utility>

#include "Engine/Storage/Storage.h"

namespace TestSupport
{
  // Reads stop at the end; seeks stay within the bytes.
  class CMemoryFile : public Storage::IStorageFile
  {
  public:
    explicit CMemoryFile(std::string bytes) : m_bytes(std::move(bytes)), m_position(0) {}
    int GetSize() override { return (int)m_bytes.size(); }
    void Read(void *buffer, int count) override
    {
      count = std::max(0, std::min(count, (int)m_bytes.size() - m_position));
      memcpy(buffer, m_bytes.data() + m_position, count);
      m_position += count;
    }
    int Tell() override { return m_position; }
    void Seek(int position) override
    {
      m_position = std::max(0, std::min(position, (int)m_bytes.size()));
    }
    const void *GetData(int) override { return m_bytes.data() + m_position; }
    void ReleaseData() override {}

  private:
    std::string m_bytes;
    int m_position;
  };
}
