// ColourPack.h
//
// Four float channels (0 to 1) to an A8R8G8B8 D3DCOLOR: a channel is 255 when
// at least 1, 0 when at most 0 (or not a number), else the integer part of
// value x 255 + 0.5. ColourVector goes the other way, for effect constants.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9math.h>

inline DWORD PackColourChannel(float value)
{
  if (value >= 1.0f)
    return 255;
  if (!(value > 0.0f))
    return 0;
  return (DWORD)(value * 255.0f + 0.5f);
}

inline D3DCOLOR PackColour(float r, float g, float b, float a)
{
  return (PackColourChannel(a) << 24) | (PackColourChannel(r) << 16) | (PackColourChannel(g) << 8) |
         PackColourChannel(b);
}

// An A8R8G8B8 colour as (r, g, b, a), each channel / 255.
inline D3DXVECTOR4 ColourVector(D3DCOLOR colour)
{
  return D3DXVECTOR4(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                     ((colour >> 24) & 0xFF) / 255.0f);
}
