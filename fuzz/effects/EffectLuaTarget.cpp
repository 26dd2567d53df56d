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
          // Number arguments that set a library call's work, and os.date
          // formats and times the C runtimes do not share.
          "local t = {1, 2, 3} table.insert(t, 2^31, 4) table.insert(t, -2^31, 4)",
          "local t = {} for i = 1, 1e7 do local a = unpack(t, 1, 7990) end",
          "local function f(...) for i = 1, 1e7 do local a = select(2, ...) end end f(unpack({}, 1, 7990))",
          "local s = string.rep('x', 8000) for i = 1, 1e7 do local a = s:byte(1, 7999) end",
          "for i = 1, 1e6 do local s = string.rep('', 1e6, 'x') .. string.rep('y', 1e6) end",
          "local s = string.rep('x', 1e6) for i = 1, 1e7 do local t = s:sub(2, -1):upper() end",
          "local t = {} for i = 1, 99 do t[i] = 5e-324 end print(string.format(string.rep('%.99e', 99), unpack(t)))",
          "local t = {} for i = 1, 1000 do t[i] = '' end for i = 1, 1e7 do table.concat(t, '', 1, 2^31 - 1) end",
          "local s = string.rep('1', 100000) for i = 1, 1e7 do local n = tonumber(s, 16) end",
          "local function d(n) if n > 0 then d(n - 1) return end for i = 1, 1e5 do pcall(getfenv, 1e9) "
          "pcall(setfenv, -1, {}) pcall(error, 'x', 2^31) end end d(3000)",
          "collectgarbage('setpause', 0) collectgarbage('setstepmul', 0) for i = 1, 1e5 do collectgarbage() end",
          "print(os.date('%Q'), os.date('%E'), os.date('%'), os.date('%#'), os.date('%#c|%#x|%#d', 0))",
          "print(os.date('!%Y', -1), os.date('%Y', 1e300), os.date('%c', 0/0), os.date('!*t', 2^40).year)",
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
