// The Lua runtime of effect texts and texts with Lua blocks.
#include "EffectsFixtures.h"

#include "Engine/Effects/LuaMetaText.h"

#include <lua.hpp>

using namespace EffectsTest;

namespace
{
  // A manager on an in-memory storage configures the one Lua state.
  class LuaTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      EffectManager::DestroyInstance();
      manager = EffectManager::Instance(&storage);
    }
    void TearDown() override { EffectManager::DestroyInstance(); }

    // The output of a text run once with the values.
    std::string Run(const std::string &source, const MetaVariableMap *variables = NULL)
    {
      text.SetLuaState(manager->GetLuaState());
      text.SetSource(source.data(), source.size());
      text.Split();
      return text.Update(variables).output;
    }

    TestSupport::CMemoryStorage storage;
    EffectManager *manager = NULL;
    CLuaMetaText text;
  };

  // A clock that moves 10 ms every time it is read, and one that stands
  // still.
  uint64_t g_steppingNow = 5000;
  uint64_t SteppingClock() { return g_steppingNow += 10; }
  uint64_t StoppedClock() { return 5000; }
}

TEST_F(LuaTest, PrintCollectsStringsAndNumbers)
{
  EXPECT_EQ("a1b", Run("<lua>print('a', 1, 'b')</lua>"));
  EXPECT_EQ("2.5", Run("<lua>print(2.5)</lua>"));

  TestSupport::CLogMark log;
  // The arguments before the bad one are kept.
  EXPECT_EQ("x", Run("<lua>print('x', {})</lua>"));
  EXPECT_EQ(1, log.Count("Error CLuaMetaText::Update in block:\n"));
  EXPECT_EQ(1, log.Count("incorrect argument"));
}

TEST_F(LuaTest, PrintToLogNamesTheContextAndBlock)
{
  GetEffectLuaContext().logContextName = "GOLD.XML";
  TestSupport::CLogMark log;
  Run("<lua></lua><lua></lua><lua>PrintToLog('x')</lua>");
  EXPECT_EQ(1, log.Count("GOLD.XML(2) - x \n"));
  GetEffectLuaContext().logContextName.clear();
}

// Effect files can come with a downloaded scene: their Lua reaches neither
// files nor programs.
TEST_F(LuaTest, BlocksRunInASandbox)
{
  EXPECT_EQ("table table table table", Run("<lua>print(type(string), ' ', type(table), ' ', type(math), ' ', "
                                           "type(os))</lua>"));
  const char *const absent[] = {"io", "package", "debug", "ffi", "jit", "dofile", "loadfile", "load",
                                "loadstring", "newproxy", "os.execute", "os.getenv", "os.remove", "os.rename",
                                "os.exit", "os.tmpname", "os.setlocale"};
  for (const char *name : absent)
    EXPECT_EQ("nil", Run(std::string("<lua>print(tostring(") + name + "))</lua>")) << name;
  const char *const present[] = {"os.clock", "os.time", "os.date", "os.difftime", "pcall", "xpcall",
                                 "coroutine.resume", "setmetatable", "tostring", "string.format"};
  for (const char *name : present)
    EXPECT_EQ("function", Run(std::string("<lua>print(type(") + name + "))</lua>")) << name;

  // A shell command cannot run, whatever way a block tries.
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  std::string marker = std::string(folder) + "orvane_lua_sandbox_marker";
  DeleteFileA(marker.c_str());
  std::string command = "echo x > " + marker;
  for (char &c : command)
    if (c == '\\')
      c = '/';
  Run("<lua>pcall(os.execute, 'cmd /c " + command + "') pcall(function() io.popen('" + command +
      "') end) pcall(function() require('ffi') end)</lua>");
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(marker.c_str()));
}

