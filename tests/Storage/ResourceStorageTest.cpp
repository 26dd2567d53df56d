// Tests of the resource storage over this program's resources (resources.rc).
#include "support/GTest.h"

#include <algorithm>

#include "Storage/ResourceStorage.h"
#include "StorageTests.h"

// Each case opens one name. A null content expects OpenFile to return null, and that case then
// skips the read and the close.
TEST(ResourceStorage, OpensRcdataByNameWithoutCaseAndByHashId)
{
  const struct
  {
    const char *name;
    const char *content; // null: not opened
  } cases[] = {
    {"diffuse.xml", "<effect name=\"diffuse\"/>"},
    {"DIFFUSE.XML", "<effect name=\"diffuse\"/>"},
    {"x.xml", "x"},
    {"#104", "logo"},
    {"104", nullptr},        // an integer id, not a string name
    {"#108", nullptr},       // not RCDATA
    {"missing.xml", nullptr},
  };
  Storage::CResourceStorage resources;
  for (const auto &c : cases)
  {
    Storage::IStorageFile *file = resources.OpenFile(c.name);
    if (!c.content)
    {
      EXPECT_EQ(nullptr, file) << c.name;
      continue;
    }
    ASSERT_NE(nullptr, file) << c.name;
    EXPECT_EQ(c.content, StorageTests::ReadAll(file)) << c.name;
    resources.CloseFile(file);
  }
  // Closing a null file is expected not to fail the test.
  resources.CloseFile(nullptr);
}

// FindFiles lists names in upper case. The results are sorted so that the comparison does not rest
// on the order in which they are listed.
TEST(ResourceStorage, FindsNamesOfEveryTypeByWholeCaseInsensitiveMatch)
{
  Storage::CResourceStorage resources;
  std::vector<std::string> lua;
  EXPECT_TRUE(resources.FindFiles(".*\\.lua", &lua));
  std::sort(lua.begin(), lua.end());
  EXPECT_EQ((std::vector<std::string>{"BUMPPS.LUA", "BUMPVS.LUA"}), lua);

  std::vector<std::string> xml;
  EXPECT_TRUE(resources.FindFiles(".*\\.xml", &xml));
  std::sort(xml.begin(), xml.end());
  EXPECT_EQ((std::vector<std::string>{"DIFFUSE.XML", "X.XML"}), xml);

  // Integer ids are listed as decimal text, of every resource type.
  EXPECT_TRUE(resources.FindFiles("104", nullptr));
  // Listing covers every resource type, so id 108 is found even though it cannot be opened as
  // RCDATA.
  EXPECT_TRUE(resources.FindFiles("108", nullptr));
  std::vector<std::string> none;
  // A pattern must match a whole name, so "diffuse" finds nothing, returns false and leaves the
  // vector empty.
  EXPECT_FALSE(resources.FindFiles("diffuse", &none));
  EXPECT_TRUE(none.empty());
  // An unbalanced pattern is expected to return false.
  EXPECT_FALSE(resources.FindFiles("[", &none));
}

TEST(ResourceStorage, MemoryReadsStayInsideTheResource)
{
  Storage::CResourceStorage resources;
  Storage::IStorageFile *file = resources.OpenFile("#104");
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(4, file->GetSize());

  file->Seek(1);
  // Seek(1) on the four bytes "logo" puts the position on 'o'. GetData leaves the position at 1,
  // and the pointer stays readable after ReleaseData.
  const char *data = static_cast<const char *>(file->GetData(0));
  EXPECT_EQ('o', data[0]);
  file->ReleaseData();
  EXPECT_EQ('o', data[0]);
  EXPECT_EQ(1, file->Tell());

  // More than is left: the rest is copied and the count clamped.
  char buffer[6];
  memset(buffer, '#', sizeof(buffer));
  file->Seek(2);
  file->Read(buffer, sizeof(buffer));
  EXPECT_EQ("go####", std::string(buffer, 6));
  EXPECT_EQ(4, file->Tell());
  // At the end of the resource a read copies nothing and the position stays at 4.
  file->Read(buffer, 3);
  EXPECT_EQ(4, file->Tell());
  // Seeks past either end are followed by reads that must leave the buffer as it was.
  file->Seek(100);
  file->Read(buffer, 3);
  file->Seek(-5);
  file->Read(buffer, 3);
  EXPECT_EQ("go####", std::string(buffer, 6));
  resources.CloseFile(file);
}
