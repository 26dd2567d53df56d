// StateCacheBench: how many of a typical frame's state sets reach the device
// through the state cache, and what a filtered (redundant) set costs against
// a direct device call.
//   tests/wine-run.sh build/bench/bench_StateCacheBench.exe.so
#include "Engine/Graphics/StateManager.h"

// The recording device of the tests counts what reaches the device.
#include "../tests/support/FakeDevice.h"
#include "../tests/support/FakeDevice.cpp"

#include <d3d9.h>
#include <stdio.h>

namespace
{
  // With 200 parts and 6 materials, each material covers a run of 33 or 34 consecutive parts.
  const int kParts = 200;       // render-queue parts in a frame
  const int kMaterials = 6;     // distinct materials among them
  const int kFrames = 100;

  // Pass states of one material: each field is the value IssueFrame hands to the matching render,
  // texture-stage or sampler set, and alphaRef also decides whether alpha testing is switched on.
  struct TMaterial
  {
    DWORD alphaRef, cull, zWrite, blend, src, dest, colorOp, minFilter, address;
  };

  // One frame as the engine issues it: the application's filtering at the
  // start, then every part inside its own state level with its material's
  // pass states.
  long long IssueFrame(CStateManager *states)
  {
    // Counts every set issued, whether or not it reaches the device, so main can compare it with
    // the recorded device calls; a frame issues 8 x 3 + 7 + 200 x 15 = 3031 sets.
    long long sets = 0;
    states->PushStates();
    for (DWORD s = 0; s < 8; ++s)
    {
      states->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      states->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      states->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
      sets += 3;
    }
    const D3DRENDERSTATETYPE frameStates[] = { D3DRS_LIGHTING, D3DRS_ZENABLE, D3DRS_DITHERENABLE, D3DRS_SPECULARENABLE,
                                               D3DRS_NORMALIZENORMALS, D3DRS_AMBIENT, D3DRS_FOGENABLE };
    for (D3DRENDERSTATETYPE state : frameStates)
    {
      // D3DRS_AMBIENT takes a colour value; every other state in the list is switched on with
      // TRUE.
      states->SetRenderState(state, state == D3DRS_AMBIENT ? 0xFF202020 : TRUE);
      ++sets;
    }

    static const TMaterial materials[kMaterials] = {
      { 0, D3DCULL_CCW, TRUE, FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DTOP_MODULATE, D3DTEXF_LINEAR, D3DTADDRESS_WRAP },
      { 0, D3DCULL_NONE, TRUE, FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DTOP_MODULATE, D3DTEXF_LINEAR, D3DTADDRESS_WRAP },
      { 128, D3DCULL_CCW, TRUE, FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DTOP_MODULATE2X, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP },
      { 0, D3DCULL_CCW, FALSE, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTOP_MODULATE, D3DTEXF_LINEAR, D3DTADDRESS_WRAP },
      { 0, D3DCULL_NONE, FALSE, TRUE, D3DBLEND_ONE, D3DBLEND_ONE, D3DTOP_ADD, D3DTEXF_POINT, D3DTADDRESS_WRAP },
      { 64, D3DCULL_CCW, TRUE, FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP },
    };
    for (int part = 0; part < kParts; ++part)
    {
      // Sorted by material, as the render queue groups opaque parts.
      const TMaterial &m = materials[part * kMaterials / kParts];
      // The material index is part * 6 / 200 in integer division: part 33 gives 198 / 200 = 0 and
      // part 34 gives 204 / 200 = 1, so consecutive parts mostly set the same values again.
      states->PushStates();
      states->SetRenderState(D3DRS_ALPHAREF, m.alphaRef);
      states->SetRenderState(D3DRS_CULLMODE, m.cull);
      states->SetRenderState(D3DRS_ZWRITEENABLE, m.zWrite);
      states->SetRenderState(D3DRS_ALPHABLENDENABLE, m.blend);
      states->SetRenderState(D3DRS_SRCBLEND, m.src);
      states->SetRenderState(D3DRS_DESTBLEND, m.dest);
      // The comparison converts to 0 or 1, so the materials with alphaRef 128 or 64 turn alpha
      // testing on and the rest turn it off.
      states->SetRenderState(D3DRS_ALPHATESTENABLE, m.alphaRef != 0);
      states->SetTextureStageState(0, D3DTSS_COLOROP, m.colorOp);
      states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      states->SetSamplerState(0, D3DSAMP_MINFILTER, m.minFilter);
      states->SetSamplerState(0, D3DSAMP_ADDRESSU, m.address);
      states->SetSamplerState(0, D3DSAMP_ADDRESSV, m.address);
      // This must match the fifteen sets above, or the reported share of sets reaching the device
      // is wrong.
      sets += 15;
      states->PopStates();
    }
    // Balances the push at the start of the frame, so every push in a frame has its pop.
    states->PopStates();
    return sets;
  }