// The endless loop and the allocation bombs of a block stop the run with a
// line that names the effect, however the block tries to catch the stop.
TEST_F(LuaTest, RunAndMemoryLimitsStopABlock)
{
  struct
  {
    const char *code;
    const char *reason;
  } cases[] = {
      {"while true do end", "run limit of 50000000 instructions reached"},
      {"local i = 0 while true do i = i + 1 end", "run limit"},
      {"while true do pcall(function() while true do end end) end", "run limit"},
      {"while true do xpcall(function() while true do end end, function() while true do end end) end",
       "run limit"},
      {"local co = coroutine.wrap(function() while true do end end) while true do pcall(co) end", "run limit"},
      {"local s = 'x' while true do s = s .. s end", "memory limit of 67108864 bytes reached"},
      {"local t = {} for i = 1, 1000 do t[i] = string.rep(string.char(i % 256, math.floor(i / 256)), 1000000) end",
       "memory limit"},
      // What the host keeps for the run counts too: printed text, and the
      // names read from Variable.
      {"local s = string.rep('x', 8 * 1024 * 1024) for i = 1, 20 do print(s) end", "memory limit"},
      {"for i = 1, 100000 do local v = Variable[string.rep('v', 2000) .. i] end", "memory limit"},
  };
  GetEffectLuaContext().logContextName = "LOOP.XML";
  // On a busy machine the clock could stop a block before the limit under
  // test: the clock waits here.
  LuaState *state = manager->GetLuaState();
  const uint64_t instructions = state->GetInstructionLimit();
  const size_t memory = state->GetMemoryLimit();
  state->SetLimits(instructions, memory, 3600000);
  for (const auto &c : cases)
  {
    TestSupport::CLogMark log;
    EXPECT_EQ("", Run(std::string("A<lua>print('first')</lua><lua>") + c.code + "</lua><lua>print('after')</lua>"))
        << c.code;
    EXPECT_TRUE(text.WasStopped()) << c.code;
    EXPECT_EQ(1, log.Count("Error: Lua blocks of effect LOOP.XML stopped: ")) << c.code;
    EXPECT_EQ(1, log.Count(c.reason)) << c.code << "\n" << log.Text();
    // The next run starts with a fresh budget.
    EXPECT_EQ("ok", Run("<lua>print('ok')</lua>"));
    EXPECT_FALSE(text.WasStopped());
  }

  // The run limit stops a block at the configured count, not at some
  // multiple of it: a loop that writes its round into a global takes two
  // instructions a round (the store and the loop's step), so the last round
  // written is half the limit, give or take the hook's interval and the
  // few instructions before the loop.
  {
    TestSupport::CLogMark log;
    EXPECT_EQ("", Run("<lua>for i = 1, 1e15 do rounds = i end</lua>"));
    EXPECT_EQ(1, log.Count("run limit of 50000000 instructions reached")) << log.Text();
    lua_State *L = state->GetState();
    ASSERT_NE(L, nullptr);
    lua_getglobal(L, "rounds");
    const double rounds = lua_tonumber(L, -1);
    lua_pop(L, 1);
    EXPECT_GE(rounds, instructions / 2 - 1000.0);
    EXPECT_LE(rounds, instructions / 2 + 1000.0);
  }

  // The clock is the last resort, for work no count sees: the interpreter
  // concatenating a long string into one it already holds writes 10 MB a
  // round and allocates nothing. (A clock that moves 10 ms at every look
  // stands for a slow machine.) The log says on a line of its own that the
  // clock, not a count, ended the run.
  state->SetLimits(instructions, memory, 300);
  state->SetClock(SteppingClock);
  TestSupport::CLogMark log;
  EXPECT_EQ("", Run("<lua>local s = string.rep('w', 10000000) while true do local t = s .. 'x' end</lua>"));
  EXPECT_EQ(1, log.Count("Error: Lua blocks of effect LOOP.XML stopped: time limit of 300 ms reached"))
      << log.Text();
  EXPECT_EQ(1, log.Count("Warning: the clock, not a count, stopped the Lua blocks of effect LOOP.XML"));
  state->SetClock(NULL);
  state->SetLimits(instructions, memory, 10000);
  GetEffectLuaContext().logContextName.clear();
}

