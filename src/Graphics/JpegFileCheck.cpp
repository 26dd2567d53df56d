// JpegFileCheck.cpp: the JPEG part of the picture check. The file is read to
// its end as its decoder reads it: marker by marker, the segments by their
// lengths, the entropy-coded data of each scan passed over up to the next
// marker (stuffed zeros and restart markers are part of the data).
//
// What the decoder does with a JPEG, and what the check holds it to:
// - It builds the whole picture the frame header describes, however little
//   data follows: every 8 x 8 block of a Huffman-coded picture takes at
//   least a bit, so data shorter than that is refused (the memory the
//   picture takes is charged by ImageDecodeBytes).
// - It walks every block of the components of a scan, once for each scan,
//   whatever the scan carries: an end-of-band run of a few bytes covers
//   32,767 blocks. A progressive picture of 8192 x 8192 with a thousand such
//   scans takes minutes. A sequential picture codes each component in one
//   scan; the full progressions of the common encoders take a component
//   into at most six (libjpeg's: the DC twice, the AC in four bands and
//   refinements), so a component in more than twelve scans of a
//   progressive picture is refused, and decoding stays within twelve walks
//   of the blocks beside the work of the pixels.
// - It refuses what the format does not allow, before or in the middle of
//   its work: markers it does not know, a second frame, a scan before the
//   frame or of a component the frame lacks, sampling factors outside 1 to
//   4, an interleaved scan of more than ten blocks an MCU, a progressive
//   scan whose band or approximation bits are out of their ranges;
//   lossless, hierarchical and arithmetic-coded frames as kinds. The check
//   refuses those too, and a file that has no scan at all.
// Anything before the first marker after the start-of-image marker, and
// between segments, is passed over as the decoder does; its data ending
// without the end-of-image marker ends the file there, as for the decoder.
#include "Graphics/ImageCheckParts.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace
{
  using namespace ImageCheck;

  const uint32_t kMaxScansOfComponent = 12;
  // The decoder's own bounds.
  const uint32_t kMaxBlocksInMcu = 10;
  const uint32_t kMaxComponentsInScan = 4;
  const uint32_t kMaxApproximationBit = 13;
  const uint32_t kLastCoefficient = 63;

  const uint8_t kStartOfImage = 0xD8, kEndOfImage = 0xD9, kStartOfScan = 0xDA;

  struct TJpegComponent
  {
    uint8_t id = 0;
    uint32_t h = 1, v = 1; // sampling factors
    uint32_t scans = 0;
  };

  // What the frame header says of the picture, and what the scans after
  // it have taken so far.
  struct TJpegFrame
  {
    uint32_t width = 0, height = 0;
    bool progressive = false;
    std::vector<TJpegComponent> components;
    // Every 8 x 8 block the scans code, each component's share by its
    // sampling factors (the floor of the data).
    uint64_t codedBlocks = 0;
    // The coefficient blocks the decoder keeps of a progressive picture:
    // each component at its own sampling, padded to whole MCUs.
    uint64_t keptBlocks = 0;
    // The bytes of one pixel as the platform's decoder writes it: grey,
    // three colour channels, or the four of CMYK, at 8 or 16 bits each.
    uint32_t pixelBytes = 3;
    uint32_t scans = 0;
  };

  // The decoder's way from one marker to the next: anything up to a 0xFF
  // is passed over, so are fill bytes of 0xFF and a stuffed zero.
  bool NextMarker(const uint8_t *bytes, size_t size, size_t *at, uint8_t *code)
  {
    for (;;)
    {
      const void *found = *at < size ? memchr(bytes + *at, 0xFF, size - *at) : NULL;
      if (!found)
        return false;
      *at = (const uint8_t *)found - bytes;
      while (*at < size && bytes[*at] == 0xFF)
        ++*at;
      if (*at >= size)
        return false;
      *code = bytes[(*at)++];
      if (*code != 0x00)
        return true;
    }
  }

  // Restart markers and TEM stand alone: no length follows them.
  bool IsStandAlone(uint8_t code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD7); }

  bool IsFrame(uint8_t code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

  // Tables, restart interval, line count, application data and comments:
  // the decoder reads them by their lengths. Every other marker it does not
  // know and refuses.
  bool IsKnownSegment(uint8_t code)
  {
    return code == 0xC4 || code == 0xCC || (code >= 0xDB && code <= 0xDD) || (code >= 0xE0 && code <= 0xEF) ||
           code == 0xFE;
  }

  // The blocks of the frame's components and the bytes of one of its
  // pixels as the decoder writes it.
  void CountBlocks(uint8_t precision, TJpegFrame *frame)
  {
    uint32_t hMax = 1, vMax = 1;
    for (const TJpegComponent &c : frame->components)
    {
      hMax = std::max(hMax, c.h);
      vMax = std::max(vMax, c.v);
    }
    const uint64_t across = (frame->width + 7) / 8, down = (frame->height + 7) / 8;
    const uint64_t mcusAcross = (frame->width + 8 * hMax - 1) / (8 * hMax);
    const uint64_t mcusDown = (frame->height + 8 * vMax - 1) / (8 * vMax);
    uint64_t coded = 0;
    for (const TJpegComponent &c : frame->components)
    {
      const uint64_t w = ((uint64_t)frame->width * c.h + hMax - 1) / hMax;
      const uint64_t h = ((uint64_t)frame->height * c.v + vMax - 1) / vMax;
      coded += ((w + 7) / 8) * ((h + 7) / 8);
      frame->keptBlocks += mcusAcross * c.h * mcusDown * c.v;
    }
    frame->codedBlocks = std::max(across * down, coded);
    const uint32_t count = (uint32_t)frame->components.size();
    frame->pixelBytes = (count == 1 ? 1 : std::max<uint32_t>(3, count)) * (precision > 8 ? 2 : 1);
  }

  // What decoding the frame costs: the pixels the platform's decoder
  // writes and, for a progressive picture, which is decoded scan by scan
  // into all its coefficients (two bytes for each of the 64 of every block)
  // before its pixels are made, those coefficients beside them.
  uint64_t DecodeBytes(const TJpegFrame &frame)
  {
    const uint64_t pixels = (uint64_t)frame.width * frame.height * frame.pixelBytes;
    return pixels + (frame.progressive ? frame.keptBlocks * 64 * 2 : 0);
  }

  // The frame header's components (segment: from its length on, which
  // covers length bytes of the file).
  bool ReadComponents(const uint8_t *segment, size_t length, const char *name, TJpegFrame *frame)
  {
    const uint32_t count = segment[7];
    if (count == 0 || length != 8 + 3 * (size_t)count)
      return RefuseFormatted(name, "its JPEG frame header claims %u components in %u bytes", count,
                             (unsigned)length);
    for (uint32_t i = 0; i < count; ++i)
    {
      const uint8_t *entry = segment + 8 + 3 * i;
      TJpegComponent c;
      c.id = entry[0];
      c.h = entry[1] >> 4;
      c.v = entry[1] & 15;
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
        return RefuseFormatted(name, "its JPEG frame header samples component %u at %u x %u", c.id, c.h, c.v);
      frame->components.push_back(c);
    }
    CountBlocks(segment[2], frame);
    return true;
  }

  // The frame header at the length after its marker: its kind, the
  // picture's sides and its components.
  bool ReadFrame(const uint8_t *bytes, size_t size, size_t at, uint8_t code, const char *name, TJpegFrame *frame)
  {
    if (at + 7 > size)
      return Refuse(name, "its JPEG frame header is cut short");
    if (code >= 0xC9)
      return Refuse(name, "its JPEG data is arithmetic-coded, which the decoder does not take");
    if (code != 0xC0 && code != 0xC1 && code != 0xC2)
      return RefuseFormatted(name, "its JPEG frame (marker 0x%02X) is lossless or hierarchical, which the decoder "
                             "does not take", code);
    frame->height = ReadU16BigEndian(bytes + at + 3);
    frame->width = ReadU16BigEndian(bytes + at + 5);
    frame->progressive = code == 0xC2;
    if (!CheckSides(name, "JPEG", frame->width, frame->height))
      return false;
    const size_t length = ReadU16BigEndian(bytes + at);
    if (length < 8 || length > size - at)
      return Refuse(name, "its JPEG frame header is cut short");
    return ReadComponents(bytes + at, length, name, frame);
  }

  // The scan header at the length after its marker: its components, and
  // for a progressive picture its band and approximation bits. Each
  // component is counted into the scan.
  bool ReadScan(const uint8_t *bytes, size_t size, size_t at, const char *name, TJpegFrame *frame)
  {
    if (at + 3 > size)
      return Refuse(name, "its JPEG scan header is cut short");
    const size_t length = ReadU16BigEndian(bytes + at);
    const uint32_t count = bytes[at + 2];
    const uint32_t scan = ++frame->scans;
    if (count < 1 || count > kMaxComponentsInScan || length != 6 + 2 * (size_t)count)
      return RefuseFormatted(name, "its JPEG scan %u claims %u components in %u bytes", scan, count, (unsigned)length);
    if (length > size - at)
      return Refuse(name, "its JPEG scan header is cut short");
    const uint8_t *const header = bytes + at + 3;
    std::vector<TJpegComponent *> taken;
    uint32_t mcuBlocks = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
      const uint8_t id = header[2 * i];
      auto found = std::find_if(frame->components.begin(), frame->components.end(),
                                [id](const TJpegComponent &c) { return c.id == id; });
      if (found == frame->components.end())
        return RefuseFormatted(name, "its JPEG scan %u codes component %u, which its frame lacks", scan, id);
      if (std::find(taken.begin(), taken.end(), &*found) != taken.end())
        return RefuseFormatted(name, "its JPEG scan %u codes component %u twice", scan, id);
      taken.push_back(&*found);
      mcuBlocks += found->h * found->v;
    }
    if (count > 1 && mcuBlocks > kMaxBlocksInMcu)
      return RefuseFormatted(name, "its JPEG scan %u takes %u blocks into an MCU, more than %u", scan, mcuBlocks,
                             kMaxBlocksInMcu);
    const uint32_t first = header[2 * count], last = header[2 * count + 1];
    const uint32_t high = header[2 * count + 2] >> 4, low = header[2 * count + 2] & 15;
    // A DC band stands alone; an AC band is of one component; a refinement
    // takes the next bit down.
    const bool bandValid = first == 0 ? last == 0 : first <= last && last <= kLastCoefficient && count == 1;
    if (frame->progressive && (!bandValid || low > kMaxApproximationBit || (high != 0 && low + 1 != high)))
      return RefuseFormatted(name, "its JPEG scan %u claims coefficients %u to %u at bits %u to %u, which a "
                             "progressive scan cannot take", scan, first, last, high, low);
    for (TJpegComponent *c : taken)
    {
      ++c->scans;
      if (!frame->progressive && c->scans > 1)
        return RefuseFormatted(name, "its JPEG data codes component %u in a second sequential scan", c->id);
      if (c->scans > kMaxScansOfComponent)
        return RefuseFormatted(name, "its JPEG data takes component %u into more than %u scans", c->id,
                               kMaxScansOfComponent);
    }
    return true;
  }

  // The data after the frame header (at its length) must hold a bit for
  // each block: a sequential picture codes every block of every component;
  // a progressive one is held to its luma blocks.
  bool CheckDataFloor(const TJpegFrame &frame, size_t size, size_t frameAt, const char *name)
  {
    const uint64_t blocks =
        frame.progressive ? (uint64_t)((frame.width + 7) / 8) * ((frame.height + 7) / 8) : frame.codedBlocks;
    if ((uint64_t)(size - frameAt) * 8 < blocks)
      return RefuseShort(name, "JPEG", frame.width, frame.height, size);
    return true;
  }

  // One marker with a length (at: its length): the frame, a scan, or a
  // segment passed over. *haveFrame tells whether the frame was read.
  bool ReadSegment(const uint8_t *bytes, size_t size, size_t at, uint8_t code, const char *name, bool *haveFrame,
                   TJpegFrame *frame, TImageFileInfo *info)
  {
    if (IsFrame(code))
    {
      if (*haveFrame)
        return Refuse(name, "its JPEG data has a second frame header");
      if (!ReadFrame(bytes, size, at, code, name, frame))
        return false;
      *haveFrame = true;
      info->pixelBytes = frame->pixelBytes;
      return CheckCost(name, "JPEG", frame->width, frame->height, DecodeBytes(*frame), info) &&
             CheckDataFloor(*frame, size, at, name);
    }
    if (code == kStartOfScan)
      return *haveFrame ? ReadScan(bytes, size, at, name, frame)
                        : RefuseFormatted(name, "its JPEG data has marker 0x%02X before its frame header", code);
    if (!IsKnownSegment(code))
      return RefuseFormatted(name, "its JPEG data has marker 0x%02X, which the decoder does not know", code);
    return true;
  }
}

