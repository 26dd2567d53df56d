// The library calls of effect blocks whose work their arguments set, and
// the count that bounds them; budgets carried from one holder to the next,
// and what the blocks put into the log.
#include "EffectsFixtures.h"

#include "Engine/Effects/LuaMetaText.h"

#include <lua.hpp>

using namespace EffectsTest;

namespace
{
  // A manager on an in-memory storage configures the one Lua state; the
  // state's limits and clock are put back afterwards.
  class LuaGuardTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      EffectManager::DestroyInstance();
      manager = EffectManager::Instance(&storage);
      state = manager->GetLuaState();
      GetEffectLuaContext().logContextName = "GUARD.XML";
    }
    void TearDown() override
    {
      GetEffectLuaContext().logContextName.clear();
      EffectManager::DestroyInstance();
    }

    // The output of a text run once.
    std::string Run(const std::string &source)
    {
      text.SetLuaState(state);
      text.SetSource(source.data(), source.size());
      text.Split();
      return text.Update(NULL).output;
    }

    // The count a text's run spends (read through a budget carried for
    // the purpose), and its output.
    uint64_t CountOfRun(const std::string &source, std::string *output)
    {
      TLuaBudget spent;
      {
        CLuaRunBudget budget(state, &spent);
        *output = Run(source);
      }
      return spent.instructions;
    }

    void SetTimeLimit(uint32_t milliseconds)
    {
      state->SetLimits(state->GetInstructionLimit(), state->GetMemoryLimit(), milliseconds);
    }

    // A block that must end by the count: a hostile block, what its end
    // writes to the log, and an ordinary block with its output.
    struct TCountedRow
    {
      const char *hostile;
      const char *ending;
      const char *ordinary;
      const char *answer;
    };
    void ExpectEndsByCount(const TCountedRow *rows, size_t count);

    TestSupport::CMemoryStorage storage;
    EffectManager *manager = NULL;
    LuaState *state = NULL;
    CLuaMetaText text;
  };

  // A clock the blocks move on themselves (AdvanceClock(ms)), and one that
  // stands still.
  uint64_t g_testNow = 5000;
  uint64_t FrozenClock() { return 5000; }
  uint64_t TestClock() { return g_testNow; }
  int AdvanceClock(lua_State *L)
  {
    g_testNow += (uint64_t)luaL_checknumber(L, 1);
    return 0;
  }

  // A clock that stands still while a case keeps within its bound of real
  // time and jumps past every time limit once the case outlives it: a block
  // the count fails to end is stopped by the clock within the bound, which
  // the case's log then shows, instead of running for ever.
  uint64_t g_caseBoundMs = 10000;
  uint64_t g_caseStart = 0;
  uint64_t WatchedClock() { return GetTickCount64() - g_caseStart > g_caseBoundMs ? 5000 + 1000000000 : 5000; }
  // A case that the count ends takes about as long as a plain loop that
  // spends the count; the bound is many times that, measured on the
  // machine as it is when the test starts (a sanitizer build, a busy
  // machine), and never less than ten seconds, since a loaded machine can
  // hold a test program back for seconds at a time: the first case the
  // count fails to end fails the test within its bound, and the cases after
  // it are not run.
  const uint64_t kCaseBoundFactor = 20;
  const uint64_t kMinCaseBoundMs = 10000;
}

void LuaGuardTest::ExpectEndsByCount(const TCountedRow *rows, size_t count)
{
  state->SetClock(WatchedClock);
  g_caseBoundMs = 10000;
  g_caseStart = GetTickCount64();
  Run("<lua>while true do end</lua>");
  const uint64_t spentMs = GetTickCount64() - g_caseStart;
  g_caseBoundMs = spentMs * kCaseBoundFactor > kMinCaseBoundMs ? spentMs * kCaseBoundFactor : kMinCaseBoundMs;
  for (size_t i = 0; i < count; ++i)
  {
    const TCountedRow &row = rows[i];
    TestSupport::CLogMark log;
    g_caseStart = GetTickCount64();
    Run(std::string("<lua>") + row.hostile + "</lua><lua>print('after')</lua>");
    // The first case the count fails to end ends the test: every later one
    // could wait out its bound as well.
    const bool byClock = log.Count("time limit") > 0;
    if (byClock || log.Count(row.ending) != 1)
    {
      ADD_FAILURE() << (byClock ? "ended by the clock after " + std::to_string(g_caseBoundMs) + " ms, " : "")
                    << "not ended by the count with \"" << row.ending << "\": " << row.hostile << "\n"
                    << log.Text();
      break;
    }
    // A stopped block's log gives the reason of the stop alone.
    EXPECT_EQ(0, log.Count("not enough memory")) << row.hostile << "\n" << log.Text();
    TestSupport::CLogMark quiet;
    g_caseStart = GetTickCount64();
    EXPECT_EQ(row.answer, Run(std::string("<lua>") + row.ordinary + "</lua>")) << row.ordinary << "\n"
                                                                               << quiet.Text();
  }
  state->SetClock(NULL);
  g_caseBoundMs = 10000;
}