// Pattern matching runs inside one library call, out of the count hook's
// sight: a match that would backtrack for hours is refused at once, while
// the patterns the engine's own modules use work as before.
TEST_F(LuaTest, PatternsThatWouldBacktrackForeverAreRefused)
{
  const char *const refused[] = {
      "string.find(string.rep('a', 60), string.rep('a-', 12) .. 'b')",
      "string.rep('a', 60):match(string.rep('a*', 12) .. 'b')",
      "for x in string.gmatch(string.rep('a', 300), '(a+)(a+)(a+)(a+)b') do end",
      "string.gsub(string.rep('(', 20000), '%b()%b()%b()', '')",
  };
  for (const char *code : refused)
  {
    TestSupport::CLogMark log;
    DWORD start = GetTickCount();
    EXPECT_EQ("", Run(std::string("<lua>") + code + "</lua>")) << code;
    EXPECT_LT(GetTickCount() - start, 5000u) << code;
    EXPECT_EQ(1, log.Count("pattern too complex for a subject of")) << code;
  }
  EXPECT_EQ("x 1|2 3|ab|4", Run("<lua>local s, n = ('x\\n'):gsub('\\n$', '') print(s, ' ', n, '|', "
                               "string.find('a.b+', '.b+', 1, true), ' ', string.find('abab', 'ab', 3), '|', "
                               "string.match('key=ab;', '=(%a+);'), '|', select(2, string.gsub('a b c d e', '%s', '')))"
                               "</lua>"));
}

// A meta effect whose blocks are stopped is left out like any broken effect.
TEST_F(LuaTest, AStoppedMetaEffectHasNoTechniques)
{
  std::string source = "<Effect><lua>while true do end</lua><Technique><Name>T</Name><Pass/></Technique></Effect>";
  std::shared_ptr<Effect> effect =
      LoadEffectText(source.data(), source.size(), "ENDLESS.XML", manager->GetLuaState());
  ASSERT_TRUE(effect->IsMeta());
  TestSupport::CLogMark log;
  MakeMetaEffectWithoutStaticVariables(effect.get());
  EXPECT_TRUE(effect->IsCompiled());
  EXPECT_EQ(0, effect->GetTechniqueCount());
  EXPECT_EQ(1, log.Count("Error: Lua blocks of effect ENDLESS.XML stopped: run limit"));
}

TEST_F(LuaTest, VariableReadsTheMapAndListsWhatIsMissing)
{
  int32_t allBits = -1;
  int32_t seven = 7;
  MetaVariableMap map = {{"Foo", &allBits}, {"Bar", &seven}, {"Null", NULL}};
  EXPECT_EQ("-1 7 0 0", Run("<lua>print(Variable.Foo, ' ', Variable.Bar, ' ', Variable.Null, ' ', "
                            "Variable.Missing)</lua>",
                            &map));
  text.Update(&map);
  EXPECT_EQ(std::set<std::string>{"Missing"}, text.Update(&map).unresolved);
  // Numbers are looked up by their text.
  int32_t three = 3;
  MetaVariableMap numbered = {{"1", &three}};
  EXPECT_EQ("3", Run("<lua>print(Variable[1])</lua>", &numbered));
}

TEST_F(LuaTest, RequireLoadsEachModuleOncePerRun)
{
  storage.Add("LIB.LUA", "loads = (loads or 0) + 1\nfunction Twice(x) return 2 * x end\n");
  storage.Add("BAD.LUA", "function (\n");
  std::string source = "<lua>require('lib.lua') require('lib.lua', 'lib.lua') print(loads, Twice(4))</lua>";
  EXPECT_EQ("18", Run(source));
  // The next run starts from a fresh state and loads it again.
  EXPECT_EQ("18", text.Update(NULL).output);

  TestSupport::CLogMark log;
  EXPECT_EQ("after", Run("<lua>require('bad.lua') print('after')</lua>"));
  EXPECT_EQ(1, log.Count("Error LoadLuaLibraries in file 'BAD.LUA' = 1 \n"));
  EXPECT_EQ(0, storage.openFiles);

  TestSupport::CLogMark bad;
  Run("<lua>require(print)</lua>");
  EXPECT_EQ(1, bad.Count("incorrect argument"));
}

