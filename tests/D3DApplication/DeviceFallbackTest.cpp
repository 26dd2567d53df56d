// The device part driven through a Direct3D object whose CreateDevice
// answers from a script (the fallbacks Wine cannot be made to take: the
// adapter-group device, the windowed device with extra swap chains, the
// single device, the windowed device and 640 x 480 in 16 bits), its reset,
// and the copy of the picture to the other monitors; last, what the
// application sets up around the part.
#include "FrameworkFixtures.h"

#include "support/FakeDevice.h"

#include <climits>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Node.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/DisplayList.h"

namespace
{
  // A swap chain with one back buffer of its presentation size.
  class CFakeSwapChain : public IDirect3DSwapChain9
  {
  public:
    CFakeSwapChain(TestSupport::FakeDevice *device, const D3DPRESENT_PARAMETERS &params, int *liveCount = nullptr)
      : m_Params(params), m_pLiveCount(liveCount),
        m_pBackBuffer(new TestSupport::FakeSurface(device, params.BackBufferWidth, params.BackBufferHeight,
                                                   params.BackBufferFormat, D3DUSAGE_RENDERTARGET,
                                                   D3DPOOL_DEFAULT))
    {
      if (m_pLiveCount)
        ++*m_pLiveCount;
    }
    virtual ~CFakeSwapChain()
    {
      m_pBackBuffer->Release();
      if (m_pLiveCount)
        --*m_pLiveCount;
    }

    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void **) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_nRefs; }
    STDMETHOD_(ULONG, Release)() override
    {
      ULONG refs = --m_nRefs;
      if (refs == 0)
        delete this;
      return refs;
    }
    STDMETHOD(Present)(const RECT *, const RECT *, HWND, const RGNDATA *, DWORD) override
    {
      ++m_nPresents;
      return D3D_OK;
    }
    STDMETHOD(GetFrontBufferData)(IDirect3DSurface9 *) override { return E_NOTIMPL; }
    STDMETHOD(GetBackBuffer)(UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9 **surface) override
    {
      m_pBackBuffer->AddRef();
      *surface = m_pBackBuffer;
      return D3D_OK;
    }
    STDMETHOD(GetRasterStatus)(D3DRASTER_STATUS *) override { return E_NOTIMPL; }
    STDMETHOD(GetDisplayMode)(D3DDISPLAYMODE *) override { return E_NOTIMPL; }
    STDMETHOD(GetDevice)(IDirect3DDevice9 **) override { return E_NOTIMPL; }
    STDMETHOD(GetPresentParameters)(D3DPRESENT_PARAMETERS *params) override
    {
      *params = m_Params;
      return D3D_OK;
    }

    D3DPRESENT_PARAMETERS m_Params;
    int *m_pLiveCount;
    TestSupport::FakeSurface *m_pBackBuffer;
    ULONG m_nRefs = 1;
    int m_nPresents = 0;
  };

  // The recording device with swap chains: the implicit ones of a group
  // device (one per presentation block it was made with) and additional
  // ones whose creation follows a script.
  class CChainDevice : public TestSupport::FakeDevice
  {
  public:
    ~CChainDevice() override
    {
      for (CFakeSwapChain *chain : m_Implicit)
        chain->Release();
    }
    void MadeWith(const std::vector<D3DPRESENT_PARAMETERS> &blocks)
    {
      for (CFakeSwapChain *chain : m_Implicit)
        chain->Release();
      m_Implicit.clear();
      for (const D3DPRESENT_PARAMETERS &block : blocks)
        m_Implicit.push_back(new CFakeSwapChain(this, block));
    }
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS *params,
                                                        IDirect3DSwapChain9 **chain) override
    {
      m_ChainRequests.push_back(*params);
      *chain = nullptr;
      if (m_nFailingChain == (int)m_Additional.size())
        return D3DERR_OUTOFVIDEOMEMORY;
      CFakeSwapChain *made = new CFakeSwapChain(this, *params, &m_nLiveAdditional);
      m_Additional.push_back(made);
      *chain = made;
      return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT index, IDirect3DSwapChain9 **chain) override
    {
      *chain = nullptr;
      if (index >= m_Implicit.size() || m_FailingImplicit.count(index))
        return D3DERR_INVALIDCALL;
      m_Implicit[index]->AddRef();
      *chain = m_Implicit[index];
      return D3D_OK;
    }
    // A device reads one block per head it was made with, and refuses the
    // reset while an additional swap chain is held, as a real one does.
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS *params) override
    {
      m_Resets.emplace_back(params, params + std::max<size_t>(1, m_Implicit.size()));
      HRESULT hr = D3DERR_INVALIDCALL;
      if (m_nLiveAdditional == 0)
      {
        // The implicit chains' buffers and the targets set on the device do
        // not block it.
        int live = liveObjects;
        liveObjects = 0;
        hr = FakeDevice::Reset(params);
        liveObjects = live;
      }
      m_ResetResults.push_back(hr);
      return hr;
    }
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect,
                                          IDirect3DSurface9 *target, const RECT *, D3DTEXTUREFILTERTYPE filter) override
    {
      TCopy copy = {source, sourceRect ? *sourceRect : RECT{}, target, filter};
      m_Copies.push_back(copy);
      return D3D_OK;
    }

    struct TCopy
    {
      IDirect3DSurface9 *source;
      RECT rect;
      IDirect3DSurface9 *target;
      D3DTEXTUREFILTERTYPE filter;
    };
    std::vector<CFakeSwapChain *> m_Implicit;
    std::vector<CFakeSwapChain *> m_Additional;  // owned by the part (gone once it releases them)
    int m_nLiveAdditional = 0;
    std::vector<std::vector<D3DPRESENT_PARAMETERS>> m_Resets;  // the blocks each reset read
    std::vector<HRESULT> m_ResetResults;
    std::vector<TCopy> m_Copies;
    std::vector<D3DPRESENT_PARAMETERS> m_ChainRequests;
    int m_nFailingChain = -1;  // index of the additional swap chain that fails
    std::set<UINT> m_FailingImplicit;  // implicit swap chains GetSwapChain refuses
  };

  // One CreateDevice call as the Direct3D object saw it.
  struct TCreateCall
  {
    UINT adapter;
    D3DDEVTYPE type;
    HWND focus;
    DWORD behavior;
    std::vector<D3DPRESENT_PARAMETERS> blocks;
  };

  class CScriptedDirect3D9 : public CFakeDirect3D9
  {
  public:
    STDMETHOD(CreateDevice)(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                            D3DPRESENT_PARAMETERS *params, IDirect3DDevice9 **device) override
    {
      TCreateCall call = {adapter, type, focus, behavior, {}};
      // A group device reads one block per adapter of the group; the test
      // says how many the caller's array really holds.
      UINT blocks = 1;
      if (behavior & D3DCREATE_ADAPTERGROUP_DEVICE)
        blocks = std::min<UINT>(Adapters[adapter].Caps.NumberOfAdaptersInGroup, m_nReadableBlocks);
      call.blocks.assign(params, params + blocks);
      Calls.push_back(call);
      *device = nullptr;
      HRESULT result = Results.empty() ? D3D_OK : Results.front();
      if (!Results.empty())
        Results.erase(Results.begin());
      if (FAILED(result))
        return result;
      m_pDevice->MadeWith(call.blocks);
      m_pDevice->AddRef();
      *device = m_pDevice;
      return D3D_OK;
    }

    std::vector<HRESULT> Results;  // in call order; D3D_OK once they run out
    std::vector<TCreateCall> Calls;
    CChainDevice *m_pDevice = nullptr;
    UINT m_nReadableBlocks = 1;
  };

  D3DDISPLAYMODE Mode(UINT w, UINT h, D3DFORMAT f)
  {
    D3DDISPLAYMODE mode = {w, h, 60, f};
    return mode;
  }

  class DeviceFallback : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      m_D3D.m_pDevice = &m_Device;
      // Two monitors of one adapter group: 1024 x 768 and 1280 x 1024.
      const UINT widths[2] = {1024, 1280}, heights[2] = {768, 1024};
      for (int i = 0; i < 2; ++i)
      {
        TFakeAdapter adapter;
        adapter.strDeviceName = "\\\\.\\DISPLAY" + std::to_string(i + 1);
        adapter.Desktop = Mode(widths[i], heights[i], D3DFMT_X8R8G8B8);
        adapter.Modes[D3DFMT_X8R8G8B8] = {Mode(640, 480, D3DFMT_X8R8G8B8), Mode(widths[i], heights[i], D3DFMT_X8R8G8B8)};
        adapter.Modes[D3DFMT_R5G6B5] = {Mode(640, 480, D3DFMT_R5G6B5)};
        adapter.Caps.NumberOfAdaptersInGroup = i == 0 ? 2 : 0;
        adapter.Caps.MasterAdapterOrdinal = 0;
        adapter.Caps.AdapterOrdinalInGroup = i;
        adapter.Caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFLINEAR;
        m_D3D.Adapters.push_back(adapter);
        // Message-only windows: the device creation shows the other
        // monitors' windows, which must not reach the display.
        m_hWindows[i] = CreateWindowExA(0, "STATIC", "monitor", 0, 0, 0, 64, 48, HWND_MESSAGE, nullptr, nullptr,
                                        nullptr);
      }
    }
    void TearDown() override
    {
      GetStateManager()->SetDevice(nullptr);
      m_Part.Shutdown();
      for (HWND window : m_hWindows)
        DestroyWindow(window);
    }
    // The adapters listed, both monitors known with their windows, the
    // desktop mode of each chosen.
    void Prepare(CDisplayList &displays, CDisplayDevice &part, bool multiMonitor)
    {
      const CDisplayList::TDeviceRequirements requirements = {true, 16, 0, 0, true};
      ASSERT_EQ(S_OK, displays.Init(&m_D3D, requirements, [](D3DCAPS9 *, DWORD, D3DFORMAT) { return S_OK; }));
      part.SetCaps(displays.GetAdapter(0).Devices[0].Caps);
      CDisplayList::TMonitorInfo monitors[2] = {};
      LONG left = 0;
      for (int i = 0; i < 2; ++i)
      {
        CDisplayList::TMonitorInfo &monitor = monitors[i];
        monitor.hMonitor = (HMONITOR)(INT_PTR)(i + 1);
        monitor.nAdapter = i;
        monitor.hWindow = m_hWindows[i];
        const D3DDISPLAYMODE &desktop = m_D3D.Adapters[i].Desktop;
        monitor.Rect = {left, 0, left + (LONG)desktop.Width, (LONG)desktop.Height};
        left += desktop.Width;
        displays.SetCurrentMode(i, displays.FindModeIndex(i, desktop));
      }
      displays.SetMonitorList(monitors, 2);
      displays.SetMonitorChoice(displays.GetCurrentMonitor(), multiMonitor);
      part.SetFocusWindow(m_hWindows[0]);
      part.SetWindowed(false);
      m_D3D.m_nReadableBlocks = (UINT)displays.GetAdapterCount();
    }
    void Prepare(bool multiMonitor) { Prepare(m_Displays, m_Part, multiMonitor); }
    // The part makes its device as the application has it do: vertical sync
    // off for several monitors.
    HRESULT Create(bool multiSample = false, int multiSampleQuality = 1)
    {
      CDisplayDevice::TSetup setup;
      setup.pD3D = &m_D3D;
      setup.hMainWindow = m_hWindows[0];
      setup.bVSync = !m_Displays.IsMultiMonitor();
      setup.bMultiSample = multiSample;
      setup.nMultiSampleQuality = multiSampleQuality;
      return m_Part.Init(setup);
    }
    // Made and handed to the state cache, as after a start.
    void CreateAndSetUp()
    {
      ASSERT_EQ(S_OK, Create());
      GetStateManager()->SetDevice(m_Part.GetDevice());
      ASSERT_EQ(S_OK, m_Part.SetUpTargets(false));
    }
    std::string NewLog() const { return MainLog.GetText().substr(m_nLogStart); }

    CChainDevice m_Device;
    CScriptedDirect3D9 m_D3D;
    HWND m_hWindows[2] = {};
    CDisplayList m_Displays;
    CDisplayDevice m_Part{m_Displays};
    size_t m_nLogStart = MainLog.GetText().size();
  };
}

