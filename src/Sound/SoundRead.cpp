// SoundRead.cpp: the WAVE and Ogg Vorbis PCM readers.
#include "Sound/SoundRead.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"

#include <dsound.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

HRSRC FindSoundResource(unsigned short resourceId, const char *name)
{
  // A non-zero id takes precedence over the name; both are looked up as RCDATA resources of the
  // executable.
  if (resourceId)
    return FindResourceA(NULL, MAKEINTRESOURCEA(resourceId), (LPCSTR)RT_RCDATA);
  if (name && *name)
    return FindResourceA(NULL, name, (LPCSTR)RT_RCDATA);
  return NULL;
}

// What a reader opened, as its log lines name it.
static std::string SoundSourceName(unsigned short resourceId, const char *name)
{
  if (resourceId)
    return "resource " + std::to_string(resourceId);
  // Gives the resource id, otherwise the name, otherwise a placeholder.
  return name && *name ? name : "(no name)";
}

// ---------------------------------------------------------------------------
// WAVE

// Finds the chunk of that id among the chunks of the RIFF form, one chunk
// after the other, from the current position. A chunk that would have to be
// skipped but runs past the end of the image ends the search: the
// multimedia functions' own search adds such a size in 32 bits, lands
// before the chunk again and never ends.
static MMRESULT FindWaveChunk(HMMIO mmio, MMCKINFO *chunk, const MMCKINFO *riff, FOURCC id,
                              const char *source)
{
  // Records the current position and the image's length, then returns to the recorded position
  // before searching.
  const LONG here = mmioSeek(mmio, 0, SEEK_CUR);
  const LONG end = mmioSeek(mmio, 0, SEEK_END);
  if (here < 0 || end < 0 || mmioSeek(mmio, here, SEEK_SET) != here)
    return MMIOERR_CANNOTSEEK;
  for (;;)
  {
    MMRESULT result = mmioDescend(mmio, chunk, riff, 0);
    if (result != 0)
      return result;
    if (chunk->ckid == id)
      return 0;
    // The next chunk starts after this chunk's data plus a pad byte when the size is odd, computed
    // in 64 bits: data at offset 20 with size 7 gives 28.
    const uint64_t next = (uint64_t)chunk->dwDataOffset + chunk->cksize + (chunk->cksize & 1);
    if (next > (uint64_t)end)
    {
      LogPrintf(MainLog, "  ReadMMIO error: chunk of %u bytes at offset %u runs past the end of %s (%ld bytes)\n",
                (unsigned)chunk->cksize, (unsigned)chunk->dwDataOffset - 8, EscapeAnsiText(source).c_str(), (long)end);
      return MMIOERR_CHUNKNOTFOUND;
    }
    if (mmioSeek(mmio, (LONG)next, SEEK_SET) != (LONG)next)
      return MMIOERR_CANNOTSEEK;
  }
}

