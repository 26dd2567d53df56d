// FuzzMain.cpp: the harness's entry point, mutations, time limit and the
// saving of failing inputs.
#include "core/Fuzz.h"

#include <windows.h>
#include <winternl.h>


#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <map>

#include "support/FaultPlace.h"
#include "support/SanitizerStack.h"

// Not declared by every set of Windows headers.
extern "C" BOOL WINAPI SetThreadStackGuarantee(ULONG *size);

// Present only in a sanitizer build; called when a sanitizer ends the run.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace
{
  std::vector<CFuzzTarget *> &Targets()
  {
    static std::vector<CFuzzTarget *> targets;
    return targets;
  }

  // What the watchdog and the fault handlers need: the input being run, or
  // the target being set up.
  struct TCurrent
  {
    const char *target = "";
    const std::string *input = NULL;
    uint64_t run = 0;
    std::string outFolder = ".";
    volatile LONG running = 0;     // 1 while an input or a set-up runs
    volatile LONG settingUp = 0;   // 1 while a target's Init runs
    volatile LONG64 startTick = 0; // GetTickCount64 when it started
    volatile DWORD limitMs = 0;    // how long it may run
    volatile LONG failing = 0;     // the first failure saves, the rest wait
  } g_current;
  DWORD g_timeLimitMs = 10000;
  // A set-up makes a Direct3D device and loads libraries: seconds on a quiet
  // machine, minutes on one that others load, far more than an input may
  // take. So its limit is not wall time: it is how long it may go without
  // progress, and how much processor time it may use (a set-up that spins).
  DWORD g_setupLimitMs = 120000;

  // The process's processor time (all its threads: the Direct3D of a set-up
  // works on threads of its own), in milliseconds.
  ULONGLONG ProcessCpuMs()
  {
    struct timespec now;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
      return 0;
    return (ULONGLONG)now.tv_sec * 1000 + (ULONGLONG)now.tv_nsec / 1000000;
  }

  // The watchdog's view of a set-up: a stretch in which the process had at
  // least a twentieth of a processor is progress (a machine loaded by others
  // still gives a runnable process more than that; the watchdog and Wine's
  // idle threads use far less), so a slow set-up goes on while one that
  // waits for what never comes is idle from its last step on.
  struct TSetUpClock
  {
    ULONGLONG startCpu = 0, lastCpu = 0, lastTick = 0, progressTick = 0;

    void Start()
    {
      startCpu = lastCpu = ProcessCpuMs();
      lastTick = progressTick = GetTickCount64();
    }

    // Why the set-up is a hang by now, or null.
    const char *Check(DWORD limit, char *what, size_t size)
    {
      const ULONGLONG tick = GetTickCount64(), cpu = ProcessCpuMs();
      if ((cpu - lastCpu) * 20 >= tick - lastTick)
        progressTick = tick;
      lastCpu = cpu;
      lastTick = tick;
      if (tick - progressTick > limit)
        snprintf(what, size, "no progress for longer than %lu ms", (unsigned long)limit);
      else if (cpu - startCpu > limit)
        snprintf(what, size, "more than %lu ms of processor time", (unsigned long)limit);
      else
        return NULL;
      return what;
    }
  };

  uint64_t Fnv1a(const std::string &bytes)
  {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes)
      hash = (hash ^ c) * 1099511628211ull;
    return hash;
  }

  // Saves the running input and ends the process at once: no destructors,
  // no exit handlers (a sanitizer's teardown under Wine may abort).
  [[noreturn]] void FailAndExit(const char *kind, const char *what)
  {
    if (InterlockedExchange(&g_current.failing, 1) != 0)
      for (;;)
        Sleep(1000);
    if (g_current.settingUp)
    {
      // No input to save: the line names the target whose set-up failed.
      fprintf(stdout, "fuzz %s: %s in its set-up (%s)\n", g_current.target,
              kind == std::string("hang") ? "HANG" : "CRASH", what);
      fflush(stdout);
      fflush(stderr);
      _exit(1);
    }
    std::string path = "(no input)";
    if (g_current.input)
    {
      char name[160];
      snprintf(name, sizeof(name), "/%s-%s-%016llx", kind, g_current.target,
               (unsigned long long)Fnv1a(*g_current.input));
      path = g_current.outFolder + name;
      if (FILE *file = fopen(path.c_str(), "wb"))
      {
        fwrite(g_current.input->data(), 1, g_current.input->size(), file);
        fclose(file);
      }
      else
        path += " (could not be written)";
    }
    fprintf(stdout, "fuzz %s: %s on run %llu (%s), input saved to %s\n", g_current.target,
            kind == std::string("hang") ? "HANG" : "CRASH", (unsigned long long)g_current.run,
            what, path.c_str());
    fflush(stdout);
    fflush(stderr);
    _exit(1);
  }

  LONG CALLBACK OnFault(EXCEPTION_POINTERS *info)
  {
    if (TestSupport::IsFaultCode(info->ExceptionRecord->ExceptionCode))
    {
      // Where it happened: the library and offset let the fault be found
      // again without a debugger (most of the libraries run uninstrumented).
      const EXCEPTION_RECORD *record = info->ExceptionRecord;
      const TestSupport::TFaultPlace place = TestSupport::FindFaultPlace(record->ExceptionAddress);
      char what[512];
      snprintf(what, sizeof(what), "exception 0x%08lX at %s+0x%llx (%s), data address 0x%llx",
               (unsigned long)record->ExceptionCode, place.module, place.OffsetOf(record->ExceptionAddress),
               place.symbol ? place.symbol : "?",
               record->NumberParameters >= 2 ? (unsigned long long)record->ExceptionInformation[1]
                                             : 0ull);
      FailAndExit("crash", what);
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }

  void OnSanitizerDeath()
  {
    FailAndExit("crash", "sanitizer report");
  }

  void OnTerminate()
  {
    FailAndExit("crash", "std::terminate");
  }

  // A library that gives up calls exit: while an input runs, a crash.
  void OnExit()
  {
    if (g_current.input)
      FailAndExit("crash", "exit called");
  }

  DWORD WINAPI Watchdog(void *)
  {
    TSetUpClock setUp;
    LONG64 setUpStart = -1;
    for (;;)
    {
      Sleep(g_timeLimitMs < 1000 || g_setupLimitMs < 1000 ? 50 : 200);
      const DWORD limit = g_current.limitMs;
      const LONG64 start = g_current.startTick;
      char what[96];
      if (!g_current.running)
        continue;
      if (g_current.settingUp)
      {
        if (start != setUpStart)
        {
          setUpStart = start;
          setUp.Start();
        }
        if (setUp.Check(limit, what, sizeof(what)))
          FailAndExit("hang", what);
      }
      else if (GetTickCount64() - (ULONGLONG)start > (ULONGLONG)limit)
      {
        snprintf(what, sizeof(what), "longer than %lu ms", (unsigned long)limit);
        FailAndExit("hang", what);
      }
    }
  }

  // The watchdog times what starts now, up to limitMs.
  void StartTiming(DWORD limitMs)
  {
    g_current.limitMs = limitMs;
    g_current.startTick = (LONG64)GetTickCount64();
    InterlockedExchange(&g_current.running, 1);
  }

  // What a target sets up once (the device, the effect manager, libraries
  // Wine loads on first use) happens in its Init, before the first input,
  // under the set-up's own limit (TSetUpClock).
  void SetUp(CFuzzTarget &target)
  {
    g_current.target = target.GetName();
    InterlockedExchange(&g_current.settingUp, 1);
    StartTiming(g_setupLimitMs);
    target.Init();
    InterlockedExchange(&g_current.running, 0);
    InterlockedExchange(&g_current.settingUp, 0);
  }

  // One input through the target, under the time limit; an exception that
  // leaves it is a crash.
  bool RunOne(CFuzzTarget &target, const std::string &input, uint64_t run)
  {
    g_current.input = &input;
    g_current.run = run;
    StartTiming(g_timeLimitMs);
    bool accepted = false;
    try
    {
      accepted = target.Run(input);
    }
    catch (const std::exception &e)
    {
      std::string what = std::string("exception: ") + e.what();
      FailAndExit("crash", what.c_str());
    }
    catch (...)
    {
      FailAndExit("crash", "unknown exception");
    }
    InterlockedExchange(&g_current.running, 0);
    g_current.input = NULL;
    return accepted;
  }

  bool ReadWholeFile(const char *path, std::string &bytes)
  {
    FILE *file = fopen(path, "rb");
    if (!file)
      return false;
    char buffer[65536];
    size_t n;
    bytes.clear();
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
      bytes.append(buffer, n);
    fclose(file);
    return true;
  }

  // Every file of a folder (not its subfolders), in the order of their
  // names, so that a run from the folder can be made again; false when the
  // folder cannot be read or one of its files cannot.
  bool ReadSeedFolder(const std::string &folder, std::vector<std::string> &seeds, std::string &failed)
  {
    std::string prefix = folder;
    if (prefix.empty() || (prefix.back() != '/' && prefix.back() != '\\'))
      prefix += '/';
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((prefix + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
    {
      failed = folder;
      return false;
    }
    std::vector<std::string> names;
    do
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        names.push_back(found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
    {
      std::string bytes;
      if (!ReadWholeFile((prefix + name).c_str(), bytes))
      {
        failed = prefix + name;
        return false;
      }
      seeds.push_back(bytes);
    }
    return true;
  }

  void Report(CFuzzTarget &target, const char *what, uint64_t runs, ULONGLONG started,
              uint64_t accepted, uint64_t refused)
  {
    double seconds = (GetTickCount64() - started) / 1000.0;
    printf("fuzz %s: %s %llu, seconds %.1f, accepted %llu, refused %llu, crashes 0, hangs 0\n",
           target.GetName(), what, (unsigned long long)runs, seconds, (unsigned long long)accepted,
           (unsigned long long)refused);
    fflush(stdout);
  }

  [[noreturn]] void FailNothingAccepted(CFuzzTarget &target, const char *what)
  {
    printf("fuzz %s: NOTHING ACCEPTED: the target refused %s, so it cannot run here "
           "(a graphics target needs Wine's desktop and a device)\n",
           target.GetName(), what);
    fflush(stdout);
    fflush(stderr);
    _exit(1);
  }

  // The inputs the mutations start from: the target's own seeds, then the
  // files of the seed folder (if one was given). Every one of them runs
  // once, as the first inputs of the run and under the time limit.
  void Fuzz(CFuzzTarget &target, uint64_t runs, uint64_t seed, const std::vector<std::string> &folderSeeds,
            const char *seedFolder)
  {
    g_current.target = target.GetName();
    CFuzzRandom random(seed);
    std::vector<std::string> seeds;
    target.Seeds(seeds);
    const size_t ownSeeds = seeds.size();
    seeds.insert(seeds.end(), folderSeeds.begin(), folderSeeds.end());
    if (seedFolder)
    {
      printf("fuzz %s: seeds %llu (its own %llu, from %s %llu)\n", target.GetName(),
             (unsigned long long)seeds.size(), (unsigned long long)ownSeeds, seedFolder,
             (unsigned long long)folderSeeds.size());
      fflush(stdout);
    }
    if (seeds.empty())
      seeds.push_back(std::string());
    // Accepted mutants join the pool (a few, replaced at random): they
    // reach further into the code than the seeds' first edits.
    std::vector<std::string> pool = seeds;
    const size_t kPoolLimit = seeds.size() + 64;
    uint64_t accepted = 0, refused = 0, ownAccepted = 0;
    ULONGLONG started = GetTickCount64(), lastReport = started;
    std::string input;
    for (uint64_t run = 0; run < runs; ++run)
    {
      if (run < seeds.size())
        input = seeds[run];
      else
      {
        input = pool[random.Below(pool.size())];
        const int edits = 1 + (int)random.Below(3);
        for (int e = 0; e < edits; ++e)
          if (!(random.OneIn(2) && target.Mutate(input, random)))
            MutateBytes(input, pool[random.Below(pool.size())], random);
      }
      if (RunOne(target, input, run))
      {
        ++accepted;
        if (run < ownSeeds)
          ++ownAccepted;
        if (run >= seeds.size() && input.size() < (1u << 20) && random.OneIn(16))
        {
          if (pool.size() < kPoolLimit)
            pool.push_back(input);
          else
            pool[seeds.size() + random.Below(pool.size() - seeds.size())] = input;
        }
      }
      else
        ++refused;
      // The target's own seeds are well-formed: a target that refuses every
      // one cannot work here (a graphics target without Wine's desktop gets
      // no device and refuses everything), and its run would test nothing
      // while reporting no crashes.
      if (ownSeeds > 0 && run + 1 == ownSeeds && ownAccepted == 0)
        FailNothingAccepted(target, "every one of its seeds");
      // A line a minute on long runs, so that a run cut short still tells
      // how far it came.
      if (GetTickCount64() - lastReport >= 60000)
      {
        lastReport = GetTickCount64();
        Report(target, "so far: runs", run + 1, started, accepted, refused);
      }
    }
    if (accepted == 0 && runs > 0)
      FailNothingAccepted(target, "every input");
    Report(target, "runs", runs, started, accepted, refused);
  }

  struct TRunPlan
  {
    const std::vector<CFuzzTarget *> *chosen;
    const std::vector<const char *> *files;
    const char *seedFolder;
    uint64_t runs;
    uint64_t seed;
  };

  // What the worker returns when it ran the whole plan: a thread ended by
  // something the input reached (ExitThread(0) in a library) returns
  // another code and counts as a crash.
  const DWORD kPlanDone = 0x600D;

  // Every target's set-up, then the replay of the files or the fuzzing.
  DWORD WINAPI RunPlan(void *parameter)
  {
    const TRunPlan &plan = *static_cast<const TRunPlan *>(parameter);
    // Room for the fault handler when an input overflows the stack.
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);
    const std::vector<CFuzzTarget *> &chosen = *plan.chosen;
    const std::vector<const char *> &files = *plan.files;
    const uint64_t runs = plan.runs, seed = plan.seed;
    for (CFuzzTarget *target : chosen)
      SetUp(*target);
    std::vector<std::string> folderSeeds;
    std::string failed;
    if (plan.seedFolder && !ReadSeedFolder(plan.seedFolder, folderSeeds, failed))
    {
      fprintf(stderr, "fuzz: seed folder: cannot read %s\n", failed.c_str());
      fflush(stderr);
      _exit(2);
    }
    if (!files.empty())
    {
      // The seeds first, as a fuzz run starts, then each file.
      CFuzzTarget &target = *chosen[0];
      g_current.target = target.GetName();
      std::vector<std::string> seeds;
      target.Seeds(seeds);
      seeds.insert(seeds.end(), folderSeeds.begin(), folderSeeds.end());
      for (size_t i = 0; i < seeds.size(); ++i)
        RunOne(target, seeds[i], i);
      for (size_t i = 0; i < files.size(); ++i)
      {
        std::string input;
        if (!ReadWholeFile(files[i], input))
        {
          fprintf(stderr, "fuzz: cannot read %s\n", files[i]);
          fflush(stderr);
          _exit(2);
        }
        bool accepted = RunOne(target, input, seeds.size() + i);
        printf("fuzz %s: %s %s\n", target.GetName(), files[i], accepted ? "accepted" : "refused");
      }
    }
    else
      for (CFuzzTarget *target : chosen)
        Fuzz(*target, runs, seed, folderSeeds, plan.seedFolder);
    return kPlanDone;
  }

  int Usage()
  {
    fprintf(stderr, "use: fuzz_<family> [--target NAME] [--runs N] [--seed S] [--time-limit MS] "
                    "[--setup-time-limit MS] [--out FOLDER] [--seeds FOLDER] [FILE...]\n"
                    "  --seeds FOLDER: its files join the target's seeds (one target)\ntargets:");
    for (CFuzzTarget *target : Targets())
      fprintf(stderr, " %s", target->GetName());
    fprintf(stderr, "\n");
    return 2;
  }
}

CFuzzTarget::CFuzzTarget(const char *name) : m_name(name)
{
  Targets().push_back(this);
}

namespace
{
  std::string g_scratchFolder;

  // A folder that this call made under parent (a Windows path ending in a
  // backslash), or an empty string. The name holds the Linux process id,
  // which no other live process has (Wine's process ids are counted by each
  // prefix's server on its own, and runs on different prefixes had the same
  // one); a folder of that name that is already there (left by a run that
  // crashed) is never shared: the next number is taken.
  std::string MakeScratchFolder(const std::string &parent)
  {
    const std::string base = parent + "orvane-fuzz-" + std::to_string((long long)getpid());
    for (int attempt = 0; attempt < 100; ++attempt)
    {
      std::string folder = base + (attempt ? "-" + std::to_string(attempt) : "") + "\\";
      if (CreateDirectoryA(folder.c_str(), NULL))
        return folder;
      if (GetLastError() != ERROR_ALREADY_EXISTS)
        break;
    }
    return "";
  }

  // Removes a folder (its path ending in a backslash) with everything in it.
  void RemoveFolderTree(const std::string &folder)
  {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE)
    {
      do
      {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
          continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveFolderTree(folder + name + "\\");
        else
          DeleteFileA((folder + name).c_str());
      } while (FindNextFileA(find, &found));
      FindClose(find);
    }
    RemoveDirectoryA(folder.c_str());
  }
}

std::string FuzzScratchFolder()
{
  if (g_scratchFolder.empty())
  {
    // Files in memory where the machine has a memory file system: creating
    // and truncating a file on disk costs milliseconds under Wine, which
    // targets that write a file every input cannot afford.
    g_scratchFolder = MakeScratchFolder("Z:\\dev\\shm\\");
    if (g_scratchFolder.empty())
    {
      char temp[MAX_PATH];
      DWORD n = GetTempPathA(sizeof(temp), temp);
      g_scratchFolder = MakeScratchFolder(std::string(temp, n));
    }
  }
  return g_scratchFolder;
}

int main(int argc, char **argv)
{
  const char *only = NULL, *seedFolder = NULL;
  uint64_t runs = 1000, seed = 1;
  std::vector<const char *> files;
  for (int i = 1; i < argc; ++i)
  {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--target" && hasValue)
      only = argv[++i];
    else if (arg == "--runs" && hasValue)
      runs = strtoull(argv[++i], NULL, 10);
    else if (arg == "--seed" && hasValue)
      seed = strtoull(argv[++i], NULL, 10);
    else if (arg == "--time-limit" && hasValue)
      g_timeLimitMs = (DWORD)strtoul(argv[++i], NULL, 10);
    else if (arg == "--setup-time-limit" && hasValue)
      g_setupLimitMs = (DWORD)strtoul(argv[++i], NULL, 10);
    else if (arg == "--out" && hasValue)
      g_current.outFolder = argv[++i];
    else if (arg == "--seeds" && hasValue)
      seedFolder = argv[++i];
    else if (arg.compare(0, 2, "--") == 0)
      return Usage();
    else
      files.push_back(argv[i]);
  }
  std::vector<CFuzzTarget *> chosen;
  for (CFuzzTarget *target : Targets())
    if (!only || strcmp(only, target->GetName()) == 0)
      chosen.push_back(target);
  // Files and a seed folder are inputs of one target.
  if (chosen.empty() || ((!files.empty() || seedFolder) && chosen.size() != 1))
    return Usage();
  mkdir(g_current.outFolder.c_str(), 0777);
  // A sanitizer runtime preloaded into this program must not reach the
  // processes Wine starts for it (the desktop process cannot run under it).
  SetEnvironmentVariableA("LD_PRELOAD", NULL);
  unsetenv("LD_PRELOAD");

  DeclareThreadStackToSanitizer();
  AddVectoredExceptionHandler(1, OnFault);
  std::set_terminate(OnTerminate);
  atexit(OnExit);
  if (__sanitizer_set_death_callback)
    __sanitizer_set_death_callback(OnSanitizerDeath);
  CloseHandle(CreateThread(NULL, 0, Watchdog, NULL, 0, NULL));

  // The inputs run on a thread of their own, with the stack of an engine
  // program's main thread and then some (the sanitizer's frames are larger
  // than a plain build's) and room for the fault handler.
  TRunPlan plan = {&chosen, &files, seedFolder, runs, seed};
  const SIZE_T kWorkerStack = 16 << 20;
  HANDLE worker = CreateThread(NULL, kWorkerStack, RunPlan, &plan, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
  if (!worker)
  {
    fprintf(stderr, "fuzz: cannot start the worker thread\n");
    fflush(stderr);
    _exit(2);
  }
  WaitForSingleObject(worker, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeThread(worker, &code) || code != kPlanDone)
  {
    char what[64];
    snprintf(what, sizeof(what), "the worker thread ended with code 0x%08lX", (unsigned long)code);
    FailAndExit("crash", what);
  }
  // A run's folder is its own: nothing else would ever remove it.
  if (!g_scratchFolder.empty())
    RemoveFolderTree(g_scratchFolder);
  fflush(stdout);
  fflush(stderr);
  _exit(0);
}
