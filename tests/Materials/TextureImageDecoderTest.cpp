// The budget the decodes ahead of the loader share: a decode that fails
// gives back exactly the share it took, so the files after it fit as if it
// had never been tried, and one that succeeds keeps its share while its
// pixels live. The decodes are the decoder's own, the outcome of each given
// by a decode function made at construction; they run one after another in
// the order of the files (the decoder started from inside another parallel
// job, which holds the workers), so that what each finds left is known.
#include "support/GTest.h"

#include <string.h>

#include <string>
#include <vector>

#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Graphics/TextureImageDecoder.h"
#include "Engine/Utils/ParallelJob.h"

namespace
{
  // A sequential 64 x 64 grey JPEG with a bit for each of its blocks: it
  // passes the check and costs its pixels. Its last byte tells the fake
  // decode below whether it decodes.
  std::string GreyJpeg(bool decodes)
  {
    std::string jpeg("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x40\x00\x40\x01\x01\x11\x00"
                     "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 25);
    jpeg += std::string(64, '\x55');
    jpeg += decodes ? 'D' : 'F';
    return jpeg;
  }

  bool FakeDecode(const void *data, uint32_t size, TDecodedImage *out, uint32_t, uint32_t)
  {
    if (((const char *)data)[size - 1] != 'D')
      return false;
    out->width = out->height = 64;
    return true;
  }

  // Which of the files the decoder holds pixels for, its decodes run in
  // the files' order.
  std::vector<bool> DecodedInOrder(const std::vector<std::string> &files, uint64_t budget)
  {
    CTextureImageDecoder::TParts parts;
    parts.budget = budget;
    parts.decode = FakeDecode;
    CTextureImageDecoder decoder(parts);
    std::vector<std::pair<const void *, uint32_t>> places;
    for (const std::string &file : files)
      places.push_back(std::make_pair((const void *)file.data(), (uint32_t)file.size()));
    CParallelJob holder(1, [&](size_t, int) {
      decoder.Start(places);
      decoder.Wait();
    });
    holder.Join();
    std::vector<bool> decoded;
    for (const auto &place : places)
      decoded.push_back(decoder.Find(place.first, place.second) != NULL);
    return decoded;
  }
}

TEST(TextureImageDecoder, AFailedDecodeGivesBackExactlyItsShare)
{
  const std::string good = GreyJpeg(true), bad = GreyJpeg(false);
  // What the decoder reserves for one grey 64 x 64 file: what it keeps,
  // the imaging component's rows (made 24-bit by the Windows decoder) and
  // its own 24-bit copy of them, not twice the grey picture's one byte a
  // pixel.
  const uint64_t share = 2u * 3 * 64 * 64;
  struct TCase
  {
    const char *name;
    std::vector<std::string> files;
    uint64_t budget;
    std::vector<bool> decoded;
  } cases[] = {
    // Kept, the failed decode's share would leave no room for the next;
    // given back twice, the budget would count less than nothing taken
    // and refuse everything after.
    {"a failure, then a file that fits once its share is back", {bad, good}, share, {false, true}},
    {"failures in a row, then two files", {bad, bad, good, good}, 2 * share, {false, false, true, true}},
    // Given back on success too, the second file would fit.
    {"a decoded file keeps its share", {good, good}, share, {true, false}},
    {"a failure between decoded files", {good, bad, good, good}, 2 * share, {true, false, true, false}},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decoded, DecodedInOrder(c.files, c.budget));
  }
}
