// Adapter and mode enumeration against a Direct3D object that answers from
// a table, the copy rectangle for further monitors, format names, error
// texts and the video-memory figure.
#include "FrameworkFixtures.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/DisplayDevice.h"

namespace
{
  // The aggregate's order is width, height, refresh rate, format.
  D3DDISPLAYMODE Mode(UINT w, UINT h, UINT rate, D3DFORMAT f)
  {
    D3DDISPLAYMODE mode = {w, h, rate, f};
    return mode;
  }

  // Each test's fake Direct3D object is a local, so TearDown clears the framework's pointer after
  // every test.
  class AdapterTest : public ::testing::Test
  {
  protected:
    void TearDown() override { app.UseDirect3D(nullptr); }
    void Use(CFakeDirect3D9 &d3d) { app.UseDirect3D(&d3d); }
    CTestFramework app;
  };

  // Rejects hardware vertex processing.
  class CSoftwareOnlyApp : public CTestFramework
  {
  public:
    HRESULT AcceptDeviceCaps(D3DCAPS9 *, DWORD behavior, D3DFORMAT) override
    {
      // Only the hardware behaviour is refused; software and mixed behaviours pass.
      return behavior == D3DCREATE_HARDWARE_VERTEXPROCESSING ? E_FAIL : S_OK;
    }
  };
}

TEST_F(AdapterTest, ModesAreCollectedOnceSortedAndAtLeast640x480)
{
  CFakeDirect3D9 d3d;
  TFakeAdapter adapter;
  // 640 x 400 falls under the 480 minimum, and 1024 x 768 at 75 Hz repeats size and format at
  // another rate, so only one 1024 x 768 mode is kept. From the R5G6B5 list, 320 x 240 is dropped.
  adapter.Modes[D3DFMT_X8R8G8B8] = {Mode(1024, 768, 60, D3DFMT_X8R8G8B8), Mode(640, 400, 60, D3DFMT_X8R8G8B8),
                                    Mode(1024, 768, 75, D3DFMT_X8R8G8B8), Mode(800, 600, 60, D3DFMT_X8R8G8B8)};
  adapter.Modes[D3DFMT_R5G6B5] = {Mode(800, 600, 60, D3DFMT_R5G6B5), Mode(320, 240, 60, D3DFMT_R5G6B5)};
  d3d.Adapters.push_back(adapter);
  Use(d3d);

  ASSERT_EQ(S_OK, app.EnumerateAdapters());
  ASSERT_EQ(1, app.Displays().GetAdapterCount());
  const CDisplayList::TDeviceInfo &device = app.Displays().GetAdapter(0).Devices[0];
  // Three modes are left: 800 x 600 R5G6B5, 800 x 600 X8R8G8B8 and 1024 x 768 X8R8G8B8.
  ASSERT_EQ(3u, device.nModeCount);
  // Width, then height ascending, then the larger format value first.
  EXPECT_EQ(800u, device.Modes[0].nWidth);
  // For equal sizes the format with the larger value comes first: R5G6B5 is 23 and X8R8G8B8 is 22.
  EXPECT_EQ(D3DFMT_R5G6B5, device.Modes[0].Format);
  EXPECT_EQ(800u, device.Modes[1].nWidth);
  EXPECT_EQ(D3DFMT_X8R8G8B8, device.Modes[1].Format);
  EXPECT_EQ(1024u, device.Modes[2].nWidth);
  EXPECT_EQ((DWORD)D3DCREATE_HARDWARE_VERTEXPROCESSING, device.Modes[2].dwBehavior);
  EXPECT_EQ(D3DFMT_D24X8, device.Modes[2].DepthStencilFormat) << "D32 missing: the next format with 16 bits";
  EXPECT_TRUE(device.bCanDoWindowed);
  // Index 2 is the 1024 x 768 mode; the message says the desktop mode is the one chosen.
  EXPECT_EQ(2u, device.nCurrentMode) << "the desktop mode is chosen";
  EXPECT_TRUE(app.Device().IsWindowed());
}