TEST_F(DeviceFallback, GroupDeviceDescribesEveryMonitor)
{
  Prepare(true);
  ASSERT_NO_FATAL_FAILURE(CreateAndSetUp());
  ASSERT_EQ(1u, m_D3D.Calls.size());
  const TCreateCall &call = m_D3D.Calls[0];
  EXPECT_EQ((DWORD)(D3DCREATE_ADAPTERGROUP_DEVICE | D3DCREATE_FPU_PRESERVE | D3DCREATE_HARDWARE_VERTEXPROCESSING),
            call.behavior);
  EXPECT_EQ(m_hWindows[0], call.focus);
  ASSERT_EQ(2u, call.blocks.size());
  EXPECT_EQ(1024u, call.blocks[0].BackBufferWidth);
  EXPECT_EQ(FALSE, call.blocks[0].EnableAutoDepthStencil) << "multi-monitor mode makes its own depth surface";
  EXPECT_EQ(1280u, call.blocks[1].BackBufferWidth);
  EXPECT_EQ(1024u, call.blocks[1].BackBufferHeight);
  EXPECT_EQ(m_hWindows[1], call.blocks[1].hDeviceWindow);
  EXPECT_TRUE(m_Displays.IsMultiMonitor());
  EXPECT_EQ(0, m_Part.GetSwapChainCount());
  // The explicit depth-stencil surface of the main monitor's size.
  std::vector<TestSupport::FakeCall> depth = m_Device.Calls("CreateDepthStencilSurface");
  ASSERT_EQ(1u, depth.size());
  EXPECT_EQ(1024u, depth[0].a);
  EXPECT_EQ(768u, depth[0].b);
}

