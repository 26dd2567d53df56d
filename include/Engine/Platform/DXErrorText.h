// DXErrorText.h
//
// Symbolic names of Direct3D, D3DX and common COM result codes for log lines
// ("D3DERR_DEVICELOST", "E_OUTOFMEMORY"). The platform's own name lookup
// misses several codes under Wine, so a table of our own answers first and
// the platform's lookup serves the rest.
#pragma once

#include <windows.h>

// Never null; "Unknown" for a code no table knows.
const char *GetDXErrorName(HRESULT hr);
