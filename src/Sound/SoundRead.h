// SoundRead.h
//
// The audio code reads sound data through CSoundRead: PCM bytes and their
// WAVEFORMATEX. CWaveSoundRead reads RIFF WAVE data through the multimedia
// file functions; COggSoundRead decodes Ogg Vorbis to 16-bit signed
// little-endian PCM. Both take their data from an RCDATA resource of the
// program (the resource id when it is not 0, else the name) when there is
// one, and otherwise open the name as a file path.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <stdint.h>
#include <string>
#include "Engine/Utils/NativeBegin.h"
#include <vorbis/vorbisfile.h>
#include "Engine/Utils/NativeEnd.h"

class CSoundRead
{
public:
  virtual ~CSoundRead() {}
  virtual HRESULT Open(unsigned short resourceId, const char *name) = 0;
  // Back to the first byte of the PCM data.
  virtual HRESULT Reset() = 0;
  virtual HRESULT Read(unsigned bytes, char *buffer, unsigned *bytesRead) = 0;
  virtual HRESULT Close() = 0;
  virtual unsigned GetSize() = 0;
  virtual WAVEFORMATEX GetFormat() = 0;
  virtual unsigned GetRemaining() = 0;
};

// The RCDATA resource a reader opens: by id when it is not 0, else by name.
HRSRC FindSoundResource(unsigned short resourceId, const char *name);

class CWaveSoundRead : public CSoundRead
{
public:
  CWaveSoundRead();
  ~CWaveSoundRead() override;
  HRESULT Open(unsigned short resourceId, const char *name) override;
  HRESULT Reset() override;
  HRESULT Read(unsigned bytes, char *buffer, unsigned *bytesRead) override;
  HRESULT Close() override;
  // Bytes of PCM data not yet read; the whole data right after Open or Reset.
  unsigned GetSize() override;
  WAVEFORMATEX GetFormat() override;
  unsigned GetRemaining() override { return 0; }

  // The whole format (with the extra bytes of a non-PCM format), or null.
  const WAVEFORMATEX *GetFullFormat() const { return m_pFormat; }

  // Opens a RIFF WAVE image in memory (the caller keeps it while the reader
  // is open); what Open does with a resource. The name is the one the log
  // lines give the image.
  HRESULT OpenMemory(const void *data, uint32_t size, const char *name = "a memory image");

private:
  HRESULT ReadMMIO();
  // Reads the header of the opened mmio handle and finds the data.
  HRESULT ReadOpened();

  WAVEFORMATEX *m_pFormat;
  HMMIO m_hMmio;
  MMCKINFO m_ckData;
  MMCKINFO m_ckRiff;
  // Bytes the opened image really holds (to check chunk sizes against).
  LONG m_nTotalBytes;
  // What was opened, for the log: the file, the resource or the image.
  std::string m_strSource;
};

// The same steps on an mmio handle and two chunk records.
HRESULT WaveOpenFile(const char *fileName, HMMIO *mmio, WAVEFORMATEX **format, MMCKINFO *riff);
HRESULT WaveStartDataRead(HMMIO *mmio, MMCKINFO *data, MMCKINFO *riff);
HRESULT WaveReadFile(HMMIO mmio, UINT bytes, BYTE *buffer, MMCKINFO *data, UINT *bytesRead);

class COggSoundRead : public CSoundRead
{
public:
  COggSoundRead();
  ~COggSoundRead() override;
  HRESULT Open(unsigned short resourceId, const char *name) override;
  HRESULT Reset() override;
  HRESULT Read(unsigned bytes, char *buffer, unsigned *bytesRead) override;
  HRESULT Close() override;
  unsigned GetSize() override { return m_nPcmSize; }
  WAVEFORMATEX GetFormat() override { return m_Format; }
  // Samples per channel not yet decoded.
  unsigned GetRemaining() override;

  float GetTotalTime();
  float GetTimePosition();

  // Decodes an Ogg Vorbis image in memory through the memory callbacks (the
  // caller keeps it while the reader is open); what Open does with a
  // resource. The name is the one the log lines give the image.
  HRESULT OpenMemory(const void *data, uint32_t size, const char *name = "a memory image");

  // A resource image or any memory block the reader decodes from.
  struct TMemorySource
  {
    const unsigned char *data;
    uint32_t size;
    uint32_t position;
  };
  static size_t MemoryRead(void *ptr, size_t size, size_t count, void *source);
  static int MemorySeek(void *source, ogg_int64_t offset, int whence);
  static int MemoryClose(void *source);
  static long MemoryTell(void *source);

private:
  // The format and PCM size of the opened decoder.
  HRESULT OpenedDecoder();
  // Closes a decoder that reported it cannot set itself up (true), with a
  // log line; false for any other result.
  bool CloseWhenBroken(long result, const char *operation);

  bool m_bOpen;
  OggVorbis_File m_Decoder;
  ov_callbacks m_Callbacks;
  TMemorySource m_Memory;
  unsigned m_nPcmSize;
  WAVEFORMATEX m_Format;
  HGLOBAL m_hResource;
  HANDLE m_hFile;
  // What was opened, for the log: the file, the resource or the image.
  std::string m_strSource;
};
