// StorageFileInputStream.cpp: a storage file as a protobuf input stream.
#include "Scene/StorageFileInputStream.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace
{
  // 32-byte aligned blocks: the C library of Windows has its own calls for them.
  uint8_t *AllocateAligned(size_t size)
  {
#if defined(__WINE__)
    return (uint8_t *)aligned_alloc(32, (size + 31) & ~(size_t)31);
#else
    return (uint8_t *)_aligned_malloc(size, 32);
#endif
  }

  void FreeAligned(uint8_t *block)
  {
#if defined(__WINE__)
    free(block);
#else
    _aligned_free(block);
#endif
  }
}

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile *file)
  : m_file(file), m_buffer(NULL), m_bufferSize(0), m_handedOut(0), m_remaining(0),
    m_shortRead(false)
{
  m_remaining = std::max(file->GetSize(), 0);
  // No larger than the file: a small package does not cost 10 MiB.
  m_bufferSize = std::max(std::min(kBufferSize, m_remaining), 32);
  m_buffer = AllocateAligned((size_t)m_bufferSize);
  if (m_buffer)
    memset(m_buffer, 0, m_bufferSize);
}

StorageFileInputStream::~StorageFileInputStream()
{
  FreeAligned(m_buffer);
}

bool StorageFileInputStream::Next(const void **data, int *size)
{
  if (m_remaining <= 0 || m_shortRead || !m_buffer)
    return false;
  int n = std::min(m_bufferSize, m_remaining);
  int before = m_file->Tell();
  m_file->Read(m_buffer, n);
  int got = m_file->Tell() - before;
  if (got != n)
  {
    // The file ended early (or could not be read): nothing more is handed out.
    m_shortRead = true;
    return false;
  }
  *data = m_buffer;
  *size = n;
  m_handedOut += n;
  m_remaining -= n;
  return true;
}

void StorageFileInputStream::BackUp(int count)
{
  m_file->Seek(m_file->Tell() - count);
  m_handedOut -= count;
  m_remaining += count;
}

bool StorageFileInputStream::Skip(int count)
{
  if (count < 0 || count > m_remaining)
  {
    // Protobuf expects the stream at its end after a failed skip.
    m_file->Seek(m_file->Tell() + m_remaining);
    m_handedOut += m_remaining;
    m_remaining = 0;
    return false;
  }
  m_file->Seek(m_file->Tell() + count);
  m_handedOut += count;
  m_remaining -= count;
  return true;
}

int64_t StorageFileInputStream::ByteCount() const
{
  return m_handedOut;
}
