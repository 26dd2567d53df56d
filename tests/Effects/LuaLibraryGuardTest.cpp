// The library calls of effect blocks that could outlast the time limit in
// one call, budgets carried from one holder to the next, and what the
// blocks put into the log.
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

    void SetTimeLimit(uint32_t milliseconds)
    {
      state->SetLimits(state->GetInstructionLimit(), state->GetMemoryLimit(), milliseconds);
    }

    TestSupport::CMemoryStorage storage;
    EffectManager *manager = NULL;
    LuaState *state = NULL;
    CLuaMetaText text;
  };

  // A clock the blocks move on themselves (AdvanceClock(ms)).
  uint64_t g_testNow = 5000;
  uint64_t TestClock() { return g_testNow; }
  int AdvanceClock(lua_State *L)
  {
    g_testNow += (uint64_t)luaL_checknumber(L, 1);
    return 0;
  }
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
// minute; the search looks at the clock and ends at the time limit, and a
// protected call cannot catch the stop.
TEST_F(LuaGuardTest, APlainFindEndsAtTheTimeLimit)
{
  SetTimeLimit(200);
  const char *const calls[] = {
      "string.find(t, n, 1, true)",
      "pcall(string.find, t, n, 1, true) print('caught')",
      "t:find(n, 1, 'plain')",
  };
  for (const char *call : calls)
  {
    TestSupport::CLogMark log;
    DWORD start = GetTickCount();
    EXPECT_EQ("", Run(std::string("<lua>local t = string.rep('a', 2 * 1024 * 1024) "
                                  "local n = string.rep('a', 1024 * 1024) .. 'b' ") +
                      call + "</lua>"))
        << call;
    EXPECT_LT(GetTickCount() - start, 5000u) << call;
    EXPECT_TRUE(text.WasStopped()) << call;
    EXPECT_EQ(1, log.Count("Error: Lua blocks of effect GUARD.XML stopped: time limit of 200 ms reached")) << call;
  }
}

// os.date runs one strftime for every conversion, whatever it yields: a
// format with more conversions than the time left allows is refused before
// it starts, as a pattern too complex is; short formats work as before.
TEST_F(LuaGuardTest, ADateFormatTooLongForTheTimeLeftIsRefused)
{
  SetTimeLimit(100);
  TestSupport::CLogMark log;
  DWORD start = GetTickCount();
  EXPECT_EQ("after", Run("<lua>local s = os.date(string.rep('%d', 10000000)) print(#s)</lua>"
                         "<lua>print('after')</lua>"));
  EXPECT_LT(GetTickCount() - start, 3000u);
  EXPECT_EQ(1, log.Count("date format of 10000000 conversions too long for the time left"));
  SetTimeLimit(10000);
  EXPECT_EQ("1970 4", Run("<lua>print(os.date('!%Y', 0), ' ', #os.date('%H%M'))</lua>"));
}

// A gmatch iterator searches again on every call (the whole subject once
// it has run out): each call is held against the time left then, not only
// the call that made it.
TEST_F(LuaGuardTest, EveryCallOfAGmatchIteratorIsBounded)
{
  state->RegisterFunction(AdvanceClock, "AdvanceClock");
  state->SetClock(TestClock);
  // A lazy item before a literal over 199 bytes: 3 * 200 * 200 steps a
  // search, 6 ms at the matcher's rate; 100 ms allowed.
  SetTimeLimit(100);
  const std::string make = "local it = string.gmatch(string.rep('a', 199), 'a-b') ";
  TestSupport::CLogMark allowed;
  EXPECT_EQ("nil", Run("<lua>" + make + "AdvanceClock(90) print(tostring((it())))</lua>")) << allowed.Text();
  TestSupport::CLogMark log;
  EXPECT_EQ("", Run("<lua>" + make + "AdvanceClock(97) print(tostring((it())))</lua>"));
  EXPECT_EQ(1, log.Count("pattern too complex for a subject of 199 bytes"));
  // Iterating works as before.
  EXPECT_EQ("a,b,c,", Run("<lua>for w in ('a b c'):gmatch('%a') do print(w, ',') end</lua>"));
}

// A budget held across runs counts the time of its runs, not the host's
// work between them; carried from one holder to the next, it stops the
// runs of later holders at once when it is spent, and a fresh budget is
// not touched by it.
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
  }
  for (int holder = 0; holder < 2; ++holder)
  {
    TestSupport::CLogMark log;
    CLuaRunBudget budget(state, &carried);
    EXPECT_EQ("", Run("<lua>print('never')</lua><lua>print('never')</lua>"));
    EXPECT_TRUE(text.WasStopped());
    EXPECT_EQ(1, log.Count("Error: Lua blocks of effect GUARD.XML not run: the budget the runs share is spent "
                           "(time limit of 100 ms reached)\n"))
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

// What a block writes to the log, and the message of its error, stay on the
// lines they are part of: their control characters are escaped.
TEST_F(LuaGuardTest, TextOfTheBlocksCannotStartLogLinesOfItsOwn)
{
  TestSupport::CLogMark log;
  Run("<lua>PrintToLog('a\\r\\n12:00:00:0000 - forged')</lua><lua>error('b\\n12:00:00:0000 - forged', 0)</lua>");
  EXPECT_EQ(1, log.Count("GUARD.XML(0) - a\\r\\n12:00:00:0000 - forged \n")) << log.Text();
  EXPECT_EQ(1, log.Count("Error message: b\\n12:00:00:0000 - forged\n")) << log.Text();
  EXPECT_EQ(0, log.Count("\n12:00:00:0000 - forged"));
}
