// JpegImageTarget.cpp: a texture image decoded ahead of the texture loader
// (CTextureImageDecoder::DecodeJpeg: the imaging component's JPEG decoder and
// its conversion to 24-bit pixels). The input is the file.
#include "core/Fuzz.h"

#include <objbase.h>
#include <wincodec.h>

#include "Engine/Graphics/TextureImageDecoder.h"

namespace
{
  const GUID kImagingFactoryClass = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
  const GUID kImagingFactoryInterface = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
  const GUID kJpegContainer = {0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
  const GUID kPixelFormat24bppBGR = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0c}};

  // A JPEG file of a width x height picture with some detail, made by the
  // imaging component's encoder; empty when it cannot make one.
  std::string EncodeJpeg(UINT width, UINT height)
  {
    std::string file;
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    IWICImagingFactory *factory = NULL;
    IStream *memory = NULL;
    IWICBitmapEncoder *encoder = NULL;
    IWICBitmapFrameEncode *frame = NULL;
    std::string pixels((size_t)width * height * 3, '\0');
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = (char)((i * 7) ^ (i / (width * 3)) * 29);
    WICPixelFormatGUID format = kPixelFormat24bppBGR;
    if (SUCCEEDED(CoCreateInstance(kImagingFactoryClass, NULL, CLSCTX_INPROC_SERVER, kImagingFactoryInterface,
                                   (void **)&factory)) &&
        SUCCEEDED(CreateStreamOnHGlobal(NULL, TRUE, &memory)) &&
        SUCCEEDED(factory->CreateEncoder(kJpegContainer, NULL, &encoder)) &&
        SUCCEEDED(encoder->Initialize(memory, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, NULL)) && SUCCEEDED(frame->Initialize(NULL)) &&
        SUCCEEDED(frame->SetSize(width, height)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
        format == kPixelFormat24bppBGR &&
        SUCCEEDED(frame->WritePixels(height, width * 3, (UINT)pixels.size(), (BYTE *)&pixels[0])) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()))
    {
      HGLOBAL global = NULL;
      if (SUCCEEDED(GetHGlobalFromStream(memory, &global)))
      {
        STATSTG stat;
        const char *bytes = (const char *)GlobalLock(global);
        if (bytes && SUCCEEDED(memory->Stat(&stat, STATFLAG_NONAME)))
          file.assign(bytes, (size_t)stat.cbSize.QuadPart);
        GlobalUnlock(global);
      }
    }
    if (frame)
      frame->Release();
    if (encoder)
      encoder->Release();
    if (memory)
      memory->Release();
    if (factory)
      factory->Release();
    return file;
  }

  class CJpegImageTarget : public CFuzzTarget
  {
  public:
    CJpegImageTarget() : CFuzzTarget("jpeg-image") {}

    void Seeds(std::vector<std::string> &seeds) override
    {
      seeds.push_back(EncodeJpeg(16, 16));
      seeds.push_back(EncodeJpeg(33, 7));
    }

    bool Run(const std::string &input) override
    {
      TDecodedImage image;
      if (!CTextureImageDecoder::DecodeJpeg(input.data(), (uint32_t)input.size(), &image))
        return false;
      // Every row the decoder claims is there.
      return image.pixels && image.size == (size_t)image.width * image.height * 3;
    }
  };

  ORVANE_FUZZ_TARGET(CJpegImageTarget);
}
