// LuaState.cpp: the Lua state of effect texts and the globals it offers.
#include "Engine/Effects/LuaState.h"

#include "LuaCallCost.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Storage/Storage.h"

#include <windows.h>

#include <lua.hpp>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

// A library function the sandbox calls through a guard.
struct TLibraryGuard
{
  const char *table; // null: a global
  const char *name;
  int flags;
  // The most work a call may do (null: none that its arguments set).
  LuaCallCost::CostFunction cost;
};

namespace
{
  // Generous for the engine's own effects, whose runs take well under a
  // million instructions and a few hundred kilobytes. The count is a
  // fraction of a second of work.
  const uint64_t kDefaultInstructionLimit = 50000000;
  const size_t kDefaultMemoryLimit = 64 * 1024 * 1024;
  // The last resort for work no count sees: far beyond what the count
  // allows, even on a busy machine.
  const uint32_t kDefaultTimeLimit = 10000;
  // Instructions between two calls of the count hook: short, so that the
  // count stops a block close to its limit.
  const int kHookInterval = 16;
  // What the host keeps beside each name it records for a run (set node,
  // string header).
  const size_t kHostEntryBytes = 64;

  // Base library functions that reach files or make objects whose
  // finalisers would run, unbudgeted, when the state is closed.
  const char *const kRemovedGlobals[] = {"dofile", "loadfile", "load", "loadstring", "newproxy"};
  const char *const kKeptOsFunctions[] = {"clock", "time", "date", "difftime"};

  // How a guarded library function is called.
  enum
  {
    // It calls back into Lua: counted in the call depth, and a stop
    // reached inside is handed on.
    kReenters = 1,
    // Its first two arguments are a subject and a Lua pattern.
    kPattern = 2,
    // A true fourth argument makes it compare bytes only (find).
    kPlainArgument = 4,
    // Its pattern is anchored by a leading '^' (all but gmatch).
    kAnchors = 8,
    // Without a comparator it gets the state's Lua one.
    kDefaultComparator = 16,
    // It returns an iterator that matches again on every call (gmatch).
    kIterates = 32,
    // The strings it returns are charged as bytes written, after the call
    // (their length is not known before).
    kChargesResult = 64,
    // next: a step of a table traversal (LuaState::Next); the table of
    // newest walks is its third upvalue.
    kTraverses = 128,
    // pairs: the traversal it starts goes through the guarded next.
    kStartsTraversal = 256,
  };

  // Every library function that calls back into Lua from C, every one that
  // matches patterns, every one whose work its arguments set and every one
  // that walks a table's slots. (tostring, the metamethods the VM calls, and
  // table.foreachi run their Lua calls in the VM, off the C stack;
  // table.remove, move, foreachi and getn are Lua functions, which the hook
  // sees, and ipairs finds one slot a step; the other math functions,
  // os.difftime, tostring, rawequal and the other base functions do a fixed
  // amount of work whatever their arguments.)
  const TLibraryGuard kGuardedFunctions[] = {
      {NULL, "pcall", kReenters, NULL},
      {NULL, "xpcall", kReenters, NULL},
      {NULL, "unpack", 0, LuaCallCost::Unpack},
      {NULL, "select", 0, LuaCallCost::Select},
      {NULL, "tonumber", 0, LuaCallCost::ToNumber},
      {NULL, "getfenv", 0, LuaCallCost::GetFenv},
      {NULL, "setfenv", 0, LuaCallCost::SetFenv},
      {NULL, "error", 0, LuaCallCost::Error},
      {NULL, "collectgarbage", 0, LuaCallCost::CollectGarbage},
      {NULL, "next", kTraverses, NULL},
      // After next: it hands out the guarded one.
      {NULL, "pairs", kStartsTraversal, NULL},
      {"coroutine", "resume", kReenters, NULL},
      {"string", "find", kPattern | kPlainArgument | kAnchors, NULL},
      {"string", "match", kPattern | kAnchors, NULL},
      {"string", "gmatch", kPattern | kIterates, NULL},
      // A function or a table with __index as its replacement.
      {"string", "gsub", kReenters | kPattern | kAnchors | kChargesResult, NULL},
      // "%s" of a value with __tostring.
      {"string", "format", kReenters | kChargesResult, LuaCallCost::Format},
      {"string", "rep", 0, LuaCallCost::Rep},
      {"string", "sub", 0, LuaCallCost::Sub},
      {"string", "byte", 0, LuaCallCost::Byte},
      {"string", "char", 0, LuaCallCost::EveryArgument},
      {"string", "upper", 0, LuaCallCost::WholeString},
      {"string", "lower", 0, LuaCallCost::WholeString},
      {"string", "reverse", 0, LuaCallCost::WholeString},
      // The comparator, or __lt of the values.
      {"table", "sort", kReenters | kDefaultComparator, NULL},
      {"table", "insert", 0, LuaCallCost::Insert},
      {"table", "concat", 0, LuaCallCost::Concat},
      {"table", "maxn", 0, LuaCallCost::WholeTable},
      // Walks with the library's own next and calls its function for each
      // entry.
      {"table", "foreach", kReenters, LuaCallCost::WholeTable},
      {"math", "min", 0, LuaCallCost::EveryArgument},
      {"math", "max", 0, LuaCallCost::EveryArgument},
      // Reads the fields of its table argument, __index included.
      {"os", "time", kReenters, NULL},
      {"os", "date", 0, LuaCallCost::Date},
  };
  // The functions coroutine.wrap makes resume their coroutine.
  const TLibraryGuard kWrappedCoroutine = {"coroutine", "wrap", kReenters, NULL};

