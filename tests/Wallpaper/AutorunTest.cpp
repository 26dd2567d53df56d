// The start-with-Windows entry and the watcher of the desktop wallpaper.
#include "WallpaperFakes.h"

#include "Engine/Screensaver/Autorun.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Screensaver/WallpaperWatcher.h"

namespace
{
  // Each test gets its own key under HKEY_CURRENT_USER and points the autorun object's run key at
  // it, so the tests read and write only that key, and TearDown deletes the whole tree.
  class AutorunTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      m_strKey = TestSupport::UniqueRegistryKey("Autorun");
      m_Registry.Root = HKEY_CURRENT_USER;
      m_Registry.strRunKey = m_strKey;
      // m_Registry is filled in before it is passed to SetRegistry.
      m_Autorun.SetRegistry(m_Registry);
    }
    void TearDown() override { TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, m_strKey); }
    void SetValue(const std::string &value)
    {
      // The value name is left at the TAutorunRegistry default, the same name RawValue reads.
      WriteRegistryString(HKEY_CURRENT_USER, m_strKey.c_str(), m_Registry.strValueName.c_str(), value);
    }
    // The stored bytes, terminating zero included.
    std::string RawValue()
    {
      // Both a key that cannot be opened and a value that cannot be read give "<missing>".
      HKEY key;
      if (RegOpenKeyExA(HKEY_CURRENT_USER, m_strKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
      char data[2048];
      DWORD size = sizeof(data);
      // On success size holds the stored byte count, so an empty string value comes back as one
      // zero byte; a value over 2048 bytes fails the query and reads as "<missing>".
      LONG result = RegQueryValueExA(key, m_Registry.strValueName.c_str(), nullptr, nullptr, (BYTE *)data, &size);
      RegCloseKey(key);
      return result == ERROR_SUCCESS ? std::string(data, size) : "<missing>";
    }
    std::string m_strKey;
    TAutorunRegistry m_Registry;
    CAutorun m_Autorun;
  };

  std::string Upper(std::string text)
  {
    // The cast to unsigned char keeps bytes above 127 valid input for toupper.
    for (char &c : text)
      c = (char)toupper((unsigned char)c);
    return text;
  }
}

TEST_F(AutorunTest, CommandLineIsTheQuotedProgramWithW)
{
  char path[1024] = {};
  GetModuleFileNameA(nullptr, path, sizeof(path));
  EXPECT_EQ("\"" + std::string(path) + "\" /w", GetAutorunCommandLine());
}

TEST_F(AutorunTest, ReadComparesWithoutRegardToCase)
{
  struct
  {
    std::string value;
    bool on;
  } cases[] = {
    {GetAutorunCommandLine(), true},
    {Upper(GetAutorunCommandLine()), true},
    {"\"C:\\Other\\Orvane Clock 3D Screensaver.exe\" /w", false},
    {"", false},
  };
  for (const auto &c : cases)
  {
    // The state starts opposite to the expected one, so a passing check shows that ReadAutorun set
    // it.
    m_Autorun.SetAutorunEnabled(!c.on);
    SetValue(c.value);
    m_Autorun.ReadAutorun();
    EXPECT_EQ(c.on, m_Autorun.IsAutorunEnabled()) << c.value;
  }
  // No value at all leaves the choice alone.
  TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, m_strKey);
  // The key is gone now; the enabled state must survive the read.
  m_Autorun.SetAutorunEnabled(true);
  m_Autorun.ReadAutorun();
  EXPECT_TRUE(m_Autorun.IsAutorunEnabled());
}

TEST_F(AutorunTest, WritesOnlyAfterAChangeAndKeepsTheValueWhenOff)
{
  m_Autorun.SetAutorunEnabled(true);
  // Enabling without a recorded change writes nothing, so the value does not exist yet.
  m_Autorun.WriteAutorun();
  EXPECT_EQ("<missing>", RawValue());

  // Turning off stores an empty string instead of deleting the value.
  m_Autorun.Toggle();  // off
  EXPECT_EQ(std::string("\0", 1), RawValue());
  m_Autorun.Toggle();  // on
  EXPECT_EQ(GetAutorunCommandLine() + std::string("\0", 1), RawValue());
  EXPECT_TRUE(m_Autorun.IsAutorunChanged());
}

TEST_F(AutorunTest, CommandLineSwitchWritesTheEntryEvenWhenItWasOff)
{
  SetValue("");
  // The switch writes the registry entry but changes neither the in-memory state nor the changed
  // flag; only the later ReadAutorun sees it.
  m_Autorun.EnableFromCommandLine();
  EXPECT_FALSE(m_Autorun.IsAutorunEnabled());
  EXPECT_FALSE(m_Autorun.IsAutorunChanged());
  m_Autorun.ReadAutorun();
  EXPECT_TRUE(m_Autorun.IsAutorunEnabled());
}

TEST(WallpaperWatcher, OnlyANewWallpaperPathCountsOnce)
{
  CDesktopScope scope;
  const std::string &key = scope.m_Registry.strDesktopKey;
  scope.WriteValue(key, "WallPaper", "C:\\lake.jpg");
  CWallpaperWatcher watcher;
  // Arm takes the current path as the baseline, so the first check reports no change.
  watcher.Arm();
  EXPECT_EQ("C:\\lake.jpg", watcher.GetWallpaperPath());
  EXPECT_FALSE(watcher.CheckWallpaperChanged());

  // Our own style write signals the key but changes nothing.
  scope.WriteValue(key, "WallpaperStyle", "2");
  EXPECT_FALSE(watcher.CheckWallpaperChanged());
  scope.WriteValue(key, "WallPaper", "C:\\lake.jpg");
  EXPECT_FALSE(watcher.CheckWallpaperChanged());

  scope.WriteValue(key, "WallPaper", "C:\\sea.jpg");
  // A new path is reported once; the next check compares against it and sees nothing new.
  EXPECT_TRUE(watcher.CheckWallpaperChanged());
  EXPECT_FALSE(watcher.CheckWallpaperChanged());

  // A value that cannot be read counts as the empty path.
  scope.DeleteValue(key, "WallPaper");
  EXPECT_TRUE(watcher.CheckWallpaperChanged());
  EXPECT_EQ("", watcher.GetWallpaperPath());

  watcher.Close();
  // After Close every check reports no change.
  EXPECT_FALSE(watcher.CheckWallpaperChanged());
}