// Plain find is searched by the host: its answers are the library's, which
// a needle without pattern characters also gets without the plain flag.
TEST_F(LuaGuardTest, PlainFindAnswersAsTheLibrary)
{
  struct
  {
    const char *arguments; // subject, needle, init
    const char *expected;  // "start end" or "nil"
  } cases[] = {
      {"'hello world', 'o', nil", "5 5"},
      {"'hello world', 'o', 6", "8 8"},
      {"'hello world', 'world', -5", "7 11"},
      {"'hello world', 'world', -100", "7 11"},
      {"'hello world', 'hello', 2", "nil"},
      {"'hello world', 'd', 100", "nil"},
      {"'abc', '', 10", "4 3"},
      {"'abc', '', nil", "1 0"},
      {"'abc', '', 0", "1 0"},
      {"'abc', 'c', '3'", "3 3"},
      {"'abc', 'b', 2.9", "2 2"},
      {"'abc', 'b', 0/0", "2 2"},
      {"'abc', 'b', 2^40", "2 2"},
      {"'abcabc', 'abcd', nil", "nil"},
      {"'aaab', 'aab', nil", "2 4"},
      {"'a\\0b\\0c', '\\0c', nil", "4 5"},
      {"12345, 34, nil", "3 4"},
  };
  for (const auto &c : cases)
  {
    std::string call = std::string("string.find(") + c.arguments;
    std::string code = "local s, e = " + call + ", true) local t, f = " + call +
                       ") print(tostring(s), ' ', tostring(e), '|', tostring(t), ' ', tostring(f))";
    std::string expected = c.expected == std::string("nil") ? "nil nil|nil nil"
                                                             : std::string(c.expected) + "|" + c.expected;
    EXPECT_EQ(expected, Run("<lua>" + code + "</lua>")) << call;
  }
  // Patterns characters are compared as they are; the method form goes the same way.
  EXPECT_EQ("2 4|2 4", Run("<lua>local s, e = string.find('a.b+c', '.b+', 1, true) local t, f = "
                           "('a.b+c'):find('.b+', 1, true) print(s, ' ', e, '|', t, ' ', f)</lua>"));
  // Arguments the library refuses are still refused.
  TestSupport::CLogMark log;
  EXPECT_EQ("", Run("<lua>print(string.find({}, 'x', 1, true))</lua>"));
  EXPECT_EQ("", Run("<lua>print(string.find('x', 'x', 'one', true))</lua>"));
  EXPECT_EQ(2, log.Count("bad argument"));
}

// One plain find of a long needle in a long subject compares bytes for a
// minute; the search charges what it compares to the count and stops the
// run when the count is spent, and a protected call cannot catch the stop.
TEST_F(LuaGuardTest, APlainFindStopsAtTheCount)
{
  state->SetClock(FrozenClock);
  const char *const calls[] = {
      "string.find(t, n, 1, true)",
      "pcall(string.find, t, n, 1, true) print('caught')",
      "t:find(n, 1, 'plain')",
  };
  for (const char *call : calls)
  {
    TestSupport::CLogMark log;
    EXPECT_EQ("", Run(std::string("<lua>local t = string.rep('a', 2 * 1024 * 1024) "
                                  "local n = string.rep('a', 1024 * 1024) .. 'b' ") +
                      call + "</lua>"))
        << call;
    EXPECT_TRUE(text.WasStopped()) << call;
    EXPECT_EQ(1, log.Count("Error: Lua blocks of effect GUARD.XML stopped: run limit of 50000000 instructions "
                           "reached"))
        << call << "\n" << log.Text();
  }
}

// os.date runs one strftime for every conversion, whatever it yields: a
// format with more conversions than the count has left is refused before
// it starts; short formats work as before.
TEST_F(LuaGuardTest, ADateFormatTooLongForTheCountIsRefused)
{
  state->SetClock(FrozenClock);
  TestSupport::CLogMark log;
  EXPECT_EQ("after", Run("<lua>local s = os.date(string.rep('%d', 10000000)) print(#s)</lua>"
                         "<lua>print('after')</lua>"));
  EXPECT_EQ(1, log.Count("os.date: a format of 10000000 conversions needs more work than the run has left"))
      << log.Text();
  EXPECT_EQ("1970 4", Run("<lua>print(os.date('!%Y', 0), ' ', #os.date('%H%M'))</lua>"));
}