TEST_F(DeviceFallback, GroupLargerThanTheUsableAdaptersIsNeverAskedFor)
{
  // A third adapter of the group cannot run the engine and is dropped: the
  // array holds two blocks, so no group device may be asked for.
  TFakeAdapter weak = m_D3D.Adapters[1];
  weak.strDeviceName = "\\\\.\\DISPLAY3";
  weak.DisplayFormats.clear();
  m_D3D.Adapters.push_back(weak);
  m_D3D.Adapters[0].Caps.NumberOfAdaptersInGroup = 3;
  Prepare(true);
  ASSERT_EQ(2, m_Displays.GetAdapterCount());

  ASSERT_EQ(S_OK, Create());
  ASSERT_FALSE(m_D3D.Calls.empty());
  for (const TCreateCall &call : m_D3D.Calls)
    EXPECT_EQ(0u, call.behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
  // The windowed device with an extra swap chain for the other monitor.
  EXPECT_EQ(TRUE, m_D3D.Calls[0].blocks[0].Windowed);
  EXPECT_EQ(1, m_Part.GetSwapChainCount());
  EXPECT_NE(std::string::npos, NewLog().find("Adapter group of 3 adapters, 2 usable: no group device\n"));
}

TEST_F(DeviceFallback, FailedGroupDeviceFallsBackToAWindowedDeviceWithSwapChains)
{
  Prepare(true);
  m_D3D.Results = {D3DERR_NOTAVAILABLE};
  ASSERT_EQ(S_OK, Create());
  ASSERT_EQ(2u, m_D3D.Calls.size());
  const TCreateCall &windowed = m_D3D.Calls[1];
  EXPECT_EQ(0u, windowed.behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
  EXPECT_EQ(0u, windowed.adapter);
  EXPECT_EQ(TRUE, windowed.blocks[0].Windowed);
  EXPECT_EQ(TRUE, windowed.blocks[0].EnableAutoDepthStencil);
  EXPECT_EQ((UINT)D3DPRESENT_INTERVAL_ONE, windowed.blocks[0].PresentationInterval);
  EXPECT_EQ(D3DMULTISAMPLE_NONE, windowed.blocks[0].MultiSampleType);
  // The other monitor's swap chain: windowed in its desktop mode.
  ASSERT_EQ(1u, m_Device.m_ChainRequests.size());
  EXPECT_EQ(1280u, m_Device.m_ChainRequests[0].BackBufferWidth);
  EXPECT_EQ(1024u, m_Device.m_ChainRequests[0].BackBufferHeight);
  EXPECT_EQ(TRUE, m_Device.m_ChainRequests[0].Windowed);
  EXPECT_EQ(m_hWindows[1], m_Device.m_ChainRequests[0].hDeviceWindow);
  EXPECT_EQ(1, m_Part.GetSwapChainCount());
  EXPECT_TRUE(m_Part.IsWindowed());
  EXPECT_TRUE(m_Displays.IsMultiMonitor());
  EXPECT_NE(std::string::npos, NewLog().find("ERROR: Failed to create multihead device D3DERR_NOTAVAILABLE\n"));
}

TEST_F(DeviceFallback, FailedSwapChainEndsMultiMonitorMode)
{
  Prepare(true);
  m_D3D.Results = {D3DERR_NOTAVAILABLE};
  m_Device.m_nFailingChain = 0;
  ASSERT_NO_FATAL_FAILURE(CreateAndSetUp());
  ASSERT_EQ(3u, m_D3D.Calls.size());
  EXPECT_FALSE(m_Displays.IsMultiMonitor());
  EXPECT_EQ(0, m_Part.GetSwapChainCount());
  EXPECT_EQ(1u, m_D3D.Calls[2].blocks.size());
  EXPECT_EQ(0u, m_D3D.Calls[2].behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
  std::string log = NewLog();
  EXPECT_NE(std::string::npos, log.find("ERROR: Failed to create additional swap chain\n"));
  EXPECT_NE(std::string::npos, log.find("       Trying to create device when multi head mode is disabled\n"));
  EXPECT_EQ(0, m_Device.Count("CreateDepthStencilSurface")) << "the automatic depth surface serves one device";
}

// The stored quality level is taken as unsigned and cut to the device's
// levels: -1 asks for the highest; a level the device lacks is named with
// the one used.
TEST_F(DeviceFallback, MultisampleQualityIsCutToTheDevicesLevels)
{
  struct TCase
  {
    int stored;
    DWORD used;
    const char *logged; // null: no line
  } cases[] = {
    {0, 0, nullptr},
    {3, 3, nullptr},
    {4, 3, "Settings: AntialiasingQualityLevel is 4, above the device's highest level 3; 3 is used\n"},
    {-1, 3,
     "Settings: AntialiasingQualityLevel is -1 (4294967295 as unsigned), above the device's highest level 3; 3 is "
     "used\n"},
    {INT_MIN, 3, "Settings: AntialiasingQualityLevel is -2147483648 (2147483648 as unsigned), above the device's "
                 "highest level 3; 3 is used\n"},
  };
  m_D3D.MultiSampleLevels = 4;
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.stored);
    ForgetSettingWarnings();
    m_D3D.Calls.clear();
    m_Part.Shutdown();
    m_nLogStart = MainLog.GetText().size();
    Prepare(false);
    ASSERT_EQ(S_OK, Create(true, c.stored));
    ASSERT_FALSE(m_D3D.Calls.empty());
    EXPECT_EQ(D3DMULTISAMPLE_NONMASKABLE, m_D3D.Calls[0].blocks[0].MultiSampleType);
    EXPECT_EQ(c.used, m_D3D.Calls[0].blocks[0].MultiSampleQuality);
    std::string log = NewLog();
    if (c.logged)
    {
      EXPECT_EQ(1u, TestSupport::CountLogged(log, c.logged)) << log;
    }
    else
      EXPECT_EQ(std::string::npos, log.find("AntialiasingQualityLevel")) << log;
  }
}

TEST_F(DeviceFallback, SingleDeviceFallsBackToAWindowAndThenTo640x480x16)
{
  struct TCase
  {
    std::vector<HRESULT> results;
    size_t calls;
    HRESULT result;
  } cases[] = {
    {{D3DERR_NOTAVAILABLE}, 2, S_OK},
    {{D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE}, 3, S_OK},
    {{D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE, D3DERR_OUTOFVIDEOMEMORY}, 3, D3DERR_OUTOFVIDEOMEMORY},
    {{D3DERR_DEVICELOST}, 1, D3DERR_DEVICELOST},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.calls);
    m_D3D.Calls.clear();
    m_D3D.Results = c.results;
    m_Part.Shutdown();
    m_nLogStart = MainLog.GetText().size();
    Prepare(false);
    EXPECT_EQ(c.result, Create());
    ASSERT_EQ(c.calls, m_D3D.Calls.size());
    EXPECT_EQ(FALSE, m_D3D.Calls[0].blocks[0].Windowed);
    EXPECT_EQ(1024u, m_D3D.Calls[0].blocks[0].BackBufferWidth);
    EXPECT_TRUE(m_D3D.Calls[0].behavior & D3DCREATE_FPU_PRESERVE);
    if (c.calls >= 2)
    {
      EXPECT_EQ(TRUE, m_D3D.Calls[1].blocks[0].Windowed);
    }
    if (c.calls >= 3)
    {
      const D3DPRESENT_PARAMETERS &reduced = m_D3D.Calls[2].blocks[0];
      EXPECT_EQ(640u, reduced.BackBufferWidth);
      EXPECT_EQ(480u, reduced.BackBufferHeight);
      EXPECT_EQ(D3DFMT_R5G6B5, reduced.BackBufferFormat);
      EXPECT_EQ(D3DSWAPEFFECT_COPY, reduced.SwapEffect);
      EXPECT_EQ((DWORD)D3DCREATE_HARDWARE_VERTEXPROCESSING, m_D3D.Calls[2].behavior) << "the mode's behaviour alone";
      EXPECT_NE(std::string::npos, NewLog().find("       Trying to create device in 640x480x16 mode\n"));
    }
    if (FAILED(c.result))
    {
      EXPECT_EQ(nullptr, m_Part.GetDevice());
      EXPECT_NE(std::string::npos, NewLog().find("Can't CreateDevice: "));
    }
    else
      EXPECT_EQ(&m_Device, m_Part.GetDevice());
    if (c.calls == 3 && SUCCEEDED(c.result))
    {
      // The mode chosen is now 640 x 480 in 16 bits.
      const CDisplayList::TDeviceInfo &device = m_Displays.GetAdapter(0).Devices[0];
      EXPECT_EQ(640u, device.Modes[device.nCurrentMode].nWidth);
      EXPECT_EQ(D3DFMT_R5G6B5, device.Modes[device.nCurrentMode].Format);
    }
  }
}

