// SoundObject.h
//
// One sound held whole in a static DirectSound secondary buffer: decoded
// once at load (WAVE or Ogg Vorbis), optionally with a 3D buffer that follows
// a scene object, with its own volume range and mute. Every sound object is
// in the process-wide SoundObjectList (creation order, not owned) from its
// construction to its destruction, so the application can update and mute
// all sounds at once.
//
// Positions and velocities are kept in scene axes; the 3D buffer gets them
// with y and z exchanged.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <string>
#include <vector>

class CSoundRead;
class Object;

class SoundObject
{
public:
  // Called after every chunk of sound data read (both arguments 0).
  class CLoadingProgressHandler
  {
  public:
    virtual void OnProgress(DWORD a, DWORD b) = 0;
    virtual ~CLoadingProgressHandler() {}
  };
  // Sound loading reports to the handler while this registration lives;
  // the handler must outlive it. A newer registration takes the place of an
  // older one; the end of a registration that was replaced changes nothing.
  class CLoadingProgressRegistration
  {
  public:
    explicit CLoadingProgressRegistration(CLoadingProgressHandler &handler);
    ~CLoadingProgressRegistration();
    CLoadingProgressRegistration(const CLoadingProgressRegistration &) = delete;
    CLoadingProgressRegistration &operator=(const CLoadingProgressRegistration &) = delete;

    CLoadingProgressHandler &GetHandler() const { return m_Handler; }

  private:
    CLoadingProgressHandler &m_Handler;
  };

  // The world position of a scene object (three floats); the scene layer
  // puts its reader in place. Without one an attached sound keeps its
  // stored position.
  typedef const float *(*ObjectPositionReader)(Object *object);
  static void SetObjectPositionReader(ObjectPositionReader reader);

  // Bytes read from the reader at a time while filling.
  static const unsigned kFillChunk = 100000;

  SoundObject();
  ~SoundObject();

  // kind 0 WAVE, 1 Ogg Vorbis.
  HRESULT Create(unsigned short resourceId, const char *name, int kind, bool with3D,
                 bool withFrequency);
  HRESULT PlayBuffer(bool loop);
  HRESULT PlayRepeated(int count);
  HRESULT Stop();
  HRESULT SetVolume(unsigned percent);
  unsigned GetVolume();
  void ToggleMute();
  void SetVolumeRange(unsigned min, unsigned max);
  void SetVolumeRangeOnly(unsigned min, unsigned max);
  void Update();

  HRESULT RestoreBuffers();

  void AttachObject(Object *object) { m_pObject = object; }
  void DetachObject() { m_pObject = NULL; }
  Object *GetAttachedObject() const { return m_pObject; }
  void UpdatePosition();

  HRESULT SetPosition(const float *position);
  HRESULT GetPosition(float *position);
  HRESULT SetVelocity(const float *velocity);
  HRESULT GetVelocity(float *velocity);
  HRESULT SetConeAngles(DWORD inside, DWORD outside);
  HRESULT SetMinMaxDistance(float minDistance, float maxDistance);
  HRESULT SetObjectProperties(const float *position, const float *velocity, float minDistance,
                              float maxDistance);
  HRESULT SetDistancesFrom(const DS3DBUFFER &parameters);
  HRESULT GetAllParameters(DS3DBUFFER *parameters);
  void GetSavedDistances(float &minDistance, float &maxDistance) const;

  bool IsPlaying();
  bool Has3DBuffer() const { return m_p3DBuffer != NULL; }
  bool IsInSoftware();
  DSBCAPS GetCaps();
  const std::string &GetName() const { return m_strName; }
  float GetDuration() const { return m_fDuration; }
  unsigned GetSize() const { return m_nSize; }
  DWORD GetFrequency();
  DWORD GetStoredFrequency() const { return m_nFrequency; }
  HRESULT SetFrequency(DWORD frequency);
  bool IsMuted() const { return m_bMuted; }
  int GetRepeatCount() const { return m_nRepeatCount; }
  // Play position in seconds (-1 without a buffer).
  float GetPlayPosition();
  HRESULT SetPlayPosition(float seconds);

  IDirectSoundBuffer *m_pDSBuffer;

private:
  HRESULT CreateStaticBuffer(unsigned short resourceId, const char *name, int kind, bool with3D,
                             bool withFrequency);
  HRESULT FillBuffer();
  unsigned MapVolume(unsigned percent) const;

  IDirectSound3DBuffer *m_p3DBuffer;
  DS3DBUFFER m_3DParams;
  unsigned m_nSize;
  float m_fDuration;
  CSoundRead *m_pReader;
  bool m_bPlaying;
  std::string m_strName;
  unsigned m_nVolumeMin, m_nVolumeMax;
  unsigned m_nVolume;
  bool m_bMuted;
  int m_nRepeatCount;
  float m_Position[3];
  Object *m_pObject;
  DWORD m_nFrequency;
  bool m_bLooping;
  float m_fMinDistance, m_fMaxDistance;
};

extern std::vector<SoundObject *> SoundObjectList;

// ToggleMute on every sound of the list, in order; returns their number.
int ToggleMuteAllSounds();
// Update on every sound of the list, in order.
void UpdateAllSounds();
// The first sound attached to the object, or null.
SoundObject *FindSoundByObject(Object *object);
// Refreshes every sound's position from its object; positions are scaled by
// the factor (1.0 at start).
void UpdateAllSoundPositions(float scale);
float GetSoundPositionScale();
