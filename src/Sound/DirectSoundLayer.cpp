// DirectSoundLayer.cpp: the process-wide DirectSound device and listener.
#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"

#include <objbase.h>
#include <dxerr9.h>
#include <math.h>
#include <string.h>

IDirectSound8 *g_pDS = NULL;
IDirectSoundBuffer *g_pDSBPrimary = NULL;
IDirectSound3DListener *g_pDSListener = NULL;

static DSCAPS s_DeviceCaps;
static DS3DLISTENER s_ListenerParams;
static LONG s_nSavedPrimaryVolume = 0;
static bool s_bPrimaryMuted = false;
// True from a complete open to the release.
static bool s_bOpen = false;

const char *SoundErrorName(HRESULT hr)
{
  const char *name = DXGetErrorString9A(hr);
  return name ? name : "Unknown";
}

IDirectSound8 *GetDirectSound()
{
  return g_pDS;
}

static BOOL CALLBACK EnumerateSoundDevice(LPGUID /*guid*/, LPCSTR description, LPCSTR module,
                                          LPVOID /*context*/)
{
  LogPrintf(MainLog, " Sound device: %s\n", EscapeAnsiText(description ? description : "").c_str());
  LogPrintf(MainLog, " Device module: %s\n", EscapeAnsiText(module ? module : "").c_str());
  return TRUE;
}

HRESULT GetSoundDeviceBufferCaps(DSCAPS *caps)
{
  memset(caps, 0, sizeof(*caps));
  caps->dwSize = sizeof(DSCAPS);
  if (!g_pDS)
    return E_FAIL;
  HRESULT hr = g_pDS->GetCaps(caps);
  if (FAILED(hr))
    LogPrintf(MainLog, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n",
              SoundErrorName(hr));
  return hr;
}

const DSCAPS &GetSoundDeviceCaps()
{
  return s_DeviceCaps;
}

std::string SpeakerConfigText(DWORD config)
{
  switch (DSSPEAKER_CONFIG(config))
  {
  case DSSPEAKER_DIRECTOUT:
    return "The audio is passed through directly, without being configured for speakers.";
  case DSSPEAKER_HEADPHONE:
    return "The audio is played through headphones.";
  case DSSPEAKER_MONO:
    return "The audio is played through a single speaker.";
  case DSSPEAKER_QUAD:
    return "The audio is played through quadraphonic speakers.";
  case DSSPEAKER_STEREO:
  {
    std::string text = "The audio is played through stereo speakers.\n";
    switch (DSSPEAKER_GEOMETRY(config))
    {
    case 5:
      text += "The speakers are directed over an arc of 5 degrees.";
      break;
    case 10:
      text += "The speakers are directed over an arc of 10 degrees.";
      break;
    case 20:
      text += "The speakers are directed over an arc of 20 degrees.";
      break;
    case 180:
      text += "The speakers are directed over an arc of 180 degrees.";
      break;
    }
    return text;
  }
  case DSSPEAKER_SURROUND:
    return "The audio is played through surround speakers.";
  case DSSPEAKER_5POINT1:
    return "The audio is played through a speaker arrangement of five surround speakers with a "
           "subwoofer.";
  case DSSPEAKER_7POINT1:
    return "The audio is played through a speaker arrangement of seven surround speakers with a "
           "subwoofer.";
  }
  return "unknown speaker config";
}

std::string GetSoundDeviceSpeakerConfig()
{
  if (!g_pDS)
    return "unknown speaker config";
  DWORD config = 0;
  HRESULT hr = g_pDS->GetSpeakerConfig(&config);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n",
              SoundErrorName(hr));
    return "unknown speaker config";
  }
  return SpeakerConfigText(config);
}

