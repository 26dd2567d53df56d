// SoundObject.cpp: sounds in static DirectSound buffers and their list.
#include "Engine/Sound/SoundObject.h"
#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Sound/SoundRead.h"

#include <algorithm>
#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Every SoundObject adds itself here on construction and removes itself on destruction; the
// functions at the end of the file walk this list.
std::vector<SoundObject *> SoundObjectList;

// The live registration of the loading-progress handler, if any.
static const SoundObject::CLoadingProgressRegistration *s_pProgressRegistration = NULL;
// Called by UpdatePosition to fetch an attached object's position.
static SoundObject::ObjectPositionReader s_pPositionReader = NULL;
// Factor applied to every position read through the reader; it is set by UpdateAllSoundPositions.
static float s_fPositionScale = 1.0f;

// Restore attempts of a lost buffer before giving up.
static const int kMaxRestoreAttempts = 100;

// The newest registration becomes the live one and replaces any earlier one.
SoundObject::CLoadingProgressRegistration::CLoadingProgressRegistration(CLoadingProgressHandler &handler)
  : m_Handler(handler)
{
  s_pProgressRegistration = this;
}

SoundObject::CLoadingProgressRegistration::~CLoadingProgressRegistration()
{
  // Clears the pointer only if this registration is still the live one, so destroying an older one
  // does not unhook a newer one.
  if (s_pProgressRegistration == this)
    s_pProgressRegistration = NULL;
}

void SoundObject::SetObjectPositionReader(ObjectPositionReader reader)
{
  s_pPositionReader = reader;
}

SoundObject::SoundObject()
  : m_pDSBuffer(NULL), m_p3DBuffer(NULL), m_nSize(0), m_fDuration(0.0f), m_pReader(NULL),
    m_bPlaying(false), m_nVolumeMin(0), m_nVolumeMax(100), m_nVolume(100), m_bMuted(false),
    m_nRepeatCount(0), m_pObject(NULL), m_nFrequency(0), m_bLooping(false), m_fMinDistance(0.0f),
    m_fMaxDistance(0.0f)
{
  // The 3D parameters start zeroed, with their size set as DirectSound requires.
  memset(&m_3DParams, 0, sizeof(m_3DParams));
  m_3DParams.dwSize = sizeof(DS3DBUFFER);
  m_Position[0] = m_Position[1] = m_Position[2] = 0.0f;
  SoundObjectList.push_back(this);
}

SoundObject::~SoundObject()
{
  // Unlisted first, so the list-wide functions no longer reach a sound that is partly torn down.
  SoundObjectList.erase(std::remove(SoundObjectList.begin(), SoundObjectList.end(), this),
                        SoundObjectList.end());
  if (m_pDSBuffer)
  {
    // Stopped and rewound before release.
    m_pDSBuffer->Stop();
    m_pDSBuffer->SetCurrentPosition(0);
  }
  delete m_pReader;
  // The 3D interface was obtained from the main buffer by QueryInterface and is released before
  // it.
  if (m_p3DBuffer)
    m_p3DBuffer->Release();
  if (m_pDSBuffer)
    m_pDSBuffer->Release();
}

HRESULT SoundObject::Create(unsigned short resourceId, const char *name, int kind, bool with3D,
                            bool withFrequency)
{
  if (!g_pDS)
  {
    LogPrintf(MainLog, "  SoundObject error: No DirectSound interface\n");
    return E_FAIL;
  }
  // Named first: the failure lines of making the buffer name this sound,
  // not the one loaded before.
  if (name && *name)
    m_strName = name;
  else
  {
    char text[32];
    snprintf(text, sizeof(text), "Sound id %u", (unsigned)resourceId);
    m_strName = text;
  }
  // The new buffer's result is passed on unchanged when it fails.
  HRESULT hr = CreateStaticBuffer(resourceId, name, kind, with3D, withFrequency);
  if (FAILED(hr))
    return hr;
  // Copies the decoded data into the buffer; the reader is then closed, since the static buffer
  // now holds everything.
  FillBuffer();
  m_pReader->Close();
  return 0;
}