TEST_F(DeviceFallback, PictureIsCopiedToEveryOtherMonitorWithItsAspect)
{
  // Through an additional swap chain, presented at once.
  Prepare(true);
  m_D3D.Results = {D3DERR_NOTAVAILABLE};
  ASSERT_EQ(S_OK, Create());
  ASSERT_EQ(1u, m_Device.m_Additional.size());
  ASSERT_EQ(1u, m_Device.m_Implicit.size());  // the windowed device's own chain
  {
    D3DCAPS9 caps = m_Part.GetCaps();
    caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MAGFLINEAR;
    m_Part.SetCaps(caps);
  }
  m_Device.m_Implicit[0]->m_pBackBuffer->desc.Width = 1920;
  m_Device.m_Implicit[0]->m_pBackBuffer->desc.Height = 1080;
  m_Device.m_Copies.clear();
  EXPECT_EQ(S_OK, m_Part.CopyToOtherMonitors());
  ASSERT_EQ(1u, m_Device.m_Copies.size());
  EXPECT_EQ(m_Device.m_Implicit[0]->m_pBackBuffer, m_Device.m_Copies[0].source);
  EXPECT_EQ(m_Device.m_Additional[0]->m_pBackBuffer, m_Device.m_Copies[0].target);
  const RECT expected = {285, 0, 1635, 1080};
  EXPECT_TRUE(EqualRect(&expected, &m_Device.m_Copies[0].rect));
  EXPECT_EQ(D3DTEXF_LINEAR, m_Device.m_Copies[0].filter);
  EXPECT_EQ(1, m_Device.m_Additional[0]->m_nPresents);
}

