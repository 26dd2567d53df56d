// JpegCheckTarget.cpp: the JPEG check, which reads a file to its end as its
// decoder does, on files built from what the input describes: the frame
// (its marker, sides, components and their sampling), a restart interval and
// a list of scans (their components, bands and approximation bits), made
// with real entropy-coded data, then perhaps edited as bytes (a marker put
// in, a stuffed zero, the file cut). A file the check passes is decoded
// ahead of the loader, so that one whose decoding outruns the harness's time
// limit is a hang. A file built unedited that takes a component into more
// scans than its frame allows, or has a frame of a kind the decoder does not
// take, must not pass.
#include "core/Fuzz.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Graphics/TextureImageDecoder.h"
#include "support/JpegWriting.h"

namespace
{
  using TestSupport::TJpegPicture;
  using TestSupport::TJpegScan;

  // The input read from its start; 0 past its end.
  struct TInputReader
  {
    const std::string &input;
    size_t at;
    uint8_t Byte() { return at < input.size() ? (uint8_t)input[at++] : 0; }
    uint16_t Word() { return (uint16_t)(Byte() << 8 | Byte()); }
  };

  const uint8_t kFrames[] = {0xC0, 0xC1, 0xC2, 0xC2, 0xC3, 0xC9};

  // The picture the input describes, and the byte edit after it (0: none).
  TJpegPicture Describe(TInputReader &in, uint8_t *edit, uint16_t *editAt, uint8_t *editByte)
  {
    TJpegPicture picture;
    picture.frame = kFrames[in.Byte() % sizeof(kFrames)];
    picture.width = (uint16_t)(1 + in.Word() % 640);
    picture.height = (uint16_t)(1 + in.Word() % 640);
    const uint32_t components = 1 + in.Byte() % 4;
    picture.sampling.clear();
    for (uint32_t c = 0; c < components; ++c)
      picture.sampling += (char)in.Byte();
    picture.restartInterval = in.Byte() % 4 == 0 ? in.Byte() : 0;
    const uint32_t scans = in.Byte() % 48;
    for (uint32_t s = 0; s < scans; ++s)
    {
      TJpegScan scan;
      const uint32_t count = 1 + in.Byte() % 4;
      for (uint32_t i = 0; i < count; ++i)
        scan.components.push_back(in.Byte() % (components + 1));
      scan.first = in.Byte() % 70;
      scan.last = in.Byte() % 70;
      const uint8_t bits = in.Byte();
      scan.high = bits >> 4;
      scan.low = bits & 15;
      picture.scans.push_back(scan);
    }
    *edit = in.Byte() % 4;
    *editAt = in.Word();
    *editByte = in.Byte();
    return picture;
  }

  // Whether the scans take each component of the frame into no more scans
  // than a picture of its kind may have: one sequential, twelve progressive.
  bool ScansWithinBound(const TJpegPicture &picture)
  {
    std::vector<uint32_t> taken(picture.sampling.size(), 0);
    const uint32_t most = picture.frame == 0xC2 ? 12 : 1;
    for (const TJpegScan &scan : picture.scans)
      for (uint32_t c : scan.components)
        if (c < taken.size() && ++taken[c] > most)
          return false;
    return true;
  }

  std::string Encoded(uint8_t frame, uint16_t side, const std::string &sampling, uint8_t restart,
                      const std::string &scans)
  {
    std::string input{(char)frame, (char)(side >> 8), (char)side, (char)(side >> 8), (char)side,
                      (char)(sampling.size() - 1)};
    input += sampling;
    input += restart ? std::string{'\0', (char)restart} : std::string(1, '\1');
    return input + scans;
  }

  class CJpegCheckTarget : public CFuzzTarget
  {
  public:
    CJpegCheckTarget() : CFuzzTarget("jpeg-check") {}

    void Seeds(std::vector<std::string> &seeds) override
    {
      // A sequential 4:2:0 picture in one scan (no scans listed: the
      // builder's own), a progressive grey one in its full progression, a
      // progressive 4:2:2 one with restarts, and one of two scans.
      seeds.push_back(Encoded(0, 64, "\x22\x11\x11", 0, std::string(1, '\0')));
      seeds.push_back(Encoded(2, 40, "\x11", 0, std::string(1, '\0')));
      seeds.push_back(Encoded(3, 48, "\x21\x11\x11", 3, std::string(1, '\0')));
      seeds.push_back(Encoded(2, 33, "\x11\x11\x11", 1,
                              std::string("\x02\x02\x00\x01\x02\x00\x00\x00\x00\x01\x01\x3F\x00", 13)));
    }

    bool Run(const std::string &input) override
    {
      TInputReader in = {input, 0};
      uint8_t edit = 0, editByte = 0;
      uint16_t editAt = 0;
      const TJpegPicture picture = Describe(in, &edit, &editAt, &editByte);
      std::string file = TestSupport::JpegFile(picture);
      const size_t at = editAt % file.size();
      if (edit == 1)
        file.insert(at, std::string{'\xFF', (char)editByte});
      else if (edit == 2)
        file.resize(at);
      else if (edit == 3)
        file.insert(at, std::string("\xFF\x00", 2));
      // An exact-size copy, so that a read one byte past the end is seen.
      std::unique_ptr<char[]> bytes(new char[file.size() ? file.size() : 1]);
      memcpy(bytes.get(), file.data(), file.size());
      const bool accepted = CheckImageFile(bytes.get(), file.size(), "fuzz.jpg");
      // An edit at the start leaves no JPEG: the quiet check passes what is
      // not one.
      if (IsJpegFile(bytes.get(), file.size()) && accepted != CheckJpegFileQuietly(bytes.get(), file.size()))
        abort();
      const bool decoderTakes = picture.frame >= 0xC0 && picture.frame <= 0xC2;
      if (accepted && edit == 0 && (!ScansWithinBound(picture) || !decoderTakes))
        abort();
      if (accepted && picture.sampling.size() > 1)
      {
        TDecodedImage image;
        CTextureImageDecoder::DecodeJpeg(bytes.get(), (uint32_t)file.size(), &image);
      }
      return accepted;
    }
  };

  ORVANE_FUZZ_TARGET(CJpegCheckTarget);
}