HRESULT SoundObject::CreateStaticBuffer(unsigned short resourceId, const char *name, int kind,
                                        bool with3D, bool withFrequency)
{
  if (!g_pDS || !g_pDSListener)
  {
    LogPrintf(MainLog, "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
    return E_FAIL;
  }
  // Drops any reader and buffers from an earlier Create, so a SoundObject can be loaded again.
  delete m_pReader;
  m_pReader = NULL;
  if (m_p3DBuffer)
  {
    m_p3DBuffer->Release();
    m_p3DBuffer = NULL;
  }
  if (m_pDSBuffer)
  {
    m_pDSBuffer->Release();
    m_pDSBuffer = NULL;
  }
  // Kind 0 reads WAVE data and kind 1 Ogg Vorbis; any other kind fails with no reader created.
  if (kind == 0)
    m_pReader = new CWaveSoundRead();
  else if (kind == 1)
    m_pReader = new COggSoundRead();
  else
    return E_FAIL;
  HRESULT hr = m_pReader->Open(resourceId, name);
  if (FAILED(hr))
    return hr;

  WAVEFORMATEX format = m_pReader->GetFormat();
  DSBUFFERDESC desc;
  memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(DSBUFFERDESC);
  // Global focus keeps the buffer audible while the application is in the background.
  desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
  if (with3D)
    desc.dwFlags |= DSBCAPS_CTRL3D;
  if (withFrequency)
    desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
  // The buffer is sized to the whole decoded PCM data reported by the reader.
  desc.dwBufferBytes = m_pReader->GetSize();
  desc.lpwfxFormat = &format;
  desc.guid3DAlgorithm = GUID_NULL;
  hr = g_pDS->CreateSoundBuffer(&desc, &m_pDSBuffer, NULL);
  if (FAILED(hr))
  {
    m_pDSBuffer = NULL;
    LogPrintf(MainLog,
              "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
              EscapeAnsiText(m_strName).c_str(), SoundErrorName(hr));
    return hr;
  }
  DSBCAPS caps;
  memset(&caps, 0, sizeof(caps));
  caps.dwSize = sizeof(DSBCAPS);
  m_pDSBuffer->GetCaps(&caps);
  // The size that DirectSound actually allocated is used for every later position and duration
  // calculation.
  m_nSize = caps.dwBufferBytes;
  // Duration in seconds is bytes over bytes per second: 176400 bytes at 44.1 kHz 16-bit stereo
  // (176400 bytes/s) gives 1.0 s. A zero rate gives 0.
  m_fDuration = format.nAvgBytesPerSec ? (float)m_nSize / (float)format.nAvgBytesPerSec : 0.0f;
  m_nFrequency = 0;
  m_pDSBuffer->GetFrequency(&m_nFrequency);

  if (with3D)
  {
    // CreateSoundBuffer can succeed with this code when the requested 3D algorithm is not
    // available; the sound is still kept.
    if (hr == DS_NO_VIRTUALIZATION)
      LogPrintf(MainLog,
                "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
    HRESULT qr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, (void **)&m_p3DBuffer);
    if (FAILED(qr))
    {
      m_p3DBuffer = NULL;
      LogPrintf(MainLog, "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n",
                EscapeAnsiText(m_strName).c_str(), SoundErrorName(qr));
      return qr;
    }
    m_3DParams.dwSize = sizeof(DS3DBUFFER);
    HRESULT pr = m_p3DBuffer->GetAllParameters(&m_3DParams);
    if (FAILED(pr))
      LogPrintf(MainLog,
                "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n",
                EscapeAnsiText(m_strName).c_str(), SoundErrorName(pr));
    // Read, then written back with normal 3D mode, so the other parameters keep the buffer's
    // defaults.
    m_3DParams.dwMode = DS3DMODE_NORMAL;
    pr = m_p3DBuffer->SetAllParameters(&m_3DParams, DS3D_IMMEDIATE);
    if (FAILED(pr))
      LogPrintf(MainLog,
                "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n",
                EscapeAnsiText(m_strName).c_str(), SoundErrorName(pr));
  }
  // Failures of GetAllParameters or SetAllParameters are only logged; the sound remains usable.
  return 0;
}

HRESULT SoundObject::FillBuffer()
{
  if (!m_pReader || !m_pDSBuffer)
    return E_FAIL;
  unsigned size = m_pReader->GetSize();
  // Asks for at least one byte so that an empty sound still gets a valid block.
  char *block = (char *)malloc(size ? size : 1);
  if (!block)
    return E_OUTOFMEMORY;
  unsigned offset = 0;
  unsigned remaining = size;
  while (remaining > 0)
  {
    // Reads in pieces of at most kFillChunk bytes and reports progress to the live handler after
    // each piece.
    unsigned chunk = remaining < kFillChunk ? remaining : kFillChunk;
    unsigned got = 0;
    HRESULT hr = m_pReader->Read(chunk, block + offset, &got);
    if (FAILED(hr))
    {
      free(block);
      return hr;
    }
    // Never trusts a reader that claims more than it was asked for.
    if (got > chunk)
      got = chunk;
    offset += got;
    remaining -= got;
    if (s_pProgressRegistration)
      s_pProgressRegistration->GetHandler().OnProgress(0, 0);
    if (got == 0)
    {
      // The data is shorter than announced: stop instead of asking again.
      free(block);
      return E_FAIL;
    }
  }
  // Rewinds the reader so that a later refill starts again at the first sample.
  m_pReader->Reset();

  void *part1 = NULL, *part2 = NULL;
  DWORD bytes1 = 0, bytes2 = 0;
  // Locks the whole buffer from offset 0; only the first region is filled, with at most bytes1
  // bytes.
  HRESULT hr = m_pDSBuffer->Lock(0, m_nSize, &part1, &bytes1, &part2, &bytes2, 0);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n",
              EscapeAnsiText(m_strName).c_str(), SoundErrorName(hr));
    free(block);
    return hr;
  }
  unsigned copy = offset < bytes1 ? offset : bytes1;
  memcpy(part1, block, copy);
  m_pDSBuffer->Unlock(part1, bytes1, part2, bytes2);
  free(block);
  return 0;
}

