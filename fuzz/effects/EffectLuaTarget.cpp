// EffectLuaTarget.cpp: the Lua meta text of an effect: its blocks run in
// the sandbox (with the engine's modules reachable through require) as a
// material runs them, the generated text read into techniques on the
// recording fake device. Seeds: the engine's own meta effects, and blocks
// that loop for ever, exhaust memory or backtrack for hours, each of which
// the run limits must turn into a refusal: a stopped run leaves the effect
// without techniques and says so in the log, naming the effect.
#include "effects/EffectFuzz.h"

#include "core/FuzzSupport.h"


namespace
{
  const char kInputName[] = "FUZZLUA.XML";

  std::string MetaEffect(const std::string &code) { return LuaMetaEffect("Fuzz.Lua", code); }

  class CEffectLuaTarget : public CFuzzTarget
  {
  public:
    CEffectLuaTarget() : CFuzzTarget("effect-lua") {}

    void Init() override { InitEffectFuzzing(); }

    void Seeds(std::vector<std::string> &seeds) override
    {
      for (const std::string &name : FindMainStorageFiles(".*\\.xml"))
      {
        std::string text = ReadMainStorageText(name);
        if (text.find("<lua>") != std::string::npos)
          seeds.push_back(text);
      }
      static const char *const kBlocks[] = {
          "print('<RenderState State=\"Lighting\" Value=\"', Variable.Light, '\"/>')",
          "require('BumpVS.lua') print(BumpDeclaration(BumpTexCoordCount({BumpChannel(Variable.BumpTexCoordIndex)})))",
          "require('EnvironmentBumpPS.lua') require('PhotoshopMathFP.lua')",
          "while true do end",
          "local i = 0 while true do i = i + 1 end",
          "while true do pcall(function() while true do end end) end",
          "local co = coroutine.wrap(function() while true do end end) while true do pcall(co) end",
          "local s = 'x' while true do s = s .. s end",
          "local t = {} while true do t[#t + 1] = string.rep('y', 4096) end",
          "print(string.rep('z', 2000000000))",
          "print(string.find(string.rep('a', 60), string.rep('a-', 12) .. 'b'))",
          "while true do local s = string.rep('w', 1000000) end",
          "local function f() return f() + 1 end f()",
          "print(string.find(string.rep('a', 200000), string.rep('a', 100000) .. 'b', 1, true))",
          "print(('x\\0y'):find('\\0', -2, 1), ('abc'):find('', 10, true))",
          "print(os.date(string.rep('%d%Q', 100000)))",
          "local it = string.gmatch(string.rep('a', 3000), 'a-b') while true do it() end",
          "PrintToLog('a\\r\\nb\\27') error('c\\nd')",
      };
      for (const char *block : kBlocks)
        seeds.push_back(MetaEffect(block));
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      return MutateLuaBlock(input, random);
    }

    bool Run(const std::string &input) override { return RunLuaMetaEffect(input, kInputName, m_stops); }

  private:
    uint64_t m_stops = 0;
  };

  ORVANE_FUZZ_TARGET(CEffectLuaTarget);
}