TEST_F(AdapterTest, DepthFormatChoiceFollowsTheRequirements)
{
  // Each row gives the required depth and stencil bits, the formats the fake adapter reports,
  // whether a format is found, and which one.
  struct
  {
    int depth, stencil;
    std::set<D3DFORMAT> supported;
    bool found;
    D3DFORMAT expected;
  } cases[] = {
    {16, 0, {D3DFMT_D24X8, D3DFMT_D16}, true, D3DFMT_D24X8},
    {16, 0, {D3DFMT_D32, D3DFMT_D16}, true, D3DFMT_D32},
    {16, 1, {D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D15S1}, false, D3DFMT_UNKNOWN},
    {16, 4, {D3DFMT_D24X8, D3DFMT_D24X4S4}, true, D3DFMT_D24X4S4},
    {24, 8, {D3DFMT_D24S8}, true, D3DFMT_D24S8},
    {32, 0, {D3DFMT_D24X8, D3DFMT_D16}, false, D3DFMT_UNKNOWN},
    {15, 1, {D3DFMT_D15S1}, true, D3DFMT_D15S1},
  };
  for (const auto &c : cases)
  {
    CFakeDirect3D9 d3d;
    TFakeAdapter adapter;
    adapter.DepthFormats = c.supported;
    d3d.Adapters.push_back(adapter);
    Use(d3d);
    // The defaults are copied, the two minimums changed, and the result written back; every case
    // starts from a new fake adapter.
    CDisplayList::TDeviceRequirements requirements = app.Displays().GetRequirements();
    requirements.nMinDepthBits = c.depth;
    requirements.nMinStencilBits = c.stencil;
    app.Displays().SetRequirements(requirements);
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // Asked for adapter 0, the HAL device and an X8R8G8B8 display format.
    EXPECT_EQ(c.found, app.ChooseDepthFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &format))
      << c.depth << "/" << c.stencil;
    if (c.found)
    {
      EXPECT_EQ(c.expected, format) << c.depth << "/" << c.stencil;
    }
  }
}

TEST_F(AdapterTest, UnusableAdaptersAreDropped)
{
  CFakeDirect3D9 d3d;
  TFakeAdapter old;
  old.strDeviceName = "\\\\.\\DISPLAY1";
  old.Caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
  old.Modes[D3DFMT_X8R8G8B8] = {Mode(1024, 768, 60, D3DFMT_X8R8G8B8)};
  TFakeAdapter modern = old;
  modern.strDeviceName = "\\\\.\\DISPLAY2";
  modern.Caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
  d3d.Adapters = {old, modern};
  Use(d3d);
  CDisplayList::TDeviceRequirements requirements = app.Displays().GetRequirements();
  // With a minimum of 20, the 2.0 adapter is kept and the 1.4 adapter is dropped; a minimum of 30
  // drops both.
  requirements.nMinPixelShaderVersion = 20;
  app.Displays().SetRequirements(requirements);

  ASSERT_EQ(S_OK, app.EnumerateAdapters());
  ASSERT_EQ(1, app.Displays().GetAdapterCount());
  EXPECT_STREQ("\\\\.\\DISPLAY2", app.Displays().GetAdapter(0).Identifier.DeviceName);
  // The index refers to the kept list, so DISPLAY2 is now 0 and the dropped DISPLAY1 gives -1.
  EXPECT_EQ(0, app.Displays().FindAdapterByName("\\\\.\\DISPLAY2"));
  EXPECT_EQ(-1, app.Displays().FindAdapterByName("\\\\.\\DISPLAY1"));

  requirements.nMinPixelShaderVersion = 30;
  app.Displays().SetRequirements(requirements);
  // When no adapter passes, the error is returned and the list is left empty.
  EXPECT_EQ(D3DAPPERR_NOCOMPATIBLEDEVICES, app.EnumerateAdapters());
  EXPECT_EQ(0, app.Displays().GetAdapterCount());
}

