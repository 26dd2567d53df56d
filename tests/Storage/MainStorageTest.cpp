// Tests of the process-wide storage: the program's resources plus disk folders.
#include "support/GTest.h"



#include "support/MemoryStorage.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/Log.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/SystemUtils.h"
#include "StorageTests.h"

namespace
{
  // A textures-like folder holding a name the resources have too, one they
  // lack and an empty file; removed from the main storage on every path.
  class MainStorageWithFolder : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      std::string unixPath = TestSupport::TempDirUnix() + "/orvane.textures";
      TestSupport::MakeDirectory(unixPath);
      Write(unixPath + "/shared.txt", "from the folder");
      Write(unixPath + "/folder-only.jpg", "jpeg");
      Write(unixPath + "/empty.txt", "");
      m_folder.SetRootPath((TestSupport::TempDir() + "orvane.textures").c_str());
    }
    void TearDown() override { Storage::GetMainStorage()->RemoveStorage(&m_folder); }

    static void Write(const std::string &path, const std::string &data)
    {
      TestSupport::WriteFileBytes(path, data);
    }

    std::string OpenAndRead(const char *name)
    {
      Storage::IStorage *main = Storage::GetMainStorage();
      Storage::IStorageFile *file = main->OpenFile(name);
      if (!file)
        return "<none>";
      std::string data = StorageTests::ReadAll(file);
      main->CloseFile(file);
      return data;
    }

    Storage::CDiskStorage m_folder;
  };
}

namespace
{
  // A storage that is a static object, as the fuzz targets' are: it puts
  // itself at the back of the main storage before main starts and takes
  // itself out in its destructor, after main has returned, with a file still
  // open. The main storage must still be whole then; a sanitizer build's run
  // of this program reports a read of freed memory otherwise.
  class CStaticStorage : public TestSupport::CMemoryStorage
  {
  public:
    CStaticStorage()
    {
      Add("static-only.txt", "from a static storage");
      Storage::GetMainStorage()->AddStorage(this, false);
    }
    ~CStaticStorage() override { Storage::GetMainStorage()->RemoveStorage(this); }
  };
  CStaticStorage s_staticStorage;
}

TEST(MainStorage, AStaticStorageStaysListedUntilTheProgramEnds)
{
  // Left open on purpose: the storage's removal at the end gives it back.
  Storage::IStorageFile *file = Storage::GetMainStorage()->OpenFile("static-only.txt");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ("from a static storage", StorageTests::ReadAll(file));
  EXPECT_EQ(1, s_staticStorage.openFiles);
}

TEST(MainStorage, IsOneObjectStartingWithTheResources)
{
  Storage::CMetaStorage *main = Storage::GetMainStorage();
  ASSERT_NE(nullptr, main);
  EXPECT_EQ(main, Storage::GetMainStorage());
  std::vector<std::string> names;
  EXPECT_TRUE(main->FindFiles("shared\\.txt", &names));
  EXPECT_EQ((std::vector<std::string>{"SHARED.TXT"}), names);
}

TEST_F(MainStorageWithFolder, FolderAtTheBackOnlyAddsNamesTheResourcesLack)
{
  Storage::GetMainStorage()->AddStorage(&m_folder, false);
  EXPECT_EQ("from the resources", OpenAndRead("shared.txt"));
  EXPECT_EQ("jpeg", OpenAndRead("folder-only.jpg"));
  EXPECT_EQ("<none>", OpenAndRead("nowhere.jpg"));

  // Names arrive grouped by storage in lookup order, a shared one twice.
  std::vector<std::string> names;
  EXPECT_TRUE(Storage::GetMainStorage()->FindFiles("shared\\.TXT|folder-only\\.jpg", &names));
  EXPECT_EQ((std::vector<std::string>{"SHARED.TXT", "folder-only.jpg", "shared.txt"}), names);
  EXPECT_FALSE(Storage::GetMainStorage()->FindFiles("(unclosed", &names));
  EXPECT_EQ(3u, names.size());
}

TEST_F(MainStorageWithFolder, FolderAtTheFrontHidesAResource)
{
  Storage::GetMainStorage()->AddStorage(&m_folder, true);
  EXPECT_EQ("from the folder", OpenAndRead("shared.txt"));
  EXPECT_EQ("<effect name=\"diffuse\"/>", OpenAndRead("diffuse.xml"));
}

TEST_F(MainStorageWithFolder, RemovingTheFolderGivesBackItsOpenFiles)
{
  Storage::CMetaStorage *main = Storage::GetMainStorage();
  main->AddStorage(&m_folder, false);
  Storage::IStorageFile *fromFolder = main->OpenFile("folder-only.jpg");
  Storage::IStorageFile *fromResources = main->OpenFile("diffuse.xml");
  ASSERT_NE(nullptr, fromFolder);
  ASSERT_NE(nullptr, fromResources);
  main->RemoveStorage(&m_folder);
  // Already given back: closing it again through the main storage is a no-op.
  main->CloseFile(fromFolder);
  EXPECT_EQ("<effect name=\"diffuse\"/>", StorageTests::ReadAll(fromResources));
  main->CloseFile(fromResources);
  EXPECT_EQ("<none>", OpenAndRead("folder-only.jpg"));
}

TEST_F(MainStorageWithFolder, StorageLinesSplitAndReportUnreadableFiles)
{
  std::vector<std::string> lines = {"kept"};
  ReadStorageLines("lines.txt", lines);
  EXPECT_EQ((std::vector<std::string>{"kept", "a", "b"}), lines);

  Storage::GetMainStorage()->AddStorage(&m_folder, false);
  for (const char *name : {"missing.txt", "empty.txt"})
  {
    ReadStorageLines(name, lines);
    EXPECT_EQ(3u, lines.size()) << name;
    std::string expected = std::string("Error: Failed to open strings file name \"") + name + "\".\n";
    EXPECT_NE(std::string::npos, MainLog.GetText().find(expected)) << name;
  }
}
