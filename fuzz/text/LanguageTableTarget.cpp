// LanguageTableTarget.cpp: a language table file read by the language
// table, then every language and text block chosen and texts translated the
// ways the engine and the module do.
#include "core/Fuzz.h"

#include <windows.h>

#include "Engine/Utils/LanguageTable.h"

namespace
{
  // No table of this id exists: a file that does not load leaves the table
  // without a language, so the target tells acceptance apart.
  const int kNoResource = 9999;
  // The engine's table, under an id the table does not read by itself.
  const int kSeedResource = 1111;

  std::string BuiltInTable()
  {
    HRSRC info = FindResourceA(NULL, MAKEINTRESOURCEA(kSeedResource), (LPCSTR)RT_RCDATA);
    HGLOBAL handle = info ? LoadResource(NULL, info) : NULL;
    const char *data = handle ? (const char *)LockResource(handle) : NULL;
    return data ? std::string(data, SizeofResource(NULL, info)) : std::string();
  }

  // The values of the attribute that ends the marker (such as
  // "<Var Tag=\"") wherever the text holds it; no XML parser: the input may
  // not be XML.
  std::vector<std::string> AttributeValues(const std::string &text, const std::string &marker,
                                           size_t limit)
  {
    std::vector<std::string> values;
    for (size_t at = text.find(marker); at != std::string::npos && values.size() < limit;
         at = text.find(marker, at + 1))
    {
      size_t start = at + marker.size(), end = text.find('"', start);
      if (end == std::string::npos)
        break;
      values.push_back(text.substr(start, end - start));
    }
    return values;
  }

  const char *const kPieces[] = {
    "<Var Tag=\"Loading\"><String Lang=\"en\" Text=\"%s%s%s%n\"/></Var>",
    "<String Lang=\"de\" Text=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"/>",
    "<Language Tag=\"xx\" Name=\"X\" Codepage=\"65001\"/>",
    "<Language Tag=\"yy\" Name=\"Y\" Codepage=\"4294967295\"/>",
    "<Language Tag=\"zz\" Codepage=\"1\"/>",
    "<TextBlock Tag=\"Extra\"></TextBlock>",
    "<![CDATA[ ]]>", "<!-- -->", "<?xml version=\"1.0\"?>", "&amp;", "&#0;", "&#xFFFFFF;", "&lt;",
    "<a><b><c><d><e><f><g><h></h></g></f></e></d></c></b></a>", "</Root>", "<Root>", "\"", "<", ">",
    "Text=\"%i%%\"", "Codepage=\"-1\"", "Codepage=\"1251\"", "Codepage=\"932\""};

  class CLanguageTableTarget : public CFuzzTarget
  {
  public:
    CLanguageTableTarget() : CFuzzTarget("language-table") {}

    void Init() override { m_path = FuzzScratchFolder() + "Languages.xml"; }

    void Seeds(std::vector<std::string> &seeds) override
    {
      seeds.push_back(BuiltInTable());
      seeds.push_back("<Root><Languages><Language Tag=\"en\" Name=\"English\" Codepage=\"1252\"/>"
                      "<Language Tag=\"ru\" Name=\"Russian\" Codepage=\"1251\"/></Languages>"
                      "<TextBlock Tag=\"Main\"><Var Tag=\"Loading %.1i%%\">"
                      "<String Lang=\"en\" Text=\"Loading %.1i%%\"/>"
                      "<String Lang=\"ru\" Text=\"\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB0 %.1i%%\"/>"
                      "</Var></TextBlock></Root>");
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      // A piece of markup put in at a tag boundary, or a tag's name or
      // attribute value repeated somewhere else.
      size_t at = input.find('<', random.Below(input.size() + 1));
      if (at == std::string::npos)
        at = input.size();
      if (random.OneIn(3))
      {
        size_t close = input.find('>', random.Below(input.size() + 1));
        if (close == std::string::npos)
          return false;
        size_t open = input.rfind('<', close);
        if (open == std::string::npos)
          return false;
        const std::string element = input.substr(open, close - open + 1);
        for (size_t n = 1 + random.Below(random.OneIn(8) ? 400 : 4); n > 0; --n)
          input.insert(at, element);
        return true;
      }
      input.insert(at, kPieces[random.Below(sizeof(kPieces) / sizeof(kPieces[0]))]);
      return true;
    }

    bool Run(const std::string &whole) override
    {
      // Room for the engine's table (18 KB); longer inputs only cost time.
      const std::string input = whole.substr(0, 32 * 1024);
      HANDLE file = CreateFileA(m_path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, NULL);
      if (file == INVALID_HANDLE_VALUE)
        return false;
      DWORD written = 0;
      WriteFile(file, input.data(), (DWORD)input.size(), &written, NULL);
      CloseHandle(file);

      LanguageTable table;
      const bool loaded = table.LoadLanguages(m_path.c_str(), kNoResource);
      // Every language and block the text names (and some it does not),
      // each text key translated every way.
      std::vector<std::string> languages = AttributeValues(input, "<Language Tag=\"", 3);
      std::vector<std::string> blocks = AttributeValues(input, "<TextBlock Tag=\"", 3);
      std::vector<std::string> texts = AttributeValues(input, "<Var Tag=\"", 8);
      languages.push_back("en");
      languages.push_back("");
      texts.push_back("Loading %.1i%%");
      texts.push_back("%s%s%s%s");
      for (size_t i = 0; i < languages.size(); ++i)
      {
        const std::string &language = languages[i];
        table.SetLanguage(language.c_str());
        if (!blocks.empty())
          table.SetTextBlock(blocks[i % blocks.size()].c_str());
        m_sum += table.GetLanguageTag().size() + table.GetLanguageName().size() +
                 table.GetLanguageCodepage();
        for (const std::string &text : texts)
        {
          const std::string translated = table.Translate(text);
          m_sum += FillPlaceholder(translated, "%.1i", "42").size() + table.TranslateW(text).size() +
                   table.TranslateA(text).size();
        }
      }
      return loaded;
    }

  private:
    std::string m_path;
    size_t m_sum = 0;
  };

  ORVANE_FUZZ_TARGET(CLanguageTableTarget);
}
