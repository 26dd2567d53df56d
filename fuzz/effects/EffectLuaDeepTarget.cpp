// EffectLuaDeepTarget.cpp: Lua blocks built to reach the limits that live
// inside library calls: recursion through every library function that
// calls back into Lua (alone, mutually, bounded near the nesting bound or
// not at all, under protected calls that try to swallow the stop) and
// pattern matches whose cost is in long literals, sets, back-references,
// frontiers, balances and quantifiers over long subjects. Every input must
// end within the run limits: refused (a stopped run: no techniques, one
// line naming the effect) or accepted, never a crash or a hang.
#include "effects/EffectFuzz.h"

#include "core/FuzzSupport.h"

#include <string.h>


namespace
{
  const char kInputName[] = "FUZZDEEP.XML";

  std::string MetaEffect(const std::string &code) { return LuaMetaEffect("Fuzz.Deep", code); }

  template <size_t N> const char *PickOne(const char *const (&list)[N], CFuzzRandom &random)
  {
    return list[random.Below(N)];
  }

  void ReplaceAll(std::string &text, const std::string &what, const std::string &with)
  {
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
      text.replace(pos, what.size(), with);
  }

  // A call that calls the function F back from inside a library function.
  std::string ReenteringCall(const std::string &function, CFuzzRandom &random)
  {
    static const char *const kCalls[] = {
        "pcall(F)",
        "select(2, pcall(F))",
        "xpcall(F, function(e) return e end)",
        "xpcall(error, function(e) F() return e end)",
        "xpcall(F, F)",
        "coroutine.resume(coroutine.create(F))",
        "coroutine.wrap(F)()",
        "coroutine.wrap(function() coroutine.yield(F()) end)()",
        "string.gsub('xy', '.', F)",
        "('x'):gsub('x', F)",
        "string.gsub('x', 'x', setmetatable({}, {__index = function() return F() end}))",
        "string.format('%s', setmetatable({}, {__tostring = function() return tostring(F()) end}))",
        "tostring(setmetatable({}, {__tostring = function() return tostring(F()) end}))",
        "table.sort({3, 1, 2}, function(a, b) F() return a < b end)",
        "table.sort({setmetatable({}, {__lt = function() F() return false end}), "
        "setmetatable({}, {__lt = function() F() return false end})})",
        "os.time(setmetatable({}, {__index = function() F() return 1 end}))",
        "setmetatable({}, {__index = function() return F() end}).x",
        "setmetatable({}, {__call = function() return F() end})()",
        "(setmetatable({}, {__concat = function() return F() end}) .. 'x')",
    };
    std::string call = PickOne(kCalls, random);
    ReplaceAll(call, "F", function);
    return call;
  }

  // Functions that call each other through library calls, with or without
  // an end, started from a protected call or not.
  std::string Recursion(CFuzzRandom &random)
  {
    static const char *const kBounds[] = {"1", "10", "46", "47", "48", "49", "50", "100", "1000", "1e9"};
    const size_t count = 1 + random.Below(3);
    std::string code = "local depth = 0 local f1, f2, f3 ";
    for (size_t i = 1; i <= count; ++i)
    {
      const std::string next = "f" + std::to_string(i % count + 1);
      code += "f" + std::to_string(i) + " = function() depth = depth + 1 ";
      if (!random.OneIn(3))
        code += std::string("if depth > ") + PickOne(kBounds, random) + " then return 'end' end ";
      code += "local r = " + ReenteringCall(next, random) + " ";
      if (random.OneIn(2))
        code += "depth = depth - 1 ";
      code += "return 'r' end ";
    }
    static const char *const kStarts[] = {"f1() ", "pcall(f1) ", "for i = 1, 3 do pcall(f1) depth = 0 end ",
                                          "coroutine.wrap(f1)() ", "while true do pcall(f1) end "};
    code += PickOne(kStarts, random);
    return code;
  }

  // A Lua expression of a long run of a piece.
  std::string Repeated(const char *piece, CFuzzRandom &random)
  {
    static const char *const kCounts[] = {"0", "1", "2", "10", "100", "1000", "5000", "10000", "100000"};
    return std::string("string.rep('") + piece + "', " + PickOne(kCounts, random) + ")";
  }

