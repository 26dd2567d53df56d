// The video-controller choice of the WMI query, the cursor conversion and
// the DirectInput mouse holders.
#include "FrameworkFixtures.h"

#include "Engine/Framework/D3DUtils.h"
#include "Engine/Platform/MouseInput.h"

TEST(VideoMemory, FirstMatchingControllerDecides)
{
  // The PNP id is matched with case-sensitive substring search against each controller's id.
  const std::string id = "PCI\\VEN_10DE&DEV_1234";
  struct
  {
    const char *name;
    std::vector<TVideoControllerInfo> controllers;
    bool found;
    UINT32 bytes;
  } cases[] = {
    {"two matches: the first",
     {{true, "PCI\\VEN_10DE&DEV_1234&SUBSYS_1\\4&1", true, 256u << 20},
      {true, "PCI\\VEN_10DE&DEV_1234&SUBSYS_2\\4&2", true, 512u << 20}},
     true,
     256u << 20},
    {"match without memory ends the search",
     {{true, "PCI\\VEN_10DE&DEV_1234\\1", false, 0}, {true, "PCI\\VEN_10DE&DEV_1234\\2", true, 64u << 20}},
     false,
     0},
    {"others passed over",
     {{true, "PCI\\VEN_8086&DEV_0001", true, 1}, {false, "", true, 2}, {true, "x PCI\\VEN_10DE&DEV_1234 y", true, 0xFFFFFFFFu}},
     true,
     0xFFFFFFFFu},
    {"case matters", {{true, "pci\\ven_10de&dev_1234", true, 5}}, false, 0},
    {"none", {}, false, 0},
  };
  for (const auto &c : cases)
  {
    // Zeroed before each case, so the cases with no match expect 0.
    UINT32 bytes = 0;
    EXPECT_EQ(c.found, SelectVideoControllerMemory(c.controllers, id, &bytes)) << c.name;
    EXPECT_EQ(c.bytes, bytes) << c.name;
  }
}

TEST(VideoMemory, QueryWithoutAdapterLeavesZero)
{
  UINT32 bytes = 123;
  // A null adapter gives E_FAIL and writes 0 over the 123 set before the call.
  EXPECT_EQ(E_FAIL, QueryVideoMemoryWmi(nullptr, &bytes));
  EXPECT_EQ(0u, bytes);
}

TEST(Cursor, MonochromeMaskIsTwiceTheCursorHeight)
{
  // A 4 x 8 mask (bottom-up DIB rows): the picture's upper half is the AND
  // mask, the lower half the XOR mask.
  const UINT w = 4, h = 4;
  // Four columns by eight rows: for a monochrome cursor the mask bitmap is twice the cursor's
  // height.
  DWORD mask[w * 2 * h];
  for (UINT row = 0; row < 2 * h; ++row)
    for (UINT x = 0; x < w; ++x)
    {
      // DIB rows run bottom-up, so array row 0 is picture row 7, which lies in the XOR half and
      // holds 0x30 + x.
      UINT pictureRow = 2 * h - 1 - row;
      if (pictureRow < h) // AND mask: transparent on the left column
        mask[row * w + x] = x == 0 ? 0x00FFFFFF : 0;
      else // XOR mask: the picture row's number
        mask[row * w + x] = 0x10 * (pictureRow - h) + x;
    }
  DWORD out[h * 6];
  // Filled with 0xCD so that any write beyond the width shows up.
  memset(out, 0xCD, sizeof(out));
  ConvertCursorPixels(mask, nullptr, w, h, out, 6);
  for (UINT y = 0; y < h; ++y)
  {
    // Column 0 is set in the AND mask and comes out transparent, 0.
    EXPECT_EQ(0u, out[y * 6 + 0]) << "row " << y;
    for (UINT x = 1; x < w; ++x)
      EXPECT_EQ(0xFF000000u | (0x10 * y + x), out[y * 6 + x]) << "row " << y << " column " << x;
    // The output pitch is 6 DWORDs; columns 4 and 5 keep their fill.
    EXPECT_EQ(0xCDCDCDCDu, out[y * 6 + 4]) << "nothing beyond the width";
  }
}

TEST(Cursor, ColourCursorUsesItsMask)
{
  const UINT w = 2, h = 2;
  DWORD mask[w * h] = {0, 0xFFFFFF, 0, 0};           // bottom row, then top row
  DWORD colour[w * h] = {0x000001, 0x000002, 0x000003, 0x000004};
  DWORD out[w * h];
  ConvertCursorPixels(mask, colour, w, h, out, w);
  // The output runs top-down, so the first output row comes from colour[2] and colour[3].
  EXPECT_EQ(0xFF000003u, out[0]);
  EXPECT_EQ(0xFF000004u, out[1]);
  EXPECT_EQ(0xFF000001u, out[2]);
  // colour[1] has mask 0xFFFFFF and comes out transparent.
  EXPECT_EQ(0u, out[3]);
}

TEST(Cursor, SystemCursorsBecomeDeviceCursors)
{
  CRealDevice device;
  ASSERT_TRUE(device.Device() != nullptr);
  for (LPCSTR id : {(LPCSTR)IDC_ARROW, (LPCSTR)IDC_IBEAM, (LPCSTR)IDI_APPLICATION})
  {
    // IDI_APPLICATION is loaded as an icon; the other two are loaded as cursors.
    HICON icon = id == (LPCSTR)IDI_APPLICATION ? LoadIconA(nullptr, id) : (HICON)LoadCursorA(nullptr, id);
    ASSERT_TRUE(icon != nullptr);
    EXPECT_EQ(S_OK, SetDeviceCursorFromIcon(device.Device(), icon));
  }
  EXPECT_EQ(E_FAIL, SetDeviceCursorFromIcon(device.Device(), nullptr));
}

TEST(Mouse, OneHolderMadeOnFirstUse)
{
  MouseInput *mouse = GetMouseDevice();
  ASSERT_TRUE(mouse != nullptr);
  // Repeated calls return the same holder until it is reset.
  EXPECT_EQ(mouse, GetMouseDevice());
  DirectInputHolder *input = GetDirectInput();
  EXPECT_EQ(input, GetDirectInput());
  EXPECT_EQ(0, mouse->m_nTotalX);
  EXPECT_EQ(0, mouse->m_nTotalY);
  EXPECT_EQ(0, mouse->m_nTotalZ);
  EXPECT_EQ(0, mouse->m_nReserved);

  // Without a device the totals stay as they are.
  ResetMouseDevice(nullptr);
  MouseInput *fresh = GetMouseDevice();
  // The device pointer is saved and put back at the end, so the holder keeps its device after the
  // test.
  IDirectInputDevice8A *device = fresh->m_pDevice;
  fresh->m_pDevice = nullptr;
  fresh->m_nTotalX = 7;
  // With no device, Poll fails and the totals stay as they were.
  EXPECT_EQ(E_FAIL, fresh->Poll());
  EXPECT_EQ(7, fresh->m_nTotalX);
  // Both are called with no device only to show they return.
  fresh->Acquire();
  fresh->ApplyDataFormat();
  fresh->m_pDevice = device;
  EXPECT_EQ(input, GetDirectInput()) << "DirectInput is made once";
}
