// Tests of the meta storage: lookup order, file ownership and removal.
#include "support/GTest.h"

#include "Engine/Storage/Storage.h"
#include "StorageTests.h"

using StorageTests::CFakeStorage;
using Files = std::map<std::string, std::string>;

TEST(MetaStorage, EmptyListFindsNothing)
{
  Storage::CMetaStorage meta;
  std::vector<std::string> names;
  EXPECT_EQ(nullptr, meta.OpenFile("a"));
  EXPECT_FALSE(meta.FindFiles("", &names));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(0, meta.GetFileTime("a"));
}

// Two fake storages, one holding times of 200 and one of 0; adding with true puts a storage ahead
// of the ones already listed, so front is asked before back.
TEST(MetaStorage, FirstStorageHoldingTheNameWinsAndListsComeInListOrder)
{
  CFakeStorage back(Files{{"same", "back"}, {"only-back", "b"}}, 200);
  CFakeStorage front(Files{{"same", "front"}}, 0);
  Storage::CMetaStorage meta;
  meta.AddStorage(&back, false);
  meta.AddStorage(&front, true);

  Storage::IStorageFile *file = meta.OpenFile("same");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ("front", StorageTests::ReadAll(file));
  EXPECT_TRUE(front.IsOpen(file));
  meta.CloseFile(file);
  // Closing through the meta storage hands the file back to the storage that opened it, so front's
  // open count returns to zero.
  EXPECT_EQ(0u, front.OpenCount());

  // The front storage answers 0 for the time: the next one is asked.
  EXPECT_EQ(200, meta.GetFileTime("same"));

  std::vector<std::string> names = {"kept"};
  EXPECT_TRUE(meta.FindFiles("", &names));
  // New names are appended after what the list already held: front's names first, then back's, and
  // a name both hold appears twice.
  EXPECT_EQ((std::vector<std::string>{"kept", "same", "only-back", "same"}), names);
  // With a null list FindFiles only reports whether some storage matched.
  EXPECT_TRUE(meta.FindFiles("only", nullptr));
  EXPECT_FALSE(meta.FindFiles("none", nullptr));
}

TEST(MetaStorage, FilesAreGivenBackOnceAndOnlyThroughTheirOwner)
{
  CFakeStorage storage(Files{{"f", "1"}});
  CFakeStorage other(Files{{"g", "2"}});
  Storage::CMetaStorage meta;
  meta.AddStorage(&storage, false);

  Storage::IStorageFile *file = meta.OpenFile("f");
  ASSERT_NE(nullptr, file);
  meta.CloseFile(file);
  meta.CloseFile(file);
  meta.CloseFile(nullptr);
  // The second close and the null close reach no storage, so the owner sees exactly one close
  // call.
  EXPECT_EQ(1, storage.m_closeCalls);

  // A file the meta storage did not hand out is left alone.
  Storage::IStorageFile *foreign = other.OpenFile("g");
  meta.CloseFile(foreign);
  EXPECT_TRUE(other.IsOpen(foreign));
  other.CloseFile(foreign);
}

TEST(MetaStorage, RemovingAStorageClosesExactlyItsOpenFilesAndKeepsTheOrder)
{
  CFakeStorage a(Files{{"a1", "x"}, {"a2", "y"}});
  CFakeStorage b(Files{{"b1", "z"}});
  CFakeStorage c(Files{{"c1", "w"}});
  Storage::CMetaStorage meta;
  meta.AddStorage(&a, false);
  meta.AddStorage(&b, false);
  meta.AddStorage(&c, false);

  Storage::IStorageFile *b1 = meta.OpenFile("b1");
  Storage::IStorageFile *a1 = meta.OpenFile("a1");
  Storage::IStorageFile *c1 = meta.OpenFile("c1");
  Storage::IStorageFile *b1Again = meta.OpenFile("b1");
  Storage::IStorageFile *closedBefore = meta.OpenFile("b1");
  meta.CloseFile(closedBefore);
  // closedBefore is already back, so b holds two open files: b1 and b1Again.
  ASSERT_EQ(2u, b.OpenCount());

  meta.RemoveStorage(&b);
  EXPECT_EQ(0u, b.OpenCount());
  // One close from closedBefore plus one for each of the two files still open when b is removed
  // gives 3.
  EXPECT_EQ(3, b.m_closeCalls);
  EXPECT_TRUE(a.IsOpen(a1));
  EXPECT_TRUE(c.IsOpen(c1));
  EXPECT_EQ(nullptr, meta.OpenFile("b1"));

  // The removed storage's files are no longer known to the meta storage.
  meta.CloseFile(b1);
  meta.CloseFile(b1Again);
  // The count stays at 3 because these handles were dropped from the meta storage when b was
  // removed.
  EXPECT_EQ(3, b.m_closeCalls);

  std::vector<std::string> names;
  meta.FindFiles("", &names);
  // Removing b keeps the order of the others: a's names, then c's.
  EXPECT_EQ((std::vector<std::string>{"a1", "a2", "c1"}), names);

  // Removing a storage that is not in the list changes nothing.
  meta.RemoveStorage(&b);
  meta.CloseFile(a1);
  meta.CloseFile(c1);
  EXPECT_EQ(0u, a.OpenCount());
  EXPECT_EQ(0u, c.OpenCount());
}

TEST(MetaStorage, StorageAddedTwiceIsAskedTwiceAndRemovedOnce)
{
  CFakeStorage a(Files{{"n", "1"}});
  Storage::CMetaStorage meta;
  meta.AddStorage(&a, false);
  meta.AddStorage(&a, false);
  std::vector<std::string> names;
  meta.FindFiles("", &names);
  EXPECT_EQ(2u, names.size());
  // Only one of the two entries is removed, so a second lookup still finds "n" once.
  meta.RemoveStorage(&a);
  names.clear();
  meta.FindFiles("", &names);
  EXPECT_EQ(1u, names.size());
}
