// DeviceResetCycles.cpp: the clock application on the real device, in the
// testing mode's fixed time step, through 100 device losses and resets (or
// the count given as the first argument). The device reports itself lost for
// one frame and then ready to be reset, as after a switch to another desktop;
// the application's own frame loop then resets it. After every tenth cycle it
// prints the state cache's video-memory counters, the device's available
// texture memory and the process's resident memory, and at the end their
// change from the values before the first cycle. A loss drops every device
// buffer; a pool is made again when something in it is next drawn, so the
// pools nothing drew since the first loss (the loading screen's text) are
// counted out of the first values before they are compared.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <vector>

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Framework/D3DApplication.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/StateManager.h"
#include "OrvaneClockApp.h"
#include "Engine/Framework/DisplayDevice.h"

namespace
{
  // The device's answers to TestCooperativeLevel, in order, then D3D_OK.
  std::vector<HRESULT> g_Answers;

  HRESULT STDMETHODCALLTYPE ScriptedCooperativeLevel(IDirect3DDevice9 *)
  {
    if (g_Answers.empty())
      return D3D_OK;
    HRESULT hr = g_Answers.front();
    g_Answers.erase(g_Answers.begin());
    return hr;
  }

  // A copy of the device's method table whose TestCooperativeLevel answers
  // from the script; every other method is the device's own.
  class CScriptedDevice
  {
  public:
    static const int kMethods = 119;
    explicit CScriptedDevice(IDirect3DDevice9 *device) : m_pDevice(device)
    {
      void ***object = (void ***)device;
      m_pOriginal = *object;
      memcpy(m_Table, m_pOriginal, sizeof(m_Table));
      m_Table[3] = (void *)ScriptedCooperativeLevel;
      *object = m_Table;
    }
    ~CScriptedDevice() { *(void ***)m_pDevice = m_pOriginal; }

  private:
    IDirect3DDevice9 *m_pDevice;
    void **m_pOriginal;
    void *m_Table[kMethods];
  };

  // Resident memory of this process in KiB (Linux: the Wine process itself).
  long ResidentKiB()
  {
    FILE *status = fopen("/proc/self/status", "r");
    if (!status)
      return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof(line), status))
      if (strncmp(line, "VmRSS:", 6) == 0)
        kib = atol(line + 6);
    fclose(status);
    return kib;
  }

  struct TSample
  {
    DeviceMemoryCounters counters;
    UINT nAvailableMiB;
    long nResidentKiB;
  };

  TSample Sample(IDirect3DDevice9 *device)
  {
    TSample sample;
    sample.counters = GetStateManager()->GetMemoryCounters();
    sample.nAvailableMiB = device->GetAvailableTextureMem() / 1048576;
    sample.nResidentKiB = ResidentKiB();
    return sample;
  }

  void Print(const char *label, const TSample &s)
  {
    const DeviceMemoryCounters &c = s.counters;
    printf("%-10s %10u %9u %9u %10u %10u %9u %12ld\n", label, c.total, c.vertexBuffers, c.indexBuffers,
           c.createdTextures, c.loadedTextures, s.nAvailableMiB, s.nResidentKiB);
    fflush(stdout);
  }

  // The device buffer sizes of a manager's pools.
  template <class TManager> std::map<const void *, uint32_t> PoolSizes()
  {
    std::map<const void *, uint32_t> sizes;
    for (const auto &pool : TManager::Instance()->GetPools())
      sizes[pool.get()] = pool->m_createdSize;
    return sizes;
  }

  // Bytes of the pools in 'before' that have no device buffer now, and how
  // many pools they are.
  template <class TManager> uint32_t UndrawnPoolBytes(const std::map<const void *, uint32_t> &before, int &pools)
  {
    uint32_t bytes = 0;
    for (const auto &pool : TManager::Instance()->GetPools())
    {
      auto found = before.find(pool.get());
      if (found != before.end() && found->second > 0 && pool->m_createdSize == 0)
      {
        bytes += found->second;
        ++pools;
      }
    }
    return bytes;
  }

  // Frames of the clock in the testing mode's step, as its run draws them.
  // The clock, with the frame steps the benchmark drives itself.
  class CSteppedClockApp : public COrvaneClockApp
  {
  public:
    using COrvaneClockApp::COrvaneClockApp;
    using CD3DApplication::PresentFrame;
    using CD3DApplication::RenderFrame;
  };

  void Frames(CSteppedClockApp &app, int count)
  {
    for (int i = 0; i < count; ++i)
    {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
      {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      app.RenderFrame();
      app.PresentFrame();
    }
  }
}