  // The Lua comparator of table.sort without one: the count hook sees
  // every comparison, which a quicksort driven into its worst case would
  // otherwise make out of its sight.
  const char kDefaultComparatorCode[] = "return function(a, b) return a < b end";

  // The open table walks (LuaState::Next), in two registry tables under
  // the addresses of these keys. The newest walk of each table is kept as
  // the key its last step gave; the others of the same table (nested walks
  // of one table, walks a block broke out of) as a count of walks at each
  // key. Both are found by the walked table, so a step costs the same
  // however many walks are open, and both have weak keys: a table the
  // block lets go of is collected with its walks. What they hold is the
  // state's memory, counted against the run's limit like the block's own.
  const char kNewestWalksKey = 0;
  const char kMoreWalksKey = 0;
  // The fields of os.time's table argument, and the largest magnitude it
  // takes in one: the library converts each to a C int and takes 1900 from
  // the year.
  const char *const kDateFields[] = {"sec", "min", "hour", "day", "month", "year", "isdst"};
  const double kMaxDateField = 2147483647.0 - 1900.0;

  // The longest module name require looks for.
  const size_t kMaxModuleName = MAX_PATH;

  uint64_t SystemClock() { return GetTickCount64(); }

  // os.time of a table: its fields are read once (their __index included)
  // into a plain table for the library; one that is not a finite number
  // the library's C int takes gives nil, as a date the C runtime cannot
  // represent does. Anything else goes to the library as it came.
  int TimeOfCheckedFields(lua_State *L)
  {
    if (lua_type(L, 1) == LUA_TTABLE)
    {
      lua_settop(L, 1);
      lua_newtable(L);
      for (const char *field : kDateFields)
      {
        lua_getfield(L, 1, field);
        double value = lua_tonumber(L, -1);
        if (strcmp(field, "isdst") != 0 && lua_isnumber(L, -1) &&
            !(value >= -kMaxDateField && value <= kMaxDateField))
        {
          lua_pushnil(L);
          return 1;
        }
        lua_setfield(L, 2, field);
      }
      lua_replace(L, 1);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
  }

  bool IsStringOrNumber(lua_State *L, int index)
  {
    int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
  }

  // The registry table of walks under the address of key.
  void PushWalkTable(lua_State *L, const char *key)
  {
    lua_pushlightuserdata(L, const_cast<char *>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
  }

  void CreateWalkTable(lua_State *L, const char *key)
  {
    lua_pushlightuserdata(L, const_cast<char *>(key));
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }

  // One more open walk of the table at index 1 that is not its newest
  // stands at the key at index key (an absolute index).
  void AddMoreWalk(lua_State *L, int key)
  {
    PushWalkTable(L, &kMoreWalksKey);
    lua_pushvalue(L, 1);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1))
    {
      lua_pop(L, 1);
      lua_createtable(L, 0, 4);
      lua_pushvalue(L, 1);
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    lua_pushvalue(L, key);
    lua_pushvalue(L, key);
    lua_rawget(L, -3);
    lua_Number count = lua_tonumber(L, -1);
    lua_pop(L, 1);
    lua_pushnumber(L, count + 1);
    lua_rawset(L, -3);
    lua_pop(L, 2);
  }

  // Takes one of the open walks of the table at index 1, other than its
  // newest, that stand at the key at index 2; false when none does.
  bool TakeMoreWalk(lua_State *L)
  {
    bool taken = false;
    PushWalkTable(L, &kMoreWalksKey);
    lua_pushvalue(L, 1);
    lua_rawget(L, -2);
    if (lua_istable(L, -1))
    {
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      lua_Number count = lua_tonumber(L, -1);
      lua_pop(L, 1);
      if (count >= 1)
      {
        // A key no walk stands at any more goes: the table holds only the
        // keys of open walks, never every key a walk passed.
        lua_pushvalue(L, 2);
        if (count > 1)
          lua_pushnumber(L, count - 1);
        else
          lua_pushnil(L);
        lua_rawset(L, -3);
        taken = true;
      }
    }
    lua_pop(L, 2);
    return taken;
  }

  // Where a set ends: first is just after its "[", the result just after
  // its "]" (past the pattern's end when it is not closed). A "]" first in
  // the set, or escaped by "%", is one of its characters.
  size_t PastSet(const char *pattern, size_t length, size_t first)
  {
    size_t j = first;
    if (j < length && pattern[j] == '^')
      ++j;
    do
    {
      if (j >= length)
        break;
      j += pattern[j] == '%' ? 2 : 1;
    } while (j < length && pattern[j] != ']');
    return j + 1;
  }

  // The most steps Lua's backtracking matcher can take for a pattern over
  // a subject of n bytes, one step being one character test. Working from
  // the pattern's end, W is the cost of matching the rest from one place:
  // a single item costs its test (a set as many steps as it is long) and
  // then the rest; "?" tries the rest twice; "*", "+" and "-" try the item
  // and the rest at up to n + 1 places; %b, a back-reference and %f scan
  // without backtracking. A search tries every start (one when anchored).
  double PatternWorstCase(double n, const char *pattern, size_t length, bool anchors)
  {
    struct TItem
    {
      double cost;
      char quantifier; // 0: none; '+' for "+", "*" and "-"; '?'
    };
    std::vector<TItem> items;
    size_t i = 0;
    bool anchored = anchors && length > 0 && pattern[0] == '^';
    if (anchored)
      i = 1;
    while (i < length)
    {
      char c = pattern[i];
      size_t end = i + 1;
      double cost = 1.0;
      bool single = true;
      if (c == '(' || c == ')')
        single = false;
      else if (c == '%' && i + 1 < length)
      {
        char d = pattern[i + 1];
        if (d == 'b')
        {
          single = false;
          cost = n + 1.0;
          end = i + 4;
        }
        else if (d >= '0' && d <= '9')
        {
          single = false;
          cost = n + 1.0;
          end = i + 2;
        }
        else if (d == 'f')
        {
          // The frontier's set is tested twice.
          single = false;
          end = PastSet(pattern, length, i + 3);
          cost = 2.0 * (double)(end - i);
        }
        else
          end = i + 2;
      }
      else if (c == '[')
      {
        end = PastSet(pattern, length, i + 1);
        cost = (double)(end - i);
      }
      char quantifier = 0;
      if (single && end < length)
      {
        char q = pattern[end];
        if (q == '*' || q == '+' || q == '-')
          quantifier = '+';
        else if (q == '?')
          quantifier = '?';
        if (quantifier)
          ++end;
      }
      items.push_back({cost, quantifier});
      i = end;
    }
    double steps = 1.0;
    for (size_t k = items.size(); k-- > 0;)
    {
      const TItem &item = items[k];
      if (item.quantifier == '+')
        steps = (n + 1.0) * (item.cost + steps);
      else if (item.quantifier == '?')
        steps = item.cost + 2.0 * steps;
      else
        steps = item.cost + steps;
    }
    return anchored ? steps : (n + 1.0) * steps;
  }
}

EffectLuaContext &GetEffectLuaContext()
{
  static EffectLuaContext s_context;
  return s_context;
}

LuaState::LuaState()
    : m_state(NULL), m_instructionLimit(kDefaultInstructionLimit), m_instructions(0), m_countAllocations(false),
      m_allocatedUncounted(0), m_memoryLimit(kDefaultMemoryLimit), m_allocated(0), m_hostAllocated(0),
      m_timeLimit(kDefaultTimeLimit), m_runStart(0), m_spentTime(0), m_carriedTime(0), m_carried(NULL),
      m_clock(SystemClock), m_callDepth(0), m_budgetHolds(0), m_logWritten(0), m_logLeftOut(0)
{
  Open();
}

LuaState::~LuaState()
{
  if (m_state)
    lua_close(m_state);
}

void LuaState::Open()
{
  // Setting up the state is the host's work, the same for every run.
  m_countAllocations = false;
  m_allocatedUncounted = 0;
  m_allocated = 0;
  m_hostAllocated = 0;
  m_callDepth = 0;
  m_stopReason.clear();
  // A budget no one holds lasts one run.
  if (m_budgetHolds == 0)
    StartBudget();
  m_runStart = Now();
  m_state = lua_newstate(Allocate, this);
  if (!m_state)
  {
    LogPrintf(MainLog, "Error: can't create a Lua state\n");
    return;
  }
  // Compiled traces never call the count hook: the interpreter alone runs
  // the blocks, which are short.
  luaJIT_setmode(m_state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  static const lua_CFunction libraries[] = {luaopen_base, luaopen_table, luaopen_math, luaopen_string,
                                            luaopen_os};
  for (lua_CFunction library : libraries)
  {
    lua_pushcfunction(m_state, library);
    lua_call(m_state, 0, 0);
  }
  CreateWalkTable(m_state, &kNewestWalksKey);
  CreateWalkTable(m_state, &kMoreWalksKey);
  CloseLimitedFunctions();
  lua_sethook(m_state, CountHook, LUA_MASKCOUNT, kHookInterval);
}

void LuaState::StopIfSpent()
{
  // A held budget that earlier runs have spent gives this one nothing: it
  // is stopped before its first instruction. (Only once the state is
  // set up: a stopped state allocates nothing more.)
  std::string spent;
  if (m_instructions > m_instructionLimit)
    spent = "run limit of " + std::to_string(m_instructionLimit) + " instructions";
  else if (m_spentTime > m_timeLimit)
    spent = "time limit of " + std::to_string(m_timeLimit) + " ms";
  else if (m_carried && m_carriedTime + m_spentTime > (uint64_t)m_timeLimit * kCarriedTimeFactor)
    spent = "time limit of " + std::to_string((uint64_t)m_timeLimit * kCarriedTimeFactor) +
            " ms of the carried budget";
  if (spent.empty() || !m_state)
    return;
  Stop("the budget the runs share is spent (" + spent + " reached)");
  lua_sethook(m_state, CountHook, LUA_MASKCOUNT, 1);
}

void LuaState::StartBudget()
{
  m_instructions = 0;
  m_spentTime = 0;
  m_carriedTime = 0;
  m_runStart = Now();
  m_logWritten = 0;
  m_logLeftOut = 0;
}

void LuaState::EndBudget()
{
  if (m_logLeftOut > 0)
  {
    const std::string &name = GetEffectLuaContext().logContextName;
    LogPrintf(MainLog, "Lua blocks of effect %s: %llu bytes of log text left out\n",
              name.empty() ? "(unnamed)" : EscapeControlCharacters(name).c_str(), (unsigned long long)m_logLeftOut);
  }
  m_logLeftOut = 0;
  m_logWritten = 0;
}

void LuaState::HoldBudget(TLuaBudget *carried)
{
  if (m_budgetHolds++ == 0)
  {
    EndBudget();
    StartBudget();
    m_carried = carried;
    if (carried)
    {
      m_instructions = carried->instructions;
      m_carriedTime = carried->milliseconds;
      m_logWritten = carried->logWritten < kLogAllowance ? carried->logWritten : kLogAllowance;
    }
  }
}

void LuaState::ReleaseBudget()
{
  if (m_budgetHolds > 0 && --m_budgetHolds == 0)
  {
    if (m_carried)
    {
      m_carried->instructions = m_instructions;
      m_carried->milliseconds = m_carriedTime + m_spentTime;
      m_carried->logWritten = m_logWritten;
      m_carried = NULL;
    }
    EndBudget();
  }
}

void LuaState::EndRun()
{
  // The host's work until the next run is not the blocks' time.
  m_spentTime += Now() - m_runStart;
  m_runStart = Now();
  if (m_budgetHolds == 0)
    EndBudget();
}

void LuaState::LogLine(const std::string &text)
{
  size_t room = kLogAllowance - m_logWritten;
  if (text.size() <= room)
  {
    m_logWritten += text.size();
    LogPrintf(MainLog, "%s", text.c_str());
    return;
  }
  m_logWritten = kLogAllowance;
  m_logLeftOut += text.size() - room;
  if (room > 0)
    LogPrintf(MainLog, "%s\n", text.substr(0, room).c_str());
}

size_t LuaState::LogCode(const char *text, size_t length)
{
  size_t room = kLogAllowance - m_logWritten;
  if (room > kMaxLoggedCode)
    room = kMaxLoggedCode;
  size_t written = length < room ? length : room;
  m_logWritten += written;
  m_logLeftOut += length - written;
  if (written == 0)
    return 0;
  // Each line of the code on a stamped line of its own, escaped, after
  // "  code 12| " (no line of the engine begins so): the code can neither
  // end a line early, nor start one with a stamp of its own, nor pass for
  // a line the engine wrote.
  std::string lines;
  size_t start = 0;
  for (unsigned number = 1; start < written; ++number)
  {
    size_t end = start;
    while (end < written && text[end] != '\n')
      ++end;
    size_t cut = end > start && text[end - 1] == '\r' ? end - 1 : end;
    if (start > 0)
      lines += '\n';
    lines += "  code " + std::to_string(number) + "| ";
    lines += EscapeControlCharacters(std::string(text + start, cut - start));
    start = end + 1;
  }
  if (lines.size() >= kLogMaxMessage)
    lines.resize(kLogMaxMessage - 1);
  LogPrintf(MainLog, "%s\n", lines.c_str());
  return written;
}

uint64_t LuaState::Now() const
{
  return m_clock();
}

void LuaState::SetClock(uint64_t (*clock)())
{
  m_clock = clock ? clock : SystemClock;
  m_runStart = Now();
}

uint64_t LuaState::GetElapsed() const
{
  return m_spentTime + (Now() - m_runStart);
}

bool LuaState::CheckTime()
{
  if (IsStopped())
    return false;
  uint64_t elapsed = GetElapsed();
  const uint64_t carriedLimit = (uint64_t)m_timeLimit * kCarriedTimeFactor;
  std::string reason;
  if (elapsed > m_timeLimit)
    reason = "time limit of " + std::to_string(m_timeLimit) + " ms reached";
  else if (m_carried && m_carriedTime + elapsed > carriedLimit)
    reason = "time limit of " + std::to_string(carriedLimit) + " ms of the carried budget reached";
  if (reason.empty())
    return true;
  Stop(reason);
  // The counts decide on every machine; when the clock decides instead,
  // what the blocks make may differ from one machine, or one start, to the
  // next: the log says so on a line of its own.
  const std::string &name = GetEffectLuaContext().logContextName;
  LogPrintf(MainLog,
            "Warning: the clock, not a count, stopped the Lua blocks of effect %s (%s): on another machine they "
            "may run further\n",
            name.empty() ? "(unnamed)" : EscapeControlCharacters(name).c_str(), reason.c_str());
  return false;
}

double LuaState::GetStepsLeft() const
{
  return m_instructions >= m_instructionLimit ? 0.0 : (double)(m_instructionLimit - m_instructions);
}

void LuaState::ChargeSteps(double steps)
{
  if (steps > 0)
    m_instructions += (uint64_t)ceil(steps);
}

int LuaState::RaiseStop(lua_State *L)
{
  // From now on every instruction fails.
  lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
  return luaL_error(L, "%s", m_stopReason.c_str());
}

void LuaState::GuardLibraryFunction(const TLibraryGuard &guard)
{
  lua_State *L = m_state;
  if (guard.table)
  {
    lua_getglobal(L, guard.table);
    if (!lua_istable(L, -1))
    {
      lua_pop(L, 1);
      return;
    }
  }
  else
    lua_pushvalue(L, LUA_GLOBALSINDEX);
  lua_getfield(L, -1, guard.name);
  lua_pushlightuserdata(L, const_cast<TLibraryGuard *>(&guard));
  if (guard.flags & kDefaultComparator)
  {
    if (luaL_loadbuffer(L, kDefaultComparatorCode, sizeof(kDefaultComparatorCode) - 1, "=sort") != 0)
      lua_pushnil(L);
    else
      lua_call(L, 0, 1);
  }
  else if (guard.flags & kStartsTraversal)
    lua_getglobal(L, "next");
  else if (guard.flags & kTraverses)
    PushWalkTable(L, &kNewestWalksKey);
  else
    lua_pushnil(L);
  lua_pushcclosure(L, GuardedLibraryCall, 3);
  lua_setfield(L, -2, guard.name);
  lua_pop(L, 1);
}

void LuaState::CloseLimitedFunctions()
{
  lua_State *L = m_state;
  for (const char *name : kRemovedGlobals)
  {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }

  lua_newtable(L);
  lua_getglobal(L, "os");
  for (const char *name : kKeptOsFunctions)
  {
    lua_getfield(L, -1, name);
    lua_setfield(L, -3, name);
  }
  lua_pop(L, 1);
  lua_getfield(L, -1, "time");
  lua_pushcclosure(L, TimeOfCheckedFields, 1);
  lua_setfield(L, -2, "time");
  lua_setglobal(L, "os");

  // The string table is also the __index of every string: s:find goes
  // through the guard as well.
  for (const TLibraryGuard &f : kGuardedFunctions)
    GuardLibraryFunction(f);

  // The functions coroutine.wrap makes resume their coroutine.
  lua_getglobal(L, "coroutine");
  if (lua_istable(L, -1))
  {
    lua_getfield(L, -1, "wrap");
    lua_pushcclosure(L, GuardedWrap, 1);
    lua_setfield(L, -2, "wrap");
  }
  lua_pop(L, 1);
}

double LuaState::GetPatternStepAllowance() const
{
  return GetStepsLeft() * (double)kPatternStepsPerCount;
}

int LuaState::GuardedLibraryCall(lua_State *L)
{
  LuaState *self = FromState(L);
  const TLibraryGuard &guard = *static_cast<const TLibraryGuard *>(lua_touserdata(L, lua_upvalueindex(2)));
  if (guard.flags & kTraverses)
  {
    int results = self->Next(L);
    if (results >= 0)
      return results;
  }
  if (guard.flags & kPattern)
  {
    int results = self->GuardPattern(L, guard);
    if (results >= 0)
      return results;
  }
  if (guard.cost && !self->ChargeCall(L, guard))
    return lua_error(L);
  if ((guard.flags & kDefaultComparator) && lua_isnoneornil(L, 2) && !lua_isnil(L, lua_upvalueindex(3)))
  {
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(3));
  }
  if (guard.flags & kIterates)
  {
    // Each call of the iterator searches on from where the last ended, up
    // to the whole subject again once it has run out: it is guarded as a
    // new search every time. (The library reads two arguments.)
    lua_settop(L, 2);
    for (int i = 1; i <= 2; ++i)
      if (IsStringOrNumber(L, i))
        lua_tolstring(L, i, NULL);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    lua_insert(L, 1);
    lua_pushcclosure(L, GuardedIterator, 3);
    return 1;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  if (!(guard.flags & kReenters))
  {
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    // The library's next, which pairs gives for a table, walks unguarded.
    if ((guard.flags & kStartsTraversal) && lua_iscfunction(L, 1))
    {
      lua_pushvalue(L, lua_upvalueindex(3));
      lua_replace(L, 1);
    }
    return lua_gettop(L);
  }
  // Each level below holds C frames of the library and of the VM.
  if (!self->EnterNestedCall())
    return luaL_error(L, "%s", self->GetStopReason().c_str());
  int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  self->LeaveNestedCall();
  // Protected calls hand a stop on instead of catching it.
  if (self->IsStopped())
  {
    lua_pushstring(L, self->m_stopReason.c_str());
    return lua_error(L);
  }
  if (status != 0)
    return lua_error(L);
  if (guard.flags & kChargesResult)
    self->ChargeResults(L);
  return lua_gettop(L);
}

int LuaState::GuardPattern(lua_State *L, const TLibraryGuard &guard)
{
  // Plain find compares bytes only, which the host does itself.
  if ((guard.flags & kPlainArgument) && lua_toboolean(L, 4))
    return FindPlain(L);
  if (!IsStringOrNumber(L, 1) || !IsStringOrNumber(L, 2))
    return -1;
  size_t subjectLength = 0, patternLength = 0;
  lua_tolstring(L, 1, &subjectLength);
  const char *pattern = lua_tolstring(L, 2, &patternLength);
  if (PatternWorstCase((double)subjectLength, pattern, patternLength, (guard.flags & kAnchors) != 0) >
      GetPatternStepAllowance())
    return luaL_error(L, "string.%s: pattern too complex for a subject of %d bytes", guard.name, (int)subjectLength);
  return -1;
}

bool LuaState::ChargeCall(lua_State *L, const TLibraryGuard &guard)
{
  LuaCallCost::TCallCost cost;
  cost.stepsLeft = GetStepsLeft();
  cost.heapBytes = m_allocated;
  cost.steps = 0;
  cost.what[0] = '\0';
  bool accepted = guard.cost(L, cost);
  if (accepted && cost.steps <= cost.stepsLeft)
  {
    ChargeSteps(cost.steps);
    return true;
  }
  // The message, with the block's place, is left on the stack.
  luaL_where(L, 1);
  if (guard.table)
    lua_pushfstring(L, "%s.%s: ", guard.table, guard.name);
  else
    lua_pushfstring(L, "%s: ", guard.name);
  lua_pushstring(L, cost.what);
  lua_pushstring(L, accepted ? " needs more work than the run has left" : "");
  lua_concat(L, 4);
  return false;
}

void LuaState::ChargeResults(lua_State *L)
{
  double bytes = 0;
  for (int i = 1; i <= lua_gettop(L); ++i)
    if (lua_type(L, i) == LUA_TSTRING)
      bytes += (double)lua_objlen(L, i);
  ChargeSteps(bytes / LuaCallCost::kBytesPerStep);
}

bool LuaState::EnterNestedCall()
{
  // Too deep a nesting stops the run: a protected call at a shallower
  // level could otherwise catch the error and nest again.
  if (m_callDepth >= kMaxCallDepth)
    Stop("library calls nested more than " + std::to_string(kMaxCallDepth) + " deep");
  if (IsStopped())
    return false;
  ++m_callDepth;
  return true;
}

void LuaState::LeaveNestedCall()
{
  if (m_callDepth > 0)
    --m_callDepth;
}

int LuaState::GuardedIterator(lua_State *L)
{
  LuaState *self = FromState(L);
  size_t subjectLength = 0, patternLength = 0;
  if (lua_type(L, lua_upvalueindex(2)) == LUA_TSTRING && lua_type(L, lua_upvalueindex(3)) == LUA_TSTRING)
  {
    lua_tolstring(L, lua_upvalueindex(2), &subjectLength);
    const char *pattern = lua_tolstring(L, lua_upvalueindex(3), &patternLength);
    if (self && PatternWorstCase((double)subjectLength, pattern, patternLength, false) >
                    self->GetPatternStepAllowance())
      return luaL_error(L, "string.gmatch: pattern too complex for a subject of %d bytes", (int)subjectLength);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int LuaState::FindPlain(lua_State *L)
{
  int initType = lua_type(L, 3);
  if (!IsStringOrNumber(L, 1) || !IsStringOrNumber(L, 2) ||
      !(initType == LUA_TNONE || initType == LUA_TNIL || lua_isnumber(L, 3)))
    return -1;
  // Where the library starts: a negative start counts from the end; the
  // number is cut to 32 bits as the library cuts it (out of range, and
  // not a number, give the lowest).
  int64_t start = 1;
  if (initType != LUA_TNONE && initType != LUA_TNIL)
  {
    start = LuaCallCost::LibraryInt(lua_tonumber(L, 3));
  }
  size_t length = 0, needleLength = 0;
  const char *subject = lua_tolstring(L, 1, &length);
  const char *needle = lua_tolstring(L, 2, &needleLength);
  if (start < 0)
    start += (int64_t)length;
  else
    --start;
  if (start < 0)
    start = 0;
  if (start > (int64_t)length)
    start = (int64_t)length;

  // The first place the needle's first byte is found and the rest agrees,
  // as the library searches. The bytes compared are charged to the count;
  // a search that spends the whole count stops the run there.
  const char *found = NULL;
  size_t left = length - (size_t)start;
  const double affordable = GetStepsLeft() * LuaCallCost::kBytesPerStep;
  double compared = 0;
  if (needleLength == 0)
    found = subject + start;
  else if (needleLength <= left)
  {
    const unsigned char first = (unsigned char)needle[0];
    const char *rest = needle + 1;
    const size_t restLength = needleLength - 1;
    const char *at = subject + start;
    size_t places = left - restLength;
    while (places > 0)
    {
      const char *q = (const char *)memchr(at, first, places);
      compared += (double)(q ? (size_t)(q - at) + 1 : places);
      if (!q)
        break;
      compared += (double)restLength;
      if (compared > affordable)
      {
        m_instructions = m_instructionLimit + 1;
        Stop(RunLimitReason());
        return RaiseStop(L);
      }
      if (memcmp(q + 1, rest, restLength) == 0)
      {
        found = q;
        break;
      }
      places -= (size_t)(q + 1 - at);
      at = q + 1;
    }
  }
  ChargeSteps(compared / LuaCallCost::kBytesPerStep);
  if (!found)
  {
    lua_pushnil(L);
    return 1;
  }
  lua_Integer position = (lua_Integer)(found - subject);
  lua_pushinteger(L, position + 1);
  lua_pushinteger(L, position + (lua_Integer)needleLength);
  return 2;
}

int LuaState::Next(lua_State *L)
{
  if (!lua_istable(L, 1))
    return -1;
  lua_settop(L, 2);
  // lj_tab_next walks from the key's slot to the next one that holds a
  // value: once over every slot in a whole walk, but as far as the empty
  // slots reach on every call that starts elsewhere (from nil on a table
  // emptied at its start, say). A walk pays for every slot when it starts;
  // a step that goes on from the key an open walk of the table stands at
  // costs one, and moves that walk on. Every open walk keeps its record
  // until it ends or its table is collected, so a walk is never charged
  // again for the walks around or inside it. (The newest walks are the
  // guarded next's third upvalue: a step looks nothing else up.)
  lua_pushvalue(L, lua_upvalueindex(3));
  enum
  {
    kNewWalk,
    kNewestWalk,
    kOtherWalk
  } walk = kNewWalk;
  if (!lua_isnil(L, 2))
  {
    lua_pushvalue(L, 1);
    lua_rawget(L, 3);
    if (lua_rawequal(L, -1, 2))
      walk = kNewestWalk;
    else if (TakeMoreWalk(L))
      walk = kOtherWalk;
    lua_pop(L, 1);
  }
  const double steps = walk == kNewWalk ? LuaCallCost::TableSlots(L, 1, m_allocated) : 1.0;
  if (steps > GetStepsLeft())
    return luaL_error(L, "next: a table of %f slots needs more work than the run has left", (lua_Number)steps);
  ChargeSteps(steps);
  lua_pushvalue(L, 2);
  if (lua_next(L, 1) == 0)
  {
    // The table's entry stays, marked closed by the walks table itself
    // (which no block can reach, so no key equals it): a table walked again
    // and again keeps its place instead of being added anew each time.
    if (walk == kNewestWalk)
    {
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 3);
      lua_rawset(L, 3);
    }
    lua_pushnil(L);
    return 1;
  }
  // The walk that stepped becomes the table's newest (the key at 4, the
  // value at 5): the one that was, if any, joins the others.
  if (walk != kNewestWalk)
  {
    lua_pushvalue(L, 1);
    lua_rawget(L, 3);
    if (!lua_isnil(L, 6) && !lua_rawequal(L, 6, 3))
      AddMoreWalk(L, 6);
    lua_pop(L, 1);
  }
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 4);
  lua_rawset(L, 3);
  return 2;
}

int LuaState::GuardedWrap(lua_State *L)
{
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  lua_pushlightuserdata(L, const_cast<TLibraryGuard *>(&kWrappedCoroutine));
  lua_pushnil(L);
  lua_pushcclosure(L, GuardedLibraryCall, 3);
  return 1;
}

void LuaState::SetLimits(uint64_t instructions, size_t memoryBytes, uint32_t milliseconds)
{
  m_instructionLimit = instructions;
  m_memoryLimit = memoryBytes;
  m_timeLimit = milliseconds;
}

LuaState *LuaState::FromState(lua_State *L)
{
  void *owner = NULL;
  if (!L || lua_getallocf(L, &owner) != Allocate)
    return NULL;
  return static_cast<LuaState *>(owner);
}

void LuaState::Stop(const std::string &reason)
{
  if (m_stopReason.empty())
    m_stopReason = reason;
}

bool LuaState::ChargeHostMemory(size_t bytes)
{
  size_t used = m_allocated + m_hostAllocated;
  if (IsStopped() || used > m_memoryLimit || bytes > m_memoryLimit - used)
  {
    Stop("memory limit of " + std::to_string(m_memoryLimit) + " bytes reached");
    return false;
  }
  m_hostAllocated += bytes;
  return true;
}

void *LuaState::Allocate(void *owner, void *block, size_t oldSize, size_t newSize)
{
  LuaState *self = static_cast<LuaState *>(owner);
  if (!block)
    oldSize = 0;
  if (newSize == 0)
  {
    free(block);
    self->m_allocated -= oldSize;
    return NULL;
  }
  size_t used = self->m_allocated + self->m_hostAllocated;
  if (newSize > oldSize &&
      (self->IsStopped() || used >= self->m_memoryLimit || newSize - oldSize > self->m_memoryLimit - used))
  {
    self->Stop("memory limit of " + std::to_string(self->m_memoryLimit) + " bytes reached");
    return NULL;
  }
  void *result = realloc(block, newSize);
  if (!result)
    return NULL;
  self->m_allocated = self->m_allocated - oldSize + newSize;
  // What the run makes costs the time to write it, whoever writes it
  // (the interpreter's concatenations and table growth included).
  if (self->m_countAllocations && newSize > oldSize)
  {
    size_t bytes = self->m_allocatedUncounted + (newSize - oldSize);
    const size_t step = (size_t)LuaCallCost::kBytesPerStep;
    self->m_instructions += bytes / step;
    self->m_allocatedUncounted = bytes % step;
  }
  return result;
}

std::string LuaState::RunLimitReason() const
{
  return "run limit of " + std::to_string(m_instructionLimit) + " instructions reached";
}

void LuaState::CountHook(lua_State *L, lua_Debug *)
{
  LuaState *self = FromState(L);
  self->m_instructions += kHookInterval;
  if (self->m_instructions > self->m_instructionLimit)
    self->Stop(self->RunLimitReason());
  else
    self->CheckTime();
  if (self->IsStopped())
    self->RaiseStop(L);
}

void LuaState::SetVariableTableName(const std::string &name)
{
  m_variableTableName = name;
  CreateVariableTable();
}

void LuaState::CreateVariableTable()
{
  if (m_variableTableName.empty() || !m_state)
    return;
  lua_newtable(m_state);
  lua_setglobal(m_state, m_variableTableName.c_str());
  lua_pushcfunction(m_state, LuaVariableIndex);
  lua_setglobal(m_state, "__variable_index");
  lua_getglobal(m_state, m_variableTableName.c_str());
  lua_newtable(m_state);
  lua_pushcfunction(m_state, LuaVariableIndex);
  lua_setfield(m_state, -2, "__index");
  lua_setmetatable(m_state, -2);
  lua_pop(m_state, 1);
}

void LuaState::RegisterFunction(lua_CFunction function, const std::string &name)
{
  m_functions.push_back({function, name});
  if (m_state)
  {
    lua_pushcfunction(m_state, function);
    lua_setglobal(m_state, name.c_str());
  }
}

void LuaState::RegisterFunctions()
{
  if (!m_state)
    return;
  for (const TFunction &f : m_functions)
  {
    lua_pushcfunction(m_state, f.function);
    lua_setglobal(m_state, f.name.c_str());
  }
}

void LuaState::Reset()
{
  if (m_state)
    lua_close(m_state);
  Open();
  CreateVariableTable();
  RegisterFunctions();
  StopIfSpent();
  m_countAllocations = true;
}


int LuaPrint(lua_State *L)
{
  int count = lua_gettop(L);
  for (int i = 1; i <= count; ++i)
  {
    if (!IsStringOrNumber(L, i))
      return luaL_error(L, "incorrect argument");
    lua_pushvalue(L, i);
    size_t length = 0;
    const char *text = lua_tolstring(L, -1, &length);
    // The printed text is kept until the run ends: it counts as the run's
    // memory.
    LuaState *owner = LuaState::FromState(L);
    if (owner && !owner->ChargeHostMemory(length))
      return luaL_error(L, "%s", owner->GetStopReason().c_str());
    GetEffectLuaContext().printBuffer.append(text, length);
    lua_pop(L, 1);
  }
  return 0;
}

int LuaPrintToLog(lua_State *L)
{
  int count = lua_gettop(L);
  for (int i = 1; i <= count; ++i)
  {
    if (!IsStringOrNumber(L, i))
      return luaL_error(L, "incorrect argument");
    lua_pushvalue(L, i);
    size_t length = 0;
    const char *text = lua_tolstring(L, -1, &length);
    EffectLuaContext &context = GetEffectLuaContext();
    std::string line = EscapeControlCharacters(context.logContextName) + "(" +
                       std::to_string((int)context.blockIndex) + ") - " +
                       EscapeControlCharacters(std::string(text, length < kLogMaxMessage ? length : kLogMaxMessage)) +
                       " \n";
    LuaState *owner = LuaState::FromState(L);
    if (owner)
      owner->LogLine(line);
    else
      LogPrintf(MainLog, "%s", line.c_str());
    lua_pop(L, 1);
  }
  return 0;
}

int LoadLuaLibraries(lua_State *L)
{
  int count = lua_gettop(L);
  for (int i = 1; i <= count; ++i)
  {
    if (!IsStringOrNumber(L, i))
      return luaL_error(L, "incorrect argument");
    size_t length = 0;
    lua_pushvalue(L, i);
    const char *text = lua_tolstring(L, -1, &length);
    std::string module(text, length);
    lua_pop(L, 1);
    // No file has a longer name, and the storages match names with regular
    // expressions that recurse once per character.
    LuaState *owner = LuaState::FromState(L);
    if (module.size() > kMaxModuleName)
    {
      std::string line =
          "Error LoadLuaLibraries: a module name of " + std::to_string(module.size()) + " characters is too long\n";
      if (owner)
        owner->LogLine(line);
      else
        LogPrintf(MainLog, "%s", line.c_str());
      continue;
    }

    EffectLuaContext &context = GetEffectLuaContext();
    std::vector<std::string> patterns = context.modulePatterns;
    for (const std::string &pattern : patterns)
    {
      std::string path;
      for (char c : pattern)
      {
        if (c == '?')
          path += module;
        else
          path += c;
      }
      if (context.loadedModules.count(path))
        continue;
      if (owner && !owner->ChargeHostMemory(path.size() + kHostEntryBytes))
        return luaL_error(L, "%s", owner->GetStopReason().c_str());
      context.loadedModules.insert(path);
      Storage::IStorage *storage = context.moduleStorage;
      if (!storage)
        continue;
      std::vector<std::string> names;
      // The path names one module: its characters are matched literally.
      std::string literal;
      for (char c : path)
      {
        if (strchr("\\^$.|?*+()[]{}", c))
          literal += '\\';
        literal += c;
      }
      storage->FindFiles(literal.c_str(), &names);
      if (names.size() > 1)
        names.resize(1);
      for (const std::string &name : names)
      {
        Storage::IStorageFile *file = storage->OpenFile(name.c_str());
        if (!file)
          continue;
        int size = file->GetSize();
        std::vector<char> buffer(size > 0 ? size + 1 : 1, 0);
        if (size > 0)
          file->Read(buffer.data(), size);
        storage->CloseFile(file);
        // A module runs below this call, which nests like the library's.
        if (owner && !owner->EnterNestedCall())
          return luaL_error(L, "%s", owner->GetStopReason().c_str());
        int status = luaL_loadbufferx(L, buffer.data(), strlen(buffer.data()), name.c_str(), "t");
        if (status == 0)
          status = lua_pcall(L, 0, LUA_MULTRET, 0);
        if (owner)
          owner->LeaveNestedCall();
        if (status != 0)
        {
          std::string line = "Error LoadLuaLibraries in file '" + EscapeControlCharacters(name) + "' = 1 \n";
          if (owner)
            owner->LogLine(line);
          else
            LogPrintf(MainLog, "%s", line.c_str());
          lua_pop(L, 1);
          // A stopped run goes no further, not even to the next module.
          if (owner && owner->IsStopped())
            return luaL_error(L, "%s", owner->GetStopReason().c_str());
        }
        // A module's results are not kept.
        lua_settop(L, count);
      }
    }
  }
  return 0;
}

int LuaVariableIndex(lua_State *L)
{
  int type = lua_type(L, 2);
  if (type != LUA_TSTRING && type != LUA_TNUMBER)
  {
    lua_pushvalue(L, 2);
    return 1;
  }
  lua_pushvalue(L, 2);
  size_t length = 0;
  const char *text = lua_tolstring(L, -1, &length);
  std::string key(text, length);
  lua_pop(L, 1);
  EffectLuaContext &context = GetEffectLuaContext();
  if (context.variables)
  {
    MetaVariableMap::const_iterator found = context.variables->find(key);
    if (found != context.variables->end())
    {
      lua_pushnumber(L, found->second ? (lua_Number)*found->second : 0);
      return 1;
    }
  }
  if (!context.unresolvedVariables.count(key))
  {
    // The names are kept until the run ends: they count as its memory.
    LuaState *owner = LuaState::FromState(L);
    if (owner && !owner->ChargeHostMemory(key.size() + kHostEntryBytes))
      return luaL_error(L, "%s", owner->GetStopReason().c_str());
    context.unresolvedVariables.insert(key);
  }
  lua_pushnumber(L, 0);
  return 1;
}