// A gmatch iterator searches again on every call (the whole subject once
// it has run out): each call is held against what the count has left
// then, not only the call that made it.
TEST_F(LuaGuardTest, EveryCallOfAGmatchIteratorIsBounded)
{
  // A lazy item before a literal over 199 bytes: 3 * 200 * 200 = 120,000
  // steps a search, a little over a quarter of the 100,000 count steps
  // at four matcher steps each.
  state->SetLimits(100000, state->GetMemoryLimit(), 3600000);
  const std::string make = "local it = string.gmatch(string.rep('a', 199), 'a-b') ";
  TestSupport::CLogMark allowed;
  EXPECT_EQ("nil", Run("<lua>" + make + "for i = 1, 10000 do end print(tostring((it())))</lua>")) << allowed.Text();
  TestSupport::CLogMark log;
  EXPECT_EQ("", Run("<lua>" + make + "for i = 1, 80000 do end print(tostring((it())))</lua>"));
  EXPECT_EQ(1, log.Count("string.gmatch: pattern too complex for a subject of 199 bytes")) << log.Text();
  state->SetLimits(50000000, state->GetMemoryLimit(), 10000);
  // Iterating works as before.
  EXPECT_EQ("a,b,c,", Run("<lua>for w in ('a b c'):gmatch('%a') do print(w, ',') end</lua>"));
}

// A budget held across runs counts the time of its runs, not the host's
// work between them. Carried from one holder to the next, its count goes
// on, and once spent it stops the runs of later holders at once; each
// holder gets the time limit afresh, all of them together twelve times it.
// A fresh budget is not touched by it.
TEST_F(LuaGuardTest, ACarriedBudgetStopsLaterRunsOnceSpent)
{
  state->RegisterFunction(AdvanceClock, "AdvanceClock");
  state->SetClock(TestClock);
  SetTimeLimit(100);
  TLuaBudget carried;
  {
    CLuaRunBudget budget(state, &carried);
    EXPECT_EQ("1", Run("<lua>AdvanceClock(60) print(1)</lua>"));
    // An hour of the host's work between the runs.
    g_testNow += 3600000;
    EXPECT_EQ("2", Run("<lua>AdvanceClock(30) print(2)</lua>"));
  }
  EXPECT_EQ(90u, carried.milliseconds);
  {
    TestSupport::CLogMark log;
    CLuaRunBudget budget(state, &carried);
    EXPECT_EQ("", Run("<lua>while true do AdvanceClock(1) end</lua>"));
    EXPECT_EQ(1, log.Count("Error: Lua blocks of effect GUARD.XML stopped: time limit of 100 ms reached"));
    EXPECT_EQ(1, log.Count("Warning: the clock, not a count, stopped the Lua blocks of effect GUARD.XML (time "
                           "limit of 100 ms reached): on another machine they may run further\n"))
        << log.Text();
  }
  // Later holders get their own 100 ms each until all of them together
  // have had twelve times that.
  // (Eleven holders; the loop has a bound of its own should the carried
  // time stop growing.)
  const int kMaxHolders = 20;
  int holders = 0;
  for (; holders < kMaxHolders && carried.milliseconds + 90 <= 1200; ++holders)
  {
    CLuaRunBudget budget(state, &carried);
    std::string output = Run("<lua>AdvanceClock(90) print('ok')</lua>");
    if (output != "ok")
    {
      ADD_FAILURE() << "holder " << holders << " printed \"" << output << "\" at " << carried.milliseconds << " ms";
      break;
    }
  }
  ASSERT_LT(holders, kMaxHolders) << "the carried time stopped growing at " << carried.milliseconds << " ms";
  {
    TestSupport::CLogMark log;
    CLuaRunBudget budget(state, &carried);
    EXPECT_EQ("", Run("<lua>while true do AdvanceClock(1) end</lua>"));
    EXPECT_EQ(1, log.Count("stopped: time limit of 1200 ms of the carried budget reached")) << log.Text();
  }
  for (int holder = 0; holder < 2; ++holder)
  {
    TestSupport::CLogMark log;
    CLuaRunBudget budget(state, &carried);
    EXPECT_EQ("", Run("<lua>print('never')</lua><lua>print('never')</lua>"));
    EXPECT_TRUE(text.WasStopped());
    EXPECT_EQ(1, log.Count("Error: Lua blocks of effect GUARD.XML not run: the budget the runs share is spent "
                           "(time limit of 1200 ms of the carried budget reached)\n"))
        << log.Text();
    EXPECT_EQ(0, log.Count("Error CLuaMetaText::Update"));
  }
  EXPECT_EQ("ok", Run("<lua>print('ok')</lua>"));

  // The instruction count is carried as well.
  state->SetClock(NULL);
  state->SetLimits(100000, state->GetMemoryLimit(), 3600000);
  TLuaBudget counted;
  {
    CLuaRunBudget budget(state, &counted);
    Run("<lua>while true do end</lua>");
  }
  TestSupport::CLogMark log;
  {
    CLuaRunBudget budget(state, &counted);
    EXPECT_EQ("", Run("<lua>print('never')</lua>"));
  }
  EXPECT_EQ(1, log.Count("not run: the budget the runs share is spent (run limit of 100000 instructions reached)"));
}

