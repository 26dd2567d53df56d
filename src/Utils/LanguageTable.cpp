// LanguageTable.cpp: the language table and translation.
#include "Engine/Utils/LanguageTable.h"

#include <string.h>

#include <map>
#include <tinyxml.h>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/XmlNesting.h"

const char kMakerHelpPage[] = "https://help.brantwick.example/";

namespace
{
  // Conversions go through UTF-16; the buffers are local, so two threads may
  // convert at once.
  std::u16string ToWide(const std::string &text, UINT codepage)
  {
    if (text.empty())
      return std::u16string();
    int count = MultiByteToWideChar(codepage, 0, text.data(), (int)text.size(), NULL, 0);
    if (count <= 0)
      return std::u16string();
    std::u16string wide(count, u'\0');
    MultiByteToWideChar(codepage, 0, text.data(), (int)text.size(), (LPWSTR)&wide[0], count);
    return wide;
  }

  std::string FromWide(const std::u16string &wide, UINT codepage)
  {
    if (wide.empty())
      return std::string();
    int count = WideCharToMultiByte(codepage, 0, (LPCWSTR)wide.data(), (int)wide.size(), NULL, 0,
                                    NULL, NULL);
    if (count <= 0)
      return std::string();
    std::string text(count, '\0');
    WideCharToMultiByte(codepage, 0, (LPCWSTR)wide.data(), (int)wide.size(), &text[0], count, NULL,
                        NULL);
    return text;
  }

  const char *Attribute(TiXmlElement *element, const char *name)
  {
    const char *value = element ? element->Attribute(name) : NULL;
    return value ? value : "";
  }
}

std::string FillPlaceholder(const std::string &text, const char *placeholder,
                            const std::string &value)
{
  const size_t length = strlen(placeholder);
  std::string result;
  bool filled = false;
  for (size_t i = 0; i < text.size();)
  {
    if (!filled && length > 0 && text.compare(i, length, placeholder) == 0)
    {
      result += value;
      filled = true;
      i += length;
    }
    else if (text.compare(i, 2, "%%") == 0)
    {
      result += '%';
      i += 2;
    }
    else
      result += text[i++];
  }
  return result;
}

std::string AnsiToUtf8(const std::string &text)
{
  return FromWide(ToWide(text, CP_ACP), CP_UTF8);
}

std::string WideToUtf8(const std::u16string &text)
{
  return FromWide(text, CP_UTF8);
}

std::u16string AnsiToWide(const std::string &text)
{
  return ToWide(text, CP_ACP);
}

std::u16string LanguageTextToWide(const std::string &text)
{
  return ToWide(text, GetLanguageCodepage());
}

int ShowLanguageMessageBox(HWND owner, const std::string &text, const std::string &caption, UINT style)
{
  const std::u16string wideText = LanguageTextToWide(text);
  const std::u16string wideCaption = LanguageTextToWide(caption);
  return MessageBoxW(owner, (LPCWSTR)wideText.c_str(), (LPCWSTR)wideCaption.c_str(), style);
}

BOOL SetLanguageWindowText(HWND window, const std::string &text)
{
  const std::u16string wide = LanguageTextToWide(text);
  return SetWindowTextW(window, (LPCWSTR)wide.c_str());
}

std::string Utf8ToCodepage(const std::string &text, unsigned codepage)
{
  return FromWide(ToWide(text, CP_UTF8), codepage);
}

LanguageTable::LanguageTable() : m_pCurrentLanguage(NULL), m_pCurrentTextBlock(NULL)
{
  LoadLanguages("");
  SetLanguage("en");
}

LanguageTable::~LanguageTable()
{
  for (TiXmlDocument *document : m_Documents)
    delete document;
}

