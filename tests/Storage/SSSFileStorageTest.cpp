// Tests of the indexed package file storage, including a run of mutated packages.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include <random>

#include "Engine/Utils/Log.h"
#include "Storage/SSSFileStorage.h"
#include "StorageTests.h"

namespace
{
  // One index entry to write: the name and type word go into the index, and the data goes after
  // the index.
  struct Entry
  {
    std::string name, type, data;
  };

  // Appends the value's low two bytes, lowest first; Put32 and Put64 below do the same for four
  // and eight bytes.
  void Put16(std::string &out, unsigned v)
  {
    out += (char)(v & 0xff);
    out += (char)((v >> 8) & 0xff);
  }
  void Put32(std::string &out, uint32_t v)
  {
    for (int i = 0; i < 4; ++i)
      out += (char)((v >> (8 * i)) & 0xff);
  }
  void Put64(std::string &out, uint64_t v)
  {
    for (int i = 0; i < 8; ++i)
      out += (char)((v >> (8 * i)) & 0xff);
  }

  // A package with the entries' data after the index, in entry order.
  // offsetBias is added to every offset written into the index.
  std::string BuildPackage(const std::vector<Entry> &entries, uint64_t offsetBias = 0)
  {
    // The layout is a 4-byte index size, then the index, then the data records. The index holds a
    // 2-byte count and, per entry, a 2-byte name length, the name, a 2-byte type length, the type
    // and an 8-byte data offset. Each data record is a 4-byte size followed by the bytes. For one
    // entry "a" with no type and data "first", indexSize is 2 + 2 + 1 + 2 + 0 + 8 = 15, the offset
    // is 4 + 15 = 19, and the package is 19 + 4 + 5 = 28 bytes.
    size_t indexSize = 2;
    for (const Entry &e : entries)
      indexSize += 2 + e.name.size() + 2 + e.type.size() + 8;
    std::string index, data;
    Put16(index, (unsigned)entries.size());
    // The first data record starts right after the index, and each later one starts 4 + size bytes
    // further on.
    uint64_t offset = 4 + indexSize;
    for (const Entry &e : entries)
    {
      Put16(index, (unsigned)e.name.size());
      index += e.name;
      Put16(index, (unsigned)e.type.size());
      index += e.type;
      // Only the written offsets carry the bias. The data stays where it is, so a nonzero bias
      // points the offsets away from their records.
      Put64(index, offset + offsetBias);
      Put32(data, (uint32_t)e.data.size());
      data += e.data;
      offset += 4 + e.data.size();
    }
    std::string package;
    Put32(package, (uint32_t)index.size());
    return package + index + data;
  }

  // Opens every key the package lists and reads it whole.
  std::map<std::string, std::string> ReadEverything(Storage::CSSSFileStorage &package)
  {
    // Keys that fail to open are left out, so the map holds only what the storage actually serves.
    std::map<std::string, std::string> files;
    std::vector<std::string> keys;
    package.FindFiles(".*", &keys);
    for (const std::string &key : keys)
    {
      Storage::IStorageFile *file = package.OpenFile(key.c_str());
      if (!file)
        continue;
      files[key] = StorageTests::ReadAll(file);
      package.CloseFile(file);
    }
    return files;
  }

  // Holds duplicate names, a repeated name and type, an empty type, and unknown or lower-case type
  // words, whose keys the expectations below spell out.
  const std::vector<Entry> kBoxes = {
    {"Box", "GO", "geometry"},
    {"Box", "M", "material"},
    {"Box", "go", "lower-case type word"},
    {"Cam", "C", "camera"},
    {"Sun", "L", "light"},
    {"Scene", "Env", "environment"},
    {"Arrow.jpg", "JPG", "jpeg bytes"},
    {"Sun", "L", "later light"},
    {"Empty", "", ""},
  };
}