// Library calls run in C, out of the count hook's sight, and a number
// argument can make one call do billions of steps. Each row is one library
// function: a hostile argument, repeated where one call is bounded by the
// library, ends by the count (a refusal that names the function, or the
// run limit) and never by the clock, which stands still here; an ordinary
// call answers as the library does through the guard.
TEST_F(LuaGuardTest, HostileNumberArgumentsEndByCount)
{
  const TCountedRow rows[] = {
      {"local t = {1, 2, 3} table.insert(t, 2^31, 4)",
       "table.insert: position 2147483648 needs more work than the run has left",
       "local t = {1, 2, 3} table.insert(t, 2, 9) table.insert(t, 9) print(table.concat(t, ','))", "1,9,2,3,9"},
      {"local t = {1, 2, 3} table.insert(t, -2^31, 4)",
       "table.insert: position -2147483648 needs more work than the run has left",
       "local t = {1} table.insert(t, 1, 0) print(table.concat(t, ','))", "0,1"},
      {"local t = {} for i = 1, 1e7 do local a = unpack(t, 1, 7990) end",
       "unpack: range 1..7990 needs more work than the run has left",
       "print(select('#', unpack({1, 2, 3}, 2, 5)), unpack({4, 5}))", "445"},
      {"local function f(...) for i = 1, 1e7 do local a = select(2, ...) end end f(unpack({}, 1, 7990))",
       "select: start 2 needs more work than the run has left",
       "print(select(2, 'a', 'b', 'c')) print(select(-1, 'a', 'b', 'c'), select('#', 1, 2))", "bcc2"},
      {"local s = string.rep('x', 8000) for i = 1, 1e7 do local a = s:byte(1, 7999) end",
       "string.byte: range 1..7999 needs more work than the run has left",
       "print(('abc'):byte(-2, -1)) print(string.byte('a'))", "989997"},
      {"for i = 1, 1e6 do local s = string.rep('x', 1e7) end",
       "string.rep: count 10000000 needs more work than the run has left", "print(string.rep('ab', 3, '-'))",
       "ab-ab-ab"},
      {"for i = 1, 1e6 do local s = string.rep('', 1e7, 'x') end",
       "string.rep: count 10000000 needs more work than the run has left",
       "print(string.rep('', 3, 'x'), string.rep('a', 0), string.rep('a', -5))", "xx"},
      {"print(string.rep('z', 2000000000))", "string.rep: count 2000000000 needs more work than the run has left",
       "print(#string.rep('z', 100000))", "100000"},
      {"local s = string.rep('x', 1e7) for i = 1, 1e7 do local t = s:sub(2, -1) end",
       "string.sub: range 2..-1 needs more work than the run has left",
       "print(('hello'):sub(2, -2), ('hello'):sub(-3), ('hello'):sub(0), ('hello'):sub(4, 2))", "ellllohello"},
      {"local s = string.rep('x', 1e7) for i = 1, 1e6 do local t = s:upper() end",
       "string.upper: a string of 10000000 bytes needs more work than the run has left",
       "print(('abc'):upper(), ('ABC'):lower(), ('abc'):reverse())", "ABCabccba"},
      {"local t = {} for i = 1, 99 do t[i] = 5e-324 end local f = string.rep('%.99e', 99) "
       "for i = 1, 1e7 do local s = string.format(f, unpack(t)) end",
       "string.format: a format of 99 conversions needs more work than the run has left",
       "print(string.format('%5.1f|%d|%s|%%|%x', 2.5, 7, 'x', 255))", "  2.5|7|x|%|ff"},
      {"local t = {} for i = 1, 100000 do t[i] = '' end "
       "for i = 1, 1e7 do local s = table.concat(t, '', 1, 100000) end",
       "table.concat: range 1..100000 needs more work than the run has left",
       "print(table.concat({1, 'b', 3}, '-', 2, 3), table.concat({'a', 'b'}))", "b-3ab"},
      {"local s = string.rep('1', 100000) for i = 1, 1e7 do local n = tonumber(s, 16) end",
       "tonumber: a string of 100000 bytes needs more work than the run has left",
       "print(tonumber('ff', 16), tonumber('  12  '), tonumber('0x10'))", "2551216"},
      {"local function deep(n) if n > 0 then deep(n - 1) return end "
       "for i = 1, 100000 do pcall(getfenv, 1e9) end end deep(5000)",
       "Error: Lua blocks of effect GUARD.XML stopped: run limit of 5000000 instructions reached",
       // A tail call leaves no frame of its own: level 1 is the caller's.
       "local env = setmetatable({}, {__index = _G}) local function f() local e = getfenv(1) return e end "
       "local function g() return getfenv(1) end setfenv(f, env) setfenv(g, env) "
       "print(f() == env and 'same' or 'other', g() == env and ' same' or ' other', "
       "getfenv() == _G and ' globals' or ' other')",
       "same other globals"},
      {"local function deep(n) if n > 0 then deep(n - 1) return end "
       "for i = 1, 100000 do pcall(setfenv, 1e9, {}) end end deep(5000)",
       "Error: Lua blocks of effect GUARD.XML stopped: run limit of 5000000 instructions reached",
       "local function g() setfenv(1, setmetatable({x = 'inner'}, {__index = _G})) return x end x = 'outer' "
       "print(g(), x)",
       "innerouter"},
      {"local function deep(n) if n > 0 then deep(n - 1) return end "
       "for i = 1, 100000 do pcall(error, 'x', 1e9) end end deep(5000)",
       "Error: Lua blocks of effect GUARD.XML stopped: run limit of 5000000 instructions reached",
       "local function f() error('up', 2) end\nlocal ok, e = pcall(function()\nf() end)\n"
       "local ok2, e2 = pcall(error, 'plain', 0) print(e:match(':(%d+): up$'), e2)",
       "3plain"},
      {"local t = {} for i = 1, 200000 do t[i] = {} end for i = 1, 1e5 do collectgarbage() end",
       "collectgarbage: a heap of ", "collectgarbage() collectgarbage('step') "
       "print(collectgarbage('setstepmul', 300), ',', collectgarbage('setstepmul', 200))",
       "200,300"},
      {"collectgarbage('setpause', 0) collectgarbage('setstepmul', 0) local t = {} "
       "for i = 1, 200000 do t[i] = {} end",
       "collectgarbage: a step multiplier of 0, outside 1 to 1000",
       "print(type(collectgarbage('count')))", "number"},
      {"for i = 1, 1e6 do local s = os.date(string.rep('%c', 10000)) end",
       "os.date: a format of 10000 conversions needs more work than the run has left",
       "print(os.date('!%Y-%m-%d %H:%M:%S', 86400 * 365))", "1971-01-01 00:00:00"},
  };
  state->SetLimits(5000000, state->GetMemoryLimit(), 10000);
  ExpectEndsByCount(rows, sizeof(rows) / sizeof(rows[0]));
}

