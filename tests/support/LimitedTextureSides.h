// LimitedTextureSides.h
//
// CLimitedTextureSides: a real device that reports a smaller largest
// texture than it has, for as long as the object lives, so that what the
// loaders do on a device of 2048 x 2048 textures is seen on the test
// display. The device's method table is copied with GetDeviceCaps replaced
// (the caps of the device, the largest texture sides cut to the limit), and
// the device is pointed at the copy; everything that calls the device (the
// engine, D3DX) then sees the limit. The original table is put back when
// the object goes. One at a time: the limit is process-wide.
#pragma once

#include <windows.h>
#include <d3d9.h>

namespace TestSupport
{
  class CLimitedTextureSides
  {
  public:
    CLimitedTextureSides(IDirect3DDevice9 *device, DWORD side);
    ~CLimitedTextureSides();
    CLimitedTextureSides(const CLimitedTextureSides &) = delete;
    CLimitedTextureSides &operator=(const CLimitedTextureSides &) = delete;

  private:
    // The methods of the device's table: IDirect3DDevice9Ex's, which the
    // runtime's devices share whether or not they were made as Ex.
    static const int kMethods = 134;

    IDirect3DDevice9 *m_device;
    void **m_original;
    void *m_table[kMethods];
  };
}
