// The engine's name patterns: the patterns the engine writes, matched and
// not, the submatches of the tuning alias, refused syntax, and texts long
// enough that a matcher recursing per character would overflow the stack or
// one backtracking per path would not finish.
#include "support/GTest.h"

#include <chrono>
#include <functional>
#include <random>
#include <regex>

#include "Engine/Utils/TextPattern.h"

namespace
{
  // The groups of a match as texts; "-" for a group that took no part.
  std::vector<std::string> GroupTexts(const std::string &text, const CTextPattern::TGroups &groups)
  {
    std::vector<std::string> texts;
    for (const CTextPattern::TGroup &g : groups)
      texts.push_back(g.Matched() ? text.substr(g.begin, g.end - g.begin) : "-");
    return texts;
  }

  double SecondsSince(std::chrono::steady_clock::time_point start)
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

TEST(TextPattern, MatchesTheEnginesPatternsOnWholeNames)
{
  struct Case
  {
    const char *pattern;
    bool ignoreCase;
    const char *text;
    bool matches;
  } cases[] = {
    // Effect selection, with and without a material set name.
    {"Basic.*", false, "BasicBump", true},
    {"Basic.*", false, "Basic", true},
    {"Basic.*", false, "XBasic", false},
    {"Basic.*", false, "basicBump", false},
    {"Basic", false, "BasicBump", false},
    {"MatDiffMix.*", false, "MatDiffMix2", true},
    {"Gold\\.Basic.*", false, "Gold.BasicBump", true},
    {"Gold\\.Basic.*", false, "GoldxBasicBump", false},
    // "." takes no line break.
    {"Basic.*", false, "Basic\nBump", false},
    {"Basic.*", false, "Basic\rBump", false},
    // Storage searches: whole names, without case.
    {".*\\.xml", true, "DIFFUSE.XML", true},
    {".*\\.xml", true, "a.xml.bak", false},
    {".*\\.xml", true, "axml", false},
    {".*\\.lua", true, "blend.LUA", true},
    {"box\\+.*", true, "Box+material", true},
    {"box\\+.*", true, "Box", false},
    {"", true, "", true},
    {"", true, "a", false},
    {"104", true, "104", true},
    // A module name searched literally: every special character escaped.
    {"a\\.b\\(c\\)\\[d\\]\\{e\\}\\*\\+\\?\\|\\^\\$\\\\", true, "A.B(C)[D]{E}*+?|^$\\", true},
    {"a\\.b", true, "aXb", false},
    // Scene objects the clock binds.
    {"(Z|Numeral_|bb2_Name|bb2_Date01|Day01).*", false, "Numeral_12", true},
    {"(Z|Numeral_|bb2_Name|bb2_Date01|Day01).*", false, "Day01", true},
    {"(Z|Numeral_|bb2_Name|bb2_Date01|Day01).*", false, "Day02", false},
    {"(Z|Numeral_|bb2_Name|bb2_Date01|Day01).*", false, "bb2_Date02", false},
    {"Z2_.*", false, "Z2_Aries", true},
    {"Z_.*", false, "Z2_Aries", false},
    // The clock's tuning paths, unbound at the end.
    {"(Rotation|Background|Alpha_Z|Alpha_Z2|Orvane)\\..*", false, "Alpha_Z2.Speed", true},
    {"(Rotation|Background|Alpha_Z|Alpha_Z2|Orvane)\\..*", false, "Alpha_Z3.Speed", false},
    {"F.|B|P", false, "F3", true},
    {"F.|B|P", false, "F", false},
    {"F.|B|P", false, "BP", false},
    // The bump alias.
    {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", false, "Scene.Materials.Bump_Stone_01.Strength.x", true},
    {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", false, "Scene.Materials.bump_Stone.x", false},
    {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", false, "Scene.Materials.Cump_Stone_01.Strength.x", false},
    // Classes, escapes and quantifiers.
    {"[a-c]+", false, "abcabc", true},
    {"[a-c]+", false, "abcd", false},
    {"[^a-c]*", false, "xyz", true},
    {"[^a-c]*", false, "xaz", false},
    {"[^a]", true, "A", false},
    {"[A-Z]x", true, "qX", true},
    // A class without case holds both cases of every letter, the ends of its range too.
    {"[a-z]", true, "a", true},
    {"[a-z]", true, "A", true},
    {"[a-z]", true, "z", true},
    {"[a-z]", true, "Z", true},
    {"[A-Z]", true, "z", true},
    {"[x-z]+", true, "XYZ", true},
    {"[^a-z]", true, "Z", false},
    {"[a-z]", true, "[", false},
    {"[a-z]", true, "`", false},
    {"[-a]+", false, "-a-", true},
    {"[a-]+", false, "-a-", true},
    {"[\\d_]+", false, "12_3", true},
    {"[\\]]", false, "]", true},
    {"[]", false, "", false},
    {"\\d+,\\d+", false, "12,034", true},
    {"\\d+", false, "12a", false},
    {"\\D\\S\\W", false, "a!!", true},
    {"\\w+\\s\\w+", false, "a_1\tB", true},
    {"\\w", false, "-", false},
    {"a\\tb\\nc", false, "a\tb\nc", true},
    {"colou?r", false, "color", true},
    {"colou?r", false, "colouur", false},
    {"(?:ab)+", false, "ababab", true},
    {"(?:ab)+", false, "aba", false},
    {"(a|)+b", false, "aaab", true},
    {"(a*)*", false, "aaaa", true},
    {"(a*)+b", false, "b", true},
    {"a|b|", false, "", true},
    {"]", false, "]", true},
  };
  for (const Case &c : cases)
  {
    CTextPattern pattern(c.pattern, c.ignoreCase);
    ASSERT_TRUE(pattern.IsValid()) << c.pattern << ": " << pattern.GetError();
    EXPECT_EQ(c.matches, pattern.Matches(c.text)) << c.pattern << " on \"" << c.text << "\"";
  }
}

TEST(TextPattern, GroupsAreThoseOfTheFirstMatchInPriorityOrder)
{
  struct Case
  {
    const char *pattern;
    const char *text;
    std::vector<std::string> groups;
  } cases[] = {
    // Lazy first group: the shortest name before an "_"; greedy second: the last part.
    {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "Scene.Materials.Bump_Stone_01.Strength.x",
     {"Scene.Materials.Bump_Stone_01.Strength.x", "Stone", "x"}},
    {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "A.Materials.bump_a_b_c.d.e", {"A.Materials.bump_a_b_c.d.e", "a", "e"}},
    // The greedy ".*" in front takes the last "Materials." that still leaves a match.
    {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "Materials.Bump_x_y.Materials.Bump_p_q.r",
     {"Materials.Bump_x_y.Materials.Bump_p_q.r", "p", "r"}},
    {"(a+)(a*)", "aaa", {"aaa", "aaa", ""}},
    {"(a+?)(a*)", "aaa", {"aaa", "a", "aa"}},
    {"(a|ab)(c|bcd)(d*)", "abcd", {"abcd", "a", "bcd", ""}},
    {"(a)|b", "b", {"b", "-"}},
    {"((a)|b)+", "ab", {"ab", "b", "a"}},
    {"(?:(x)y)?z", "z", {"z", "-"}},
    {"(.*)\\.(.*)", "a.b.c", {"a.b.c", "a.b", "c"}},
    {"(.*?)\\.(.*)", "a.b.c", {"a.b.c", "a", "b.c"}},
  };
  for (const Case &c : cases)
  {
    CTextPattern pattern(c.pattern);
    ASSERT_TRUE(pattern.IsValid()) << c.pattern;
    CTextPattern::TGroups groups;
    ASSERT_TRUE(pattern.Matches(c.text, &groups)) << c.pattern << " on " << c.text;
    EXPECT_EQ(c.groups, GroupTexts(c.text, groups)) << c.pattern << " on " << c.text;
  }
}

TEST(TextPattern, SedReplacement)
{
  CTextPattern alias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)");
  const std::string path = "Scene.Materials.Bump_Metal_shiny.Power";
  CTextPattern::TGroups groups;
  ASSERT_TRUE(alias.Matches(path, &groups));
  struct Case
  {
    const char *format;
    const char *result;
  } cases[] = {
    {"BumpMaterials.\\1.\\2", "BumpMaterials.Metal.Power"},
    {"&", "Scene.Materials.Bump_Metal_shiny.Power"},
    {"[\\&]\\\\\\x", "[&]\\x"},
    {"\\3\\9|\\0", "|Scene.Materials.Bump_Metal_shiny.Power"},  // no such groups: empty
    {"end\\", "end\\"},
    {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.result, CTextPattern::FormatSed(path, groups, c.format)) << c.format;

  // A group that took no part gives nothing.
  CTextPattern optional("(x)?(y)");
  ASSERT_TRUE(optional.Matches("y", &groups));
  EXPECT_EQ("<>y", CTextPattern::FormatSed("y", groups, "<\\1>\\2"));
}

TEST(TextPattern, UnsupportedOrBrokenSyntaxIsRefusedAndMatchesNothing)
{
  const char *refused[] = {
    "(", "([a-", "a)", "[a", "[z-a]", "[\\d-z]", "*a", "a**", "a+*", "\\", "a{2}", "}", "^a", "a$",
    "(a)\\1", "\\bword", "\\x41", "\\u0041", "(?=a)", "(?!a)", "(?<n>a)", "\\k",
  };
  for (const char *text : refused)
  {
    CTextPattern pattern(text);
    EXPECT_FALSE(pattern.IsValid()) << text;
    EXPECT_FALSE(pattern.GetError().empty()) << text;
    EXPECT_FALSE(pattern.Matches("")) << text;
    EXPECT_FALSE(pattern.Matches("a")) << text;
  }
  // Nesting is bounded: the compiler descends once per group.
  std::string deep = std::string(kMaxTextPatternNesting, '(') + "a" + std::string(kMaxTextPatternNesting, ')');
  CTextPattern limit(deep);
  EXPECT_TRUE(limit.IsValid()) << limit.GetError();
  EXPECT_TRUE(limit.Matches("a"));
  EXPECT_FALSE(CTextPattern("(" + deep + ")").IsValid());
  std::string hostile = std::string(1000000, '(');
  CTextPattern refusedDeep(hostile);
  EXPECT_FALSE(refusedDeep.IsValid());

  // A pattern assigned again forgets the old one, its groups included.
  CTextPattern reused("(a)(b)");
  EXPECT_EQ(2u, reused.GetGroupCount());
  EXPECT_FALSE(reused.Assign("(c"));
  EXPECT_EQ(0u, reused.GetGroupCount());
  EXPECT_FALSE(reused.Matches("c"));
  EXPECT_TRUE(reused.Assign("c"));
  EXPECT_TRUE(reused.Matches("c"));
}

TEST(TextPattern, LongTextsAndLongPatternsFinishQuicklyWithoutDeepRecursion)
{
  const size_t kLong = 1000000;
  const std::string as(kLong, 'a');
  const std::string bump = "Scene.Materials.Bump_" + std::string(kLong, 's') + "_01.Strength.x";
  struct Case
  {
    const char *pattern;
    std::string text;
    bool matches;
  } cases[] = {
    {"Basic.*", "Basic" + as, true},
    {"Basic.*", "Basic" + as + "\n", false},
    {".*\\.xml", as + ".XML", false},  // case-sensitive here
    {"(a|aa)*", as, true},
    {"(a*)*b", as, false},  // exponential for a backtracking matcher
    {"(a|a)*b", as, false},
    {"(.*)(.*)(.*)(.*)(.*)c", as, false},
    {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", bump, true},
    {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", std::string(kLong, '.'), false},
    {"(Z|Numeral_|bb2_Name|bb2_Date01|Day01).*", "Numeral_" + as, true},
  };
  for (const Case &c : cases)
  {
    auto start = std::chrono::steady_clock::now();
    CTextPattern pattern(c.pattern);
    CTextPattern::TGroups groups;
    EXPECT_EQ(c.matches, pattern.Matches(c.text, &groups)) << c.pattern;
    EXPECT_LT(SecondsSince(start), 10.0) << c.pattern;
  }
  CTextPattern alias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)");
  CTextPattern::TGroups groups;
  ASSERT_TRUE(alias.Matches(bump, &groups));
  EXPECT_EQ("BumpMaterials." + std::string(kLong, 's') + ".x",
            CTextPattern::FormatSed(bump, groups, "BumpMaterials.\\1.\\2"));

  // A literal pattern as long as the text (a path unbound by its escaped
  // text), matching and one character off.
  std::string literal;
  for (size_t i = 0; i < 200000; ++i)
    literal += (i % 7 == 0) ? '.' : (char)('a' + i % 26);
  std::string escaped;
  for (char ch : literal)
  {
    if (ch == '.')
      escaped += '\\';
    escaped += ch;
  }
  auto start = std::chrono::steady_clock::now();
  CTextPattern exact(escaped, true);
  ASSERT_TRUE(exact.IsValid()) << exact.GetError();
  EXPECT_TRUE(exact.Matches(literal));
  std::string off = literal;
  off[off.size() / 2] = off[off.size() / 2] == '.' ? 'x' : '.';
  EXPECT_FALSE(exact.Matches(off));
  EXPECT_FALSE(exact.Matches(literal + "x"));
  EXPECT_LT(SecondsSince(start), 10.0);
  // A long chain of optional items: its closure is walked without recursion.
  std::string optional;
  for (int i = 0; i < 100000; ++i)
    optional += "a?";
  CTextPattern chain(optional);
  ASSERT_TRUE(chain.IsValid());
  EXPECT_TRUE(chain.Matches(std::string(1000, 'a')));
}

TEST(TextPattern, AgreesWithTheStandardMatcherOnShortTexts)
{
  // Random patterns over a small alphabet, compared with the standard
  // library's ECMAScript matcher on every text up to four characters: the
  // two must accept exactly the same texts. Where no group is repeated
  // (the alias's case) the groups must be the same too; a repeated group
  // that can match empty is left out of that comparison (the standard
  // matcher ends such a loop with one more, empty, pass). The standard
  // matcher backtracks: nesting stays shallow enough for it to finish.
  std::mt19937 random(29);
  const char *pieces[] = {"a", "b", ".", "[ab]", "[^a]", "\\d", "1", "(?:a|b)", "\\w", "[a-b1]"};
  const char *quantifiers[] = {"", "", "*", "+", "?", "*?", "+?", "??"};
  std::vector<std::string> texts = {""};
  const std::string alphabet = "ab1\n";
  for (size_t length = 1, first = 0; length <= 4; ++length)
  {
    size_t last = texts.size();
    for (size_t i = first; i < last; ++i)
      for (char c : alphabet)
        texts.push_back(texts[i] + c);
    first = last;
  }
  for (int round = 0; round < 600; ++round)
  {
    const bool repeatGroups = round % 2 == 0;
    std::function<std::string(int)> build = [&](int depth) -> std::string {
      std::string out;
      int items = 1 + (int)(random() % 3);
      for (int i = 0; i < items; ++i)
      {
        bool group = depth < (repeatGroups ? 1 : 2) && random() % 4 == 0;
        std::string atom = group ? "(" + build(depth + 1) + (random() % 2 ? "|" + build(depth + 1) : "") + ")"
                                 : pieces[random() % (sizeof(pieces) / sizeof(pieces[0]))];
        out += atom;
        if (!group || repeatGroups)
          out += quantifiers[random() % (sizeof(quantifiers) / sizeof(quantifiers[0]))];
      }
      return out;
    };
    const std::string text = build(0);
    CTextPattern ours(text);
    ASSERT_TRUE(ours.IsValid()) << text << ": " << ours.GetError();
    std::regex standard(text, std::regex::ECMAScript);
    for (const std::string &subject : texts)
    {
      std::smatch expected;
      CTextPattern::TGroups groups;
      const bool matches = std::regex_match(subject, expected, standard);
      ASSERT_EQ(matches, ours.Matches(subject, &groups)) << text << " on \"" << subject << "\"";
      if (!matches || repeatGroups)
        continue;
      ASSERT_EQ(expected.size(), groups.size()) << text;
      for (size_t g = 0; g < groups.size(); ++g)
        ASSERT_EQ(expected[g].matched ? expected[g].str() : "-", GroupTexts(subject, groups)[g])
            << text << " on \"" << subject << "\", group " << g;
    }
  }
}
