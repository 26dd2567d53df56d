// DeviceStateDump.h
//
// A debugging aid: DumpDeviceState writes what the device of the state cache
// is set to at one moment of drawing into a folder: RenderStates.txt,
// TextureStageStates.txt (stages 0 to 7), Matrices.txt (from the state
// cache's transform cache), every bound texture's levels (and cube faces) as
// BMP files, Material.txt and Shaders.txt. Text files have CR LF line ends.
// A file that cannot be written is skipped; nothing is logged.
//
// The name and value texts of states are available on their own as well.
// Render thread only.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <string>

void DumpDeviceState(const std::string &folder);

// "Undefined: %u" for a number outside the tables; an empty value text for a
// value the state's table does not list.
std::string GetRenderStateName(DWORD state);
std::string GetRenderStateValueText(DWORD state, DWORD value);
std::string GetTextureStageStateName(DWORD type);
std::string GetTextureStageStateValueText(DWORD type, DWORD value);
std::string GetSamplerStateName(DWORD type);
std::string GetSamplerStateValueText(DWORD type, DWORD value);
// "Undefined" for a type outside the table.
std::string GetTransformStateName(DWORD type);
// Sixteen "%f" values, ", " between the values of a row, "\n" after each row.
std::string MatrixToText(const D3DMATRIX &matrix);
// One state read from the device, as its value text.
std::string GetRenderStateText(IDirect3DDevice9 *device, DWORD state);
std::string GetTextureStageStateText(IDirect3DDevice9 *device, DWORD stage, DWORD type);
