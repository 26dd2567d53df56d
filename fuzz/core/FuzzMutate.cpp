// FuzzMutate.cpp: the generator and the byte-level edits.
#include "core/Fuzz.h"

#include <string.h>

#include <algorithm>

// The seed is mixed by a multiply and an add before use, so seeds 1 and 2 start from states far
// apart rather than one bit apart.
CFuzzRandom::CFuzzRandom(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull)
{
  // An all-zero state would stay zero under the shifts of Next and yield only zeros, so it becomes
  // 1.
  if (m_state == 0)
    m_state = 1;
}

uint64_t CFuzzRandom::Next()
{
  m_state ^= m_state >> 12;
  m_state ^= m_state << 25;
  m_state ^= m_state >> 27;
  // Only the returned value is multiplied; the state itself moves by the three shift-xor steps
  // alone.
  return m_state * 0x2545F4914F6CDD1Dull;
}

size_t CFuzzRandom::Below(size_t count)
{
  // Below(0) returns 0 without calling Next, so it leaves the sequence where it was.
  return count ? (size_t)(Next() % count) : 0;
}

uint64_t CFuzzRandom::Interesting()
{
  static const uint64_t kValues[] = {
      0, 1, 2, 3, 4, 7, 8, 15, 16, 31, 32, 63, 64, 100, 127, 128, 255, 256, 512, 1000, 1024,
      4096, 32767, 32768, 65535, 65536, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000ull,
      0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull,
      0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFF80ull, 0xFFFFFFFFFFFF8000ull, 0xFFFFFFFF80000000ull};
  switch (Below(4))
  {
  case 0:
    return Next();
  case 1:
    return (uint64_t)1 << Below(64);
  case 2:
    // Picks a power of two and one of its neighbours: for a shift of 8 the results are 254, 255 or
    // 256; for a shift of 0 and a low pick, the subtraction wraps to all ones.
    return ((uint64_t)1 << Below(64)) - 1 + Below(3) - 1;
  default:
    return kValues[Below(sizeof(kValues) / sizeof(kValues[0]))];
  }
}

std::string CFuzzRandom::HostileText()
{
  static const char *const kTexts[] = {
      "", "%s%s%s%s%s%s%s%s", "%x%x%x%x", "%n%n", "%", "%99999999d", "..\\..\\..\\x",
      "../../x", "C:\\", "\\\\?\\C:\\x", "*", "?", ".*", "[", "(", "\\", "\"", "<", "&amp;",
      "\xFF\xFE", "\xC3\x28", "\xE2\x82", "nul", "CON", "a\x01" "b", "\t\r\n"};
  switch (Below(4))
  {
  case 0:
    // From 1 to 4096 copies of one capital letter.
    return std::string(1 + Below(4096), (char)('A' + Below(26)));
  case 1:
  {
    // From 0 to 31 bytes, so the text may be empty.
    std::string text(Below(32), '\0');
    for (char &c : text)
      c = (char)Next();
    return text;
  }
  default:
    return kTexts[Below(sizeof(kTexts) / sizeof(kTexts[0]))];
  }
}

namespace
{
  void OneEdit(std::string &input, const std::string &other, CFuzzRandom &random)
  {
    const size_t size = input.size();
    // Cases 0 to 9 are the named edits; 10 falls to the default, the splice.
    switch (random.Below(11))
    {
    case 0: // flip a bit
      if (size)
        input[random.Below(size)] ^= (char)(1 << random.Below(8));
      break;
    case 1: // set a byte
      if (size)
        input[random.Below(size)] = (char)random.Next();
      break;
    case 2: // an interesting value of 1, 2, 4 or 8 bytes, either byte order
    {
      // Width 1, 2, 4 or 8; an input shorter than the width gets no edit.
      const size_t width = (size_t)1 << random.Below(4);
      if (size < width)
        break;
      uint64_t value = random.Interesting();
      unsigned char bytes[8];
      const bool big = random.OneIn(4);
      for (size_t i = 0; i < width; ++i)
        bytes[big ? width - 1 - i : i] = (unsigned char)(value >> (8 * i));
      // The start is at most size - width, so the write ends inside the input.
      memcpy(&input[random.Below(size - width + 1)], bytes, width);
      break;
    }
    case 3: // a base-128 length, as the packages write them
    {
      uint64_t value = random.OneIn(2) ? random.Below(300) : random.Interesting();
      std::string varint;
      do
      {
        unsigned char b = value & 0x7F;
        value >>= 7;
        // Seven bits a byte, low first, high bit set while more follow: 300 becomes AC 02.
        varint += (char)(value ? b | 0x80 : b);
      } while (value);
      input.insert(random.Below(size + 1), varint);
      break;
    }
    case 4: // insert random bytes
    {
      std::string bytes(1 + random.Below(16), '\0');
      for (char &c : bytes)
        c = (char)random.Next();
      input.insert(random.Below(size + 1), bytes);
      break;
    }
    case 5: // insert a run of one byte
      // The run is 1 to 64 bytes long, or up to 4096 one time in eight; its byte is the low byte
      // of an interesting value.
      input.insert(random.Below(size + 1), 1 + random.Below(random.OneIn(8) ? 4096 : 64),
                   (char)random.Interesting());
      break;
    case 6: // delete a range
      if (size)
      {
        const size_t at = random.Below(size);
        input.erase(at, 1 + random.Below(std::min<size_t>(size - at, 64)));
      }
      break;
    case 7: // duplicate a range elsewhere
      if (size)
      {
        const size_t from = random.Below(size);
        const size_t length = 1 + random.Below(std::min<size_t>(size - from, 256));
        const std::string piece = input.substr(from, length);
        input.insert(random.Below(size + 1), piece);
      }
      break;
    case 8: // overwrite a range with another part of the input
      if (size >= 2)
      {
        const size_t from = random.Below(size), to = random.Below(size);
        const size_t length = 1 + random.Below(std::min(size - from, size - to));
        // memmove because the two ranges may overlap; the length fits within both ends.
        memmove(&input[to], &input[from], length);
      }
      break;
    case 9: // cut short
      if (size)
        input.resize(random.Below(size));
      break;
    default: // splice: the start of this one, the rest of another
      if (!other.empty())
      {
        const size_t keep = random.Below(size + 1);
        const size_t from = random.Below(other.size());
        // "abcd" kept to 2 with "xyz" from 1 gives "abyz"; at least one byte of other always
        // follows.
        input = input.substr(0, keep) + other.substr(from);
      }
      break;
    }
  }
}

void MutateBytes(std::string &input, const std::string &other, CFuzzRandom &random)
{
  const int edits = 1 + (int)random.Below(4);
  for (int e = 0; e < edits; ++e)
    OneEdit(input, other, random);
  // Keep inputs of a size the targets can run thousands of times a second.
  if (input.size() > (4u << 20))
    input.resize(4u << 20);
}
