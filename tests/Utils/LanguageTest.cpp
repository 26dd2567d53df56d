// Tests of the language table, translation and the language selection.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include <atomic>

#include "Engine/Utils/LanguageSelection.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

namespace
{
  void WriteFileBytes(const std::string &path, const std::string &bytes)
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
  }
}

TEST(LanguageTable, BuiltInTableStartsInEnglishWithItsLanguagesInOrder)
{
  LanguageTable table;
  EXPECT_EQ("en", table.GetLanguageTag());
  EXPECT_EQ("English", table.GetLanguageName());
  EXPECT_EQ(1252u, table.GetLanguageCodepage());

  struct Case
  {
    const char *tag;
    unsigned codepage;
    const char *nameUtf8;
  };
  const Case cases[] = {{"ru", 1251, "Русский"}, {"de", 1252, "Deutsch"}, {"fr", 1252, "Français"}};
  for (const Case &c : cases)
  {
    ASSERT_TRUE(table.SetLanguage(c.tag));
    EXPECT_EQ(c.codepage, table.GetLanguageCodepage());
    EXPECT_EQ(c.nameUtf8, table.GetLanguageName());
  }
  // An unknown tag keeps the current language.
  EXPECT_FALSE(table.SetLanguage("xx"));
  EXPECT_EQ("fr", table.GetLanguageTag());
  EXPECT_FALSE(table.SetTextBlock("No such block"));
}

TEST(LanguageTable, EngineTextsTranslateIntoTheLanguagesCodePage)
{
  LanguageTable table;
  ASSERT_TRUE(table.SetTextBlock("Screensaver"));
  struct Case
  {
    const char *tag;
    const char *key;
    const char *expectedUtf8;
  };
  const std::string noDevice =
    std::string("No hardware-accelerated Direct3D devices were found.\nPlease refer to ") + kMakerHelpPage;
  const Case cases[] = {
    {"de", "- Mute", "- Stumm"},
    {"ru", "- Mute", "- Отключение звука"},
    {"fr", "- Take a screenshot to My Pictures", "- Faire une photo d’écran vers Mes Images"},
    {"de", "Not enough video memory for selected mode.", "Nicht genug Videospeicher für gewählten Modus."},
    {"ru", "Loading... %.1i%%", "Загрузка... %.1i%%"},
    {"fr", "Wallpaper has been stopped.", "Wallpaper a été suspendu."},
    {"en", "Run at Windows startup", "Run at Windows startup"},
    {"de", noDevice.c_str(), nullptr},
  };
  for (const Case &c : cases)
  {
    ASSERT_TRUE(table.SetLanguage(c.tag));
    std::string output;
    EXPECT_TRUE(table.TranslateString(c.key, output)) << c.tag << " " << c.key;
    if (c.expectedUtf8)
      EXPECT_EQ(Utf8ToCodepage(c.expectedUtf8, table.GetLanguageCodepage()), output) << c.key;
    else
      EXPECT_NE(c.key, output);
  }
  // The code-page conversion gives single bytes: the Russian text in 1251,
  // the French apostrophe as 0x92 in 1252.
  table.SetLanguage("ru");
  EXPECT_EQ("- \xCF\xEE\xEC\xEE\xF9\xFC", table.Translate("- Help"));
  table.SetLanguage("fr");
  EXPECT_NE(std::string::npos, table.Translate("- Take a screenshot to My Pictures").find("d\x92\xE9"));
}

TEST(LanguageTable, TranslationsAreNeverFormats)
{
  // What a translation holds reaches the screen as it stands; only the one
  // placeholder of the English text takes the value.
  struct Case
  {
    const char *translation, *placeholder, *value, *expected;
  } cases[] = {
      {"Loading... %.1i%%", "%.1i", "42", "Loading... 42%"},
      {"%% %.1i", "%.1i", "7", "% 7"},
      {"Loading %s%s%s%s%s%s%s%s %.1i%%", "%.1i", "5", "Loading %s%s%s%s%s%s%s%s 5%"},
      {"%n%x%p without the value", "%.1i", "5", "%n%x%p without the value"},
      {"%.1i and %.1i", "%.1i", "3", "3 and %.1i"},
      {"Gamma: %.2f", "%.2f", "1.25", "Gamma: 1.25"},
      {"trailing %", "%.1i", "1", "trailing %"},
      {"", "%.1i", "1", ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.translation);
    EXPECT_EQ(c.expected, FillPlaceholder(c.translation, c.placeholder, c.value));
  }
}

TEST(LanguageTable, MissingTextsGiveTheKeyAndOneLogLine)
{
  LanguageTable table;
  table.SetTextBlock("Screensaver");
  table.SetLanguage("de");
  const char *missing = "A text nobody translated";
  TestSupport::CLogMark mark;
  EXPECT_EQ(missing, table.Translate(missing));
  EXPECT_EQ(1, mark.Count(std::string("Can't translate string \"") + missing + "\""));

  // The empty key translates silently.
  TestSupport::CLogMark quiet;
  std::string output = "x";
  EXPECT_TRUE(table.TranslateString("", output));
  EXPECT_EQ("", output);
  EXPECT_EQ("", quiet.Text());

  EXPECT_EQ(u"translate me!", table.TranslateW(missing));
  EXPECT_EQ(u"- Stumm", table.TranslateW("- Mute"));
  EXPECT_EQ("- Stumm", table.TranslateA("- Mute"));
  EXPECT_EQ("Fehler!", (table.SetTextBlock("Screensaver Settings Dialog"), table.Translate("Error!")));
}