HRESULT SoundObject::RestoreBuffers()
{
  if (!m_pDSBuffer)
    return 0;
  DWORD status = 0;
  HRESULT hr = m_pDSBuffer->GetStatus(&status);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
              EscapeAnsiText(m_strName).c_str(), SoundErrorName(hr));
    return hr;
  }
  // Only a lost buffer needs work; otherwise nothing is changed.
  if (status & DSBSTATUS_BUFFERLOST)
  {
    int attempts = 0;
    // Tries up to kMaxRestoreAttempts times, waiting 10 ms only while DirectSound still reports
    // the buffer as lost.
    do
    {
      hr = m_pDSBuffer->Restore();
      if (hr == DSERR_BUFFERLOST)
        Sleep(10);
    } while (FAILED(hr) && ++attempts < kMaxRestoreAttempts);
    if (FAILED(hr))
      return hr;
    // A restored buffer has lost its contents, so it is filled again from the reader.
    hr = FillBuffer();
    if (FAILED(hr))
      return hr;
  }
  return 0;
}

HRESULT SoundObject::PlayBuffer(bool loop)
{
  if (!m_pDSBuffer)
    return E_FAIL;
  HRESULT hr = RestoreBuffers();
  if (FAILED(hr))
    return hr;
  DWORD status = 0;
  hr = m_pDSBuffer->GetStatus(&status);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
              EscapeAnsiText(m_strName).c_str(), SoundErrorName(hr));
    return hr;
  }
  // A buffer that is already playing is rewound rather than started again, so the loop flag of its
  // current Play call stays in effect.
  if (status & DSBSTATUS_PLAYING)
    m_pDSBuffer->SetCurrentPosition(0);
  else
  {
    hr = m_pDSBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
    if (FAILED(hr))
      return hr;
  }
  // A single play; Update counts this down when the buffer stops.
  m_nRepeatCount = 1;
  m_bLooping = loop;
  m_bPlaying = true;
  return 0;
}

HRESULT SoundObject::PlayRepeated(int count)
{
  HRESULT hr = PlayBuffer(false);
  if (FAILED(hr))
    return hr;
  // Overwrites the count set by PlayBuffer. Update decrements it each time the buffer stops and
  // replays while it is non-zero, so 3 plays the sound three times in all.
  m_nRepeatCount = count;
  m_bLooping = false;
  return 0;
}