// Library calls that walk a table visit every slot of it, the empty ones
// too: a table emptied of its entries keeps its slots. Each row walks a
// large table in a loop and must end by the count; ordinary walks answer
// as the library does.
TEST_F(LuaGuardTest, TableWalksEndByCount)
{
  // 2^17 + 2 slots (array and hash part) of which only one holds a value.
  const std::string emptied = "local t = {} for i = 1, 2^17 do t[i] = i end for i = 1, 2^17 - 1 do t[i] = nil end ";
  const std::string numbers = "local t = {} for i = 1, 7990 do t[i] = i end ";
  const std::string hostile[] = {
      "local t = {} for i = 1, 2^18 do t[i + 0.5] = i end for i = 1, 1e7 do local m = table.maxn(t) end",
      emptied + "for i = 1, 1e8 do local k = next(t) end",
      emptied + "t[1] = 1 for i = 1, 1e8 do local k = next(t, 1) end",
      emptied + "for i = 1, 1e8 do for k in pairs(t) do end end",
      emptied + "for i = 1, 1e8 do for k in next, t do end end",
      emptied + "local f = function() end for i = 1, 1e8 do table.foreach(t, f) end",
      // A step from the key an open walk stands at moves that walk on: the
      // same key again opens a new walk, whether the walk was the table's
      // newest or one of two at the key.
      emptied + "t[1] = 1 local k = next(t) for i = 1, 1e8 do local a = next(t, k) end",
      emptied + "t[1] = 1 local a, b = next(t), next(t) for i = 1, 1e8 do local k = next(t, a) end",
      numbers + "local function f(...) for i = 1, 1e7 do local m = math.max(...) end end f(unpack(t))",
      numbers + "local function f(...) for i = 1, 1e7 do local m = math.min(...) end end f(unpack(t))",
  };
  const TCountedRow rows[] = {
      {hostile[0].c_str(), "table.maxn: a table of 262144 slots needs more work than the run has left",
       "local t = {1, 2, nil, 4} t[10.5] = 1 t[7] = 1 print(table.maxn(t), table.maxn({}))", "10.50"},
      {hostile[1].c_str(), "next: a table of 131074 slots needs more work than the run has left",
       "local t = {5, 6} local k, v = next(t) print(k, v, tostring(next(t, 2)), tostring(next({})))", "15nilnil"},
      {hostile[2].c_str(), "next: a table of 131074 slots needs more work than the run has left",
       "local t = {} t.a = 1 local ok, e = pcall(next, t, 'b') print(tostring(next(t, 'a')), tostring(ok), e)",
       "nilfalseinvalid key to 'next'"},
      {hostile[3].c_str(), "next: a table of 131074 slots needs more work than the run has left",
       // Nested traversals of one table, and entries cleared on the way.
       "local t = {1, 2, 3, x = 4} local n = 0 for k in pairs(t) do for j in pairs(t) do n = n + 1 end t[k] = nil "
       "end print(n, tostring(next(t)))",
       "10nil"},
      {hostile[4].c_str(), "next: a table of 131074 slots needs more work than the run has left",
       "local s = 0 for k, v in next, {1, 2, 3} do s = s + k * v end print(s)", "14"},
      {hostile[5].c_str(), "table.foreach: a table of 131074 slots needs more work than the run has left",
       "local s = 0 local r = table.foreach({1, 2, 3}, function(k, v) s = s + v end) "
       "print(tostring(r), s, table.foreach({a = 1}, function(k, v) return k end))",
       "nil6a"},
      {hostile[6].c_str(), "next: a table of 131074 slots needs more work than the run has left",
       // Walks taken up again from their keys, in any order.
       "local t = {10, 20, 30} local a = next(t) local b = next(t) local x = next(t, a) local y = next(t, a) "
       "local z = next(t, b) print(a, b, x, y, z)",
       "11222"},
      {hostile[7].c_str(), "next: a table of 131074 slots needs more work than the run has left",
       "local t = {x = 1} local a, b = next(t), next(t) print(a, b, tostring(next(t, a)), tostring(next(t, b)))",
       "xxnilnil"},
      {hostile[8].c_str(), "math.max: a call of 7990 arguments needs more work than the run has left",
       "print(math.max(3, 9, 1), math.max(2))", "92"},
      {hostile[9].c_str(), "math.min: a call of 7990 arguments needs more work than the run has left",
       "print(math.min(3, 9, 1), math.min(2))", "12"},
  };
  state->SetLimits(5000000, state->GetMemoryLimit(), 10000);
  ExpectEndsByCount(rows, sizeof(rows) / sizeof(rows[0]));
  // A traversal as long as the count allows runs to its end.
  EXPECT_EQ("100000", Run("<lua>local t = {} for i = 1, 100000 do t['k' .. i] = i end local n = 0 "
                          "for k, v in pairs(t) do n = n + 1 end print(n)</lua>"));
}

