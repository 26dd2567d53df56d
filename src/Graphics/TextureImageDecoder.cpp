// TextureImageDecoder.cpp: JPEG texture images decoded to pixels on the
// worker threads through the platform's imaging component.
#include "Engine/Graphics/TextureImageDecoder.h"

#include <objbase.h>
#include <wincodec.h>

#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Utils/ParallelJob.h"

namespace
{
  CTextureImageDecoder *s_current = NULL;

  // The imaging component's class, its factory interface and the pixel
  // format asked for (blue, green, red: what the file loader hands on too).
  const GUID kImagingFactoryClass = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
  const GUID kImagingFactoryInterface = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
  const GUID kPixelFormat24bppBGR = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0c}};

  // Larger images are left to the texture loader, which refuses them.
  const UINT kLargestSide = 16384;

  // What decoding one file ahead holds: the imaging component's picture
  // (what decoding the file costs, its pixels at three bytes at least: the
  // Windows decoder makes a grey picture 24-bit before the converter reads
  // it) and the 24-bit copy made here, kept until the decoder goes.
  uint64_t DecodeAheadBytes(const void *data, uint32_t size)
  {
    TImageFileInfo info;
    if (!ReadImageFileInfo(data, size, &info) || info.kind != IMAGE_FILE_JPEG)
      return 0;
    const uint64_t pixels = (uint64_t)info.width * info.height;
    const uint64_t widened = info.pixelBytes < 3 ? pixels * (3 - info.pixelBytes) : 0;
    return info.decodeBytes + widened + pixels * 3;
  }

  template <class T> void Release(T *&object)
  {
    if (object)
      object->Release();
    object = NULL;
  }
}

void TDecodedImage::TPagesRelease::operator()(BYTE *pages) const
{
  VirtualFree(pages, 0, MEM_RELEASE);
}

CTextureImageDecoder::CTextureImageDecoder(uint64_t budget) : m_budget(budget), m_decode(DecodeJpeg), m_reserved(0)
{
}

CTextureImageDecoder::CTextureImageDecoder(const TParts &parts)
    : m_budget(parts.budget), m_decode(parts.decode ? parts.decode : DecodeJpeg), m_reserved(0)
{
}

CTextureImageDecoder::~CTextureImageDecoder()
{
  m_job.reset();
}

void CTextureImageDecoder::Start(const std::vector<std::pair<const void *, uint32_t>> &files, uint32_t maxWidth,
                                 uint32_t maxHeight)
{
  if (m_job)
    return;
  for (const auto &file : files)
    if (IsJpegFile(file.first, file.second))
    {
      m_items.emplace_back();
      m_items.back().data = file.first;
      m_items.back().size = file.second;
    }
  m_job.reset(new CParallelJob(m_items.size(), [this, maxWidth, maxHeight](size_t item, int) {
    DecodeItem(m_items[item], maxWidth, maxHeight);
  }));
}

void CTextureImageDecoder::DecodeItem(TItem &entry, uint32_t maxWidth, uint32_t maxHeight)
{
  // Beyond the budget the file is left to the loader, which decodes it in
  // its turn: nothing waits here, so nothing can wait on the loader.
  const uint64_t cost = DecodeAheadBytes(entry.data, entry.size);
  if (cost == 0 || !Reserve(cost))
    return;
  entry.decoded = m_decode(entry.data, entry.size, &entry.image, maxWidth, maxHeight);
  // A decode that failed holds nothing: its share goes back for the files
  // after it. One that succeeded keeps its share while its pixels live.
  if (!entry.decoded)
    m_reserved -= cost;
}

void CTextureImageDecoder::Wait()
{
  if (m_job)
    m_job->Join();
}

const TDecodedImage *CTextureImageDecoder::Find(const void *data, uint32_t size)
{
  if (!m_job)
    return NULL;
  Wait();
  for (const TItem &item : m_items)
    if (item.data == data && item.size == size)
      return item.decoded ? &item.image : NULL;
  return NULL;
}

bool CTextureImageDecoder::Reserve(uint64_t bytes)
{
  uint64_t reserved = m_reserved.load();
  do
  {
    if (bytes > m_budget || reserved > m_budget - bytes)
      return false;
  } while (!m_reserved.compare_exchange_weak(reserved, reserved + bytes));
  return true;
}

bool CTextureImageDecoder::DecodeJpeg(const void *data, uint32_t size, TDecodedImage *out, uint32_t maxWidth,
                                      uint32_t maxHeight)
{
  // A refused header is reported when the loader reads the file itself.
  if (!IsJpegFile(data, size) || !CheckJpegFileQuietly(data, size))
    return false;
  // Worker threads join the multi-threaded apartment; a thread already in
  // another keeps it (the imaging objects work in either).
  const HRESULT apartment = CoInitializeEx(NULL, COINIT_MULTITHREADED);
  IWICImagingFactory *factory = NULL;
  IWICStream *stream = NULL;
  IWICBitmapDecoder *decoder = NULL;
  IWICBitmapFrameDecode *frame = NULL;
  IWICFormatConverter *converter = NULL;
  bool ok = SUCCEEDED(CoCreateInstance(kImagingFactoryClass, NULL, CLSCTX_INPROC_SERVER, kImagingFactoryInterface,
                                       (void **)&factory)) &&
            SUCCEEDED(factory->CreateStream(&stream)) &&
            SUCCEEDED(stream->InitializeFromMemory((BYTE *)data, size)) &&
            SUCCEEDED(factory->CreateDecoderFromStream(stream, NULL, WICDecodeMetadataCacheOnDemand, &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
            SUCCEEDED(converter->Initialize(frame, kPixelFormat24bppBGR, WICBitmapDitherTypeNone, NULL, 0.0,
                                            WICBitmapPaletteTypeCustom));
  UINT width = 0, height = 0;
  ok = ok && SUCCEEDED(converter->GetSize(&width, &height)) && width > 0 && height > 0 && width <= kLargestSide &&
       height <= kLargestSide && width <= maxWidth && height <= maxHeight;
  if (ok)
  {
    out->width = width;
    out->height = height;
    out->size = (size_t)width * height * 3;
    out->pixels.reset((BYTE *)VirtualAlloc(NULL, out->size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ok = out->pixels && SUCCEEDED(converter->CopyPixels(NULL, width * 3, (UINT)out->size, out->pixels.get()));
  }
  if (!ok)
  {
    out->pixels.reset();
    out->size = 0;
  }
  Release(converter);
  Release(frame);
  Release(decoder);
  Release(stream);
  Release(factory);
  if (SUCCEEDED(apartment))
    CoUninitialize();
  return ok;
}

CTextureImageDecoder *CTextureImageDecoder::Current()
{
  return s_current;
}

CTextureImageDecoder::CScope::CScope(CTextureImageDecoder *decoder) : m_previous(s_current)
{
  s_current = decoder;
}

CTextureImageDecoder::CScope::~CScope()
{
  s_current = m_previous;
}