HRESULT SoundObject::Stop()
{
  if (!m_pDSBuffer)
    return E_FAIL;
  HRESULT hr = m_pDSBuffer->Stop();
  if (FAILED(hr))
    return hr;
  m_bPlaying = false;
  // Rewinds, so the next play starts at the beginning.
  return m_pDSBuffer->SetCurrentPosition(0);
}

unsigned SoundObject::MapVolume(unsigned percent) const
{
  // The full range 0..100 passes through; otherwise the percentage is scaled into [min, max]. With
  // min 20 and max 80, 50% gives 50, 100% gives 80 and 0% gives 20.
  if (m_nVolumeMin != 0 || m_nVolumeMax != 100)
    return (unsigned)((float)percent * 0.01f * (float)((int)m_nVolumeMax - (int)m_nVolumeMin) +
                      (float)m_nVolumeMin);
  return percent;
}

HRESULT SoundObject::SetVolume(unsigned percent)
{
  // Stored before any check, so ToggleMute and SetVolumeRange can reapply it later.
  m_nVolume = percent;
  if (!m_pDSBuffer)
    return E_FAIL;
  unsigned volume = MapVolume(percent);
  // While muted the stored volume changes but the buffer stays at DirectSound's minimum.
  if (m_bMuted)
    return E_FAIL;
  HRESULT hr = m_pDSBuffer->SetVolume(VolumeToDirectSound((int)volume));
  if (FAILED(hr))
    LogPrintf(MainLog, "  SoundObject::SetVolume error: SetVolume for %s returned %s\n",
              EscapeAnsiText(m_strName).c_str(), SoundErrorName(hr));
  return hr;
}

unsigned SoundObject::GetVolume()
{
  if (!m_pDSBuffer)
    return 0;
  LONG value = 0;
  HRESULT hr = m_pDSBuffer->GetVolume(&value);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n",
              EscapeAnsiText(m_strName).c_str(), SoundErrorName(hr));
    return 0;
  }
  // Converts the buffer's value back to the percentage scale; this reflects the mapped, or muted,
  // level rather than m_nVolume.
  return (unsigned)VolumeFromDirectSound(value);
}

void SoundObject::ToggleMute()
{
  // Unmuting reapplies the stored volume through the current range.
  if (m_bMuted)
  {
    m_bMuted = false;
    SetVolume(m_nVolume);
    return;
  }
  if (m_pDSBuffer)
    m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
  m_bMuted = true;
}

void SoundObject::SetVolumeRange(unsigned min, unsigned max)
{
  m_nVolumeMin = min;
  m_nVolumeMax = max;
  // Applies the new range to the stored volume at once; SetVolumeRangeOnly leaves the buffer as it
  // is.
  SetVolume(m_nVolume);
}

void SoundObject::SetVolumeRangeOnly(unsigned min, unsigned max)
{
  m_nVolumeMin = min;
  m_nVolumeMax = max;
}

void SoundObject::UpdatePosition()
{
  // A position is read only for a sound with an attached object and a registered reader; a null
  // result keeps the last position.
  if (m_pObject && s_pPositionReader)
  {
    const float *position = s_pPositionReader(m_pObject);
    if (position)
    {
      m_Position[0] = position[0] * s_fPositionScale;
      m_Position[1] = position[1] * s_fPositionScale;
      m_Position[2] = position[2] * s_fPositionScale;
    }
  }
  if (m_p3DBuffer)
    m_p3DBuffer->SetPosition(m_Position[0], m_Position[2], m_Position[1], DS3D_IMMEDIATE);
}

void SoundObject::Update()
{
  if (m_pObject)
    UpdatePosition();
  if (m_nRepeatCount != 0)
  {
    // When the buffer stops, or there is none, one repetition is used up; a looping buffer keeps
    // playing, so its count stays at 1.
    if (!m_pDSBuffer || !IsPlaying())
    {
      --m_nRepeatCount;
      if (m_nRepeatCount != 0)
        PlayRepeated(m_nRepeatCount);
    }
  }
}