// What a library call is charged, read from the count: the difference of two
// runs that make the same calls, one on a large argument and one on a small
// one, divided by the calls. A charge that is lost, or that counts part of
// the work (a table's array part without its hash part), shows at once as a
// wrong count, long before a hostile loop would meet the run limit.
TEST_F(LuaGuardTest, ACallIsChargedTheWorkOfItsArguments)
{
  const int kCalls = 1000;
  const struct
  {
    const char *what;
    const char *setup; // defines big and small
    const char *call;  // of the argument a
    double steps;      // the charge of big less that of small
  } rows[] = {
      // 4,096 hash slots and no array part, against one empty hash slot;
      // then an array part of 4,096 entries (and its slot 0).
      {"table.maxn of a table of keys", "local big, small = {}, {} for i = 1, 4096 do big[i + 0.5] = i end",
       "table.maxn(a)", 4095},
      {"table.maxn of a list", "local big, small = {}, {} for i = 1, 4096 do big[i] = i end", "table.maxn(a)",
       4097},
      {"string.rep", "local big, small = 16000, 16", "string.rep('x', a)", 999},
      {"string.upper", "local big, small = string.rep('x', 16000), 'abcdefghijklmnop'", "string.upper(a)", 999},
      {"unpack", "local t = {} for i = 1, 1000 do t[i] = i end local big, small = 1000, 1", "unpack(t, 1, a)",
       999},
  };
  state->SetClock(FrozenClock);
  state->SetLimits(100000000, state->GetMemoryLimit(), 10000);
  for (const auto &row : rows)
  {
    uint64_t spent[2] = {0, 0};
    for (int large = 0; large < 2; ++large)
    {
      const std::string code = std::string("<lua>") + row.setup + " local a = " + (large ? "big" : "small") +
                               " for i = 1, " + std::to_string(kCalls) + " do local r = " + row.call +
                               " end print('done')</lua>";
      std::string output;
      spent[large] = CountOfRun(code, &output);
      EXPECT_EQ("done", output) << row.what;
    }
    // The count also holds the run's own instructions and allocations,
    // alike in both runs but for a few thousandths.
    EXPECT_NEAR(row.steps, ((double)spent[1] - (double)spent[0]) / kCalls, row.steps * 0.02) << row.what;
  }
  state->SetClock(NULL);
}