bool LanguageTable::LoadLanguages(const char *fileName, int resourceId)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  TiXmlDocument *document = new TiXmlDocument("Languages.xml");
  m_pCurrentLanguage = NULL;
  m_pCurrentTextBlock = NULL;

  bool loaded = false;
  if (fileName && *fileName && GetFileAttributesA(fileName) != INVALID_FILE_ATTRIBUTES)
  {
    // The file is read with the Win32 calls, so Windows paths work.
    HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
    {
      std::string bytes;
      char buffer[4096];
      DWORD read = 0;
      while (ReadFile(file, buffer, sizeof(buffer), &read, NULL) && read)
        bytes.append(buffer, read);
      CloseHandle(file);
      bytes = PaddedXmlText(bytes.data(), bytes.size());
      if (CheckXmlNesting(bytes.c_str(), fileName, true))
      {
        document->Parse(bytes.c_str(), NULL, TIXML_ENCODING_UTF8);
        loaded = !document->Error();
      }
    }
  }
  if (!loaded)
  {
    document->Clear();
    document->ClearError();
    HRSRC info = FindResourceA(NULL, MAKEINTRESOURCEA(resourceId), (LPCSTR)RT_RCDATA);
    DWORD size = info ? SizeofResource(NULL, info) : 0;
    HGLOBAL handle = size ? LoadResource(NULL, info) : NULL;
    const char *data = handle ? (const char *)LockResource(handle) : NULL;
    if (!data)
    {
      delete document;
      return false;
    }
    std::string bytes = PaddedXmlText(data, size);
    FreeResource(handle);
    if (CheckXmlNesting(bytes.c_str(), "Languages.xml", true))
      document->Parse(bytes.c_str(), NULL, TIXML_ENCODING_UTF8);
    if (document->Error() || !document->FirstChild())
    {
      LogPrintf(MainLog, "ERROR: language table: %s [Line: %i; Column: %i]\n", document->ErrorDesc(),
                document->ErrorRow(), document->ErrorCol());
      delete document;
      return false;
    }
  }

  TiXmlElement *root = document->FirstChildElement("Root");
  TiXmlElement *languages = root ? root->FirstChildElement("Languages") : NULL;
  if (!languages || !languages->FirstChildElement("Language"))
  {
    delete document;
    return false;
  }
  size_t firstLanguage = m_Languages.size(), firstBlock = m_TextBlocks.size();
  for (TiXmlElement *language = languages->FirstChildElement("Language"); language;
       language = language->NextSiblingElement("Language"))
    m_Languages.push_back(language);
  for (TiXmlElement *block = root->FirstChildElement("TextBlock"); block;
       block = block->NextSiblingElement("TextBlock"))
    m_TextBlocks.push_back(block);
  m_pCurrentLanguage = m_Languages[firstLanguage];
  m_pCurrentTextBlock = firstBlock < m_TextBlocks.size() ? m_TextBlocks[firstBlock] : NULL;
  m_Documents.push_back(document);
  return true;
}

bool LanguageTable::SetLanguage(const char *tag)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  for (TiXmlElement *language : m_Languages)
    if (!strcmp(Attribute(language, "Tag"), tag ? tag : ""))
    {
      m_pCurrentLanguage = language;
      return true;
    }
  return false;
}

bool LanguageTable::SetTextBlock(const char *tag)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  for (TiXmlElement *block : m_TextBlocks)
    if (!strcmp(Attribute(block, "Tag"), tag ? tag : ""))
    {
      m_pCurrentTextBlock = block;
      return true;
    }
  return false;
}

const char *LanguageTable::TagLocked()
{
  return Attribute(m_pCurrentLanguage, "Tag");
}

std::string LanguageTable::GetLanguageTag()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return TagLocked();
}

std::string LanguageTable::GetLanguageName()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return Attribute(m_pCurrentLanguage, "Name");
}

unsigned LanguageTable::CodepageLocked()
{
  unsigned codepage = 0;
  if (sscanf(Attribute(m_pCurrentLanguage, "Codepage"), "%u", &codepage) != 1)
    return 0;
  return codepage;
}

unsigned LanguageTable::GetLanguageCodepage()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return CodepageLocked();
}

