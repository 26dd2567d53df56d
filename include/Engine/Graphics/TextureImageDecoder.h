// TextureImageDecoder.h
//
// CTextureImageDecoder: turns a scene package's JPEG texture images into
// pixels on the worker threads while the loading screen runs, so that
// the texture loader hands the device finished pixels instead of decoding
// each file on the main thread in turn. While a decoder is current
// (CTextureImageDecoder::CScope), LoadTextureFromMemory asks it for the
// pixels of the bytes it is given; what the decoder did not decode, or could
// not, loads from the file bytes as before (with the same messages).
//
// The decodes ahead share one budget (kSceneLoadDecodeBytes unless the
// decoder is made with another): a file whose decode would take more than
// is left of it is not decoded ahead but left to the loader, which decodes
// it in its turn on its own thread.
//
// The file bytes stay where they are (in the package) while the decoder
// lives; the pixels live as long as the decoder.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "Engine/Graphics/ImageFileCheck.h"

class CParallelJob;

// Rows of R8G8B8 pixels (blue, green, red), width * 3 bytes each. The
// pixels are pages of their own, given back to the system as soon as the
// image goes (the C library's heap of a worker thread would keep them).
struct TDecodedImage
{
  struct TPagesRelease
  {
    void operator()(BYTE *pages) const;
  };

  UINT width = 0;
  UINT height = 0;
  size_t size = 0;
  std::unique_ptr<BYTE, TPagesRelease> pixels;
};

class CTextureImageDecoder
{
public:
  // Decodes one JPEG image (DecodeJpeg's contract).
  typedef bool (*TDecodeFunction)(const void *data, uint32_t size, TDecodedImage *out, uint32_t maxWidth,
                                  uint32_t maxHeight);

  // What a decoder is made with: the budget its decodes share and the
  // decode each runs (DecodeJpeg; a test gives one whose outcome it knows).
  struct TParts
  {
    uint64_t budget = kSceneLoadDecodeBytes;
    TDecodeFunction decode = NULL;
  };

  explicit CTextureImageDecoder(uint64_t budget = kSceneLoadDecodeBytes);
  explicit CTextureImageDecoder(const TParts &parts);
  // Waits for the workers.
  ~CTextureImageDecoder();
  CTextureImageDecoder(const CTextureImageDecoder &) = delete;
  CTextureImageDecoder &operator=(const CTextureImageDecoder &) = delete;

  // Queues every file that is a JPEG image and starts the workers; once.
  // Pictures wider than maxWidth or taller than maxHeight (the device's
  // largest texture) are not decoded ahead, nor those beyond the budget.
  void Start(const std::vector<std::pair<const void *, uint32_t>> &files, uint32_t maxWidth = kMaxImageFileSide,
             uint32_t maxHeight = kMaxImageFileSide);
  // Every queued file is decoded (or failed) when this returns.
  void Wait();
  // The pixels decoded from exactly these bytes (waiting for the workers
  // first); NULL when they were not queued or did not decode.
  const TDecodedImage *Find(const void *data, uint32_t size);

  // Decodes one JPEG image on the calling thread; false (nothing logged)
  // when the bytes are no JPEG image or do not decode.
  static bool DecodeJpeg(const void *data, uint32_t size, TDecodedImage *out, uint32_t maxWidth = kMaxImageFileSide,
                         uint32_t maxHeight = kMaxImageFileSide);

  // The decoder LoadTextureFromMemory asks; NULL outside a scope.
  static CTextureImageDecoder *Current();

  // Makes a decoder current for its lifetime.
  class CScope
  {
  public:
    explicit CScope(CTextureImageDecoder *decoder);
    ~CScope();
    CScope(const CScope &) = delete;
    CScope &operator=(const CScope &) = delete;

  private:
    CTextureImageDecoder *m_previous;
  };

private:
  struct TItem
  {
    const void *data = NULL;
    uint32_t size = 0;
    bool decoded = false;
    TDecodedImage image;
  };

  // Takes bytes of the budget; false (nothing taken) when they are not left.
  bool Reserve(uint64_t bytes);
  // Decodes one queued file within the budget (on a worker).
  void DecodeItem(TItem &entry, uint32_t maxWidth, uint32_t maxHeight);

  std::vector<TItem> m_items;
  const uint64_t m_budget;
  const TDecodeFunction m_decode;
  std::atomic<uint64_t> m_reserved;
  std::unique_ptr<CParallelJob> m_job;
};