static void LogDeviceCaps(const DSCAPS &caps)
{
  LogPrintf(MainLog, " Sound device parameters:\n");
  if (caps.dwFlags & DSCAPS_EMULDRIVER)
    LogPrintf(MainLog, "  is being emulated through the waveform-audio functions\n");
  if (caps.dwFlags & DSCAPS_PRIMARY16BIT)
    LogPrintf(MainLog, "  supports primary sound buffers with 16-bit samples\n");
  if (caps.dwFlags & DSCAPS_PRIMARYSTEREO)
    LogPrintf(MainLog, "  supports stereo primary buffers\n");
  if (caps.dwFlags & DSCAPS_SECONDARY16BIT)
    LogPrintf(MainLog, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n");
  if (caps.dwFlags & DSCAPS_SECONDARYSTEREO)
    LogPrintf(MainLog, "  supports hardware-mixed stereo secondary buffers\n");
  LogPrintf(MainLog, "  supports sample rates from %u Hz to %u Hz\n",
            (unsigned)caps.dwMinSecondarySampleRate, (unsigned)caps.dwMaxSecondarySampleRate);
  LogPrintf(MainLog, "  number of unallocated static buffers %u\n",
            (unsigned)caps.dwFreeHwMixingStaticBuffers);
  LogPrintf(MainLog, "  maximum number of static buffers %u\n",
            (unsigned)caps.dwMaxHwMixingStaticBuffers);
  LogPrintf(MainLog, "  number of unallocated 3-D buffers %u\n",
            (unsigned)caps.dwFreeHw3DStaticBuffers);
  LogPrintf(MainLog, "  maximum number of static 3-D buffers %u\n",
            (unsigned)caps.dwMaxHw3DStaticBuffers);
}

namespace
{
  // What an earlier, failed open left behind is let go before a new try.
  void ReleaseDeviceObjects()
  {
    if (g_pDSListener)
      g_pDSListener->Release();
    if (g_pDSBPrimary)
      g_pDSBPrimary->Release();
    if (g_pDS)
      g_pDS->Release();
    g_pDSListener = NULL;
    g_pDSBPrimary = NULL;
    g_pDS = NULL;
  }

  // The primary buffer with volume control, else without it.
  HRESULT CreatePrimaryBuffer()
  {
    DSBUFFERDESC desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    HRESULT hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, NULL);
    if (SUCCEEDED(hr))
      return hr;
    g_pDSBPrimary = NULL;
    LogPrintf(MainLog,
              "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
              SoundErrorName(hr));
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, NULL);
    if (FAILED(hr))
    {
      g_pDSBPrimary = NULL;
      LogPrintf(MainLog, "  InitDirectSound error: CreateSoundBuffer returned %s\n",
                SoundErrorName(hr));
    }
    return hr;
  }

  // The listener of the primary buffer and its parameters as they start.
  HRESULT OpenListener()
  {
    HRESULT hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener, (void **)&g_pDSListener);
    if (FAILED(hr))
    {
      g_pDSListener = NULL;
      LogPrintf(MainLog,
                "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
                SoundErrorName(hr));
      return hr;
    }
    memset(&s_ListenerParams, 0, sizeof(s_ListenerParams));
    s_ListenerParams.dwSize = sizeof(DS3DLISTENER);
    g_pDSListener->GetAllParameters(&s_ListenerParams);
    return hr;
  }

  // 44.1 kHz 16-bit stereo for the primary buffer.
  HRESULT SetPrimaryFormat()
  {
    WAVEFORMATEX format;
    memset(&format, 0, sizeof(format));
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    HRESULT hr = g_pDSBPrimary->SetFormat(&format);
    if (FAILED(hr))
      LogPrintf(MainLog, "  InitDirectSound error: SetFormat returned %s\n", SoundErrorName(hr));
    return hr;
  }
}

HRESULT InitDirectSound(HWND window)
{
  // The music may ask again after the sounds opened the device.
  if (s_bOpen)
    return 0;
  HRESULT hr = CoInitialize(NULL);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "  InitDirectSound error: CoInitialize returned %s\n", SoundErrorName(hr));
    return hr;
  }
  ReleaseDeviceObjects();

  DirectSoundEnumerateA(EnumerateSoundDevice, NULL);
  hr = DirectSoundCreate8(NULL, &g_pDS, NULL);
  if (FAILED(hr))
  {
    g_pDS = NULL;
    LogPrintf(MainLog, "  InitDirectSound error: DirectSoundCreate8 returned %s\n",
              SoundErrorName(hr));
    return hr;
  }

  GetSoundDeviceBufferCaps(&s_DeviceCaps);
  LogDeviceCaps(s_DeviceCaps);
  LogPrintf(MainLog, "%s\n", GetSoundDeviceSpeakerConfig().c_str());

  hr = g_pDS->SetCooperativeLevel(window, DSSCL_PRIORITY);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "  InitDirectSound error: SetCooperativeLevel returned %s\n",
              SoundErrorName(hr));
    return hr;
  }
  hr = CreatePrimaryBuffer();
  if (FAILED(hr))
    return hr;
  hr = OpenListener();
  if (FAILED(hr))
    return hr;
  hr = SetPrimaryFormat();
  if (FAILED(hr))
    return hr;

  s_nSavedPrimaryVolume = 0;
  g_pDSBPrimary->GetVolume(&s_nSavedPrimaryVolume);
  s_bPrimaryMuted = false;
  s_bOpen = true;
  return 0;
}

