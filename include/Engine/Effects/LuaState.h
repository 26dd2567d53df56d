// LuaState.h
//
// The Lua environment that the <lua> blocks of effect texts run in: one
// LuaJIT state with the base, table, math, string and os libraries, the C
// functions the blocks call as globals (print, PrintToLog, require), the
// "Variable" table through which a block reads a material's static parameter
// values, and the process-wide context that ties those functions to the meta
// text being run.
//
// Effect files may come with a downloaded scene, so the state is a sandbox:
// the base library has no dofile, loadfile, load, loadstring or newproxy,
// os keeps only clock, time, date and difftime, and io, package, debug, ffi,
// bit and jit are never opened; chunks are loaded as text only. The JIT
// compiler is off so that the count hook sees every loop.
//
// Whether a block runs to its end is decided by counts that are the same on
// every machine, so that a package shows the same on every start. A budget has
// an instruction count; a run (from one Reset to the next) has a memory limit
// that counts what the host keeps for it (printed text, names read, modules
// tried) with what the state allocates. The count sees more than instructions:
// every byte the state allocates during a run counts (one step for
// LuaCallCost::kBytesPerStep bytes), and so does the work of every library
// call, which runs in C, out of the hook's sight. Each library function whose
// work its arguments set (a number argument is input too: a position, a count,
// a range, a level) is bounded before it starts (LuaCallCost.h): a call that
// would take more steps than the run has left is refused with a Lua error
// naming the function, a call that fits is charged its steps. A library
// function that walks a table's slots, the empty ones too (table.maxn,
// table.foreach, next), is charged the slots: a traversal pays for every slot
// of its table when it starts, and a step of next that goes on from the key an
// open traversal gave last costs one, however many other walks are open
// (pairs hands out the guarded next; every open walk keeps its record until
// it ends or its table is collected). A
// pattern match (string.find, match, gmatch, gsub, and every call of a gmatch
// iterator) whose worst case would take more steps than the count has left is
// refused; a plain string.find is searched by the host and charged the bytes
// it compares; os.date takes only the conversions and times both C runtimes
// take, and os.time gives nil for a date field that is not a finite number a C
// int holds; table.sort without a comparator compares through Lua, where the
// hook sees it. Library calls that call back into Lua (pcall, xpcall,
// coroutine.resume and wrap, string.gsub, string.format, table.sort, os.time,
// require) nest on the C stack: they nest at most kMaxCallDepth deep, a bound
// that fits the smallest stack the runtime runs on (the 1 MB of the Windows
// main thread) with room to spare.
//
// The clock is a last resort, for work no count sees (the interpreter's own
// concatenation of long strings, the length operator's search on a table with
// keys placed to make it count from 1, varargs the interpreter copies): a
// budget that runs longer than its time limit is stopped, and the log says
// that the clock, not a count, ended it. Once a limit is reached every later
// instruction, allocation and protected call fails, so a block cannot catch
// the stop and go on.
//
// A budget lasts one run unless a CLuaRunBudget holds it: then every run
// until the holder goes shares one instruction count, one time limit and
// one allowance of log text (a material's compilation of one meta effect
// runs its text up to 32 times). Only the time of the runs counts, not the
// host's work between them. A holder may carry the budget on from an
// earlier holder (TLuaBudget): the first compilations of all the materials
// of one scene load share one that way. The count goes on from holder to
// holder; each holder gets the time limit afresh, and all the holders of a
// carried budget together kCarriedTimeFactor times it. A run that starts
// with its budget already spent is stopped before its first instruction.
// Log text the blocks cause beyond the allowance is left out and counted,
// and one line says how much when the budget ends.
//
// The effect manager owns the one LuaState of the process; every run of a
// meta text starts from a fresh state (Reset).
//
// Render thread only; no locks.
#pragma once

#include <stdint.h>
#include <map>
#include <set>
#include <string>
#include <vector>

struct lua_State;
typedef int (*lua_CFunction)(lua_State *L);
// How a library function of the sandbox is guarded (LuaState.cpp).
struct TLibraryGuard;

namespace Storage
{
  class IStorage;
}

// Static variable name -> the 32-bit value it reads (null reads 0).
typedef std::map<std::string, const int32_t *> MetaVariableMap;