// A walk nested in walks, or stepped in turn with others, is charged its
// table once, however many other walks open, end or stay open between two
// of its steps: a valid walk is never stopped by charges of walks it did
// not make. Each block stays well within the count, which it would spend
// many times over if a walk were charged its table again every few steps.
TEST_F(LuaGuardTest, NestedWalksAreChargedTheirTableOnce)
{
  const std::string keyed = "local function keyed(n, p) local t = {} for i = 1, n do t[p .. i] = i end return t end "
                            "local n = 0 ";
  // Steps the walks of `tables` in turn with next until all have ended.
  const std::string inTurn = "local keys, left = {}, #tables while left > 0 do for w = 1, #tables do "
                             "if keys[w] ~= false then keys[w] = next(tables[w], keys[w]) "
                             "if keys[w] == nil then keys[w] = false left = left - 1 else n = n + 1 end end end end ";
  const struct
  {
    const char *what;
    std::string code;
    const char *answer;
  } cases[] = {
      {"nine inner walks at every step of an outer one",
       keyed + "local a, small = keyed(8192, 'a'), {1, 2, 3} "
               "for k in pairs(a) do for i = 1, 9 do for j in pairs(small) do n = n + 1 end end end print(n)",
       "221184"},
      {"three levels, the innermost walked three times at every step of the middle one",
       keyed + "local a, b, c = keyed(8192, 'a'), {1, 2, 3}, {x = 1, y = 2, z = 3} for k in pairs(a) do "
               "for l in pairs(b) do for i = 1, 3 do for m in pairs(c) do n = n + 1 end end end end print(n)",
       "221184"},
      {"twenty walks of their own tables stepped in turn",
       keyed + "local tables = {} for w = 1, 20 do tables[w] = keyed(2048, 'w' .. w) end " + inTurn + "print(n)",
       "40960"},
      {"twelve walks of one table stepped in turn",
       keyed + "local one, tables = keyed(2048, 'o'), {} for w = 1, 12 do tables[w] = one end " + inTurn +
           "print(n)",
       "24576"},
  };
  state->SetClock(FrozenClock);
  state->SetLimits(10000000, state->GetMemoryLimit(), 10000);
  for (const auto &c : cases)
  {
    TestSupport::CLogMark log;
    EXPECT_EQ(c.answer, Run("<lua>" + c.code + "</lua>")) << c.what << "\n" << log.Text();
    EXPECT_FALSE(text.WasStopped()) << c.what;
  }
  state->SetClock(NULL);
}

// A step of a walk costs the same whatever other walks are open and
// stepped around it: what a walk of 2,048 entries adds to a run (the
// difference of two runs, with and without it) is the same with none to a
// hundred other walks stepped in turn with it.
TEST_F(LuaGuardTest, AStepCostsTheSameHoweverManyWalksAreOpen)
{
  state->SetClock(FrozenClock);
  const int opens[] = {0, 1, 7, 8, 9, 100};
  const int kSteps = 2049;
  double alone = 0;
  for (int open : opens)
  {
    uint64_t spent[2] = {0, 0};
    for (int walked = 0; walked < 2; ++walked)
    {
      const std::string code =
          "<lua>local open, walked = " + std::to_string(open) + ", " + (walked ? "true" : "false") +
          " local t = {} for i = 1, 2048 do t['k' .. i] = i end local others, keys = {}, {} "
          "for w = 1, open do local o = {} for i = 1, 64 do o['o' .. i] = i end others[w] = o end "
          "local k for s = 1, " + std::to_string(kSteps) + " do if walked then k = next(t, k) end "
          "if open > 0 then local w = s % open + 1 keys[w] = next(others[w], keys[w]) end end "
          "print(tostring(k))</lua>";
      std::string output;
      spent[walked] = CountOfRun(code, &output);
      EXPECT_EQ("nil", output) << open << " other walks";
    }
    const double perStep = ((double)spent[1] - (double)spent[0]) / kSteps;
    if (open == 0)
      alone = perStep;
    EXPECT_NEAR(alone, perStep, 0.5) << open << " other walks";
  }
  state->SetClock(NULL);
}