  double Now()
  {
    // The counter frequency is queried only on the first call and reused; zero marks it as not yet
    // read.
    static LARGE_INTEGER frequency = { { 0, 0 } };
    if (!frequency.QuadPart)
      QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)frequency.QuadPart;
  }

  LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
  {
    return DefWindowProcA(window, message, wParam, lParam);
  }

  // Hands back the window and the Direct3D object even when no device was made, so main can
  // release whichever of them exist; the returned device is NULL if creation was not attempted.
  IDirect3DDevice9 *CreateRealDevice(IDirect3D9 **d3dOut, HWND *windowOut)
  {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "OrvaneStateCacheBench";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA(windowClass.lpszClassName, "bench", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, NULL, NULL,
                                windowClass.hInstance, NULL);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9 *device = NULL;
    // The device is attempted only with both a window and a Direct3D object; the result of
    // CreateDevice is not checked, main tests the returned pointer instead.
    if (window && d3d)
    {
      D3DPRESENT_PARAMETERS parameters = {};
      parameters.Windowed = TRUE;
      parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
      parameters.BackBufferFormat = D3DFMT_UNKNOWN;
      parameters.hDeviceWindow = window;
      d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device);
    }
    *d3dOut = d3d;
    *windowOut = window;
    return device;
  }
}

// Prints two measures: the share of a typical frame's sets that the cache passes on to a recording
// device, and the time per set through the cache against a direct device call.
int main()
{
  // 1. What reaches the device.
  TestSupport::FakeDevice fake;
  SetStateManager(new CStateManager());
  CStateManager *states = GetStateManager();
  states->SetDevice(&fake);
  long long issued = 0;
  // The first frame after SetDevice is counted on its own and its calls are cleared, so the
  // per-frame figure covers only the following frames.
  IssueFrame(states);  // the first frame after device creation
  const size_t firstFrameCalls = fake.calls.size();
  fake.ClearCalls();
  for (int frame = 0; frame < kFrames; ++frame)
    issued += IssueFrame(states);
  long long reached = 0;
  for (const TestSupport::FakeCall &call : fake.calls)
    reached += call.name == "SetRenderState" || call.name == "SetTextureStageState" ||
               call.name == "SetSamplerState";
  printf("Typical frame: %d parts, %d materials, %lld state sets\n", kParts, kMaterials, issued / kFrames);
  printf("  first frame: %u device calls\n", (unsigned)firstFrameCalls);
  printf("  later frames: %.1f device calls per frame (%.1f%% of the sets reach the device)\n",
         (double)reached / kFrames, 100.0 * (double)reached / (double)issued);

  // 2. The cost of a filtered set against a direct device call.
  IDirect3D9 *d3d = NULL;
  HWND window = NULL;
  IDirect3DDevice9 *real = CreateRealDevice(&d3d, &window);
  // Without a real device the timing still runs, but then it measures the recording fake's cost.
  IDirect3DDevice9 *device = real ? real : &fake;
  printf("Device for timing: %s\n", real ? "Direct3D 9 (HAL)" : "recording fake (no Direct3D device)");
  states->SetDevice(device);
  // Primes ALPHAREF to 7 so that every set in the next loop repeats the cached value and is
  // filtered.
  states->SetRenderState(D3DRS_ALPHAREF, 7);

  const int kSets = 2000000;
  double start = Now();
  for (int i = 0; i < kSets; ++i)
    states->SetRenderState(D3DRS_ALPHAREF, 7);
  // Seconds per set; printed below times 1e9 as nanoseconds.
  const double filtered = (Now() - start) / kSets;

  start = Now();
  for (int i = 0; i < kSets; ++i)
    device->SetRenderState(D3DRS_ALPHAREF, 7);
  const double direct = (Now() - start) / kSets;

  start = Now();
  for (int i = 0; i < kSets; ++i)
    states->SetRenderState(D3DRS_ALPHAREF, (DWORD)(i & 1));
  const double changing = (Now() - start) / kSets;

  printf("  filtered set through the cache: %.2f ns\n", filtered * 1e9);
  printf("  direct device SetRenderState:   %.2f ns\n", direct * 1e9);
  printf("  changing set through the cache: %.2f ns\n", changing * 1e9);
  printf("  a filtered set costs %.1f%% of a direct call\n", 100.0 * filtered / direct);

  SetStateManager(NULL);
  // The device is released before the Direct3D object that created it, and both before their
  // window is destroyed.
  if (real)
    real->Release();
  if (d3d)
    d3d->Release();
  if (window)
    DestroyWindow(window);
  return 0;
}
