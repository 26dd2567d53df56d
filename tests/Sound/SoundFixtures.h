// SoundFixtures.h: small sound fixtures made in the tests (Ogg Vorbis tones
// through libvorbisenc, WAVE images, files in the test's folder) and the
// DirectSound device of a test.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

namespace SoundFixtures
{
  typedef std::vector<unsigned char> Bytes;

  // An Ogg Vorbis file of a sine tone; with pagePerPacket every packet gets
  // a page of its own (many small pages).
  Bytes MakeOggTone(double seconds, int rate = 44100, int channels = 2, double hertz = 440.0,
                    bool pagePerPacket = false);
  // An Ogg Vorbis stream the decoder opens but cannot set itself up for:
  // its one codebook gives three entries a one-bit word each (more words
  // than one bit can tell apart). One short audio packet follows.
  Bytes MakeOggWithBrokenCodebook();
  // The header pages of a short tone, then four pages of zero bytes far
  // apart whose granule positions (2^46, 2^26, 71913, 0) mislead a search
  // for a sample.
  Bytes MakeOggWithWildGranules();
  // A RIFF WAVE image; fmtSize 16 for a plain PCM format chunk. declaredData
  // (when not 0) is written as the data chunk's size instead of the real one.
  Bytes MakeWave(const Bytes &pcm, int rate, int channels, int bits, unsigned declaredData = 0);
  // A WAVE image with a non-PCM tag and extra format bytes.
  Bytes MakeWaveWithExtra(int tag, unsigned short extraBytes, const Bytes &data);
  // 16-bit PCM of a sine tone.
  Bytes MakePcmTone(double seconds, int rate, int channels, double hertz);

  // Writes the bytes into the test's folder; returns the Windows path.
  std::string WriteTempFile(const std::string &name, const Bytes &bytes);
  std::string WriteTempText(const std::string &name, const std::string &text);

  // Opens DirectSound for a hidden window of its own (once per process);
  // false when there is no sound device.
  bool OpenSoundDevice();

  // The ALSA output of the test run.
  class CAlsaCapture
  {
  public:
    // Remembers how much has been written so far.
    CAlsaCapture();
    // Seconds of sound (not silence) written since, and the longest silent
    // gap between the first and the last sound.
    void Measure(double &soundSeconds, double &longestGapSeconds);

  private:
    long long m_nStart;
  };

  // Calls the step every few milliseconds for the time given.
  template <class F>
  void RunFor(double seconds, F step)
  {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < (DWORD)(seconds * 1000.0))
    {
      step();
      Sleep(10);
    }
  }

  // Calls the step until it returns true or the time is over; its result.
  template <class F>
  bool RunUntil(double seconds, F step)
  {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < (DWORD)(seconds * 1000.0))
    {
      if (step())
        return true;
      Sleep(10);
    }
    return false;
  }
}
