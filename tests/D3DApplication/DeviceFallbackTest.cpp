// Device creation through a Direct3D object whose CreateDevice answers from a
// script (the fallbacks Wine cannot be made to take: the adapter-group
// device, the windowed device with extra swap chains, the single device, the
// windowed device and 640 x 480 in 16 bits) and the copy of the picture to
// the other monitors.
#include "FrameworkFixtures.h"

#include "support/FakeDevice.h"

#include "Engine/Utils/Log.h"
#include "Engine/Graphics/StateManager.h"

namespace
{
  // A swap chain with one back buffer of its presentation size.
  class CFakeSwapChain : public IDirect3DSwapChain9
  {
  public:
    CFakeSwapChain(TestSupport::FakeDevice *device, const D3DPRESENT_PARAMETERS &params)
      : m_Params(params),
        m_pBackBuffer(new TestSupport::FakeSurface(device, params.BackBufferWidth, params.BackBufferHeight,
                                                   params.BackBufferFormat, D3DUSAGE_RENDERTARGET,
                                                   D3DPOOL_DEFAULT))
    {
    }
    virtual ~CFakeSwapChain() { m_pBackBuffer->Release(); }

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
      CFakeSwapChain *made = new CFakeSwapChain(this, *params);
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
    std::vector<CFakeSwapChain *> m_Additional;  // owned by the application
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
      m_App.UseDirect3D(&m_D3D);
    }
    void TearDown() override
    {
      GetStateManager()->SetDevice(nullptr);
      m_App.ReleaseSwapChains();
      m_App.UseDevice(nullptr);
      m_App.UseDirect3D(nullptr);
      for (HWND window : m_hWindows)
        DestroyWindow(window);
    }
    // The adapters enumerated, both monitors known with their windows, the
    // desktop mode of each chosen.
    void Prepare(bool multiMonitor)
    {
      ASSERT_EQ(S_OK, m_App.EnumerateAdapters());
      m_App.SetDeviceCaps(m_App.GetAdapter(0).Devices[0].Caps);
      CD3DApplication::TMonitorInfo monitors[2] = {};
      LONG left = 0;
      for (int i = 0; i < 2; ++i)
      {
        CD3DApplication::TMonitorInfo &monitor = monitors[i];
        monitor.hMonitor = (HMONITOR)(INT_PTR)(i + 1);
        monitor.nAdapter = i;
        monitor.hWindow = m_hWindows[i];
        const D3DDISPLAYMODE &desktop = m_D3D.Adapters[i].Desktop;
        monitor.Rect = {left, 0, left + (LONG)desktop.Width, (LONG)desktop.Height};
        left += desktop.Width;
        m_App.SetCurrentMode(i, m_App.FindModeIndex(i, desktop));
      }
      m_App.SetMonitorList(monitors, 2);
      m_App.SetMainWindow(m_hWindows[0]);
      m_App.SetFocusWindow(m_hWindows[0]);
      m_App.SetMonitorChoice(m_App.GetCurrentMonitor(), multiMonitor);
      m_App.SetWindowedDevice(false);
      m_D3D.m_nReadableBlocks = (UINT)m_App.GetAdapterCount();
    }
    std::string NewLog() const { return MainLog.GetText().substr(m_nLogStart); }

    CChainDevice m_Device;
    CScriptedDirect3D9 m_D3D;
    HWND m_hWindows[2] = {};
    CTestFramework m_App;
    size_t m_nLogStart = MainLog.GetText().size();
  };
}