TEST_F(DeviceFallback, GroupDeviceCopiesIntoItsOwnSwapChains)
{
  // A group device's swap chains are presented with the device.
  Prepare(true);
  ASSERT_EQ(S_OK, Create());
  {
    D3DCAPS9 caps = m_Part.GetCaps();
    caps.NumberOfAdaptersInGroup = 2;
    caps.StretchRectFilterCaps = 0;
    m_Part.SetCaps(caps);
  }
  m_Device.m_Copies.clear();
  EXPECT_EQ(S_OK, m_Part.CopyToOtherMonitors());
  ASSERT_EQ(1u, m_Device.m_Copies.size());
  EXPECT_EQ(m_Device.m_Implicit[0]->m_pBackBuffer, m_Device.m_Copies[0].source);
  EXPECT_EQ(m_Device.m_Implicit[1]->m_pBackBuffer, m_Device.m_Copies[0].target);
  // 1024 x 768 into 1280 x 1024 (5:4): a centred crop of the width.
  const RECT expected = {32, 0, 992, 768};
  EXPECT_TRUE(EqualRect(&expected, &m_Device.m_Copies[0].rect));
  EXPECT_EQ(D3DTEXF_POINT, m_Device.m_Copies[0].filter);
  EXPECT_EQ(0, m_Device.m_Implicit[1]->m_nPresents);
}