struct EffectLuaContext
{
  EffectLuaContext() : moduleStorage(NULL), blockIndex(0), variables(NULL) {}

  // require's path patterns, "?" standing for the module name.
  std::vector<std::string> modulePatterns;
  Storage::IStorage *moduleStorage;
  // Module paths require has handled in the current run.
  std::set<std::string> loadedModules;
  // What print wrote during the current block.
  std::string printBuffer;
  // Prefix of PrintToLog lines.
  std::string logContextName;
  int32_t blockIndex;
  const MetaVariableMap *variables;
  // Names a block read from Variable that the map lacks.
  std::set<std::string> unresolvedVariables;
};

EffectLuaContext &GetEffectLuaContext();

// What a budget has spent, kept between its holders (see CLuaRunBudget).
struct TLuaBudget
{
  TLuaBudget() : instructions(0), milliseconds(0), logWritten(0) {}
  uint64_t instructions;
  uint64_t milliseconds;
  size_t logWritten;
};

class LuaState
{
public:
  LuaState();
  ~LuaState();
  LuaState(const LuaState &) = delete;
  LuaState &operator=(const LuaState &) = delete;

  lua_State *GetState() const { return m_state; }

  // Stores the name and creates the table.
  void SetVariableTableName(const std::string &name);
  void CreateVariableTable();
  void RegisterFunction(lua_CFunction function, const std::string &name);
  void RegisterFunctions();
  // A new state with the same libraries, variable table and functions,
  // and a fresh budget unless one is held (a spent one stops the run at
  // once: IsStopped).
  void Reset();

  // Deepest nesting of library calls that call back into Lua.
  static const int kMaxCallDepth = 48;
  // Pattern matcher steps (see the worst case in LuaState.cpp) allowed for
  // each step the count has left: about as many as the matcher makes in
  // the time of one instruction.
  static const uint32_t kPatternStepsPerCount = 4;
  // All the holders of one carried budget together may take this many
  // times the time limit: two minutes by default, where the blocks of a
  // thousand small materials took half a minute on a busy machine.
  static const uint32_t kCarriedTimeFactor = 12;
  // Log text one budget may write for its blocks (PrintToLog, reports of
  // failing blocks and modules), and the longest piece of a failing
  // block's code that is written.
  static const size_t kLogAllowance = 64 * 1024;
  static const size_t kMaxLoggedCode = 16 * 1024;

  // Limits of a budget: count steps (VM instructions, counted in steps of
  // the hook interval, with the library work and the allocations charged to
  // the count) and milliseconds; bytes of one run (the state's and the
  // host's).
  void SetLimits(uint64_t instructions, size_t memoryBytes, uint32_t milliseconds);
  // The milliseconds clock of the time limit (GetTickCount64 unless a test
  // sets its own; null restores it).
  void SetClock(uint64_t (*clock)());
  uint64_t GetInstructionLimit() const { return m_instructionLimit; }
  size_t GetMemoryLimit() const { return m_memoryLimit; }
  uint32_t GetTimeLimit() const { return m_timeLimit; }
  // Why the current run was stopped; empty while it may go on.
  const std::string &GetStopReason() const { return m_stopReason; }
  bool IsStopped() const { return !m_stopReason.empty(); }
  // The LuaState that made a Lua state; null for any other state.
  static LuaState *FromState(lua_State *L);

  // Counts bytes the host keeps for the current run against its memory
  // limit; false (and the run stopped) when they do not fit.
  bool ChargeHostMemory(size_t bytes);
  // One more level of library calls into Lua (false, and the run stopped:
  // too deep), and back.
  bool EnterNestedCall();
  void LeaveNestedCall();
  // The pattern matcher steps one call may still take.
  double GetPatternStepAllowance() const;
  // Milliseconds the budget's holder has spent: its earlier runs and this
  // one (not what earlier holders of a carried budget spent).
  uint64_t GetElapsed() const;

