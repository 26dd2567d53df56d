// Screenshot.h
//
// Saves what a monitor shows (the front buffer of a swap chain, desktop
// included) as a JPEG file. Without an explicit name the file goes to the
// user's pictures folder as "<prefix> Screenshot NN.jpg" with the first free
// number. A screenshot that cannot be taken is written to the main log and
// reported by the result; it never ends the program.
//
// Render thread only.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>
#include <string>

// The pictures folder (or "C:\" when it cannot be had), the prefix and
// " Screenshot %02i.jpg" with the first n from 1 to 999 whose file does not
// exist; when all exist, the name for 999.
std::string GetScreenshotFileName(const char *prefix);

// index: the adapter whose display mode gives the picture size and, with
// useIndexAsSwapChain, the swap chain read (swap chain 0 otherwise).
// fileName null: GetScreenshotFileName(prefix); else used unchanged.
// 0 on success; on failure a log line and a failing HRESULT.
HRESULT Screenshot(uint32_t index, bool useIndexAsSwapChain, IDirect3DDevice9 *device,
                   const char *prefix, const char *fileName);