TEST_F(DeviceFallback, ChainThatCannotBeHadIsLoggedOncePerFailure)
{
  // A head whose swap chain cannot be had (a mode of 0 x 0) fails the copy
  // every frame: its failure is logged when it starts, again only after the
  // chain has come back in between.
  Prepare(true);
  ASSERT_EQ(S_OK, Create());
  {
    D3DCAPS9 caps = m_Part.GetCaps();
    caps.NumberOfAdaptersInGroup = 2;
    m_Part.SetCaps(caps);
  }
  // Repeats of one line are counted by the log, not written again.
  auto failures = [this](const char *text) { return TestSupport::CountLogged(NewLog(), text); };
  const char *kChainFailed = "m_pd3dDevice->GetSwapChain FAILED: \n";

  m_Device.m_FailingImplicit = {1};
  for (int frame = 0; frame < 50; ++frame)
    m_Part.CopyToOtherMonitors();
  EXPECT_EQ(1, failures(kChainFailed));
  EXPECT_TRUE(m_Device.m_Copies.empty());

  m_Device.m_FailingImplicit.clear();
  m_Part.CopyToOtherMonitors();
  EXPECT_EQ(1u, m_Device.m_Copies.size()) << "the chain is back";
  for (int frame = 0; frame < 5; ++frame)
  {
    m_Device.m_FailingImplicit = {1};
    m_Part.CopyToOtherMonitors();
    m_Part.CopyToOtherMonitors();
    m_Device.m_FailingImplicit.clear();
    m_Part.CopyToOtherMonitors();
  }
  EXPECT_EQ(6, failures(kChainFailed)) << "each new failure is logged once";

  // The main head's chain the same way.
  m_Device.m_FailingImplicit = {0};
  for (int frame = 0; frame < 20; ++frame)
    EXPECT_TRUE(FAILED(m_Part.CopyToOtherMonitors()));
  EXPECT_EQ(7, failures(kChainFailed));
}

