// D3DUtils.h
//
// Small Direct3D helpers of the framework: a Windows cursor or icon turned
// into the device's hardware cursor. (The video memory query is the
// foundation's, Engine/Platform/VideoMemory.h, included here for the
// framework's callers.)
#pragma once

#include <windows.h>
#include <d3d9.h>

#include "Engine/Platform/VideoMemory.h"

#include <string>
#include <vector>

// Makes the device's cursor from a cursor or icon handle (hot spot kept).
HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9 *device, HICON icon);

// The pixels of a cursor from its bitmaps read as 32-bit bottom-up DIBs:
// mask is width x maskHeight words, colour (null for a monochrome cursor)
// width x cursorHeight. A monochrome mask holds the AND mask above the XOR
// mask, so it is twice the cursor height. Rows of out are top to bottom,
// pitch words apart; transparent pixels are 0, the others get alpha 0xFF.
void ConvertCursorPixels(const DWORD *mask, const DWORD *colour, UINT width, UINT cursorHeight, DWORD *out,
                         UINT pitch);
