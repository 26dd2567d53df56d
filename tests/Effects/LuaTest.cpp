// The Lua runtime of effect texts and texts with Lua blocks.
#include "EffectsFixtures.h"

#include "Engine/LuaMetaText.h"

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

    MemoryStorage storage;
    EffectManager *manager = NULL;
    CLuaMetaText text;
  };
}

TEST_F(LuaTest, PrintCollectsStringsAndNumbers)
{
  EXPECT_EQ("a1b", Run("<lua>print('a', 1, 'b')</lua>"));
  EXPECT_EQ("2.5", Run("<lua>print(2.5)</lua>"));

  LogMark log;
  // The arguments before the bad one are kept.
  EXPECT_EQ("x", Run("<lua>print('x', {})</lua>"));
  EXPECT_EQ(1, log.Count("Error CLuaMetaText::Update in block:\n"));
  EXPECT_EQ(1, log.Count("incorrect argument"));
}

TEST_F(LuaTest, PrintToLogNamesTheContextAndBlock)
{
  GetEffectLuaContext().logContextName = "GOLD.XML";
  LogMark log;
  Run("<lua></lua><lua></lua><lua>PrintToLog('x')</lua>");
  EXPECT_EQ(1, log.Count("GOLD.XML(2) - x \n"));
  GetEffectLuaContext().logContextName.clear();
}

TEST_F(LuaTest, OnlyTheListedLibrariesAreOpen)
{
  EXPECT_EQ("table table table table nil nil nil",
            Run("<lua>print(type(string), ' ', type(table), ' ', type(math), ' ', type(os), ' ', "
                "tostring(io), ' ', tostring(package), ' ', tostring(debug))</lua>"));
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

  LogMark log;
  EXPECT_EQ("after", Run("<lua>require('bad.lua') print('after')</lua>"));
  EXPECT_EQ(1, log.Count("Error LoadLuaLibraries in file 'BAD.LUA' = 1 \n"));
  EXPECT_EQ(0, storage.openFiles);

  LogMark bad;
  Run("<lua>require(print)</lua>");
  EXPECT_EQ(1, bad.Count("incorrect argument"));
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
  LogMark log;
  EXPECT_EQ("ab", orphan.Update(NULL).output);
  EXPECT_EQ(1, log.Count("no Lua state"));
}

TEST_F(LuaTest, FailingBlocksAreReportedAndLaterBlocksRun)
{
  LogMark log;
  EXPECT_EQ("[]ok", Run("[<lua>print('partial' .. )</lua>]<lua>print('ok')</lua>"));
  std::string text = log.Text();
  EXPECT_NE(std::string::npos, text.find("Error CLuaMetaText::Update in block:\n"));
  EXPECT_NE(std::string::npos, text.find("print('partial' .. )\n"));
  EXPECT_NE(std::string::npos, text.find("Error message: "));

  // A runtime error keeps what was printed before it.
  EXPECT_EQ("before", Run("<lua>print('before') error('stop')</lua>"));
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
