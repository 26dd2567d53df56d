// The nesting depth the XML library would reach, found before it parses:
// never shallower than the tree the library builds, whatever tricks of its
// reading rules a text plays.
#include "support/GTest.h"

#include "Engine/Utils/XmlNesting.h"

#include <tinyxml.h>

#include <string>

namespace
{
  // The depth of the tree the library builds, walked without recursion.
  int LibraryDepth(const std::string &text)
  {
    TiXmlDocument document;
    std::string padded = PaddedXmlText(text.data(), text.size());
    document.Parse(padded.c_str());
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode *, int>> pending;
    for (const TiXmlNode *node = document.FirstChild(); node; node = node->NextSibling())
      pending.push_back({node, 1});
    while (!pending.empty())
    {
      std::pair<const TiXmlNode *, int> top = pending.back();
      pending.pop_back();
      if (!top.first->ToElement())
        continue;
      if (top.first->FirstChild())
        deepest = std::max(deepest, top.second);
      for (const TiXmlNode *node = top.first->FirstChild(); node; node = node->NextSibling())
        pending.push_back({node, top.second + 1});
    }
    return deepest;
  }

  std::string Repeat(const std::string &part, int count)
  {
    std::string result;
    for (int i = 0; i < count; ++i)
      result += part;
    return result;
  }
}

TEST(XmlNesting, NeverShallowerThanTheLibrarysTree)
{
  const int n = 100;
  struct
  {
    const char *what;
    std::string text;
  } cases[] = {
      {"plain", Repeat("<P>", n) + "x" + Repeat("</P>", n)},
      {"attributes", Repeat("<P a='1' b=\"2\" c=3>", n) + Repeat("</P>", n)},
      {"declaration and comments", "<?xml version=\"1.0\"?><!-- <P><P> -->" + Repeat("<P><!--</P>-->", n)},
      // A character reference runs to the next ';', over what follows the quote.
      {"reference past the quote", Repeat("<P><Q a=\"&#x\"></Q></P><Q b=\"x;\"/>", n) + Repeat("</P>", n)},
      {"decimal reference", Repeat("<P><Q a='&#'></Q></P><Q b='#;'/>", n) + Repeat("</P>", n)},
      // The library ends a declaration's other attributes at the first '>'.
      {"declaration quote", "<?xml other=\"a>" + Repeat("<P>", n) + Repeat("</P>", n)},
      {"unknown markup", "<!DOCTYPE \"a>" + Repeat("<P>", n) + Repeat("</P>", n)},
      {"cdata", Repeat("<P><![CDATA[</P>]]>", n) + Repeat("</P>", n)},
      // UTF-8 lead bytes swallow the quote after them.
      {"utf-8 lead byte", "\xEF\xBB\xBF" + Repeat("<P><Q a=\"\xF0\"></Q></P><Q b=\"/>", n) + Repeat("</P>", n)},
      {"declared utf-8", "<?xml encoding=\"UTF-8\"?>" + Repeat("<P><Q a=\"\xE0\"></Q></P><Q b=\"/>", n) +
                             Repeat("</P>", n)},
      {"names with odd bytes", Repeat("<\xC3\xA9:a-b.c>", n) + Repeat("</\xC3\xA9:a-b.c>", n)},
      {"text with references", Repeat("<P>&amp;&#65;&lt;", n) + Repeat("</P>", n)},
  };
  for (const auto &c : cases)
  {
    int library = LibraryDepth(c.text);
    int walked = XmlNestingDepth(c.text.c_str(), 1000);
    EXPECT_GE(walked, library) << c.what;
    EXPECT_GE(library, n - 1) << c.what;
  }
  // Past the limit the walk stops and says so.
  std::string deep = Repeat("<P>", 10000) + Repeat("</P>", 10000);
  EXPECT_EQ(257, XmlNestingDepth(deep.c_str(), 256));
  EXPECT_FALSE(CheckXmlNesting(deep.c_str(), "deep"));
  EXPECT_TRUE(CheckXmlNesting("<a><b/></a>", "flat"));
  EXPECT_EQ(0, XmlNestingDepth("", 256));
}