TEST_F(AdapterTest, SoftwareVertexProcessingWhenHardwareIsRejectedOrMissing)
{
  CFakeDirect3D9 d3d;
  TFakeAdapter noShaders;
  // Vertex shader version 0, combined with the default requirement, forces software vertex
  // processing.
  noShaders.Caps.VertexShaderVersion = 0;
  noShaders.Modes[D3DFMT_X8R8G8B8] = {Mode(800, 600, 60, D3DFMT_X8R8G8B8)};
  d3d.Adapters = {noShaders};
  Use(d3d);
  ASSERT_EQ(S_OK, app.EnumerateAdapters());
  EXPECT_EQ((DWORD)D3DCREATE_SOFTWARE_VERTEXPROCESSING, app.Displays().GetAdapter(0).Devices[0].Modes[0].dwBehavior)
    << "hardware processing needs vertex shaders";

  CDisplayList::TDeviceRequirements requirements = app.Displays().GetRequirements();
  // Once the requirement is off, the same adapter gets hardware vertex processing.
  requirements.bHwVertexNeedsShaders = false;
  app.Displays().SetRequirements(requirements);
  ASSERT_EQ(S_OK, app.EnumerateAdapters());
  EXPECT_EQ((DWORD)D3DCREATE_HARDWARE_VERTEXPROCESSING, app.Displays().GetAdapter(0).Devices[0].Modes[0].dwBehavior);
}

// A plain test, not the fixture, so it detaches the fake itself at the end.
TEST(AdapterAcceptance, ApplicationCanRejectHardwareVertexProcessing)
{
  CFakeDirect3D9 d3d;
  TFakeAdapter adapter;
  adapter.Modes[D3DFMT_X8R8G8B8] = {Mode(800, 600, 60, D3DFMT_X8R8G8B8)};
  d3d.Adapters = {adapter};
  CSoftwareOnlyApp softwareOnly;
  softwareOnly.UseDirect3D(&d3d);
  CDisplayList::TDeviceRequirements requirements = softwareOnly.Displays().GetRequirements();
  requirements.bHwVertexNeedsShaders = false;
  softwareOnly.Displays().SetRequirements(requirements);
  ASSERT_EQ(S_OK, softwareOnly.EnumerateAdapters());
  EXPECT_EQ((DWORD)D3DCREATE_SOFTWARE_VERTEXPROCESSING, softwareOnly.Displays().GetAdapter(0).Devices[0].Modes[0].dwBehavior);
  softwareOnly.UseDirect3D(nullptr);
}

TEST_F(AdapterTest, ListsStayWithinTheirSizes)
{
  // Twelve adapters with 300 distinct modes each: ten adapters are kept and
  // each holds at most the collected hundred modes.
  CFakeDirect3D9 d3d;
  for (int a = 0; a < 12; ++a)
  {
    TFakeAdapter adapter;
    adapter.strDeviceName = "\\\\.\\DISPLAY" + std::to_string(a + 1);
    for (UINT i = 0; i < 300; ++i)
      adapter.Modes[D3DFMT_X8R8G8B8].push_back(Mode(640 + i, 480 + i, 60, D3DFMT_X8R8G8B8));
    d3d.Adapters.push_back(adapter);
  }
  Use(d3d);
  ASSERT_EQ(S_OK, app.EnumerateAdapters());
  // kMaxAdapters limits the list; the comment above gives it as ten of the twelve adapters.
  EXPECT_EQ(CDisplayList::kMaxAdapters, app.Displays().GetAdapterCount());
  for (int a = 0; a < app.Displays().GetAdapterCount(); ++a)
    EXPECT_EQ((UINT)CDisplayList::kMaxCollectedModes, app.Displays().GetAdapter(a).Devices[0].nModeCount);
  // With 100 modes sorted by size, the largest is the last one, index 99.
  EXPECT_EQ(99u, app.Displays().FindLargestMode(0));
  // A size that matches no mode gives index 0, the same as a valid first mode.
  EXPECT_EQ(0u, app.Displays().FindModeIndex(0, Mode(5000, 5000, 0, D3DFMT_X8R8G8B8)));
  // An adapter index outside the list also gives 0.
  EXPECT_EQ(0u, app.Displays().FindModeIndex(42, Mode(640, 480, 0, D3DFMT_X8R8G8B8))) << "an adapter outside the list";
}

