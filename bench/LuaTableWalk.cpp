// LuaTableWalk.cpp: what one step of a table walk costs an effect block.
//
// For tables of 100, 1,000 and 10,000 entries it prints the microseconds of
// processor time of one step of `for k, v in pairs(t)`:
// (1) in a plain LuaJIT state with the library's own next (the interpreter
//     alone, as in the sandbox), the floor the guarded walk is measured
//     against;
// (2) in the effect blocks' sandbox: `for i, v in ipairs(a)` over an array
//     as long, whose steps are not charged (the floor of the sandbox: the
//     count hook and a C iterator), and the pairs walk, every step of which
//     goes through the guarded next that charges the walk to the count;
// (3) the same with 8 and 100 other walks left open before it (a block that
//     broke out of walks, or walks nested around this one): a step should
//     cost the same whatever else is open.
// It prints figures; nothing here fails on a time.
#include <windows.h>
#include <stdio.h>

#include <string>

#include <lua.hpp>

#include "Engine/Effects/LuaState.h"

namespace
{
  // Walks of about this many steps per figure.
  const double kStepsPerFigure = 8000000.0;

  // Builds the table of n entries (string keys: the hash part) and an
  // array as long, and leaves `open` walks open on other tables;
  // `walk(rounds, f)` then walks the table with pairs, or the array with
  // ipairs.
  const char kSetup[] = "local n, open = ... "
                        "t = {} a = {} for i = 1, n do t['k' .. i] = i a[i] = i end "
                        "others = {} for w = 1, open do local o = {1, 2, x = 3} others[w] = o local k = next(o) end "
                        "function walk(rounds, f) local s, w = 0, f == ipairs and a or t "
                        "for r = 1, rounds do for k, v in f(w) do s = s + v end end return s end";

  // The processor time of this thread, in seconds: on a machine shared
  // with other builds the wall clock would count the waits for a processor
  // as well.
  double ThreadSeconds()
  {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
      return 0.0;
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return (double)(k.QuadPart + u.QuadPart) / 1e7;
  }

  // Microseconds a step, or a negative number when a chunk failed (its
  // message printed).
  double MicrosecondsPerStep(lua_State *L, int entries, int open, const char *iterator = "pairs")
  {
    if (luaL_loadbuffer(L, kSetup, sizeof(kSetup) - 1, "=setup") != 0)
    {
      printf("setup: %s\n", lua_tostring(L, -1));
      lua_pop(L, 1);
      return -1.0;
    }
    lua_pushinteger(L, entries);
    lua_pushinteger(L, open);
    if (lua_pcall(L, 2, 0, 0) != 0)
    {
      printf("setup: %s\n", lua_tostring(L, -1));
      lua_pop(L, 1);
      return -1.0;
    }
    const int rounds = (int)(kStepsPerFigure / (entries + 1));
    lua_getglobal(L, "walk");
    lua_pushinteger(L, rounds);
    lua_getglobal(L, iterator);
    const double start = ThreadSeconds();
    int status = lua_pcall(L, 2, 1, 0);
    const double seconds = ThreadSeconds() - start;
    if (status != 0)
    {
      printf("walk: %s\n", lua_tostring(L, -1));
      lua_pop(L, 1);
      return -1.0;
    }
    lua_pop(L, 1);
    return seconds * 1e6 / ((double)rounds * (entries + 1));
  }

  double PlainStep(int entries)
  {
    lua_State *L = luaL_newstate();
    if (!L)
      return -1.0;
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    luaL_openlibs(L);
    double result = MicrosecondsPerStep(L, entries, 0);
    lua_close(L);
    return result;
  }

  double SandboxStep(int entries, int open, const char *iterator = "pairs")
  {
    LuaState state;
    // Far beyond what the walks take: the figure is the steps' time alone.
    state.SetLimits(2000000000ull, 512 * 1024 * 1024, 600000);
    state.Reset();
    lua_State *L = state.GetState();
    return L ? MicrosecondsPerStep(L, entries, open, iterator) : -1.0;
  }
}

int main()
{
  const int sizes[] = {100, 1000, 10000};
  printf("microseconds of processor time per step of a walk over a table (%.0f steps a figure)\n", kStepsPerFigure);
  printf("%8s %14s %14s %14s %14s %16s\n", "entries", "library pairs", "sandbox ipairs", "sandbox pairs",
         "8 walks open", "100 walks open");
  for (int entries : sizes)
  {
    double plain = PlainStep(entries);
    double floor = SandboxStep(entries, 0, "ipairs");
    double guarded = SandboxStep(entries, 0);
    double eight = SandboxStep(entries, 8);
    double hundred = SandboxStep(entries, 100);
    printf("%8d %14.4f %14.4f %14.4f %14.4f %16.4f\n", entries, plain, floor, guarded, eight, hundred);
    fflush(stdout);
  }
  return 0;
}
