// BassLibrary.cpp: run-time binding of the optional BASS library.
#include "Sound/BassLibrary.h"
#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Utils/Log.h"

#include <string.h>

#include <string>

TBassFunctions g_Bass;

static HMODULE DefaultOpen(const char *name)
{
  return LoadProgramLibrary(name);
}

static FARPROC DefaultFind(HMODULE module, const char *name)
{
  return GetProcAddress(module, name);
}

static void DefaultClose(HMODULE module)
{
  FreeLibrary(module);
}

static const TBassModuleCalls s_DefaultCalls = {DefaultOpen, DefaultFind, DefaultClose};
static const TBassModuleCalls *s_pCalls = &s_DefaultCalls;

void SetBassModuleCalls(const TBassModuleCalls *calls)
{
  s_pCalls = calls ? calls : &s_DefaultCalls;
}

// Mute count of the shared stream volume and the volume to restore.
static int s_nMutedTracks = 0;
static DWORD s_nSavedStreamVolume = 10000;

template <class F>
static void Bind(HMODULE module, F &target, const char *name)
{
  target = FunctionCast<F>(s_pCalls->find(module, name));
}

bool LoadBassLibrary(const char *name, HMODULE &module)
{
  memset(&g_Bass, 0, sizeof(g_Bass));
  s_nMutedTracks = 0;
  module = s_pCalls->open(name);
  if (!module)
  {
    LogPrintf(MainLog, "Loading bass library FAILED!\n");
    return false;
  }
  Bind(module, g_Bass.BASS_Init, "BASS_Init");
  Bind(module, g_Bass.BASS_Free, "BASS_Free");
  Bind(module, g_Bass.BASS_SetConfig, "BASS_SetConfig");
  Bind(module, g_Bass.BASS_GetConfig, "BASS_GetConfig");
  Bind(module, g_Bass.BASS_GetVersion, "BASS_GetVersion");
  Bind(module, g_Bass.BASS_StreamCreateFile, "BASS_StreamCreateFile");
  Bind(module, g_Bass.BASS_StreamFree, "BASS_StreamFree");
  Bind(module, g_Bass.BASS_ChannelPlay, "BASS_ChannelPlay");
  Bind(module, g_Bass.BASS_ChannelStop, "BASS_ChannelStop");
  Bind(module, g_Bass.BASS_ErrorGetCode, "BASS_ErrorGetCode");
  Bind(module, g_Bass.BASS_ChannelIsActive, "BASS_ChannelIsActive");
  Bind(module, g_Bass.BASS_ChannelFlags, "BASS_ChannelFlags");
  Bind(module, g_Bass.BASS_PluginLoad, "BASS_PluginLoad");
  Bind(module, g_Bass.BASS_ChannelGetPosition, "BASS_ChannelGetPosition");
  Bind(module, g_Bass.BASS_ChannelBytes2Seconds, "BASS_ChannelBytes2Seconds");
  Bind(module, g_Bass.BASS_ChannelGetLength, "BASS_ChannelGetLength");

  bool complete = g_Bass.BASS_Init && g_Bass.BASS_Free && g_Bass.BASS_SetConfig &&
                  g_Bass.BASS_GetConfig && g_Bass.BASS_GetVersion &&
                  g_Bass.BASS_StreamCreateFile && g_Bass.BASS_StreamFree &&
                  g_Bass.BASS_ChannelPlay && g_Bass.BASS_ChannelStop &&
                  g_Bass.BASS_ChannelIsActive && g_Bass.BASS_ChannelFlags &&
                  g_Bass.BASS_ChannelGetPosition && g_Bass.BASS_ChannelBytes2Seconds &&
                  g_Bass.BASS_ChannelGetLength;
  if (!complete)
  {
    if (g_Bass.BASS_GetVersion)
      LogPrintf(MainLog, "Can't use bass library %x\n", (unsigned)g_Bass.BASS_GetVersion());
    return false;
  }
  LogPrintf(MainLog, "Using bass library %x\n", (unsigned)g_Bass.BASS_GetVersion());
  if (!g_Bass.BASS_Init(-1, 44100, 0, NULL, NULL))
  {
    LogPrintf(MainLog, "Bass init FAILED with error: %d!\n",
              g_Bass.BASS_ErrorGetCode ? g_Bass.BASS_ErrorGetCode() : -1);
    return false;
  }
  static const char *const plugins[] = {"basswma.dll", "bassmidi.dll", "bassflac.dll",
                                        "bass_aac.dll"};
  if (!g_Bass.BASS_PluginLoad)
    LogPrintf(MainLog, "Bass: no BASS_PluginLoad function found!\n");
  else
  {
    for (const char *plugin : plugins)
    {
      // By full path: the library would otherwise search for its plug-ins
      // the way Windows searches for DLLs.
      std::string path = ProgramLibraryPath(plugin);
      if (path.empty() || !g_Bass.BASS_PluginLoad(path.c_str(), 0))
        LogPrintf(MainLog, "Bass: FAILED to load %s with error: %d!\n", plugin,
                  g_Bass.BASS_ErrorGetCode ? g_Bass.BASS_ErrorGetCode() : -1);
    }
  }
  return true;
}

void FreeBassLibrary(HMODULE module, bool usable)
{
  if (usable && g_Bass.BASS_Free)
    g_Bass.BASS_Free();
  if (module)
    s_pCalls->close(module);
  memset(&g_Bass, 0, sizeof(g_Bass));
  s_nMutedTracks = 0;
}

void BassSetStreamVolume(int percent)
{
  DWORD value = (DWORD)(percent < 0 ? 0 : percent) * 100;
  if (s_nMutedTracks > 0)
    s_nSavedStreamVolume = value;
  else if (g_Bass.BASS_SetConfig)
    g_Bass.BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, value);
}

void BassMuteStreams()
{
  if (!g_Bass.BASS_SetConfig || !g_Bass.BASS_GetConfig)
    return;
  if (s_nMutedTracks++ == 0)
  {
    s_nSavedStreamVolume = g_Bass.BASS_GetConfig(BASS_CONFIG_GVOL_STREAM);
    g_Bass.BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, 0);
  }
}

void BassUnmuteStreams()
{
  if (!g_Bass.BASS_SetConfig || s_nMutedTracks == 0)
    return;
  if (--s_nMutedTracks == 0)
    g_Bass.BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, s_nSavedStreamVolume);
}

bool BassStreamsMuted()
{
  return s_nMutedTracks > 0;
}