// os.time takes a date's fields as C ints: a field that is not a finite
// number in their range gives nil, as a date the runtime cannot represent
// does; each field is read once, through __index as well.
TEST_F(LuaGuardTest, OsTimeOfFieldsOutOfRangeIsNil)
{
  // The year's bound is a C int's less the 1900 the library takes from it:
  // the years just outside (2^31 - 1, and 1900 - 2^31, from which taking
  // one more would leave a C int) give nil too.
  const char *const fields[] = {"year = 0/0",       "year = 1/0",   "year = -1/0",   "year = 2^53",
                                "year = -2^31",     "year = 2^31 - 1", "year = 1900 - 2^31", "day = 2^31",
                                "month = -2^53",    "sec = 0/0",    "hour = '1e300'", "min = -1/0"};
  for (const char *field : fields)
  {
    std::string date = std::string("{year = 2000, month = 1, day = 1, ") + field + "}";
    EXPECT_EQ("nil", Run("<lua>print(tostring(os.time(" + date + ")))</lua>")) << field;
  }
  EXPECT_EQ("2000-01-02 13:00|7",
            Run("<lua>local n = 0 local fields = {year = 2000, month = 1, day = 1, hour = 37} "
                "local t = setmetatable({}, {__index = function(_, k) n = n + 1 return fields[k] end}) "
                "print(os.date('%Y-%m-%d %H:%M', os.time(t)), '|', n)</lua>"));
  TestSupport::CLogMark log;
  EXPECT_EQ("", Run("<lua>print(os.time({year = 2000, month = 1}))</lua>"));
  EXPECT_EQ(1, log.Count("field 'day' missing in date table")) << log.Text();
}

// On Windows the C runtime's strftime may hand a conversion it does not
// know to its invalid-parameter handler, which can end the process: a
// format is checked against the conversions msvcrt and glibc both accept
// (each also with msvcrt's '#' flag) and anything else is a Lua error
// that names os.date. Times outside the years both runtimes convert are
// refused the same way. Both builds run this: the Windows one through
// msvcrt's strftime.
TEST_F(LuaGuardTest, ADateFormatTakesOnlyWhatBothRuntimesTake)
{
  const char *const refused[] = {"%Q", "%E", "%Ec", "%Oy", "%", "abc%", "%#", "%##d", "%#Q", "%e", "%D", "%T",
                                 "%F", "%s", "%n", "%t", "%G", "%V", "%u", "%C", "%g", "%h", "%r", "%R", "%k",
                                 "%P", "%+", "%-d", "%_d", "%5d", "!%Q", "%Y%", "x%\\1"};
  for (const char *format : refused)
  {
    TestSupport::CLogMark log;
    EXPECT_EQ("after", Run(std::string("<lua>print(os.date('") + format + "', 86400 * 400))</lua>"
                           "<lua>print('after')</lua>"))
        << format;
    EXPECT_EQ(1, log.Count("os.date: unknown conversion '%")) << format << "\n" << log.Text();
  }
  // Every conversion both take, plain and with '#', gives text.
  std::string all;
  for (const char *c = "aAbBcdHIjmMpSUwWxXyYzZ%"; *c; ++c)
    all += std::string("%") + *c + "|%#" + *c + "|";
  TestSupport::CLogMark log;
  EXPECT_EQ("after", Run("<lua>local s = os.date('" + all + "', 86400 * 400) "
                         "if #s > 60 then print('after') end</lua>"))
      << log.Text();
  EXPECT_EQ("1971|02|05|1971-02-05 12:00:00|after|*t",
            Run("<lua>local t = 86400 * 400 + 43200 print(os.date('!%Y', t), '|', os.date('!%m', t), '|', "
                "os.date('!%d', t), '|', os.date('!%Y-%m-%d %H:%M:%S', t), '|', os.date('!', t), 'after', '|', "
                "type(os.date('!*t', t)) == 'table' and '*t' or '?')</lua>"));
  const char *const times[] = {"-1", "32535215999 + 1", "1e300", "0/0", "-2^63", "0", "32535215999"};
  for (const char *time : times)
  {
    TestSupport::CLogMark refusal;
    EXPECT_EQ("after", Run(std::string("<lua>print(os.date('%Y', ") + time + "))</lua><lua>print('after')</lua>"))
        << time;
    EXPECT_EQ(1, refusal.Count("(the years 1970 to 3000)")) << time << "\n" << refusal.Text();
  }
  EXPECT_EQ("1970|3000", Run("<lua>print(os.date('!%Y', 0), '|', os.date('!%Y', 32535215999))</lua>"));
}

// What a block writes to the log, and the message of its error, stay on the
// lines they are part of: their control characters are escaped.
TEST_F(LuaGuardTest, TextOfTheBlocksCannotStartLogLinesOfItsOwn)
{
  TestSupport::CLogMark log;
  Run("<lua>PrintToLog('a\\r\\n12:00:00:0000 - forged')</lua><lua>error('b\\n12:00:00:0000 - forged', 0)</lua>");
  EXPECT_EQ(1, log.Count("GUARD.XML(0) - a<U+000D><U+000A>12:00:00:0000 - forged \n")) << log.Text();
  EXPECT_EQ(1, log.Count("Error message: b<U+000A>12:00:00:0000 - forged\n")) << log.Text();
  EXPECT_EQ(0, log.Count(" - 12:00:00:0000 - forged"));
}