HRESULT SoundObject::SetPosition(const float *position)
{
  // The position is stored even when there is no 3D buffer, for later UpdatePosition calls.
  m_Position[0] = position[0];
  m_Position[1] = position[1];
  m_Position[2] = position[2];
  if (!m_p3DBuffer)
    return E_FAIL;
  // Same swap of the second and third coordinates as in UpdatePosition.
  return m_p3DBuffer->SetPosition(position[0], position[2], position[1], DS3D_IMMEDIATE);
}

HRESULT SoundObject::GetPosition(float *position)
{
  if (!m_p3DBuffer)
    return E_FAIL;
  D3DVECTOR value;
  HRESULT hr = m_p3DBuffer->GetPosition(&value);
  if (SUCCEEDED(hr))
  {
    position[0] = value.x;
    position[1] = value.y;
    position[2] = value.z;
  }
  return hr;
}

HRESULT SoundObject::SetVelocity(const float *velocity)
{
  if (!m_p3DBuffer)
    return E_FAIL;
  // Velocity uses the same swap of the second and third elements.
  return m_p3DBuffer->SetVelocity(velocity[0], velocity[2], velocity[1], DS3D_IMMEDIATE);
}

HRESULT SoundObject::GetVelocity(float *velocity)
{
  if (!m_p3DBuffer)
    return E_FAIL;
  D3DVECTOR value;
  HRESULT hr = m_p3DBuffer->GetVelocity(&value);
  if (SUCCEEDED(hr))
  {
    velocity[0] = value.x;
    velocity[1] = value.y;
    velocity[2] = value.z;
  }
  return hr;
}

HRESULT SoundObject::SetConeAngles(DWORD inside, DWORD outside)
{
  if (!m_p3DBuffer)
    return E_FAIL;
  return m_p3DBuffer->SetConeAngles(inside, outside, DS3D_IMMEDIATE);
}

HRESULT SoundObject::SetMinMaxDistance(float minDistance, float maxDistance)
{
  if (!m_p3DBuffer)
    return E_FAIL;
  // The minimum distance is kept above zero.
  if (minDistance < FLT_EPSILON)
    minDistance = FLT_EPSILON;
  m_fMinDistance = minDistance;
  m_fMaxDistance = maxDistance;
  // Refreshes the position and velocity in the saved parameters so that SetAllParameters does not
  // overwrite them with older values.
  m_p3DBuffer->GetPosition(&m_3DParams.vPosition);
  m_p3DBuffer->GetVelocity(&m_3DParams.vVelocity);
  m_3DParams.dwSize = sizeof(DS3DBUFFER);
  m_3DParams.flMinDistance = minDistance;
  m_3DParams.flMaxDistance = maxDistance;
  HRESULT hr = m_p3DBuffer->SetAllParameters(&m_3DParams, DS3D_IMMEDIATE);
  if (FAILED(hr))
    LogPrintf(MainLog,
              "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
              EscapeAnsiText(m_strName).c_str(), SoundErrorName(hr));
  return hr;
}

HRESULT SoundObject::SetObjectProperties(const float *position, const float *velocity,
                                         float minDistance, float maxDistance)
{
  if (!m_p3DBuffer)
    return E_FAIL;
  m_Position[0] = position[0];
  m_Position[1] = position[1];
  m_Position[2] = position[2];
  m_fMinDistance = minDistance;
  m_fMaxDistance = maxDistance;
  m_3DParams.dwSize = sizeof(DS3DBUFFER);
  // The swap of the second and third coordinates is applied to both position and velocity here.
  m_3DParams.vPosition.x = position[0];
  m_3DParams.vPosition.y = position[2];
  m_3DParams.vPosition.z = position[1];
  m_3DParams.vVelocity.x = velocity[0];
  m_3DParams.vVelocity.y = velocity[2];
  m_3DParams.vVelocity.z = velocity[1];
  m_3DParams.flMinDistance = minDistance;
  m_3DParams.flMaxDistance = maxDistance;
  HRESULT hr = m_p3DBuffer->SetAllParameters(&m_3DParams, DS3D_IMMEDIATE);
  if (FAILED(hr))
    LogPrintf(MainLog,
              "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
              EscapeAnsiText(m_strName).c_str(), SoundErrorName(hr));
  return hr;
}

HRESULT SoundObject::SetDistancesFrom(const DS3DBUFFER &parameters)
{
  return SetMinMaxDistance(parameters.flMinDistance, parameters.flMaxDistance);
}