bool LanguageTable::TranslateString(const std::string &key, std::string &output)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  output = key;
  if (!m_pCurrentLanguage || !m_pCurrentTextBlock)
    return false;
  try
  {
    const std::string utf8Key = AnsiToUtf8(key);
    const std::string tag = TagLocked();
    for (TiXmlElement *var = m_pCurrentTextBlock->FirstChildElement("Var"); var;
         var = var->NextSiblingElement("Var"))
    {
      if (utf8Key != Attribute(var, "Tag"))
        continue;
      // A repeated language: the later string counts.
      TiXmlElement *match = NULL;
      for (TiXmlElement *text = var->FirstChildElement("String"); text;
           text = text->NextSiblingElement("String"))
        if (tag == Attribute(text, "Lang"))
          match = text;
      if (!match)
        break;
      output = Utf8ToCodepage(Attribute(match, "Text"), CodepageLocked());
      return true;
    }
  }
  catch (...)
  {
    return false;
  }
  LogPrintf(MainLog, "Can't translate string \"%s\"\n", key.c_str());
  return false;
}

std::string LanguageTable::Translate(const std::string &key)
{
  std::string output;
  if (!TranslateString(key, output))
    return key;
  return output;
}

std::u16string LanguageTable::TranslateW(const std::string &key)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_pCurrentLanguage && m_pCurrentTextBlock)
  {
    const std::string tag = TagLocked();
    for (TiXmlElement *var = m_pCurrentTextBlock->FirstChildElement("Var"); var;
         var = var->NextSiblingElement("Var"))
    {
      if (key != Attribute(var, "Tag"))
        continue;
      for (TiXmlElement *text = var->FirstChildElement("String"); text;
           text = text->NextSiblingElement("String"))
        if (tag == Attribute(text, "Lang"))
        {
          std::u16string wide = ToWide(Attribute(text, "Text"), CP_UTF8);
          if (wide.size() > 255)
            wide.resize(255);
          return wide;
        }
      break;
    }
  }
  return u"translate me!";
}

std::string LanguageTable::TranslateA(const std::string &key)
{
  std::u16string wide = TranslateW(key);
  std::string text;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    text = FromWide(wide, CodepageLocked());
  }
  if (text.size() > 1022)
    text.resize(1022);
  return text;
}

void LanguageTable::TranslateWindow(HWND window)
{
  auto translateOne = [this](HWND target) {
    char text[1023] = "";
    GetWindowTextA(target, text, sizeof(text));
    std::string translated;
    if (TranslateString(text, translated))
    {
      // Wide, from this table's code page: the system's ANSI code page may
      // not be the language's.
      const std::u16string wide = ToWide(translated, GetLanguageCodepage());
      SetWindowTextW(target, (LPCWSTR)wide.c_str());
    }
  };
  translateOne(window);
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    translateOne(child);
}

// ---------------------------------------------------------------------------
// The process-wide table: built on first use, which for the engine is its
// first translation or load, and for the module its load of RCDATA 11 before
// the entry point.

LanguageTable &GetLanguageTable()
{
  static LanguageTable table;
  return table;
}

bool LoadLanguages(const char *fileName, int resourceId)
{
  return GetLanguageTable().LoadLanguages(fileName, resourceId);
}
bool SetLanguage(const char *tag) { return GetLanguageTable().SetLanguage(tag); }
bool SetTextBlock(const char *tag) { return GetLanguageTable().SetTextBlock(tag); }
std::string GetLanguageTag() { return GetLanguageTable().GetLanguageTag(); }
std::string GetLanguageName() { return GetLanguageTable().GetLanguageName(); }
unsigned GetLanguageCodepage() { return GetLanguageTable().GetLanguageCodepage(); }
bool TranslateString(const std::string &key, std::string &output)
{
  return GetLanguageTable().TranslateString(key, output);
}
std::string Translate(const std::string &key) { return GetLanguageTable().Translate(key); }
std::u16string TranslateW(const std::string &key) { return GetLanguageTable().TranslateW(key); }
std::string TranslateA(const std::string &key) { return GetLanguageTable().TranslateA(key); }
void TranslateWindow(HWND window) { GetLanguageTable().TranslateWindow(window); }