  // Held budgets (see CLuaRunBudget); the last release ends the budget.
  // The first holder may bring what an earlier budget spent (null: a fresh
  // budget); the last release writes back what it has spent then.
  void HoldBudget(TLuaBudget *carried = NULL);
  void ReleaseBudget();
  // Writes log text caused by the blocks while the allowance lasts: a
  // stamped line (LogPrintf), or the code of a failing block (at most
  // kMaxLoggedCode bytes of it, each of its lines stamped, marked as code
  // with its number ("  code 12| ") and escaped with
  // EscapeControlCharacters; returns how many bytes of the code were
  // written). What does not fit is counted.
  void LogLine(const std::string &text);
  size_t LogCode(const char *text, size_t length);
  // Called at the end of a meta text run: a budget no one holds ends here.
  void EndRun();

private:
  struct TFunction
  {
    lua_CFunction function;
    std::string name;
  };

  void Open();
  void CloseLimitedFunctions();
  void GuardLibraryFunction(const TLibraryGuard &guard);
  void Stop(const std::string &reason);
  void StartBudget();
  void EndBudget();
  uint64_t Now() const;
  // Stops a new run whose held budget is spent.
  void StopIfSpent();
  // Stops the run when its time is up; false then.
  bool CheckTime();
  // Steps of the count the budget has left, and a charge against them.
  double GetStepsLeft() const;
  void ChargeSteps(double steps);
  // Raises the stop as a Lua error; every later instruction fails too.
  int RaiseStop(lua_State *L);
  // Why a run whose count is spent stops.
  std::string RunLimitReason() const;
  // string.find with a true fourth argument, searched here; -1 when the
  // arguments are the library's to refuse.
  int FindPlain(lua_State *L);
  // Refuses a pattern call whose worst case the count cannot pay for;
  // searches a plain find (its results). -1: the library's call goes on.
  int GuardPattern(lua_State *L, const TLibraryGuard &guard);
  // Charges a call the cost its arguments set (LuaCallCost); false, with
  // the message on the stack, when it is refused.
  bool ChargeCall(lua_State *L, const TLibraryGuard &guard);
  // Charges the strings a call returned as bytes written.
  void ChargeResults(lua_State *L);
  // next(t, k), charged by the slots it may walk (its results); -1 when
  // the arguments are the library's to refuse.
  int Next(lua_State *L);

  static void *Allocate(void *owner, void *block, size_t oldSize, size_t newSize);
  static void CountHook(lua_State *L, struct lua_Debug *ar);
  static int GuardedLibraryCall(lua_State *L);
  static int GuardedWrap(lua_State *L);
  static int GuardedIterator(lua_State *L);

  lua_State *m_state;
  uint64_t m_instructionLimit;
  uint64_t m_instructions;
  // Allocations count once the run's state is set up; bytes short of a
  // whole step are kept for the next.
  bool m_countAllocations;
  size_t m_allocatedUncounted;
  size_t m_memoryLimit;
  size_t m_allocated;
  size_t m_hostAllocated;
  uint32_t m_timeLimit;
  // When the current run started; what the holder's earlier runs took;
  // what earlier holders of a carried budget took.
  uint64_t m_runStart;
  uint64_t m_spentTime;
  uint64_t m_carriedTime;
  TLuaBudget *m_carried;
  uint64_t (*m_clock)();
  int m_callDepth;
  int m_budgetHolds;
  size_t m_logWritten;
  uint64_t m_logLeftOut;
  std::string m_stopReason;
  std::vector<TFunction> m_functions;
  std::string m_variableTableName;
};

// Holds the budget of a LuaState while it lives, so that every run of a
// meta text in that time shares one (null state: nothing). With a carried
// budget, the first holder goes on from what that one has spent and leaves
// its own spending there.
class CLuaRunBudget
{
public:
  explicit CLuaRunBudget(LuaState *state, TLuaBudget *carried = NULL) : m_state(state)
  {
    if (m_state)
      m_state->HoldBudget(carried);
  }
  ~CLuaRunBudget()
  {
    if (m_state)
      m_state->ReleaseBudget();
  }
  CLuaRunBudget(const CLuaRunBudget &) = delete;
  CLuaRunBudget &operator=(const CLuaRunBudget &) = delete;

private:
  LuaState *m_state;
};

// The globals the effect manager registers.
int LuaPrint(lua_State *L);
int LuaPrintToLog(lua_State *L);
int LoadLuaLibraries(lua_State *L);
// The __index handler of the variable table.
int LuaVariableIndex(lua_State *L);