TEST(SSSFileStorage, EntriesAreKeyedByNameAndTypeWordAndReadWhole)
{
  StorageTests::CFakeStorage disk({{"pack.sss", BuildPackage(kBoxes)}});
  {
    Storage::CSSSFileStorage package;
    ASSERT_TRUE(package.Open(&disk, "pack.sss"));
    // The type words GO, M, C, L and Env become "+object", "+material", "+camera", "+light" and
    // "+environment". An empty, unknown or lower-case type word leaves the bare name, and the
    // later "Sun" light replaces the earlier one.
    const std::map<std::string, std::string> expected = {
      {"Arrow.jpg", "jpeg bytes"}, {"Box", "lower-case type word"}, {"Box+material", "material"},
      {"Box+object", "geometry"},  {"Cam+camera", "camera"},        {"Empty", ""},
      {"Scene+environment", "environment"}, {"Sun+light", "later light"},
    };
    EXPECT_EQ(expected, ReadEverything(package));

    std::vector<std::string> keys;
    // Patterns match without regard to case, but OpenFile needs the key exactly as listed, so
    // "Box+Object" and the bare "Box+" open nothing.
    EXPECT_TRUE(package.FindFiles("box\\+.*", &keys));
    EXPECT_EQ((std::vector<std::string>{"Box+material", "Box+object"}), keys);
    EXPECT_EQ(nullptr, package.OpenFile("Box+Object"));
    EXPECT_EQ(nullptr, package.OpenFile("Box+"));
    // Entries carry no time of their own.
    EXPECT_EQ(0, package.GetFileTime("Box+object"));
    // The storage keeps one file of the disk open for as long as the storage lives.
    EXPECT_EQ(1u, disk.OpenCount());
  }
  // The package file is given back when the storage goes.
  EXPECT_EQ(0u, disk.OpenCount());
}

TEST(SSSFileStorage, LongestIndexNamesAreMatchedByPattern)
{
  // An index name holds up to 65,535 characters; searches run over every
  // name of the package, whatever its length.
  const std::string effectName = std::string(65535 - 4, 'n') + ".xml";
  // This name fills the whole 2-byte name length, and its key adds "+material" after it.
  const std::string materialName(65535, 'n');
  StorageTests::CFakeStorage disk({{"pack.sss", BuildPackage({{effectName, "", "effect"},
                                                                {materialName, "M", "material"},
                                                                {"short.xml", "", "short"}})}});
  Storage::CSSSFileStorage package;
  ASSERT_TRUE(package.Open(&disk, "pack.sss"));
  // The patterns "(n|nn)*" and "n*" must match a whole key, and every key holds some character
  // other than 'n', so both cases expect no keys.
  struct Case
  {
    const char *pattern;
    std::vector<std::string> keys;
  } cases[] = {
    {".*\\.XML", {effectName, "short.xml"}},
    {"n+\\+material", {materialName + "+material"}},
    {"(n|nn)*", {}},
    {"n*", {}},
  };
  for (const Case &c : cases)
  {
    std::vector<std::string> keys;
    // FindFiles returns true exactly when it lists at least one key.
    EXPECT_EQ(!c.keys.empty(), package.FindFiles(c.pattern, &keys)) << c.pattern;
    EXPECT_TRUE(keys == c.keys) << c.pattern << ": " << keys.size() << " keys";
  }
  Storage::IStorageFile *file = package.OpenFile(effectName.c_str());
  ASSERT_TRUE(file != nullptr);
  EXPECT_EQ("effect", StorageTests::ReadAll(file));
  package.CloseFile(file);
}

TEST(SSSFileStorage, EmptyOrMissingPackageServesNothing)
{
  StorageTests::CFakeStorage disk({{"empty.sss", BuildPackage({})}});
  Storage::CSSSFileStorage empty, missing;
  // An index of zero entries opens but lists nothing. A missing file fails to open, and that
  // storage then lists and opens nothing.
  EXPECT_TRUE(empty.Open(&disk, "empty.sss"));
  EXPECT_FALSE(empty.FindFiles(".*", nullptr));
  EXPECT_FALSE(missing.Open(&disk, "none.sss"));
  EXPECT_FALSE(missing.FindFiles(".*", nullptr));
  EXPECT_EQ(nullptr, missing.OpenFile("Box+object"));

  // Opening a second package gives the first one back.
  EXPECT_TRUE(empty.Open(&disk, "empty.sss"));
  // Only one disk file is open after the second Open, so the first package was given back.
  EXPECT_EQ(1u, disk.OpenCount());
}

