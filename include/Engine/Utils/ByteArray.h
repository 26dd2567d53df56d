// ByteArray.h
//
// A resizable block of bytes: the system-memory copy of a pooled buffer and
// the vertex and index data a mesh keeps. The bytes live in a std::string,
// so the vertex and index bytes a package parse produced can be taken over
// without a copy; a mesh and its buffers then share one block.
//
// Use:
//   std::shared_ptr<ByteArray> bytes = std::make_shared<ByteArray>(std::move(parsed));
//   const uint16_t *indices = bytes->As<uint16_t>();
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>

class ByteArray
{
public:
  ByteArray() {}
  // size zero bytes.
  explicit ByteArray(size_t size) : m_bytes(size, '\0') {}
  // Takes the bytes over; 'bytes' is left empty.
  explicit ByteArray(std::string &&bytes) : m_bytes(std::move(bytes)) {}

  uint8_t *data() { return (uint8_t *)&m_bytes[0]; }
  const uint8_t *data() const { return (const uint8_t *)m_bytes.data(); }
  size_t size() const { return m_bytes.size(); }
  bool empty() const { return m_bytes.empty(); }
  uint8_t &operator[](size_t i) { return data()[i]; }
  uint8_t operator[](size_t i) const { return data()[i]; }
  // Added bytes are zero.
  void resize(size_t size) { m_bytes.resize(size, '\0'); }

  // The bytes as an array of T: Count<T>() whole elements.
  template <class T> T *As() { return (T *)data(); }
  template <class T> const T *As() const { return (const T *)data(); }
  template <class T> size_t Count() const { return m_bytes.size() / sizeof(T); }

private:
  std::string m_bytes;
};