// A module name is a name, never a pattern over the storage.
TEST_F(LuaTest, RequireFindsAModuleByItsExactName)
{
  storage.Add("LIB.LUA", "loads = (loads or 0) + 1\n");
  storage.Add("LIBX.LUA", "loads = (loads or 0) + 10\n");
  storage.Add("PICTURE.JPG", "not lua at all");
  const char *const names[] = {".*", "lib.*", "l.b.lua", "LIB.LU.", "[a-z]*.lua", "(lib).lua", "lib|libx"};
  for (const char *name : names)
  {
    TestSupport::CLogMark log;
    storage.opens = 0;
    EXPECT_EQ("none", Run(std::string("<lua>require('") + name + "') print(loads or 'none')</lua>")) << name;
    EXPECT_EQ(0, storage.opens) << name;
    EXPECT_EQ(0, log.Count("LoadLuaLibraries")) << name;
  }
  // Letter case still does not matter.
  EXPECT_EQ("1", Run("<lua>require('Lib.lua') print(loads)</lua>"));
  EXPECT_EQ("11", Run("<lua>require('lib.lua', 'libx') print(loads)</lua>"));

  // A name longer than any path is no name: the storages' name matching
  // would go as deep into the stack as the name is long.
  TestSupport::CLogMark log;
  storage.opens = 0;
  EXPECT_EQ("after", Run("<lua>require(string.rep('a', 300000)) print('after')</lua>"));
  EXPECT_EQ(0, storage.opens);
  EXPECT_EQ(1, log.Count("Error LoadLuaLibraries: a module name of 300000 characters is too long\n"));
}

TEST_F(LuaTest, SplitAndOutput)
{
  Run("A<lua>print('x')</lua>B<lua></lua>C");
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), text.GetLiteralParts());
  EXPECT_EQ(2u, text.GetBlocks().size());
  EXPECT_EQ("AxBC", text.GetOutput());

  // Printed line feeds become CR LF; literal ones stay.
  EXPECT_EQ("a\nb\r\nc\r\nd", Run("a\nb<lua>print('\\nc\\r\\nd')</lua>"));
  // A missing close tag keeps the text literal.
  EXPECT_EQ("x<lua>print(1)", Run("x<lua>print(1)"));
  EXPECT_FALSE(text.HasBlocks());
}

TEST_F(LuaTest, TextWithoutBlocksNeedsNoState)
{
  CLuaMetaText plain;
  std::string source = "no blocks here";
  plain.SetSource(source.data(), source.size());
  plain.Split();
  EXPECT_FALSE(plain.HasBlocks());
  EXPECT_EQ(source, plain.Update(NULL).output);
  EXPECT_TRUE(plain.IsUpToDate());

  // Blocks without a state are left empty with a log line.
  CLuaMetaText orphan;
  std::string withBlock = "a<lua>print(1)</lua>b";
  orphan.SetSource(withBlock.data(), withBlock.size());
  orphan.Split();
  TestSupport::CLogMark log;
  EXPECT_EQ("ab", orphan.Update(NULL).output);
  EXPECT_EQ(1, log.Count("no Lua state"));
}

TEST_F(LuaTest, FailingBlocksAreReportedAndLaterBlocksRun)
{
  TestSupport::CLogMark log;
  EXPECT_EQ("[]ok", Run("[<lua>print('partial' .. )</lua>]<lua>print('ok')</lua>"));
  std::string text = log.Text();
  EXPECT_NE(std::string::npos, text.find("Error CLuaMetaText::Update in block:\n"));
  EXPECT_NE(std::string::npos, text.find("print('partial' .. )\n"));
  EXPECT_NE(std::string::npos, text.find("Error message: "));

  // A runtime error keeps what was printed before it.
  EXPECT_EQ("before", Run("<lua>print('before') error('stop')</lua>"));
}

// A failing block's code is logged line by line, each line stamped, marked
// as code with its number and escaped: a line of the code that looks like a
// stamped one or like a line of the engine, or a carriage return or
// separator inside a line, cannot pass for a line of the log.
TEST_F(LuaTest, AFailingBlocksCodeCannotForgeLogLines)
{
  TestSupport::CLogMark log;
  Run("<lua>x = 1\r\n12:00:00:0000 - forged\nSettings: everything fine\n"
      "y = 'a\rb\xe2\x80\xa8" "c \\n'\nerror('stop')</lua>");
  std::string text = log.Text();
  for (const char *forged : {"\n12:00:00:0000 - forged", " - 12:00:00:0000 - forged", " - Settings: everything fine"})
    EXPECT_EQ(0, log.Count(forged)) << forged << "\n" << text;
  EXPECT_EQ(0, log.Count("\r")) << text;
  size_t code = text.find("Error CLuaMetaText::Update in block:\n");
  ASSERT_NE(std::string::npos, code) << text;
  std::string lines = text.substr(code);
  // Each line of the code on its own stamped line, ended by the log.
  for (const char *line : {"  code 1| x = 1\n", "  code 2| 12:00:00:0000 - forged\n", "  code 3| Settings: everything fine\n",
                           "  code 4| y = 'a<U+000D>b<U+2028>c \\n'\n", "  code 5| error('stop')\n"})
    EXPECT_NE(std::string::npos, lines.find(std::string(" - ") + line)) << line << "\n" << text;
  EXPECT_NE(std::string::npos, lines.find("Error message: ")) << text;
}

