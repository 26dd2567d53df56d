// Screenshots: numbered names in the pictures folder, a known frame saved
// and read back, and refused screenshots that log and let the program go on.
#include "TextAndPictures/TextAndPicturesFixtures.h"
#include "support/ScopedRestore.h"

#include "Engine/Graphics/Screenshot.h"

#include <shlobj.h>
#include <stdlib.h>

namespace
{
  const char *const kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

  std::string PicturesFolder()
  {
    char path[MAX_PATH + 1] = {0};
    if (!SHGetSpecialFolderPathA(NULL, path, CSIDL_MYPICTURES, FALSE))
      return "C:\\";
    return std::string(path) + "\\";
  }

  void Touch(const std::string &path)
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
    CloseHandle(file);
  }
}

// The pictures folder is pointed at a folder of the test's own while it runs.
class ScreenshotNameTest : public testing::Test
{
protected:
  void SetUp() override
  {
    folder = TestSupport::TempDir() + "Pictures";
    CreateDirectoryA(folder.c_str(), NULL);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, NULL, 0, KEY_ALL_ACCESS,
                                             NULL, &key, NULL));
    RegSetValueExA(key, "My Pictures", 0, REG_EXPAND_SZ, (const BYTE *)folder.c_str(), (DWORD)folder.size() + 1);
    RegCloseKey(key);
    pictures = PicturesFolder();
  }

  void TearDown() override
  {
    for (const std::string &file : made)
      DeleteFileA(file.c_str());
  }

  void Make(const std::string &prefix, int number)
  {
    char name[64];
    snprintf(name, sizeof(name), " Screenshot %02i.jpg", number);
    made.push_back(pictures + prefix + name);
    Touch(made.back());
  }

  std::string folder, pictures;
  TestSupport::CScopedRestore picturesValue{
      TestSupport::KeepRegistryValue(HKEY_CURRENT_USER, kShellFolders, "My Pictures")};
  std::vector<std::string> made;
};

TEST_F(ScreenshotNameTest, PicksTheFirstFreeNumber)
{
  // A unique prefix keeps the cases apart even in a shared pictures folder.
  const std::string prefix = "OrvaneTest" + std::to_string(GetCurrentProcessId());
  EXPECT_EQ(pictures + prefix + " Screenshot 01.jpg", GetScreenshotFileName(prefix.c_str()));
  Make(prefix, 1);
  Make(prefix, 2);
  EXPECT_EQ(pictures + prefix + " Screenshot 03.jpg", GetScreenshotFileName(prefix.c_str()));
  DeleteFileA(made[0].c_str());
  EXPECT_EQ(pictures + prefix + " Screenshot 01.jpg", GetScreenshotFileName(prefix.c_str()));

  const std::string hundred = prefix + "H";
  for (int n = 1; n <= 99; ++n)
    Make(hundred, n);
  EXPECT_EQ(pictures + hundred + " Screenshot 100.jpg", GetScreenshotFileName(hundred.c_str()));

  // An empty prefix: the name after the folder starts with the blank.
  const std::string empty = GetScreenshotFileName("");
  EXPECT_EQ(pictures + " Screenshot ", empty.substr(0, pictures.size() + 12));
  // A name longer than the old fixed buffer is built whole.
  const std::string longPrefix(300, 'p');
  EXPECT_EQ(pictures + longPrefix + " Screenshot 01.jpg", GetScreenshotFileName(longPrefix.c_str()));
}

class ScreenshotTest : public RealDeviceTest
{
};

// The saved file is a JPEG of the display mode's size that decodes to what
// the device reports as its front buffer. (This Wine answers the front
// buffer of a windowed device as black, so the comparison is made with the
// device's own answer rather than with the colours drawn.)
TEST_F(ScreenshotTest, SavesTheFrontBufferAsJpeg)
{
  for (int frame = 0; frame < 2; ++frame)
  {
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
      DispatchMessageA(&message);
    device->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_XRGB(200, 40, 90), 1.0f, 0);
    ASSERT_TRUE(SUCCEEDED(device->Present(NULL, NULL, NULL, NULL)));
  }
  const std::string path = TestSupport::TempDir() + "frame.jpg";
  ASSERT_EQ(0, Screenshot(0, false, device, "ignored", path.c_str()));

  D3DXIMAGE_INFO info;
  ASSERT_TRUE(SUCCEEDED(D3DXGetImageInfoFromFileA(path.c_str(), &info)));
  EXPECT_EQ(D3DXIFF_JPG, info.ImageFileFormat);
  D3DDISPLAYMODE mode;
  d3d->GetAdapterDisplayMode(0, &mode);
  ASSERT_EQ(mode.Width, info.Width);
  ASSERT_EQ(mode.Height, info.Height);

  IDirect3DSurface9 *picture = NULL, *front = NULL;
  ASSERT_TRUE(SUCCEEDED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8,
                                                            D3DPOOL_SCRATCH, &picture, NULL)));
  ASSERT_TRUE(SUCCEEDED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8,
                                                            D3DPOOL_SCRATCH, &front, NULL)));
  ASSERT_TRUE(SUCCEEDED(D3DXLoadSurfaceFromFileA(picture, NULL, NULL, path.c_str(), NULL, D3DX_FILTER_NONE, 0, NULL)));
  ASSERT_TRUE(SUCCEEDED(device->GetFrontBufferData(0, front)));
  D3DLOCKED_RECT a, b;
  ASSERT_TRUE(SUCCEEDED(picture->LockRect(&a, NULL, D3DLOCK_READONLY)));
  ASSERT_TRUE(SUCCEEDED(front->LockRect(&b, NULL, D3DLOCK_READONLY)));
  long long difference = 0;
  for (UINT y = 0; y < info.Height; y += 3)
    for (UINT x = 0; x < info.Width; x += 3)
    {
      const D3DCOLOR p = ((const D3DCOLOR *)((const BYTE *)a.pBits + y * a.Pitch))[x];
      const D3DCOLOR q = ((const D3DCOLOR *)((const BYTE *)b.pBits + y * b.Pitch))[x];
      for (int shift = 0; shift < 24; shift += 8)
        difference += abs((int)((p >> shift) & 0xFF) - (int)((q >> shift) & 0xFF));
    }
  picture->UnlockRect();
  front->UnlockRect();
  picture->Release();
  front->Release();
  const long long samples = (long long)((info.Width + 2) / 3) * ((info.Height + 2) / 3) * 3;
  EXPECT_LT(difference, samples * 3) << "mean channel difference above 3";

  // An explicit name is used even when the file exists: it is overwritten.
  ASSERT_EQ(0, Screenshot(0, false, device, NULL, path.c_str()));
}

TEST_F(ScreenshotTest, RefusedScreenshotsAreLoggedAndReturned)
{
  const std::string badPath = TestSupport::TempDir() + "no\\such\\folder\\shot.jpg";
  EXPECT_NE(0, Screenshot(0, false, device, NULL, badPath.c_str()));
  EXPECT_NE(std::string::npos, NewLog().find("ERROR: Function \"Screenshot\": The file \"" + badPath +
                                             "\" could not be created.\n"));
  EXPECT_NE(0, Screenshot(0, false, NULL, "x", NULL));
  EXPECT_NE(std::string::npos, NewLog().find("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL."));
  // A swap chain that does not exist.
  EXPECT_NE(0, Screenshot(5, true, device, NULL, (TestSupport::TempDir() + "x.jpg").c_str()));
  EXPECT_NE(std::string::npos, NewLog().find("ERROR: Function \"Screenshot\""));
}
