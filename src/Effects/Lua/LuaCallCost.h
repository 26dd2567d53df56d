// LuaCallCost.h
//
// What one call of a sandbox library function may cost, read from its
// arguments before the call starts. Library functions run in C, where the
// count hook does not see them: a number argument (a position, a count, a
// range, a level) or the length of a string argument can make one call do
// billions of steps. Each function here mirrors how LuaJIT 2.1 reads the
// arguments of one library function (numbers cut to 32 bits as its
// conversion cuts them, a missing argument as its default) and gives the
// most work the call can do, in steps of the instruction count: one step
// for each element moved or pushed and each frame walked, one for every
// kBytesPerStep bytes copied or scanned. The guard in LuaState.cpp refuses
// a call whose cost is more than the run has left and charges the rest to
// the count, so that whether a block runs to its end is decided by counts
// that are the same on every machine.
//
// A function may also refuse its arguments outright (an os.date format the
// C runtimes do not share, a time they do not convert, a garbage collector
// setting that would make every allocation collect the whole heap).
// Arguments the library itself rejects cost nothing here: the call goes on
// and the library raises its own error.
//
// Some functions also adjust their arguments: a call level counted from
// the block is one more from inside the guard.
//
// Render thread only (it runs inside Lua calls of the effect state).
#pragma once

#include <stddef.h>
#include <stdint.h>

struct lua_State;

namespace LuaCallCost
{
  // Bytes copied or scanned for one step of the count: about the time of
  // one instruction of the interpreter.
  const double kBytesPerStep = 16.0;
  // Frames a call level can walk at most: a thread's stack has no more
  // slots.
  const int32_t kMaxFrames = 65500;
  // Count steps of one os.date conversion (strftime, which the library
  // may try up to four times on growing buffers).
  const double kDateConversionSteps = 250.0;

  struct TCallCost
  {
    // In: what the run may still spend, and the bytes the state holds
    // (a full garbage collection visits them).
    double stepsLeft;
    size_t heapBytes;
    // Out: the most steps the call may take, and the argument that sets
    // them (for the message of a refusal); or, when the function refuses
    // the arguments, why.
    double steps;
    char what[128];
  };

  // Returns false when the arguments are refused (cost.what says why).
  typedef bool (*CostFunction)(lua_State *L, TCallCost &cost);

  // Base library.
  bool Unpack(lua_State *L, TCallCost &cost);
  bool Select(lua_State *L, TCallCost &cost);
  bool ToNumber(lua_State *L, TCallCost &cost);
  bool GetFenv(lua_State *L, TCallCost &cost);
  bool SetFenv(lua_State *L, TCallCost &cost);
  bool Error(lua_State *L, TCallCost &cost);
  bool CollectGarbage(lua_State *L, TCallCost &cost);
  // String library.
  bool Rep(lua_State *L, TCallCost &cost);
  bool Sub(lua_State *L, TCallCost &cost);
  bool Byte(lua_State *L, TCallCost &cost);
  // string.char, and math.min and max.
  bool EveryArgument(lua_State *L, TCallCost &cost);
  bool WholeString(lua_State *L, TCallCost &cost);
  bool Format(lua_State *L, TCallCost &cost);
  // Table library.
  bool Insert(lua_State *L, TCallCost &cost);
  bool Concat(lua_State *L, TCallCost &cost);
  bool WholeTable(lua_State *L, TCallCost &cost);
  // Os library.
  bool Date(lua_State *L, TCallCost &cost);

  // The slots of the table at index: its array part and its hash part,
  // read from LuaJIT 2.1's table object (lj_obj.h). Where the library
  // lays a table out otherwise (a check at the first call tells), as many
  // as the state's heap could hold, one value each. A walk over a table
  // (next from its start, maxn, foreach) visits every slot, empty ones
  // included: a table emptied of its entries keeps its slots until it
  // grows again.
  double TableSlots(lua_State *L, int index, size_t heapBytes);

  // The 32-bit integer LuaJIT reads from a number argument: cut toward
  // zero; out of range and NaN give the lowest one (the x86-64 conversion).
  int32_t LibraryInt(double value);
}