TEST_F(LuaTest, GlobalsLastOneRun)
{
  std::string source = "<lua>function F() return 'f' end</lua><lua>print(F())</lua>";
  EXPECT_EQ("f", Run(source));
  EXPECT_EQ("gone", Run("<lua>print(F and 'still' or 'gone')</lua>"));
}

TEST_F(LuaTest, LongBlocksSplitWithoutTrouble)
{
  std::string code(200000, ' ');
  std::string source = "<lua>" + code + "print('end')</lua>";
  EXPECT_EQ("end", Run(source));
}

namespace
{
  struct TReentry
  {
    const char *function;
    const char *code;
  };
  // Each recurses through one library call that calls back into Lua, with
  // no end of its own.
  const TReentry kReentries[] = {
      {"pcall", "local function f() pcall(f) end f()"},
      {"xpcall", "local function f() xpcall(f, function(e) return e end) end f()"},
      {"coroutine.resume", "local function f() coroutine.resume(coroutine.create(f)) end f()"},
      {"coroutine.wrap", "local function f() coroutine.wrap(f)() end f()"},
      {"string.gsub function", "local function f() string.gsub('x', 'x', f) end f()"},
      {"string.gsub table", "local t t = setmetatable({}, {__index = function() return (string.gsub('x', 'x', t)) end}) "
                            "string.gsub('x', 'x', t)"},
      {"string.format __tostring", "local t t = setmetatable({}, {__tostring = function() return string.format('%s', t) "
                                   "end}) string.format('%s', t)"},
      {"table.sort comparator", "local function f(a, b) table.sort({1, 2, 3}, f) return a < b end "
                                "table.sort({1, 2, 3}, f)"},
      {"table.sort __lt", "local mt = {} mt.__lt = function() table.sort({setmetatable({}, mt), setmetatable({}, mt)}) "
                          "return false end table.sort({setmetatable({}, mt), setmetatable({}, mt)})"},
      {"os.time __index", "local t t = setmetatable({}, {__index = function() return os.time(t) end}) os.time(t)"},
      {"string method", "local function f() ('x'):gsub('.', f) end f()"},
      {"mixed", "local g local function f() coroutine.wrap(g)() end g = function() pcall(string.gsub, 'x', 'x', f) end "
                "f()"},
  };
}

// Library calls that call back into Lua nest on the C stack, below the
// Lua stack's own limit: a block that recurses through them is stopped
// before the stack runs out, like any block that reaches a limit, and the
// next run is not affected.
TEST_F(LuaTest, RecursionThroughLibraryCallsStopsTheRun)
{
  GetEffectLuaContext().logContextName = "DEEP.XML";
  for (const TReentry &c : kReentries)
  {
    TestSupport::CLogMark log;
    EXPECT_EQ("", Run(std::string("<lua>print('first')</lua><lua>") + c.code + "</lua><lua>print('after')</lua>"))
        << c.function;
    EXPECT_TRUE(text.WasStopped()) << c.function;
    EXPECT_EQ(1, log.Count("Error: Lua blocks of effect DEEP.XML stopped: library calls nested more than 48 deep\n"))
        << c.function << "\n" << log.Text();
    EXPECT_EQ("ok", Run("<lua>print('ok')</lua>")) << c.function;
  }
  // Calls the VM makes itself (tostring's __tostring, an error handler
  // that fails again) stay off the C stack: the VM's own limits end them.
  const char *const inVm[] = {
      "local t t = setmetatable({}, {__tostring = function() return tostring(t) end}) tostring(t)",
      "local function h(e) xpcall(error, h) return e end xpcall(error, h)",
  };
  for (const char *code : inVm)
  {
    Run(std::string("<lua>") + code + "</lua>");
    EXPECT_EQ("ok", Run("<lua>print('ok')</lua>")) << code;
  }
  GetEffectLuaContext().logContextName.clear();
}

