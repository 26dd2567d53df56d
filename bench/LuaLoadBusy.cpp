// LuaLoadBusy.cpp: what a package of Lua materials shows beside a busy
// machine.
//
// Busy threads, one per processor, spin for the whole run. Then
// (1) a package of 1,000 materials, each with a small Lua block that prints
// its own mix index into its technique's name, is loaded five times; each
// load prints how many materials were drawn (their block ran to its end and
// they got their effect's technique) and the time of the load and of the
// materials' first compilations; every load should draw all of them;
// (2) a package of 200 materials whose block never ends
// (`while true do end`) is loaded once; it prints how many ended without a
// technique, the time, and one effect's time limit, which the whole load
// should stay within.
// The effects come from a storage in memory and the device is the tests'
// recording fake, so the figures are the Lua runs' and the loader's alone.
// It prints figures; nothing here fails on a time.
#include <windows.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "Engine/Effects/EffectManager.h"
#include "Engine/Effects/LuaState.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Materials/Material.h"
#include "Engine/Materials/ScenePack.h"
#include "Engine/Effects/Technique.h"
#include "Engine/Scene/Scene.h"
#include "Scene/ScenePackageLoad.h"
#include "support/FakeDevice.h"
#include "support/MemoryStorage.h"
#include "support/MixPackage.h"

namespace
{
  std::string MixEffect(const std::string &name, const std::string &techniqueName)
  {
    return "<?xml version=\"1.0\"?>\n<Effect>\n<Name>" + name + "</Name>\n<Condition></Condition>\n"
           "<Technique><Name>" + techniqueName + "</Name><Pass/></Technique>\n</Effect>\n";
  }

  double Seconds(const LARGE_INTEGER &from, const LARGE_INTEGER &to)
  {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
  }

  volatile LONG g_stopBusy = 0;

  DWORD WINAPI Spin(void *)
  {
    volatile uint64_t spin = 0;
    while (!g_stopBusy)
      spin = spin + 1;
    return 0;
  }

  LARGE_INTEGER Now()
  {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
  }

  // Loads the package and asks every material for its technique (its first
  // compilation); returns how many got the name their block prints, or,
  // with expectTechnique false, how many got none.
  struct TLoad
  {
    bool loaded = false;
    int counted = 0;
    double loadSeconds = 0, compileSeconds = 0;
  };

  TLoad LoadAndCount(IDirect3DDevice9 *device, const std::string &bytes, const char *name, int materials,
                     bool expectTechnique)
  {
    TLoad result;
    Scene scene(device);
    LARGE_INTEGER start = Now();
    result.loaded = LoadScenePackageMemory(scene, bytes.data(), bytes.size(), name);
    LARGE_INTEGER loaded = Now();
    for (int i = 0; i < materials && result.loaded; ++i)
    {
      Material *material = scene.FindMaterial("M" + std::to_string(i));
      Technique *technique = material ? material->GetTechnique() : NULL;
      if (expectTechnique)
        result.counted += technique && technique->GetName() == "T" + std::to_string(55 + 1000 * i) ? 1 : 0;
      else
        result.counted += material && !technique ? 1 : 0;
    }
    LARGE_INTEGER compiled = Now();
    result.loadSeconds = Seconds(start, loaded);
    result.compileSeconds = Seconds(loaded, compiled);
    return result;
  }
}

int main()
{
  // The busy machine: one spinning thread per processor for the whole run.
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const DWORD processors = system.dwNumberOfProcessors ? system.dwNumberOfProcessors : 1;
  std::vector<HANDLE> busy;
  for (DWORD i = 0; i < processors; ++i)
    if (HANDLE thread = CreateThread(NULL, 0, Spin, NULL, 0, NULL))
      busy.push_back(thread);
  printf("busy threads: %u (one per processor), spinning for the whole run\n", (unsigned)busy.size());

  TestSupport::FakeDevice device;
  SetStateManager(new CStateManager());
  GetStateManager()->SetDevice(&device);
  TestSupport::CMemoryStorage storage;
  storage.Add("small.xml", MixEffect("MatDiffMixSmall", "T<lua>local n = 0 for i = 1, 10 do n = n + i end "
                                                        "print(n + 1000 * Variable.MatDiffMixIndex)</lua>"));
  LuaState *lua = EffectManager::Instance(&storage)->GetLuaState();
  printf("Lua limits: %llu instructions, %llu bytes, %u ms (one effect's time limit)\n",
         (unsigned long long)lua->GetInstructionLimit(), (unsigned long long)lua->GetMemoryLimit(),
         lua->GetTimeLimit());

  // (1) A thousand small blocks, five loads.
  const int kSmall = 1000;
  const std::string smallPackage = MixPackage(kSmall);
  int allDrawn = 0;
  for (int load = 1; load <= 5; ++load)
  {
    device.ClearCalls();
    TLoad result = LoadAndCount(&device, smallPackage, "small.sss", kSmall, true);
    printf("small blocks, load %d: %s, drawn %d of %d, load %.2f s, first compilations %.2f s\n", load,
           result.loaded ? "loaded" : "NOT LOADED", result.counted, kSmall, result.loadSeconds,
           result.compileSeconds);
    fflush(stdout);
    allDrawn += result.counted == kSmall ? 1 : 0;
  }
  printf("small blocks: all %d drawn in %d of 5 loads\n", kSmall, allDrawn);

  // (2) Two hundred blocks that never end, one load, with the runaway
  // effect in the small one's place.
  storage.files.erase("small.xml");
  storage.Add("runaway.xml", MixEffect("MatDiffMixRunaway", "T<lua>while true do end</lua>"));
  EffectManager::DestroyInstance();
  lua = EffectManager::Instance(&storage)->GetLuaState();
  const int kRunaway = 200;
  const std::string runaway = MixPackage(kRunaway);
  device.ClearCalls();
  LARGE_INTEGER start = Now();
  TLoad result = LoadAndCount(&device, runaway, "runaway.sss", kRunaway, false);
  double total = Seconds(start, Now());
  printf("runaway blocks: %s, ended without a technique %d of %d, load %.2f s, first compilations %.2f s, "
         "together %.2f s against one effect's limit of %.2f s: %s\n",
         result.loaded ? "loaded" : "NOT LOADED", result.counted, kRunaway, result.loadSeconds,
         result.compileSeconds, total, lua->GetTimeLimit() / 1000.0,
         total <= lua->GetTimeLimit() / 1000.0 ? "within it" : "PAST IT");
  fflush(stdout);

  InterlockedExchange(&g_stopBusy, 1);
  for (HANDLE thread : busy)
  {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  EffectManager::DestroyInstance();
  SetStateManager(NULL);
  return 0;
}