TEST_F(DeviceFallback, ResetPutsBackWhatTheDeviceLosesWithIt)
{
  // A reset reads one block per head of the device, and keeps neither the
  // additional swap chains (which must go before it) nor the multi-monitor
  // depth surface: both are made again.
  struct TCase
  {
    const char *name;
    bool multiMonitor;
    std::vector<HRESULT> results;
    size_t blocks;
    int chains;
    int depthSurfaces;
  } cases[] = {
    {"group device", true, {}, 2, 0, 1},
    {"windowed heads", true, {D3DERR_NOTAVAILABLE}, 1, 1, 1},
    {"one monitor", false, {}, 1, 0, 0},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    m_Part.Shutdown();
    m_D3D.Results = c.results;
    Prepare(c.multiMonitor);
    ASSERT_NO_FATAL_FAILURE(CreateAndSetUp());
    const size_t chainRequests = m_Device.m_ChainRequests.size();
    const int depthSurfaces = m_Device.Count("CreateDepthStencilSurface");
    m_Device.m_Resets.clear();
    m_Device.m_ResetResults.clear();

    ASSERT_TRUE(m_Part.Reset());
    ASSERT_EQ(1u, m_Device.m_Resets.size());
    EXPECT_EQ(D3D_OK, m_Device.m_ResetResults[0]);
    ASSERT_EQ(c.blocks, m_Device.m_Resets[0].size());
    EXPECT_EQ(m_Part.GetPresentParams().BackBufferWidth, m_Device.m_Resets[0][0].BackBufferWidth);
    if (c.blocks == 2)
    {
      EXPECT_EQ(1280u, m_Device.m_Resets[0][1].BackBufferWidth);
      EXPECT_EQ(m_hWindows[1], m_Device.m_Resets[0][1].hDeviceWindow);
    }
    EXPECT_EQ(c.chains, m_Part.GetSwapChainCount());
    EXPECT_EQ(c.chains, m_Device.m_nLiveAdditional);
    ASSERT_EQ(chainRequests + c.chains, m_Device.m_ChainRequests.size());
    if (c.chains)
    {
      EXPECT_EQ(1280u, m_Device.m_ChainRequests.back().BackBufferWidth);
    }
    EXPECT_EQ(depthSurfaces + c.depthSurfaces, m_Device.Count("CreateDepthStencilSurface"));
  }
}

