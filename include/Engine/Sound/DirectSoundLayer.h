// DirectSoundLayer.h
//
// The process-wide DirectSound 8 device: opened once for the application's
// window with priority cooperation, its primary buffer set to 44100 Hz 16-bit
// stereo, the 3D listener of the primary buffer, and the conversion between
// the engine's volume percentages (0..100) and DirectSound's hundredths of a
// decibel (-10000 silence, 0 full volume).
//
// Scene axes and DirectSound axes differ by the exchange of y and z: every
// vector given to the listener is passed with y and z swapped.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <string>

extern IDirectSound8 *g_pDS;
extern IDirectSoundBuffer *g_pDSBPrimary;
extern IDirectSound3DListener *g_pDSListener;

// Opens the default device for the window; 0 on success, else the failing
// HRESULT (whatever was made so far stays in place until the next open or
// ReleaseDirectSound).
HRESULT InitDirectSound(HWND window);
// Restores a muted primary buffer, releases buffer, listener and device.
HRESULT ReleaseDirectSound();
IDirectSound8 *GetDirectSound();

HRESULT SetListenerDistanceFactor(float metresPerUnit);
HRESULT SetListenerRolloffFactor(float factor);
float GetListenerDistanceFactor();
// Position, velocity, front and top in scene axes (three floats each).
HRESULT SetListenerParameters(const float *position, const float *velocity, const float *front,
                              const float *top, float dopplerFactor);
// Orientation only (front and top in scene axes); the listener keeps the
// position and velocity last set.
HRESULT SetListenerParameters(const float *front, const float *top, float dopplerFactor);
// The last values given to the listener (DirectSound axes).
const DS3DLISTENER &GetListenerParameters();

HRESULT GetSoundDeviceBufferCaps(DSCAPS *caps);
// The device caps copied when the device was opened.
const DSCAPS &GetSoundDeviceCaps();
std::string GetSoundDeviceSpeakerConfig();
// The text of a GetSpeakerConfig value.
std::string SpeakerConfigText(DWORD config);
void ToggleMutePrimary();

// Percent to hundredths of a decibel and back. Percentages are clamped to
// 0..100 (a hand-edited setting may hold more).
int VolumeToDirectSound(int percent);
int VolumeFromDirectSound(int value);

// The symbolic name of an HRESULT, for log lines.
const char *SoundErrorName(HRESULT hr);