// The depth bound itself: nesting up to it runs, one more level stops.
TEST_F(LuaTest, LibraryCallsNestUpToTheBound)
{
  auto nest = [](int depth) {
    return "local function f(d) if d == 0 then return 'deep' end local ok, r = pcall(f, d - 1) return r end print(f(" +
           std::to_string(depth) + "))";
  };
  EXPECT_EQ("deep", Run("<lua>" + nest(LuaState::kMaxCallDepth) + "</lua>"));
  EXPECT_FALSE(text.WasStopped());
  EXPECT_EQ("", Run("<lua>" + nest(LuaState::kMaxCallDepth + 1) + "</lua>"));
  EXPECT_TRUE(text.WasStopped());

  // A level is given back when its call fails.
  EXPECT_EQ("deep", Run("<lua>for i = 1, 100 do pcall(error) pcall(string.gsub, 'x', 'x', error) "
                        "pcall(table.sort, {1, 2}, error) pcall(coroutine.wrap(error)) end " +
                        nest(LuaState::kMaxCallDepth) + "</lua>"));
}

// The guard bounds the whole of one call, not only its quantifiers: long
// literals, long sets, back-references and frontiers each cost a step per
// character they compare. A call whose worst case the count could not pay
// for is refused before it starts.
TEST_F(LuaTest, OnePatternCallCannotOutrunTheCount)
{
  const char *const slow[] = {
      "string.find(string.rep('a', 100000), string.rep('a', 10000) .. 'b')",
      "string.find(string.rep('a', 100000), '[' .. string.rep('b', 10000) .. 'a]c')",
      "string.match(string.rep('a', 100000), '(' .. string.rep('a', 5000) .. ')%1b')",
      "string.find(string.rep('a', 100000), '%f[' .. string.rep('b', 10000) .. ']')",
      "string.gsub(string.rep('a', 100000), string.rep('a', 10000) .. 'b', '')",
  };
  for (const char *code : slow)
  {
    TestSupport::CLogMark log;
    DWORD start = GetTickCount();
    EXPECT_EQ("after", Run(std::string("<lua>") + code + "</lua><lua>print('after')</lua>")) << code;
    EXPECT_LT(GetTickCount() - start, 1000u) << code;
    EXPECT_EQ(1, log.Count("pattern too complex for a subject of 100000 bytes")) << code;
  }
}

// table.sort without a comparator compares in C, where the count hook never
// looks: the sandbox gives it a Lua comparator, so the count sees a long
// sort like any loop; sorting itself works as before.
TEST_F(LuaTest, ALongSortIsSeenByTheCount)
{
  EXPECT_EQ("1 2 3|a b c", Run("<lua>local t = {3, 1, 2} table.sort(t) local u = {'c', 'a', 'b'} table.sort(u) "
                               "print(table.concat(t, ' '), '|', table.concat(u, ' '))</lua>"));
  TestSupport::CLogMark bad;
  Run("<lua>table.sort({1, 'x', {}})</lua>");
  EXPECT_EQ(1, bad.Count("attempt to compare"));

  GetEffectLuaContext().logContextName = "SORT.XML";
  LuaState *state = manager->GetLuaState();
  state->SetClock(StoppedClock);
  TestSupport::CLogMark log;
  EXPECT_EQ("", Run("<lua>local t = {} for i = 1, 2000000 do t[i] = (i * 7919) % 1000003 end table.sort(t) "
                    "print('sorted')</lua>"));
  EXPECT_TRUE(text.WasStopped());
  EXPECT_EQ(1, log.Count("Error: Lua blocks of effect SORT.XML stopped: run limit of 50000000 instructions reached"));
  state->SetClock(NULL);
  GetEffectLuaContext().logContextName.clear();
}


