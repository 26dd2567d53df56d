// BassLibrary.h
//
// The optional BASS audio library, loaded at run time from the program's own
// folder (never from the current folder or PATH) and bound
// function by function into one process-wide table. Without the library (or
// without a required function, or when its init fails) the music player uses
// its own back ends.
//
// The global stream volume (option 5) is shared by every BASS stream; its
// mute is counted here so that several muted tracks restore it only when the
// last one is unmuted.
#pragma once

#include <windows.h>
#include <stdint.h>

typedef uint64_t BASS_QWORD;

struct TBassFunctions
{
  BOOL(WINAPI *BASS_Init)(int device, DWORD freq, DWORD flags, HWND window, const void *clsid);
  BOOL(WINAPI *BASS_Free)();
  BOOL(WINAPI *BASS_SetConfig)(DWORD option, DWORD value);
  DWORD(WINAPI *BASS_GetConfig)(DWORD option);
  DWORD(WINAPI *BASS_GetVersion)();
  DWORD(WINAPI *BASS_StreamCreateFile)(BOOL memory, const void *file, BASS_QWORD offset,
                                       BASS_QWORD length, DWORD flags);
  BOOL(WINAPI *BASS_StreamFree)(DWORD handle);
  BOOL(WINAPI *BASS_ChannelPlay)(DWORD handle, BOOL restart);
  BOOL(WINAPI *BASS_ChannelStop)(DWORD handle);
  int(WINAPI *BASS_ErrorGetCode)();
  DWORD(WINAPI *BASS_ChannelIsActive)(DWORD handle);
  DWORD(WINAPI *BASS_ChannelFlags)(DWORD handle, DWORD flags, DWORD mask);
  DWORD(WINAPI *BASS_PluginLoad)(const char *file, DWORD flags);
  BASS_QWORD(WINAPI *BASS_ChannelGetPosition)(DWORD handle, DWORD mode);
  double(WINAPI *BASS_ChannelBytes2Seconds)(DWORD handle, BASS_QWORD position);
  BASS_QWORD(WINAPI *BASS_ChannelGetLength)(DWORD handle, DWORD mode);
};

extern TBassFunctions g_Bass;

const DWORD BASS_CONFIG_GVOL_STREAM = 5;
const DWORD BASS_SAMPLE_LOOP = 4;
const DWORD BASS_ACTIVE_PLAYING = 1;

// How the library is opened and its functions found: LoadProgramLibrary (the
// name in the program's own folder, nowhere else), GetProcAddress and
// FreeLibrary unless a test puts others in place.
struct TBassModuleCalls
{
  HMODULE (*open)(const char *name);
  FARPROC (*find)(HMODULE module, const char *name);
  void (*close)(HMODULE module);
};
void SetBassModuleCalls(const TBassModuleCalls *calls);

// Loads and binds the library, inits it and loads its plug-ins; the module
// handle is returned (null when absent) and the result tells whether BASS
// can be used. A module without every required function stays loaded.
bool LoadBassLibrary(const char *name, HMODULE &module);
// BASS_Free when usable, then unloads the module.
void FreeBassLibrary(HMODULE module, bool usable);

// The shared global stream volume, in BASS units (percent x 100).
void BassSetStreamVolume(int percent);
void BassMuteStreams();
void BassUnmuteStreams();
bool BassStreamsMuted();