HRESULT SoundObject::GetAllParameters(DS3DBUFFER *parameters)
{
  if (!m_p3DBuffer)
    return E_FAIL;
  parameters->dwSize = sizeof(DS3DBUFFER);
  return m_p3DBuffer->GetAllParameters(parameters);
}

void SoundObject::GetSavedDistances(float &minDistance, float &maxDistance) const
{
  minDistance = m_fMinDistance;
  maxDistance = m_fMaxDistance;
}

bool SoundObject::IsPlaying()
{
  if (!m_pDSBuffer)
    return false;
  DWORD status = 0;
  if (FAILED(m_pDSBuffer->GetStatus(&status)))
    return false;
  return (status & DSBSTATUS_PLAYING) != 0;
}

DSBCAPS SoundObject::GetCaps()
{
  DSBCAPS caps;
  memset(&caps, 0, sizeof(caps));
  caps.dwSize = sizeof(DSBCAPS);
  // With no buffer the caps remain zeroed apart from their size.
  if (m_pDSBuffer)
    m_pDSBuffer->GetCaps(&caps);
  return caps;
}

bool SoundObject::IsInSoftware()
{
  // Also true when there is no buffer, since zeroed caps carry no hardware flag.
  return (GetCaps().dwFlags & DSBCAPS_LOCHARDWARE) == 0;
}

DWORD SoundObject::GetFrequency()
{
  DWORD frequency = 0;
  if (m_pDSBuffer)
    m_pDSBuffer->GetFrequency(&frequency);
  return frequency;
}

HRESULT SoundObject::SetFrequency(DWORD frequency)
{
  if (!m_pDSBuffer)
    return E_FAIL;
  const DSCAPS &caps = GetSoundDeviceCaps();
  // Each limit applies only when the device reports it as non-zero; the frequency is clamped into
  // that range.
  if (caps.dwMinSecondarySampleRate && frequency < caps.dwMinSecondarySampleRate)
    frequency = caps.dwMinSecondarySampleRate;
  if (caps.dwMaxSecondarySampleRate && frequency > caps.dwMaxSecondarySampleRate)
    frequency = caps.dwMaxSecondarySampleRate;
  return m_pDSBuffer->SetFrequency(frequency);
}

float SoundObject::GetPlayPosition()
{
  if (!m_pDSBuffer || !m_nSize)
    return -1.0f;
  DWORD play = 0, write = 0;
  if (FAILED(m_pDSBuffer->GetCurrentPosition(&play, &write)))
    return -1.0f;
  // Converts the play cursor from bytes to seconds: byte 88200 of 176400 in a 1.0 s sound gives
  // 0.5 s. It gives -1 when there is no buffer or it is empty.
  return (float)play / (float)m_nSize * m_fDuration;
}

HRESULT SoundObject::SetPlayPosition(float seconds)
{
  // Accepts only positions from 0 up to, but not including, the duration.
  if (!m_pDSBuffer || seconds < 0.0f || seconds >= m_fDuration)
    return E_FAIL;
  // Seconds to bytes: 0.25 s of a 1.0 s, 176400-byte sound gives byte 44100.
  DWORD bytes = (DWORD)(seconds / m_fDuration * (float)m_nSize);
  return m_pDSBuffer->SetCurrentPosition(bytes);
}

int ToggleMuteAllSounds()
{
  for (SoundObject *sound : SoundObjectList)
    sound->ToggleMute();
  // Returns the number of sounds that were toggled.
  return (int)SoundObjectList.size();
}

void UpdateAllSounds()
{
  for (SoundObject *sound : SoundObjectList)
    sound->Update();
}

SoundObject *FindSoundByObject(Object *object)
{
  // Returns the first listed sound attached to that object.
  for (SoundObject *sound : SoundObjectList)
    if (sound->GetAttachedObject() == object)
      return sound;
  return NULL;
}

void UpdateAllSoundPositions(float scale)
{
  // The scale is stored for later UpdatePosition calls as well.
  s_fPositionScale = scale;
  for (SoundObject *sound : SoundObjectList)
    sound->UpdatePosition();
}

float GetSoundPositionScale()
{
  return s_fPositionScale;
}