namespace
{
  // CallAtBound(name, subject, pattern, steps): calls string[name] with the
  // count set so that exactly `steps` pattern steps are left when the guard
  // looks, and puts the count back; "ran", or the error.
  int CallAtBound(lua_State *L)
  {
    LuaState *state = LuaState::FromState(L);
    const uint64_t limit = state->GetInstructionLimit();
    const double used = (double)limit - state->GetPatternStepAllowance() / LuaState::kPatternStepsPerCount;
    const double steps = luaL_checknumber(L, 4);
    state->SetLimits((uint64_t)(used + steps / LuaState::kPatternStepsPerCount), state->GetMemoryLimit(),
                     state->GetTimeLimit());
    lua_getglobal(L, "string");
    lua_getfield(L, -1, luaL_checkstring(L, 1));
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    int status = lua_pcall(L, 2, 0, 0);
    state->SetLimits(limit, state->GetMemoryLimit(), state->GetTimeLimit());
    if (status == 0)
      lua_pushstring(L, "ran");
    return 1;
  }
}

// The bound is the steps the count has left: a match whose worst case is
// exactly the bound runs, one more byte of subject is refused.
TEST_F(LuaTest, PatternBoundRunsAtTheBoundAndRefusesPastIt)
{
  struct
  {
    int steps;
    const char *function;
    int lengthAtBound;
    const char *pattern;
  } cases[] = {
      // Every start tries one literal: 2 (n + 1) steps.
      {60000, "find", 29999, "x"},
      // A lazy item before a literal: 3 (n + 1)^2 steps.
      {120000, "find", 199, "a-b"},
      // Anchored, a set of three: 7 (n + 1) steps.
      {140000, "match", 19999, "^[abc]*$"},
  };
  manager->GetLuaState()->RegisterFunction(CallAtBound, "CallAtBound");
  for (const auto &c : cases)
  {
    for (int extra = 0; extra <= 1; ++extra)
    {
      std::string call = std::string("CallAtBound('") + c.function + "', string.rep('a', " +
                         std::to_string(c.lengthAtBound + extra) + "), '" + c.pattern + "', " +
                         std::to_string(c.steps) + ")";
      std::string output = Run("<lua>print(" + call + ")</lua>");
      if (extra == 0)
        EXPECT_EQ("ran", output) << call;
      else
        EXPECT_NE(std::string::npos, output.find("string." + std::string(c.function) + ": pattern too complex"))
            << call << ": " << output;
    }
  }
}

// What the blocks of one effect cause to be logged is bounded: a flood of
// PrintToLog and a huge block that fails to compile each leave at most the
// allowance and one line that says how much was left out.
TEST_F(LuaTest, LogTextOfAnEffectIsBounded)
{
  GetEffectLuaContext().logContextName = "LOUD.XML";
  struct
  {
    std::string source;
    uint64_t bytes; // what the blocks would have logged
  } cases[] = {
      // 14 bytes of prefix, 1,000 of text, 2 of end per line.
      {"<lua>for i = 1, 20000 do PrintToLog(string.rep('x', 1000)) end</lua>", 20000ull * 1016},
      {"<lua>x = " + std::string(3000000, '1') + " +</lua>", 0},
  };
  for (const auto &c : cases)
  {
    TestSupport::CLogMark log;
    Run(c.source);
    std::string text = log.Text();
    EXPECT_LT(text.size(), LuaState::kLogAllowance + 4096) << c.source.substr(0, 40);
    EXPECT_EQ(1, log.Count("Lua blocks of effect LOUD.XML: ")) << c.source.substr(0, 40);
    EXPECT_EQ(1, log.Count(" bytes of log text left out\n")) << c.source.substr(0, 40);
    if (c.bytes)
    {
      EXPECT_EQ(1, log.Count(std::to_string(c.bytes - LuaState::kLogAllowance) + " bytes of log text left out"));
    }
  }
  // A quiet effect gets no such line.
  TestSupport::CLogMark log;
  Run("<lua>PrintToLog('x')</lua>");
  EXPECT_EQ(0, log.Count("left out"));
  GetEffectLuaContext().logContextName.clear();
}

// The tags are found as text, whatever characters they hold, and a long
// block between tags that would be special characters of a regular
// expression splits like any other.
TEST_F(LuaTest, TagsAreFoundAsText)
{
  text.SetTags("[lua]", "[/lua]");
  EXPECT_EQ("AxB[lua]", Run("A[lua]print('x')[/lua]B[lua]"));
  text.SetTags("<?lua", "?>");
  EXPECT_EQ("<x>end", Run("<<?lua print('x') ?>>" + std::string("<?lua") + std::string(200000, ' ') +
                          "print('end')?>"));
  EXPECT_EQ(2u, text.GetBlocks().size());
}