TEST(SSSFileStorage, EntryFileReadsStayInsideTheEntry)
{
  StorageTests::CFakeStorage disk({{"p", BuildPackage({{"a", "", "abcdef"}, {"b", "", "XYZ"}})}});
  Storage::CSSSFileStorage package;
  ASSERT_TRUE(package.Open(&disk, "p"));
  Storage::IStorageFile *file = package.OpenFile("a");
  ASSERT_NE(nullptr, file);
  char buffer[8];
  memset(buffer, '#', sizeof(buffer));
  file->Seek(4);
  // GetData asks for more than the two bytes left and still points at 'e', the fifth byte of the
  // entry.
  EXPECT_EQ('e', *static_cast<const char *>(file->GetData(100)));
  file->Read(buffer, sizeof(buffer));
  // The read stops at the entry's end, so none of entry "b"'s size field or bytes reach the
  // buffer.
  EXPECT_EQ("ef######", std::string(buffer, 8));
  EXPECT_EQ(6, file->Tell());
  package.CloseFile(file);
  package.CloseFile(nullptr);
}

TEST(SSSFileStorage, MalformedPackagesAreLoggedAndServeOnlyWhatIsInside)
{
  const std::string good = BuildPackage({{"a", "", "first"}, {"b", "", "second"}});
  std::string indexTooLong = good;
  // The good package has an index of 2 + 2 × 13 = 28 bytes and is 4 + 28 + 9 + 10 = 51 bytes long.
  // Setting the low byte of the index size to 0xf0 claims 240 bytes, far past the file.
  indexTooLong[0] = (char)0xf0;
  std::string countTooHigh = good;
  // Byte 4 is the low byte of the entry count, which follows the 4-byte index size.
  countTooHigh[4] = 3; // a third entry that the index does not hold
  std::string sizeTooLong = good;
  // The last record is a 4-byte size followed by the six bytes of "second", so size - 10 is the
  // low byte of that size field.
  sizeTooLong[sizeTooLong.size() - 6 - 4] = 100; // "second" claims 100 bytes
  // Two bytes cannot hold the 4-byte index size.
  const std::string shortFile("\x02\x00", 2);
  // The offsets' high words set: their low 32 bits would still point at the data.
  const std::string offsetAbove4G = BuildPackage({{"a", "", "first"}}, 1ull << 32);
  const std::string offsetPastEnd = BuildPackage({{"a", "", "first"}}, 1000);

  const struct
  {
    const char *what;
    std::string package;
    std::map<std::string, std::string> files;
    const char *logged;
  } cases[] = {
    {"index size past the file", indexTooLong, {}, "index size 240 runs past the end"},
    {"count past the index", countTooHigh, {{"a", "first"}, {"b", "second"}}, "index entry 2 of 3 runs past"},
    {"data size past the file", sizeTooLong, {{"a", "first"}}, "Package entry \"b\" runs past the end"},
    {"file shorter than a size", shortFile, {}, "too short for an index"},
    {"offset above 4 GiB", offsetAbove4G, {}, "Package entry \"a\" lies outside"},
    {"offset past the end", offsetPastEnd, {}, "Package entry \"a\" lies outside"},
  };
  for (const auto &c : cases)
  {
    StorageTests::CFakeStorage disk({{"p", c.package}});
    Storage::CSSSFileStorage package;
    EXPECT_TRUE(package.Open(&disk, "p")) << c.what;
    EXPECT_EQ(c.files, ReadEverything(package)) << c.what;
    EXPECT_NE(std::string::npos, MainLog.GetText().find(c.logged)) << c.what;
  }
}