int main(int argc, char **argv)
{
  int cycles = argc > 1 ? atoi(argv[1]) : 100;
  if (cycles <= 0)
    cycles = 100;

  // The testing mode's clock and settings; its first screenshot would come
  // only after a day of clock time, so none is written.
  CSteppedClockApp app("/TESTINGMODE=1,86400,1");
  if (FAILED(app.Create(GetModuleHandleA(nullptr))) || !app.Device().GetDevice())
  {
    printf("device reset cycles: the clock application did not start (see its log)\n");
    return 1;
  }
  app.GetSceneTimer()->SetSpeed(0.04f);
  // The first frames fade the splash picture out and fill the caches.
  Frames(app, 200);

  int status = 0;
  {
    CScriptedDevice scripted(app.Device().GetDevice());
    printf("%-10s %10s %9s %9s %10s %10s %9s %12s\n", "cycle", "total B", "VB B", "IB B", "created B",
           "loaded B", "avail MiB", "resident KiB");
    TSample first = Sample(app.Device().GetDevice());
    const std::map<const void *, uint32_t> vertexPools = PoolSizes<CVertexBufferManager>();
    const std::map<const void *, uint32_t> indexPools = PoolSizes<CIndexBufferManager>();
    Print("before", first);
    TSample last = first, tenth = first;
    DWORD start = GetTickCount();
    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
      g_Answers = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
      Frames(app, 2);  // lost, then reset by the frame loop
      Frames(app, 10); // the clock runs on
      if (cycle % 10 == 0 || cycle == cycles)
      {
        last = Sample(app.Device().GetDevice());
        char label[16];
        snprintf(label, sizeof(label), "%d", cycle);
        Print(label, last);
        if (cycle == 10)
          tenth = last;
      }
    }
    double seconds = (GetTickCount() - start) / 1000.0;
    int undrawn = 0;
    const uint32_t undrawnVertex = UndrawnPoolBytes<CVertexBufferManager>(vertexPools, undrawn);
    const uint32_t undrawnIndex = UndrawnPoolBytes<CIndexBufferManager>(indexPools, undrawn);
    DeviceMemoryCounters expected = first.counters;
    expected.vertexBuffers -= undrawnVertex;
    expected.indexBuffers -= undrawnIndex;
    expected.total -= undrawnVertex + undrawnIndex;
    // The device's own figure is whole MiB: the bytes of the pools not made
    // again may lift it by one.
    bool countersBack = memcmp(&expected, &last.counters, sizeof(expected)) == 0 &&
                        first.nAvailableMiB <= last.nAvailableMiB && last.nAvailableMiB <= first.nAvailableMiB + 1;
    auto percent = [](long from, long to) { return from > 0 ? 100.0 * (double)(to - from) / from : 0.0; };
    printf("%d loss and reset cycles in %.1f s: counters %s their first values", cycles, seconds,
           countersBack ? "back at" : "DIFFER from");
    if (undrawn > 0)
      printf(" less %u B of %d pool%s not drawn since the first loss", undrawnVertex + undrawnIndex, undrawn,
             undrawn == 1 ? "" : "s");
    printf("\nresident memory: %+ld KiB (%+.2f %%) from before the first cycle", last.nResidentKiB - first.nResidentKiB,
           percent(first.nResidentKiB, last.nResidentKiB));
    if (cycles >= 10)
      printf(", %+ld KiB (%+.2f %%) from cycle 10 to the end", last.nResidentKiB - tenth.nResidentKiB,
             percent(tenth.nResidentKiB, last.nResidentKiB));
    printf("\n");
    if (!countersBack)
      status = 2;
  }
  app.Shutdown();
  app.ReleaseDeviceAndWindow();
  MainLog.Close();
  return status;
}