TEST_F(DeviceFallback, SwapChainsComeBackAfterAResetThatFailedFirst)
{
  Prepare(true);
  m_D3D.Results = {D3DERR_NOTAVAILABLE};
  ASSERT_NO_FATAL_FAILURE(CreateAndSetUp());
  ASSERT_EQ(1, m_Part.GetSwapChainCount());

  m_Device.resetResult = D3DERR_DEVICELOST;
  EXPECT_FALSE(m_Part.Reset());
  EXPECT_EQ(0, m_Part.GetSwapChainCount());
  m_Device.resetResult = D3D_OK;
  EXPECT_TRUE(m_Part.Reset());
  EXPECT_EQ(1, m_Part.GetSwapChainCount());
  EXPECT_EQ(1, m_Device.m_nLiveAdditional);
}

TEST_F(DeviceFallback, ResetBeforeReleaseHandsEveryHeadBackWindowed)
{
  struct TCase
  {
    const char *name;
    std::vector<HRESULT> results;
    size_t blocks;
  } cases[] = {
    {"group device", {}, 2},
    {"windowed heads", {D3DERR_NOTAVAILABLE}, 1},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    m_Part.Shutdown();
    m_D3D.Results = c.results;
    Prepare(true);
    ASSERT_NO_FATAL_FAILURE(CreateAndSetUp());
    m_Device.m_Resets.clear();
    m_Device.m_ResetResults.clear();

    m_Part.ResetBeforeRelease(true);
    ASSERT_EQ(1u, m_Device.m_Resets.size());
    EXPECT_EQ(D3D_OK, m_Device.m_ResetResults[0]) << "no swap chain held";
    ASSERT_EQ(c.blocks, m_Device.m_Resets[0].size());
    for (const D3DPRESENT_PARAMETERS &block : m_Device.m_Resets[0])
      EXPECT_EQ(TRUE, block.Windowed);
    EXPECT_EQ(0, m_Part.GetSwapChainCount());
  }
}

TEST_F(DeviceFallback, ApplicationStartsOnThePartsDevice)
{
  // The application has the part make the device without vertical sync for
  // several monitors, hands it to the state cache, scales the layout to its
  // back buffer and becomes active.
  CTestFramework app;
  app.UseDirect3D(&m_D3D);
  app.SetMainWindow(m_hWindows[0]);
  Prepare(app.Displays(), app.Device(), true);
  ASSERT_EQ(S_OK, app.InitDevice());
  ASSERT_EQ(1u, m_D3D.Calls.size());
  EXPECT_EQ((UINT)D3DPRESENT_INTERVAL_IMMEDIATE, m_D3D.Calls[0].blocks[0].PresentationInterval);
  EXPECT_EQ(&m_Device, app.Device().GetDevice());
  EXPECT_EQ(app.Device().GetDevice(), GetStateManager()->GetDevice());
  EXPECT_FLOAT_EQ(1.0f, app.GetScaleX());
  EXPECT_FLOAT_EQ(1.0f, app.GetScaleY());
  EXPECT_EQ(1, m_Device.Count("CreateDepthStencilSurface"));
  EXPECT_TRUE(app.IsAppActive());
  GetStateManager()->SetDevice(nullptr);
  app.Device().Shutdown();
  app.UseDirect3D(nullptr);
}