  std::string PatternItem(CFuzzRandom &random)
  {
    static const char *const kPieces[] = {"a", "b", "ab", "%a", ".", "%%", "x"};
    static const char *const kQuantifiers[] = {"", "", "*", "+", "-", "?"};
    switch (random.Below(8))
    {
    case 0: // a long literal
      return Repeated(PickOne(kPieces, random), random);
    case 1: // a long set
      return "'[' .. " + Repeated("b", random) + " .. 'a]" + PickOne(kQuantifiers, random) + "'";
    case 2: // a frontier with a long set
      return "'%f[' .. " + Repeated(random.OneIn(2) ? "b" : "%a", random) + " .. ']'";
    case 3: // a capture of a long literal and back-references to it
      return "'(' .. " + Repeated("a", random) + " .. ')' .. " + Repeated("%1", random);
    case 4:
      return random.OneIn(2) ? "'%b()'" : "'%bab'";
    case 5:
      return random.OneIn(2) ? "'('" : "')'";
    case 6:
      return random.OneIn(2) ? "'^'" : "'$'";
    default:
      return std::string("'") + PickOne(kPieces, random) + PickOne(kQuantifiers, random) + "'";
    }
  }

  // One pattern call over a long subject.
  std::string PatternCall(CFuzzRandom &random)
  {
    static const char *const kSubjects[] = {"a", "ab", "(", "()", "aab", "x"};
    std::string subject = Repeated(PickOne(kSubjects, random), random);
    std::string pattern = PatternItem(random);
    for (size_t i = 0, n = random.Below(6); i < n; ++i)
      pattern += " .. " + PatternItem(random);
    static const char *const kCalls[] = {
        "string.find(S, P)", "string.find(S, P, 1, true)", "string.find(S, P, -3)", "string.match(S, P)",
        "(S):match(P)", "for m in string.gmatch(S, P) do end", "string.gsub(S, P, '%0%0')",
        "string.gsub(S, P, function(m) return m end)", "string.gsub(S, P, {})", "string.gsub(S, P, '', 3)"};
    std::string call = PickOne(kCalls, random);
    ReplaceAll(call, "S", "(" + subject + ")");
    ReplaceAll(call, "P", "(" + pattern + ")");
    return random.OneIn(3) ? "pcall(function() " + call + " end) " : call + " ";
  }

  std::string DeepBlock(CFuzzRandom &random)
  {
    std::string code;
    for (size_t i = 0, n = 1 + random.Below(3); i < n; ++i)
      code += random.OneIn(2) ? "do " + Recursion(random) + "end " : PatternCall(random);
    if (random.OneIn(2))
      code += "print('<RenderState State=\"Lighting\" Value=\"1\"/>') ";
    return code;
  }

  class CEffectLuaDeepTarget : public CFuzzTarget
  {
  public:
    CEffectLuaDeepTarget() : CFuzzTarget("effect-lua-deep"), m_random(0x5eed) {}

    void Init() override { InitEffectFuzzing(); }

    void Seeds(std::vector<std::string> &seeds) override
    {
      for (int i = 0; i < 64; ++i)
        seeds.push_back(MetaEffect(DeepBlock(m_random)));
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      size_t open = input.find(kLuaPassOpen);
      size_t close = open == std::string::npos ? open : input.find(kLuaPassClose, open);
      if (close == std::string::npos || random.OneIn(4))
        return MutateLuaBlock(input, random);
      const size_t start = open + strlen(kLuaPassOpen);
      if (random.OneIn(2))
        input.replace(start, close - start, DeepBlock(random));
      else
        input.insert(start + random.Below(close - start + 1), " " + DeepBlock(random));
      return true;
    }

    bool Run(const std::string &input) override { return RunLuaMetaEffect(input, kInputName, m_stops); }

  private:
    CFuzzRandom m_random;
    uint64_t m_stops = 0;
  };

  ORVANE_FUZZ_TARGET(CEffectLuaDeepTarget);
}