// Reads the RIFF header and the format; on success the format is allocated
// (18 bytes, or 18 plus the extra bytes of a non-PCM format).
static HRESULT ReadWaveHeader(HMMIO mmio, MMCKINFO *riff, WAVEFORMATEX **format, const char *source)
{
  *format = NULL;
  MMRESULT result = mmioDescend(mmio, riff, NULL, 0);
  if (result != 0)
  {
    LogPrintf(MainLog, "  ReadMMIO error: mmioDescend returned %x\n", (unsigned)result);
    return E_FAIL;
  }
  if (riff->ckid != FOURCC_RIFF || riff->fccType != mmioFOURCC('W', 'A', 'V', 'E'))
  {
    LogPrintf(MainLog, "  ReadMMIO error: not RIFF/WAVE format\n");
    return E_FAIL;
  }
  MMCKINFO chunk;
  memset(&chunk, 0, sizeof(chunk));
  result = FindWaveChunk(mmio, &chunk, riff, mmioFOURCC('f', 'm', 't', ' '), source);
  if (result != 0)
  {
    LogPrintf(MainLog, "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n",
              (unsigned)result);
    return E_FAIL;
  }
  // The fmt chunk must hold at least the 16-byte PCM format.
  if (chunk.cksize < sizeof(PCMWAVEFORMAT))
  {
    LogPrintf(MainLog, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
    return E_FAIL;
  }
  PCMWAVEFORMAT pcm;
  if (mmioRead(mmio, (HPSTR)&pcm, sizeof(pcm)) != (LONG)sizeof(pcm))
  {
    LogPrintf(MainLog, "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
    return E_FAIL;
  }
  WAVEFORMATEX *made = NULL;
  // Plain PCM carries no extra bytes, so cbSize is set to 0.
  if (pcm.wf.wFormatTag == WAVE_FORMAT_PCM)
  {
    made = (WAVEFORMATEX *)calloc(1, sizeof(WAVEFORMATEX));
    memcpy(made, &pcm, sizeof(pcm));
    made->cbSize = 0;
  }
  else
  {
    // Other formats give the count of extra bytes next, followed by the bytes themselves, which
    // are stored just past the WAVEFORMATEX.
    WORD extra = 0;
    if (mmioRead(mmio, (HPSTR)&extra, sizeof(extra)) != (LONG)sizeof(extra))
    {
      LogPrintf(MainLog, "  ReadMMIO error: mmioRead returned != size of WORD\n");
      return E_FAIL;
    }
    made = (WAVEFORMATEX *)calloc(1, sizeof(WAVEFORMATEX) + extra);
    memcpy(made, &pcm, sizeof(pcm));
    made->cbSize = extra;
    if (mmioRead(mmio, (HPSTR)(made + 1), extra) != (LONG)extra)
    {
      LogPrintf(MainLog, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
      free(made);
      return E_FAIL;
    }
  }
  // Leaves the fmt chunk so that the position is past its end.
  result = mmioAscend(mmio, &chunk, 0);
  if (result != 0)
  {
    LogPrintf(MainLog, "  ReadMMIO error: mmioAscend returned %x\n", (unsigned)result);
    free(made);
    return E_FAIL;
  }
  *format = made;
  return S_OK;
}

static HRESULT StartWaveData(HMMIO mmio, MMCKINFO *data, MMCKINFO *riff, const char *source)
{
  // Skips the 4-byte WAVE form type, so the search starts at the first subchunk whatever was read
  // before.
  if (mmioSeek(mmio, riff->dwDataOffset + sizeof(FOURCC), SEEK_SET) == -1)
  {
    LogPrintf(MainLog, "  WaveStartDataRead error: mmioSeek returned -1\n");
    return E_FAIL;
  }
  memset(data, 0, sizeof(*data));
  MMRESULT result = FindWaveChunk(mmio, data, riff, mmioFOURCC('d', 'a', 't', 'a'), source);
  if (result != 0)
  {
    LogPrintf(MainLog, "  WaveStartDataRead error: mmioDescend returned %x\n", (unsigned)result);
    return E_FAIL;
  }
  return S_OK;
}

static HRESULT ReadWaveData(HMMIO mmio, UINT bytes, BYTE *buffer, MMCKINFO *data, UINT *bytesRead)
{
  *bytesRead = 0;
  MMIOINFO info;
  MMRESULT result = mmioGetInfo(mmio, &info, 0);
  if (result != 0)
  {
    LogPrintf(MainLog, "  WaveReadFile error: mmioGetInfo returned %x\n", (unsigned)result);
    return E_FAIL;
  }
  // Never reads past the data chunk. cksize is decreased by the amount taken, so it always holds
  // the bytes still unread; GetSize reports this, and Reset restores it.
  UINT count = bytes < data->cksize ? bytes : data->cksize;
  data->cksize -= count;
  for (UINT i = 0; i < count; ++i)
  {
    // Copies byte by byte from the mmio buffer, refilling it with mmioAdvance whenever it runs
    // empty; a buffer still empty after refilling means the data ran out.
    if (info.pchNext == info.pchEndRead)
    {
      result = mmioAdvance(mmio, &info, MMIO_READ);
      if (result != 0)
      {
        LogPrintf(MainLog, "  WaveReadFile error: mmioAdvance returned %x\n", (unsigned)result);
        return E_FAIL;
      }
      if (info.pchNext == info.pchEndRead)
      {
        LogPrintf(MainLog, "  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
        return E_FAIL;
      }
    }
    buffer[i] = *info.pchNext++;
  }
  // Writes the advanced buffer pointer back, so the next read continues from here.
  result = mmioSetInfo(mmio, &info, 0);
  if (result != 0)
  {
    LogPrintf(MainLog, "  WaveReadFile error: mmioSetInfo returned %x\n", (unsigned)result);
    return E_FAIL;
  }
  *bytesRead = count;
  return S_OK;
}

HRESULT WaveOpenFile(const char *fileName, HMMIO *mmio, WAVEFORMATEX **format, MMCKINFO *riff)
{
  *mmio = mmioOpenA((LPSTR)fileName, NULL, MMIO_ALLOCBUF | MMIO_READ);
  if (!*mmio)
  {
    LogPrintf(MainLog, "  WaveOpenFile error: mmioOpen returned NULL\n");
    return E_FAIL;
  }
  HRESULT hr = ReadWaveHeader(*mmio, riff, format, fileName);
  if (FAILED(hr))
  {
    mmioClose(*mmio, 0);
    *mmio = NULL;
  }
  return hr;
}

HRESULT WaveStartDataRead(HMMIO *mmio, MMCKINFO *data, MMCKINFO *riff)
{
  // Logs from this path name the source as "the file".
  return StartWaveData(*mmio, data, riff, "the file");
}

HRESULT WaveReadFile(HMMIO mmio, UINT bytes, BYTE *buffer, MMCKINFO *data, UINT *bytesRead)
{
  return ReadWaveData(mmio, bytes, buffer, data, bytesRead);
}

CWaveSoundRead::CWaveSoundRead() : m_pFormat(NULL), m_hMmio(NULL), m_nTotalBytes(0)
{
  memset(&m_ckData, 0, sizeof(m_ckData));
  memset(&m_ckRiff, 0, sizeof(m_ckRiff));
}

CWaveSoundRead::~CWaveSoundRead()
{
  Close();
  free(m_pFormat);
}

HRESULT CWaveSoundRead::ReadMMIO()
{
  free(m_pFormat);
  m_pFormat = NULL;
  return ReadWaveHeader(m_hMmio, &m_ckRiff, &m_pFormat, m_strSource.c_str());
}

HRESULT CWaveSoundRead::Open(unsigned short resourceId, const char *name)
{
  HRSRC resource = FindSoundResource(resourceId, name);
  // A resource is read from memory; otherwise the name is opened as a file.
  if (resource)
  {
    HGLOBAL loaded = LoadResource(NULL, resource);
    return OpenMemory(loaded ? LockResource(loaded) : NULL, SizeofResource(NULL, resource),
                      SoundSourceName(resourceId, name).c_str());
  }
  free(m_pFormat);
  m_pFormat = NULL;
  Close();
  m_strSource = SoundSourceName(resourceId, name);
  // An empty name leaves no handle, and ReadOpened then fails.
  if (name && *name)
  {
    m_hMmio = mmioOpenA((LPSTR)name, NULL, MMIO_ALLOCBUF | MMIO_READ);
    if (m_hMmio)
    {
      // The file's length, used by Reset to cap a data chunk that announces more than is there.
      m_nTotalBytes = mmioSeek(m_hMmio, 0, SEEK_END);
      mmioSeek(m_hMmio, 0, SEEK_SET);
    }
  }
  return ReadOpened();
}

HRESULT CWaveSoundRead::OpenMemory(const void *data, uint32_t size, const char *name)
{
  free(m_pFormat);
  m_pFormat = NULL;
  Close();
  m_strSource = name ? name : "";
  // The size must fit in the LONG buffer length; with no data or a larger size there is no handle,
  // and ReadOpened fails.
  if (data && size <= 0x7FFFFFFF)
  {
    m_nTotalBytes = (LONG)size;
    MMIOINFO info;
    memset(&info, 0, sizeof(info));
    // FOURCC_MEM makes mmio read the given bytes in place.
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = (HPSTR)data;
    info.cchBuffer = m_nTotalBytes;
    // The image belongs to its owner and is never written.
    m_hMmio = mmioOpenA(NULL, &info, MMIO_READ);
  }
  return ReadOpened();
}

HRESULT CWaveSoundRead::ReadOpened()
{
  if (!m_hMmio)
  {
    LogPrintf(MainLog, "  WaveOpenFile error: mmioOpen returned NULL\n");
    return E_FAIL;
  }
  // Reads the header and format, closing the handle on failure, then positions at the start of the
  // data.
  HRESULT hr = ReadMMIO();
  if (FAILED(hr))
  {
    mmioClose(m_hMmio, 0);
    m_hMmio = NULL;
    return hr;
  }
  return Reset();
}

HRESULT CWaveSoundRead::Reset()
{
  if (!m_hMmio)
    return E_FAIL;
  HRESULT hr = StartWaveData(m_hMmio, &m_ckData, &m_ckRiff, m_strSource.c_str());
  if (FAILED(hr))
    return hr;
  // A data chunk may announce more bytes than the image holds.
  if (m_nTotalBytes >= 0 && (LONG)m_ckData.dwDataOffset <= m_nTotalBytes)
  {
    DWORD present = (DWORD)(m_nTotalBytes - (LONG)m_ckData.dwDataOffset);
    if (m_ckData.cksize > present)
    {
      LogPrintf(MainLog, "  WaveStartDataRead warning: data chunk of %u bytes holds only %u\n",
                (unsigned)m_ckData.cksize, (unsigned)present);
      m_ckData.cksize = present;
    }
  }
  return S_OK;
}

HRESULT CWaveSoundRead::Read(unsigned bytes, char *buffer, unsigned *bytesRead)
{
  *bytesRead = 0;
  if (!m_hMmio)
    return E_FAIL;
  UINT count = 0;
  HRESULT hr = ReadWaveData(m_hMmio, bytes, (BYTE *)buffer, &m_ckData, &count);
  *bytesRead = count;
  return hr;
}

HRESULT CWaveSoundRead::Close()
{
  if (m_hMmio)
  {
    mmioClose(m_hMmio, 0);
    m_hMmio = NULL;
  }
  return S_OK;
}

unsigned CWaveSoundRead::GetSize()
{
  return m_ckData.cksize;
}

WAVEFORMATEX CWaveSoundRead::GetFormat()
{
  WAVEFORMATEX format;
  memset(&format, 0, sizeof(format));
  // Only the base WAVEFORMATEX is copied, without any extra bytes; without a format the result is
  // all zero.
  if (m_pFormat)
    memcpy(&format, m_pFormat, sizeof(format));
  return format;
}

// ---------------------------------------------------------------------------
// Ogg Vorbis

size_t COggSoundRead::MemoryRead(void *ptr, size_t size, size_t count, void *source)
{
  // Reads from an in-memory image. Only whole elements are delivered: with size 4, count 10 and 9
  // bytes left, 8 bytes are copied and 2 is returned.
  TMemorySource *memory = (TMemorySource *)source;
  if (!size || memory->position >= memory->size)
    return 0;
  size_t left = memory->size - memory->position;
  size_t wanted = size * count;
  size_t bytes = wanted < left ? wanted : left;
  bytes -= bytes % size;
  memcpy(ptr, memory->data + memory->position, bytes);
  memory->position += (uint32_t)bytes;
  return bytes / size;
}

int COggSoundRead::MemorySeek(void *source, ogg_int64_t offset, int whence)
{
  TMemorySource *memory = (TMemorySource *)source;
  ogg_int64_t position;
  switch (whence)
  {
  case SEEK_SET:
    position = offset;
    break;
  case SEEK_CUR:
    position = (ogg_int64_t)memory->position + offset;
    break;
  case SEEK_END:
    position = (ogg_int64_t)memory->size + offset;
    break;
  default:
    return -1;
  }
  // A negative target fails and leaves the position unchanged.
  if (position < 0)
    return -1;
  // Past the end reads as the end: a later read delivers nothing.
  if (position > (ogg_int64_t)memory->size)
    position = memory->size;
  memory->position = (uint32_t)position;
  return 0;
}

// The memory belongs to its owner, so closing frees nothing.
int COggSoundRead::MemoryClose(void */*source*/)
{
  return 0;
}

long COggSoundRead::MemoryTell(void *source)
{
  return (long)((TMemorySource *)source)->position;
}

// A file opened by name, read through the Win32 file calls (names are
// Windows paths).
static size_t FileRead(void *ptr, size_t size, size_t count, void *source)
{
  if (!size)
    return 0;
  DWORD done = 0;
  // Returns whole elements read; 0 on failure, as at end of file.
  if (!ReadFile((HANDLE)source, ptr, (DWORD)(size * count), &done, NULL))
    return 0;
  return done / size;
}

static int FileSeek(void *source, ogg_int64_t offset, int whence)
{
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  // Maps the C seek origins to the Win32 move methods.
  DWORD method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
  return SetFilePointerEx((HANDLE)source, distance, NULL, method) ? 0 : -1;
}

static int FileClose(void *source)
{
  return CloseHandle((HANDLE)source) ? 0 : -1;
}

static long FileTell(void *source)
{
  LARGE_INTEGER zero, position;
  zero.QuadPart = 0;
  // A move of zero from the current position yields the position.
  if (!SetFilePointerEx((HANDLE)source, zero, &position, FILE_CURRENT))
    return -1;
  return (long)position.QuadPart;
}

COggSoundRead::COggSoundRead()
  : m_bOpen(false), m_nPcmSize(0), m_hResource(NULL), m_hFile(INVALID_HANDLE_VALUE)
{
  memset(&m_Decoder, 0, sizeof(m_Decoder));
  memset(&m_Memory, 0, sizeof(m_Memory));
  memset(&m_Format, 0, sizeof(m_Format));
  // Memory callbacks are the default; Open uses separate file callbacks for a named file.
  m_Callbacks.read_func = MemoryRead;
  m_Callbacks.seek_func = MemorySeek;
  m_Callbacks.close_func = MemoryClose;
  m_Callbacks.tell_func = MemoryTell;
}

COggSoundRead::~COggSoundRead()
{
  if (m_bOpen || m_hResource || m_hFile != INVALID_HANDLE_VALUE)
    Close();
}

HRESULT COggSoundRead::Open(unsigned short resourceId, const char *name)
{
  // Any earlier stream is closed before a new one is opened.
  Close();
  HRSRC resource = FindSoundResource(resourceId, name);
  if (resource)
  {
    HGLOBAL handle = LoadResource(NULL, resource);
    void *bytes = handle ? LockResource(handle) : NULL;
    if (!bytes)
    {
      LogPrintf(MainLog, "  CCOggSoundRead::LockResource error: returned NULL\n");
      return E_FAIL;
    }
    HRESULT hr = OpenMemory(bytes, SizeofResource(NULL, resource), SoundSourceName(resourceId, name).c_str());
    // The resource handle is kept only when the stream opened.
    if (SUCCEEDED(hr))
      m_hResource = handle;
    return hr;
  }
  m_strSource = SoundSourceName(resourceId, name);
  if (name && *name)
    m_hFile = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, NULL);
  if (m_hFile == INVALID_HANDLE_VALUE)
  {
    LogPrintf(MainLog, "  CCOggSoundRead::Open error: fopen call failed\n");
    return E_FAIL;
  }
  ov_callbacks fileCallbacks;
  fileCallbacks.read_func = FileRead;
  fileCallbacks.seek_func = FileSeek;
  fileCallbacks.close_func = FileClose;
  fileCallbacks.tell_func = FileTell;
  int result = ov_open_callbacks(m_hFile, &m_Decoder, NULL, 0, fileCallbacks);
  if (result < 0)
  {
    LogPrintf(MainLog, "  CCOggSoundRead::Open error: ov_open returned %i\n", result);
    // On failure the decoder did not take the handle, so it is closed here.
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    return E_FAIL;
  }
  return OpenedDecoder();
}

HRESULT COggSoundRead::OpenMemory(const void *data, uint32_t size, const char *name)
{
  Close();
  m_strSource = name ? name : "";
  m_Memory.data = (const unsigned char *)data;
  // Without data the image is empty, and opening fails.
  m_Memory.size = data ? size : 0;
  m_Memory.position = 0;
  int result = ov_open_callbacks(&m_Memory, &m_Decoder, NULL, 0, m_Callbacks);
  if (result < 0)
  {
    LogPrintf(MainLog, "  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
    memset(&m_Memory, 0, sizeof(m_Memory));
    return E_FAIL;
  }
  return OpenedDecoder();
}

HRESULT COggSoundRead::OpenedDecoder()
{
  m_bOpen = true;
  m_nPcmSize = 0;
  memset(&m_Format, 0, sizeof(m_Format));
  vorbis_info *info = ov_info(&m_Decoder, -1);
  // The header's rate is taken as it is by the decoder. DirectSound plays
  // 100 to 200000 Hz; a rate beyond that would size the ring by the lie
  // (a 2.8 MHz header asks for 33 MB) and leave the stream refilling
  // forever, so the file is refused here with its name.
  if (!info || info->channels < 1 || info->rate < DSBFREQUENCY_MIN || info->rate > DSBFREQUENCY_MAX)
  {
    LogPrintf(MainLog, "  COggSoundRead::Open error: %s declares %ld Hz and %d channels; it is not played\n",
              EscapeAnsiText(m_strSource).c_str(), info ? info->rate : 0L, info ? info->channels : 0);
    Close();
    return E_FAIL;
  }
  memset(&m_Format, 0, sizeof(m_Format));
  m_Format.wFormatTag = WAVE_FORMAT_PCM;
  m_Format.nChannels = info ? (WORD)info->channels : 0;
  m_Format.nSamplesPerSec = info ? (DWORD)info->rate : 0;
  m_Format.wBitsPerSample = 16;
  // Decoded as 16-bit samples: stereo at 44.1 kHz gives a block of 4 bytes and 176400 bytes per
  // second.
  m_Format.nBlockAlign = (WORD)(m_Format.nChannels * 2);
  m_Format.nAvgBytesPerSec = (WORD)(m_Format.nChannels * 2) * m_Format.nSamplesPerSec;
  m_Format.cbSize = 0;
  ogg_int64_t total = ov_pcm_total(&m_Decoder, -1);
  m_nPcmSize = 0;
  if (total > 0 && m_Format.nBlockAlign)
  {
    // The length comes from the last page's granule position: a wrong one
    // may announce more than 4 GB (or overflow the product).
    const uint64_t most = 0xFFFFFFFFu / m_Format.nBlockAlign;
    if ((uint64_t)total > most)
    {
      LogPrintf(MainLog, "  COggSoundRead::Open warning: %s announces %lld samples; its size is taken as %u bytes\n",
                EscapeAnsiText(m_strSource).c_str(), (long long)total, (unsigned)(most * m_Format.nBlockAlign));
      m_nPcmSize = (unsigned)(most * m_Format.nBlockAlign);
    }
    else
      m_nPcmSize = (unsigned)((uint64_t)total * m_Format.nBlockAlign);
  }
  return S_OK;
}

// The decoder sets itself up on its first read or seek. When that fails it
// keeps half-made codebooks, and a second attempt decodes with them (and
// divides by zero): such a decoder is closed and never asked again.
bool COggSoundRead::CloseWhenBroken(long result, const char *operation)
{
  // Only these two results mark a decoder that could not be set up; others are left to the caller.
  if (result != OV_EBADLINK && result != OV_EFAULT)
    return false;
  LogPrintf(MainLog, "  COggSoundRead::%s error: the decoder cannot be set up for %s (%li); the stream is closed\n",
            operation, EscapeAnsiText(m_strSource).c_str(), result);
  Close();
  return true;
}

HRESULT COggSoundRead::Reset()
{
  if (!m_bOpen)
    return S_OK;
  // Rewinds the memory image; for a file the seek below moves the file pointer.
  m_Memory.position = 0;
  // Back to the first byte rather than to sample 0: the search for a sample
  // bisects by the pages' granule positions, and on some wrong positions it
  // never ends.
  if (CloseWhenBroken(ov_raw_seek(&m_Decoder, 0), "Reset"))
    return E_FAIL;
  return S_OK;
}

HRESULT COggSoundRead::Read(unsigned bytes, char *buffer, unsigned *bytesRead)
{
  *bytesRead = 0;
  if (!m_bOpen)
    return E_FAIL;
  int holes = 0;
  while (*bytesRead < bytes)
  {
    unsigned left = bytes - *bytesRead;
    int section = 0;
    // Asks for up to 4096 bytes each call, as little-endian, signed, 16-bit samples.
    long result = ov_read(&m_Decoder, buffer, left < 4096 ? (int)left : 4096, 0, 2, 1, &section);
    // End of stream stops with success and whatever count was read so far.
    if (result == 0)
      break;
    if (CloseWhenBroken(result, "Read"))
      return E_FAIL;
    // Up to 63 holes are skipped; the 64th is treated as a stream error.
    if (result == OV_HOLE && ++holes < 64)
    {
      // A recoverable gap in the data: go on behind it.
      LogPrintf(MainLog, "  COggSoundRead::Read warning: hole in the stream skipped\n");
      continue;
    }
    if (result < 0)
    {
      LogPrintf(MainLog, "  COggSoundRead::Read error: error in the stream\n");
      return E_FAIL;
    }
    *bytesRead += (unsigned)result;
    buffer += result;
  }
  return S_OK;
}

HRESULT COggSoundRead::Close()
{
  if (m_bOpen)
  {
    // Also closes a file given to ov_open_callbacks.
    ov_clear(&m_Decoder);
    m_bOpen = false;
    // The decoder has already closed a file it was given, so only the handle value is reset.
    m_hFile = INVALID_HANDLE_VALUE;
  }
  // Closes a handle that never reached the decoder.
  if (m_hFile != INVALID_HANDLE_VALUE)
  {
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
  }
  // Resource memory is not freed here; only the handle is forgotten.
  m_hResource = NULL;
  memset(&m_Memory, 0, sizeof(m_Memory));
  return S_OK;
}

unsigned COggSoundRead::GetRemaining()
{
  if (!m_bOpen)
    return 0;
  ogg_int64_t total = ov_pcm_total(&m_Decoder, -1);
  ogg_int64_t position = ov_pcm_tell(&m_Decoder);
  if (total < 0 || position < 0 || position >= total)
    return 0;
  // Counts samples, not bytes, still to be decoded; 0 when closed or when the totals are unknown.
  return (unsigned)(total - position);
}

float COggSoundRead::GetTotalTime()
{
  // Both time queries give 0 when no stream is open.
  return m_bOpen ? (float)ov_time_total(&m_Decoder, -1) : 0.0f;
}

float COggSoundRead::GetTimePosition()
{
  return m_bOpen ? (float)ov_time_tell(&m_Decoder) : 0.0f;
}
