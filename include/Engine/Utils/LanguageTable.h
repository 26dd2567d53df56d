// LanguageTable.h
//
// The language table: an XML document built into the program (RCDATA 111 in
// the engine, RCDATA 11 in the screensaver module) that lists the languages
// and groups the user-visible texts into text blocks. Every text is looked up
// by its English wording (the key) in the current text block and comes back
// in the current language, converted to that language's code page. A text
// without translation is shown in its English form.
//
// One process-wide table is built before the entry point (built-in resource,
// language "en", the first text block). The engine's main thread and the
// wallpaper's tray-menu thread both translate: every operation takes the
// table's lock.
#pragma once

#include <windows.h>
#include <mutex>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// Resource ids of the built-in table.
const int kEngineLanguageResource = 111;
const int kModuleLanguageResource = 11;

// The maker's help page that the no-device message names.
extern const char kMakerHelpPage[];

class LanguageTable
{
public:
  LanguageTable();
  ~LanguageTable();

  // Loads a table from the file when it exists and parses, else from the
  // program's RCDATA resource of that id. Clears the current language and
  // block first; the languages and blocks of a successful load are appended
  // and the first of each list becomes current.
  bool LoadLanguages(const char *fileName, int resourceId = kEngineLanguageResource);
  bool SetLanguage(const char *tag);
  bool SetTextBlock(const char *tag);
  std::string GetLanguageTag();
  std::string GetLanguageName();
  unsigned GetLanguageCodepage();

  // The translation in the current language's code page; false (output = the
  // key) when there is none, with a log line.
  bool TranslateString(const std::string &key, std::string &output);
  std::string Translate(const std::string &key);
  std::u16string TranslateW(const std::string &key);
  std::string TranslateA(const std::string &key);
  void TranslateWindow(HWND window);

private:
  unsigned CodepageLocked();
  const char *TagLocked();

  std::recursive_mutex m_Lock;
  std::vector<TiXmlDocument *> m_Documents;
  std::vector<TiXmlElement *> m_Languages;
  std::vector<TiXmlElement *> m_TextBlocks;
  TiXmlElement *m_pCurrentLanguage;
  TiXmlElement *m_pCurrentTextBlock;
};

// The process-wide table.
LanguageTable &GetLanguageTable();

// The operations on the process-wide table.
bool LoadLanguages(const char *fileName, int resourceId = kEngineLanguageResource);
bool SetLanguage(const char *tag);
bool SetTextBlock(const char *tag);
std::string GetLanguageTag();
std::string GetLanguageName();
unsigned GetLanguageCodepage();
bool TranslateString(const std::string &key, std::string &output);
std::string Translate(const std::string &key);
std::u16string TranslateW(const std::string &key);
std::string TranslateA(const std::string &key);
void TranslateWindow(HWND window);

// A translated text with its first 'placeholder' (written as in the English
// key, for example "%.1i") replaced by 'value' and every other "%%" by "%".
// A translation is never used as a printf format: a text that lost its
// placeholder just shows no value.
std::string FillPlaceholder(const std::string &text, const char *placeholder,
                            const std::string &value);

// What Translate gives is in the current language's code page, which need not
// be the system's ANSI code page (Russian on a Western system would come out
// as Latin letters through an ANSI call): every translated text that reaches
// a message box or a window goes through the wide calls, converted from the
// current language's code page. Untranslated English keys are plain ASCII
// and read the same either way.
std::u16string LanguageTextToWide(const std::string &text);
int ShowLanguageMessageBox(HWND owner, const std::string &text, const std::string &caption, UINT style);
BOOL SetLanguageWindowText(HWND window, const std::string &text);
// Text in the system's ANSI code page (names Windows gives) as UTF-16.
std::u16string AnsiToWide(const std::string &text);

// Text in the system's ANSI code page to UTF-8, and UTF-8 to a code page
// (characters the code page lacks become its default character).
std::string AnsiToUtf8(const std::string &text);
std::string WideToUtf8(const std::u16string &text);
std::string Utf8ToCodepage(const std::string &text, unsigned codepage);
