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
    uint16_t Word()
    {
      const uint8_t high = Byte();
      return (uint16_t)(high << 8 | Byte());
    }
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

  // The input that describes the picture and the edit (Describe's
  // inverse, with the frame given by its place in kFrames).
  std::string Encode(uint8_t frameIndex, const TJpegPicture &picture, uint8_t edit, uint16_t editAt,
                     uint8_t editByte)
  {
    std::string input{(char)frameIndex,
                      (char)((picture.width - 1) >> 8),
                      (char)(picture.width - 1),
                      (char)((picture.height - 1) >> 8),
                      (char)(picture.height - 1),
                      (char)(picture.sampling.size() - 1)};
    input += picture.sampling;
    input += picture.restartInterval ? std::string{'\0', (char)picture.restartInterval} : std::string(1, '\1');
    input += (char)picture.scans.size();
    for (const TJpegScan &scan : picture.scans)
    {
      input += (char)(scan.components.size() - 1);
      for (uint32_t c : scan.components)
        input += (char)c;
      input += std::string{(char)scan.first, (char)scan.last, (char)(scan.high << 4 | scan.low)};
    }
    return input + std::string{(char)edit, (char)(editAt >> 8), (char)editAt, (char)editByte};
  }

  // One structural edit of the picture: its frame, sides, a component's
  // sampling, the restart interval, a scan added, taken out or repeated
  // (to reach the bound on scans), or a field of a scan.
  void MutatePicture(TJpegPicture &picture, uint8_t &frameIndex, CFuzzRandom &random)
  {
    const size_t count = picture.scans.size();
    TJpegScan *scan = count ? &picture.scans[random.Below(count)] : NULL;
    switch (random.Below(9))
    {
    case 0: frameIndex = (uint8_t)random.Below(sizeof(kFrames)); break;
    case 1: picture.width = (uint16_t)(1 + random.Below(640)); break;
    case 2: picture.height = (uint16_t)(1 + random.Below(640)); break;
    case 3:
      if (picture.sampling.size() < 4 && random.OneIn(2))
        picture.sampling += '\x11';
      else
        picture.sampling[random.Below(picture.sampling.size())] = (char)(random.OneIn(4) ? random.Next() : 0x11 + 0x11 * random.Below(2));
      break;
    case 4: picture.restartInterval = (uint16_t)(random.OneIn(2) ? 0 : 1 + random.Below(255)); break;
    case 5:
      if (scan && count < 47)
        picture.scans.push_back(*scan);
      break;
    case 6:
      if (scan)
        picture.scans.erase(picture.scans.begin() + (scan - &picture.scans[0]));
      break;
    case 7:
      for (size_t i = random.Below(14); scan && i > 0 && picture.scans.size() < 47; --i)
        picture.scans.push_back(picture.scans[random.Below(count)]);
      break;
    default:
      if (!scan)
        break;
      if (random.OneIn(2))
        scan->components[random.Below(scan->components.size())] = (uint32_t)random.Below(picture.sampling.size() + 1);
      else if (random.OneIn(2))
        (random.OneIn(2) ? scan->first : scan->last) = (uint8_t)random.Below(70);
      else
        (random.OneIn(2) ? scan->high : scan->low) = (uint8_t)random.Below(16);
    }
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

  // A seed: the picture of the frame (its place in kFrames), side and
  // sampling, with restarts and the scans given (none: the writer's own).
  std::string Seed(uint8_t frameIndex, uint16_t side, const char *sampling, uint16_t restartInterval,
                   const std::vector<TJpegScan> &scans = {})
  {
    TJpegPicture picture;
    picture.width = picture.height = side;
    picture.sampling = sampling;
    picture.restartInterval = restartInterval;
    picture.scans = scans;
    return Encode(frameIndex, picture, 0, 0, 0);
  }

  class CJpegCheckTarget : public CFuzzTarget
  {
  public:
    CJpegCheckTarget() : CFuzzTarget("jpeg-check") {}

    void Seeds(std::vector<std::string> &seeds) override
    {
      // A sequential 4:2:0 picture in one scan, progressive grey and 4:2:2
      // ones in their full progressions (the second with restarts), and a
      // progressive 4:4:4 one of a DC scan and one AC scan of one component.
      seeds.push_back(Seed(0, 64, "\x22\x11\x11", 0));
      seeds.push_back(Seed(2, 40, "\x11", 0));
      seeds.push_back(Seed(3, 48, "\x21\x11\x11", 3));
      seeds.push_back(Seed(2, 33, "\x11\x11\x11", 1, {TestSupport::JpegScanOf({0, 1, 2}, 0, 0), TestSupport::JpegScanOf({1}, 1, 63)}));
    }

    // Read back, edited as a structure, written again; the byte edit after
    // it comes back now and then.
    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      TInputReader in = {input, 0};
      uint8_t frameIndex = (uint8_t)(input.empty() ? 0 : (uint8_t)input[0] % sizeof(kFrames));
      uint8_t edit = 0, editByte = 0;
      uint16_t editAt = 0;
      TJpegPicture picture = Describe(in, &edit, &editAt, &editByte);
      for (size_t edits = 1 + random.Below(3); edits > 0; --edits)
        MutatePicture(picture, frameIndex, random);
      if (random.OneIn(4))
      {
        edit = (uint8_t)random.Below(4);
        editAt = (uint16_t)random.Next();
        editByte = (uint8_t)random.Next();
      }
      input = Encode(frameIndex, picture, edit, editAt, editByte);
      return true;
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