TEST_F(DeviceFallback, GroupDeviceDescribesEveryMonitor)
{
  Prepare(true);
  ASSERT_EQ(S_OK, m_App.InitDevice());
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
  EXPECT_EQ((UINT)D3DPRESENT_INTERVAL_IMMEDIATE, call.blocks[0].PresentationInterval) << "no vertical sync";
  EXPECT_TRUE(m_App.IsMultiMonitor());
  EXPECT_EQ(0, m_App.GetSwapChainCount());
  // The explicit depth-stencil surface of the main monitor's size.
  std::vector<TestSupport::FakeCall> depth = m_Device.Calls("CreateDepthStencilSurface");
  ASSERT_EQ(1u, depth.size());
  EXPECT_EQ(1024u, depth[0].a);
  EXPECT_EQ(768u, depth[0].b);
  EXPECT_TRUE(m_App.IsAppActive());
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
  ASSERT_EQ(2, m_App.GetAdapterCount());

  ASSERT_EQ(S_OK, m_App.InitDevice());
  ASSERT_FALSE(m_D3D.Calls.empty());
  for (const TCreateCall &call : m_D3D.Calls)
    EXPECT_EQ(0u, call.behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
  // The windowed device with an extra swap chain for the other monitor.
  EXPECT_EQ(TRUE, m_D3D.Calls[0].blocks[0].Windowed);
  EXPECT_EQ(1, m_App.GetSwapChainCount());
  EXPECT_NE(std::string::npos, NewLog().find("Adapter group of 3 adapters, 2 usable: no group device\n"));
}

TEST_F(DeviceFallback, FailedGroupDeviceFallsBackToAWindowedDeviceWithSwapChains)
{
  Prepare(true);
  m_D3D.Results = {D3DERR_NOTAVAILABLE};
  ASSERT_EQ(S_OK, m_App.InitDevice());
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
  EXPECT_EQ(1, m_App.GetSwapChainCount());
  EXPECT_TRUE(m_App.IsWindowedDevice());
  EXPECT_TRUE(m_App.IsMultiMonitor());
  EXPECT_NE(std::string::npos, NewLog().find("ERROR: Failed to create multihead device D3DERR_NOTAVAILABLE\n"));
}

TEST_F(DeviceFallback, FailedSwapChainEndsMultiMonitorMode)
{
  Prepare(true);
  m_D3D.Results = {D3DERR_NOTAVAILABLE};
  m_Device.m_nFailingChain = 0;
  ASSERT_EQ(S_OK, m_App.InitDevice());
  ASSERT_EQ(3u, m_D3D.Calls.size());
  EXPECT_FALSE(m_App.IsMultiMonitor());
  EXPECT_EQ(0, m_App.GetSwapChainCount());
  EXPECT_EQ(1u, m_D3D.Calls[2].blocks.size());
  EXPECT_EQ(0u, m_D3D.Calls[2].behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
  std::string log = NewLog();
  EXPECT_NE(std::string::npos, log.find("ERROR: Failed to create additional swap chain\n"));
  EXPECT_NE(std::string::npos, log.find("       Trying to create device when multi head mode is disabled\n"));
  EXPECT_EQ(0, m_Device.Count("CreateDepthStencilSurface")) << "the automatic depth surface serves one device";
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
    m_App.UseDevice(nullptr);
    m_nLogStart = MainLog.GetText().size();
    Prepare(false);
    EXPECT_EQ(c.result, m_App.InitDevice());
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
      EXPECT_EQ(nullptr, m_App.GetDevice());
      EXPECT_NE(std::string::npos, NewLog().find("Can't CreateDevice: "));
    }
    else
      EXPECT_EQ(&m_Device, m_App.GetDevice());
    if (c.calls == 3 && SUCCEEDED(c.result))
    {
      // The mode chosen is now 640 x 480 in 16 bits.
      const CD3DApplication::TDeviceInfo &device = m_App.GetAdapter(0).Devices[0];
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
  ASSERT_EQ(S_OK, m_App.InitDevice());
  ASSERT_EQ(1u, m_Device.m_Additional.size());
  ASSERT_EQ(1u, m_Device.m_Implicit.size());  // the windowed device's own chain
  {
    D3DCAPS9 caps = m_App.GetDeviceCaps();
    caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MAGFLINEAR;
    m_App.SetDeviceCaps(caps);
  }
  m_Device.m_Implicit[0]->m_pBackBuffer->desc.Width = 1920;
  m_Device.m_Implicit[0]->m_pBackBuffer->desc.Height = 1080;
  m_Device.m_Copies.clear();
  EXPECT_EQ(S_OK, m_App.CopyToOtherMonitors());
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
  ASSERT_EQ(S_OK, m_App.InitDevice());
  {
    D3DCAPS9 caps = m_App.GetDeviceCaps();
    caps.NumberOfAdaptersInGroup = 2;
    caps.StretchRectFilterCaps = 0;
    m_App.SetDeviceCaps(caps);
  }
  m_Device.m_Copies.clear();
  EXPECT_EQ(S_OK, m_App.CopyToOtherMonitors());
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
  ASSERT_EQ(S_OK, m_App.InitDevice());
  {
    D3DCAPS9 caps = m_App.GetDeviceCaps();
    caps.NumberOfAdaptersInGroup = 2;
    m_App.SetDeviceCaps(caps);
  }
  // Repeats of one line are counted by the log, not written again.
  auto failures = [this](const char *text) { return TestSupport::CountLogged(NewLog(), text); };
  const char *kChainFailed = "m_pd3dDevice->GetSwapChain FAILED: \n";

  m_Device.m_FailingImplicit = {1};
  for (int frame = 0; frame < 50; ++frame)
    m_App.CopyToOtherMonitors();
  EXPECT_EQ(1, failures(kChainFailed));
  EXPECT_TRUE(m_Device.m_Copies.empty());

  m_Device.m_FailingImplicit.clear();
  m_App.CopyToOtherMonitors();
  EXPECT_EQ(1u, m_Device.m_Copies.size()) << "the chain is back";
  for (int frame = 0; frame < 5; ++frame)
  {
    m_Device.m_FailingImplicit = {1};
    m_App.CopyToOtherMonitors();
    m_App.CopyToOtherMonitors();
    m_Device.m_FailingImplicit.clear();
    m_App.CopyToOtherMonitors();
  }
  EXPECT_EQ(6, failures(kChainFailed)) << "each new failure is logged once";

  // The main head's chain the same way.
  m_Device.m_FailingImplicit = {0};
  for (int frame = 0; frame < 20; ++frame)
    EXPECT_TRUE(FAILED(m_App.CopyToOtherMonitors()));
  EXPECT_EQ(7, failures(kChainFailed));
}
