// StorageFileInputStream.h
//
// A protobuf zero-copy input stream over an open storage file: the file is
// read in pieces of up to 10 MiB into one buffer that protobuf parses from,
// so a package of up to 10 MiB arrives in one read. A read that delivers
// fewer bytes than asked ends the stream and is remembered, so that the
// caller fails the parse instead of using stale buffer contents.
#pragma once

#include <stdint.h>

#include "Engine/Storage/Storage.h"

#include "Engine/Utils/NativeBegin.h"
#include <google/protobuf/io/zero_copy_stream.h>
#include "Engine/Utils/NativeEnd.h"

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream
{
public:
  static constexpr int kBufferSize = 10485760;

  // The file is not owned; the caller closes it.
  explicit StorageFileInputStream(Storage::IStorageFile *file);
  ~StorageFileInputStream() override;

  bool Next(const void **data, int *size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override;

  bool HadShortRead() const { return m_shortRead; }

private:
  Storage::IStorageFile *m_file;
  uint8_t *m_buffer;
  int m_bufferSize;
  int32_t m_handedOut;
  int32_t m_remaining;
  bool m_shortRead;
};