TEST(AdapterQueries, CopyRectangleKeepsTheOtherMonitorsAspect)
{
  struct
  {
    UINT W, H, w, h;
    RECT expected;
  } cases[] = {
    {1920, 1080, 1280, 1024, {285, 0, 1635, 1080}},
    {1280, 1024, 1920, 1080, {0, 152, 1280, 872}},
    {1024, 768, 800, 600, {0, 0, 1024, 768}},
  };
  for (const auto &c : cases)
  {
    RECT r = ComputeCropRect(c.W, c.H, c.w, c.h);
    EXPECT_EQ(c.expected.left, r.left) << c.W << "x" << c.H << " to " << c.w << "x" << c.h;
    EXPECT_EQ(c.expected.top, r.top);
    EXPECT_EQ(c.expected.right, r.right);
    EXPECT_EQ(c.expected.bottom, r.bottom);
  }
}

TEST(AdapterQueries, FormatNames)
{
  EXPECT_STREQ("D3DFMT_X8R8G8B8", GetFormatName(D3DFMT_X8R8G8B8));
  EXPECT_STREQ("D3DFMT_D24S8", GetFormatName(D3DFMT_D24S8));
  EXPECT_STREQ("D3DFMT_DXT5", GetFormatName(D3DFMT_DXT5));
  EXPECT_STREQ("D3DFMT_YUY2", GetFormatName(D3DFMT_YUY2));
  // A value with no name gives the fixed text rather than null.
  EXPECT_STREQ("UNKNOWN FORMAT", GetFormatName((D3DFORMAT)12345));
}

TEST(AdapterQueries, ErrorTexts)
{
  bool translated = true;
  EXPECT_STREQ("Could not reset the Direct3D device.", GetErrorBoxText(D3DAPPERR_RESETFAILED, &translated));
  // The flag is cleared for this error, set for E_OUTOFMEMORY below, and cleared again for the
  // unknown code.
  EXPECT_FALSE(translated);
  EXPECT_STREQ("Not enough memory.", GetErrorBoxText(E_OUTOFMEMORY, &translated));
  EXPECT_TRUE(translated);
  // Only the first 69 characters are compared; the rest of the text is not checked.
  EXPECT_EQ(0, strncmp("No hardware-accelerated Direct3D devices were found.\nPlease refer to ",
                       GetErrorBoxText(D3DAPPERR_NOHARDWAREDEVICE, &translated), 69));
  // An HRESULT the table does not know falls back to the generic text.
  EXPECT_STREQ("Generic application error. Enable\ndebug output for detailed information.",
               GetErrorBoxText((HRESULT)0x80001234, &translated));
  EXPECT_FALSE(translated);
}

TEST(AdapterQueries, VideoMemoryAbove2GiB)
{
  CTestFramework app;
  // 3 GiB is 3221225472 bytes, above the signed 32-bit maximum, so the value must pass through
  // without being cut.
  app.SetKnownVideoMemory(3LL << 30);
  EXPECT_EQ(3ULL << 30, app.GetVideoMemory());
}

TEST(AdapterQueries, SystemUtilities)
{
  char folder[MAX_PATH];
  GetExecutableFolder(folder, sizeof(folder));
  char module[MAX_PATH];
  GetModuleFileNameA(nullptr, module, sizeof(module));
  size_t length = strlen(folder);
  ASSERT_GT(length, 0u);
  EXPECT_EQ('\\', folder[length - 1]);
  EXPECT_EQ(0, strncmp(module, folder, length));
  // The folder ends with a backslash and is a prefix of the module path, and no backslash follows
  // it, so it is exactly the executable's directory.
  EXPECT_EQ(nullptr, strchr(module + length, '\\'));

  EXPECT_TRUE(IsDigitString("0123"));
  // An empty string and a sign both fail; only digits, at least one, pass.
  EXPECT_FALSE(IsDigitString(""));
  EXPECT_FALSE(IsDigitString("12a"));
  EXPECT_FALSE(IsDigitString("-1"));
  EXPECT_TRUE(Is64BitWindows());
}