TEST(LanguageTable, FilesAreAppendedAndBadOnesRefused)
{
  const std::string good = TestSupport::TempDir() + "languages.xml";
  WriteFileBytes(good,
                 "\xEF\xBB\xBF<Root><Languages><Language Tag=\"xx\" Codepage=\"1252\" Name=\"Test\"/>"
                 "</Languages><TextBlock Tag=\"B\"><Var Tag=\"Two&#10;lines\">"
                 "<String Lang=\"xx\" Text=\"first\"/><String Lang=\"xx\" Text=\"later\"/>"
                 "</Var></TextBlock></Root>");
  const std::string noLanguages = TestSupport::TempDir() + "empty.xml";
  WriteFileBytes(noLanguages, "<Root><Languages/></Root>");

  LanguageTable table;
  ASSERT_TRUE(table.LoadLanguages(good.c_str()));
  // The new document's first language and block are current; the built-in
  // ones are still there.
  EXPECT_EQ("xx", table.GetLanguageTag());
  EXPECT_EQ("later", table.Translate("Two\nlines"));
  EXPECT_TRUE(table.SetLanguage("de"));
  EXPECT_TRUE(table.SetTextBlock("Screensaver"));

  // A document without languages is refused and leaves no current language.
  EXPECT_FALSE(table.LoadLanguages(noLanguages.c_str()));
  EXPECT_EQ("", table.GetLanguageTag());
  EXPECT_EQ("- Mute", table.Translate("- Mute"));
  // No file and no resource of that id.
  EXPECT_FALSE(table.LoadLanguages("", 4321));

  // A file nested deep enough to exhaust the parser's stack is not parsed:
  // the built-in table is read instead.
  const std::string deep = TestSupport::TempDir() + "deep.xml";
  std::string text = "<Root>";
  for (int i = 0; i < 20000; ++i)
    text += "<Languages>";
  WriteFileBytes(deep, text);
  TestSupport::CLogMark mark;
  EXPECT_TRUE(table.LoadLanguages(deep.c_str()));
  EXPECT_EQ(1, mark.Count(EscapeControlCharacters(deep) + ": elements nested deeper than 256 levels, not read"));
  EXPECT_FALSE(table.GetLanguageTag().empty());
  EXPECT_TRUE(table.SetLanguage("de"));
}

namespace
{
  struct ThreadJob
  {
    LanguageTable *table;
    std::atomic<int> *wrong;
  };

  DWORD WINAPI TranslateMany(LPVOID parameter)
  {
    ThreadJob *job = (ThreadJob *)parameter;
    const std::string expected = Utf8ToCodepage("Загрузка... %.1i%%", 1251);
    for (int i = 0; i < 2000; ++i)
      if (job->table->Translate("Loading... %.1i%%") != expected ||
          AnsiToUtf8("Settings...") != "Settings...")
        ++*job->wrong;
    return 0;
  }
}

TEST(LanguageTable, TwoThreadsTranslateAtOnce)
{
  LanguageTable table;
  table.SetLanguage("ru");
  table.SetTextBlock("Screensaver");
  std::atomic<int> wrong(0);
  ThreadJob job = {&table, &wrong};
  HANDLE threads[2];
  for (HANDLE &thread : threads)
    thread = CreateThread(NULL, 0, TranslateMany, &job, 0, NULL);
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  for (HANDLE thread : threads)
    CloseHandle(thread);
  EXPECT_EQ(0, wrong.load());
}

TEST(LanguageSelection, LanguageValueDecidesAndTheFirstTranslationFixesIt)
{
  const std::string key = TestSupport::UniqueRegistryKey("Language");
  struct Case
  {
    const char *value;
    const char *tag;
  };
  const Case cases[] = {{"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: DE", "en"},
                        {"3: de ", "en"}, {"de", "en"}, {"", "en"}};
  EXPECT_EQ("en", LanguageSelection::GetLanguageTag(key));
  for (const Case &c : cases)
  {
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), "Language", c.value));
    EXPECT_EQ(c.tag, LanguageSelection::GetLanguageTag(key)) << c.value;
  }

  ASSERT_FALSE(LanguageSelection::IsChosen());
  WriteRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), "Language", "3: fr");
  EXPECT_EQ("- Aide", LanguageSelection::Translate(key, "- Help"));
  WriteRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), "Language", "3: ru");
  EXPECT_EQ("- Aide", LanguageSelection::Translate(key, "- Help"));
  EXPECT_EQ("- Muet", LanguageSelection::Translate(key, "- Mute"));
  EXPECT_EQ("fr", GetLanguageTag());
  TestSupport::DeleteRegistryTree(HKEY_LOCAL_MACHINE, key);
}