bool ImageCheck::CheckJpeg(const uint8_t *bytes, size_t size, const char *name, TImageFileInfo *info)
{
  info->kind = IMAGE_FILE_JPEG;
  info->format = D3DFMT_X8R8G8B8;
  TJpegFrame frame;
  bool haveFrame = false;
  size_t at = 2;
  uint8_t code = 0;
  // The data may end anywhere after the frame: the decoder ends the file
  // there as at its end marker.
  while (NextMarker(bytes, size, &at, &code) && code != kEndOfImage)
  {
    if (IsStandAlone(code))
      continue;
    if (code == kStartOfImage)
      return Refuse(name, "its JPEG data has a second start marker");
    if (!haveFrame && at + 2 > size)
      break;
    // A length that does not cover its own two bytes: the decoder reads
    // on from inside the segment, where the check cannot follow it.
    const size_t length = at + 2 <= size ? ReadU16BigEndian(bytes + at) : 2;
    if (length < 2)
      return RefuseFormatted(name, "its JPEG marker 0x%02X claims a length of %u", code, (unsigned)length);
    if (!ReadSegment(bytes, size, at, code, name, &haveFrame, &frame, info))
      return false;
    at += std::min(length, size - at);
  }
  if (!haveFrame)
    return code == kEndOfImage ? RefuseFormatted(name, "its JPEG data has marker 0x%02X before its frame header", code)
                               : Refuse(name, "its JPEG data ends before its frame header");
  if (frame.scans == 0)
    return Refuse(name, "its JPEG data has no scan");
  return true;
}