HRESULT ReleaseDirectSound()
{
  s_bOpen = false;
  if (s_bPrimaryMuted && g_pDSBPrimary)
    g_pDSBPrimary->SetVolume(s_nSavedPrimaryVolume);
  s_bPrimaryMuted = false;
  if (g_pDSBPrimary)
  {
    LogPrintf(MainLog, " Release g_pDSBPrimary\n");
    g_pDSBPrimary->Release();
    g_pDSBPrimary = NULL;
  }
  if (g_pDSListener)
  {
    LogPrintf(MainLog, " Release g_pDSListener\n");
    g_pDSListener->Release();
    g_pDSListener = NULL;
  }
  if (g_pDS)
  {
    LogPrintf(MainLog, " Release g_pDS\n");
    g_pDS->Release();
    g_pDS = NULL;
  }
  CoUninitialize();
  return 0;
}

HRESULT SetListenerDistanceFactor(float metresPerUnit)
{
  if (!g_pDSListener)
    return E_FAIL;
  HRESULT hr = g_pDSListener->SetDistanceFactor(metresPerUnit, DS3D_IMMEDIATE);
  if (FAILED(hr))
    LogPrintf(MainLog, "  SetDistanceFactor error: SetDistanceFactor returned %s\n",
              SoundErrorName(hr));
  s_ListenerParams.flDistanceFactor = metresPerUnit;
  return hr;
}

HRESULT SetListenerRolloffFactor(float factor)
{
  if (!g_pDSListener)
    return E_FAIL;
  HRESULT hr = g_pDSListener->SetRolloffFactor(factor, DS3D_IMMEDIATE);
  if (FAILED(hr))
    LogPrintf(MainLog, "  SetRolloffFactor error: SetRolloffFactor returned %s\n",
              SoundErrorName(hr));
  s_ListenerParams.flRolloffFactor = factor;
  return hr;
}

float GetListenerDistanceFactor()
{
  if (!g_pDSListener)
    return 0.0f;
  D3DVALUE factor = 0.0f;
  HRESULT hr = g_pDSListener->GetDistanceFactor(&factor);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "  GetDistanceFactor error: GetDistanceFactor returned %s\n",
              SoundErrorName(hr));
    return 0.0f;
  }
  return factor;
}

static void SwapYZ(D3DVECTOR &out, const float *in)
{
  out.x = in[0];
  out.y = in[2];
  out.z = in[1];
}

HRESULT SetListenerParameters(const float *position, const float *velocity, const float *front,
                              const float *top, float dopplerFactor)
{
  s_ListenerParams.dwSize = sizeof(DS3DLISTENER);
  SwapYZ(s_ListenerParams.vPosition, position);
  SwapYZ(s_ListenerParams.vVelocity, velocity);
  SwapYZ(s_ListenerParams.vOrientFront, front);
  SwapYZ(s_ListenerParams.vOrientTop, top);
  s_ListenerParams.flDopplerFactor = dopplerFactor;
  if (!g_pDSListener)
    return E_FAIL;
  return g_pDSListener->SetAllParameters(&s_ListenerParams, DS3D_IMMEDIATE);
}

HRESULT SetListenerParameters(const float *front, const float *top, float dopplerFactor)
{
  s_ListenerParams.dwSize = sizeof(DS3DLISTENER);
  SwapYZ(s_ListenerParams.vOrientFront, front);
  SwapYZ(s_ListenerParams.vOrientTop, top);
  s_ListenerParams.flDopplerFactor = dopplerFactor;
  if (!g_pDSListener)
    return E_FAIL;
  return g_pDSListener->SetAllParameters(&s_ListenerParams, DS3D_IMMEDIATE);
}

const DS3DLISTENER &GetListenerParameters()
{
  return s_ListenerParams;
}

void ToggleMutePrimary()
{
  if (!g_pDSBPrimary)
    return;
  if (!s_bPrimaryMuted)
  {
    g_pDSBPrimary->SetVolume(DSBVOLUME_MIN);
    s_bPrimaryMuted = true;
  }
  else
  {
    g_pDSBPrimary->SetVolume(s_nSavedPrimaryVolume);
    s_bPrimaryMuted = false;
  }
}

int VolumeToDirectSound(int percent)
{
  if (percent <= 0)
    return DSBVOLUME_MIN;
  // Above 100 percent would be a gain, which DirectSound refuses (the volume
  // would silently stay as it was): full volume is the most there is.
  if (percent >= 100)
    return DSBVOLUME_MAX;
  float value = 5000.0f * log10f((float)percent * 0.01f) + 0.5f;
  int result = (int)floorf(value);
  return result < DSBVOLUME_MIN ? DSBVOLUME_MIN : result;
}

int VolumeFromDirectSound(int value)
{
  if (value <= DSBVOLUME_MIN)
    return 0;
  return (int)floorf(100.0f * powf(10.0f, (float)value * 0.0002f) + 0.5f);
}
