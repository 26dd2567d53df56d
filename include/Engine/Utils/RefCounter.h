// RefCounter.h
//
// RefCounter: the small intrusive reference count shared by meshes and
// managed textures. Holders keep the object through an intrusive pointer
// (boost::intrusive_ptr works with the two hooks below): taking a reference
// adds 1, dropping one subtracts 1 and deletes the object when the count
// reaches 0. Render thread only: the count is a plain integer.
#pragma once

#include <stdint.h>

class RefCounter
{
public:
  RefCounter() : m_refCount(0) {}
  // Pure: a RefCounter is only ever part of a mesh or texture, so the
  // compiler never guesses "delete this" to be the deletion of a bare
  // RefCounter (which, placed after another base, it would see freed at an
  // offset into the block).
  virtual ~RefCounter() = 0;

  void AddRef() { ++m_refCount; }
  void Release()
  {
    if (--m_refCount == 0)
      delete this;
  }
  int32_t GetRefCount() const { return m_refCount; }

private:
  RefCounter(const RefCounter &);
  RefCounter &operator=(const RefCounter &);

  int32_t m_refCount;
};

inline RefCounter::~RefCounter()
{
}

inline void intrusive_ptr_add_ref(RefCounter *object)
{
  object->AddRef();
}

inline void intrusive_ptr_release(RefCounter *object)
{
  object->Release();
}