// Each size in a package at its bound: what ends exactly at the end of the
// index or of the file is served, one byte more is refused with its line.
TEST(SSSFileStorage, SizesThatEndExactlyAtTheEndAreServedAndOneByteMoreIsNot)
{
  // Only the index, holding no entries: it ends with the file.
  const std::string indexOnly = BuildPackage({});
  // indexOnly is 6 bytes: the index size 2 and a zero count. A size of 3 ends the index at byte 7,
  // one past the file.
  std::string indexOneOver = indexOnly;
  indexOneOver[0] = 3;
  // The last entry's data ends with the file; one byte more is claimed.
  const std::string good = BuildPackage({{"a", "", "first"}, {"b", "", "second"}});
  std::string dataOneOver = good;
  // "second" is the last six bytes of the file, so claiming 7 runs exactly one byte past the end.
  dataOneOver[good.size() - 6 - 4] = 7;
  // An empty entry whose size field is the file's last four bytes; the same
  // entry one byte further on.
  const std::string emptyLast = BuildPackage({{"a", "", ""}});
  // The empty entry's record is only its 4-byte size field. A bias of 1 leaves just three bytes
  // for that field.
  const std::string emptyOneOver = BuildPackage({{"a", "", ""}}, 1);
  // The index one byte short of its last entry's offset.
  std::string indexOneShort = BuildPackage({{"a", "", "first"}});
  // The index size drops by one, so the single entry's 8-byte offset ends one byte past the index.
  --indexOneShort[0];

  const struct
  {
    const char *what;
    std::string package;
    std::map<std::string, std::string> files;
    const char *logged; // NULL: nothing
  } cases[] = {
    {"index ends with the file", indexOnly, {}, NULL},
    {"index one byte past the file", indexOneOver, {}, "index size 3 runs past the end"},
    {"data ends with the file", good, {{"a", "first"}, {"b", "second"}}, NULL},
    {"data one byte past the file", dataOneOver, {{"a", "first"}}, "Package entry \"b\" runs past the end"},
    {"empty entry at the end", emptyLast, {{"a", ""}}, NULL},
    {"empty entry one byte on", emptyOneOver, {}, "Package entry \"a\" lies outside"},
    {"entry one byte past the index", indexOneShort, {}, "index entry 0 of 1 runs past the index"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    // The mark limits each case to what is logged after the mark is made.
    TestSupport::CLogMark mark;
    StorageTests::CFakeStorage disk({{"p", c.package}});
    Storage::CSSSFileStorage package;
    EXPECT_TRUE(package.Open(&disk, "p"));
    EXPECT_EQ(c.files, ReadEverything(package));
    const std::string logged = mark.Text();
    // When no line is expected, no "Error" may be logged at all.
    if (c.logged)
      EXPECT_NE(std::string::npos, logged.find(c.logged)) << logged;
    else
      EXPECT_EQ(std::string::npos, logged.find("Error")) << logged;
  }
}

TEST(SSSFileStorage, MutatedPackagesNeverReadOutsideTheirBytes)
{
  const std::string seed = BuildPackage(kBoxes);
  // A fixed seed makes every round the same on each run, so a failing round number can be
  // replayed.
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round)
  {
    std::string package = seed;
    int edits = 1 + random() % 4;
    for (int e = 0; e < edits; ++e)
    {
      // Each edit does one of four things: overwrites a byte, flips one bit, cuts the tail, or
      // inserts a run of one to eight equal bytes.
      switch (random() % 4)
      {
      case 0: package[random() % package.size()] = (char)random(); break;
      case 1: package[random() % package.size()] ^= (char)(1 << (random() % 8)); break;
      case 2: package.resize(random() % (package.size() + 1)); break;
      default: package.insert(random() % (package.size() + 1), 1 + random() % 8, (char)random()); break;
      }
      // Once the package is empty, a further byte edit would take a modulus by zero.
      if (package.empty())
        break;
    }
    StorageTests::CFakeStorage disk({{"p", package}});
    Storage::CSSSFileStorage storage;
    // Open is expected to succeed on any bytes; what it cannot use is simply not served.
    ASSERT_TRUE(storage.Open(&disk, "p"));
    for (const auto &file : ReadEverything(storage))
      ASSERT_LE(file.second.size() + 8, package.size()) << "round " << round;
  }
}
