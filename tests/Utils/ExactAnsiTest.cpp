// Names in the ANSI code page: every letter kept or the name refused, on an
// ordinary code page and on a system whose ANSI code page is UTF-8.
#include "support/GTest.h"

#include "Engine/Utils/ExactAnsi.h"

namespace
{
  // WideCharToMultiByte as Windows documents it for UTF-8 and UTF-7: flags
  // beyond WC_ERR_INVALID_CHARS (none at all for UTF-7) and a used-default
  // pointer are refused. Wine's own call accepts both there.
  int WINAPI DocumentedConversion(UINT codePage, DWORD flags, LPCWCH text, int length, LPSTR result, int size,
                                  LPCCH defaultLetter, LPBOOL usedDefault)
  {
    if (codePage == CP_UTF8 || codePage == CP_UTF7)
    {
      DWORD allowed = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
      if (flags & ~allowed)
      {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
      }
      if (defaultLetter || usedDefault)
      {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
    }
    return WideCharToMultiByte(codePage, flags, text, length, result, size, defaultLetter, usedDefault);
  }

  struct TCase
  {
    const char *name;
    UINT codePage;
    const char16_t *text;
    const char *expected;// null: refused
  };
}

TEST(ExactAnsiTest, EveryLetterIsKeptOrTheNameIsRefused)
{
  const TCase cases[] = {
    {"1252, a letter it has", 1252, u"Zo\u00eb", "Zo\xeb"},
    {"1252, a letter with a look-alike", 1252, u"\u0141ukasz", nullptr},
    {"1252, a letter it lacks", 1252, u"\u738b\u82b3", nullptr},
    {"1252, plain", 1252, u"Marie", "Marie"},
    {"UTF-8, a letter 1252 has", CP_UTF8, u"Zo\u00eb", "Zo\xc3\xab"},
    {"UTF-8, a letter with a look-alike", CP_UTF8, u"\u0141ukasz", "\xc5\x81ukasz"},
    {"UTF-8, letters no 1252 has", CP_UTF8, u"\u738b\u82b3", "\xe7\x8e\x8b\xe8\x8a\xb3"},
    {"UTF-8, outside the first plane", CP_UTF8, u"a\U0001F600", "a\xf0\x9f\x98\x80"},
    {"UTF-8, a lone surrogate", CP_UTF8, u"a\xd800z", nullptr},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    TAnsiConversion how = { c.codePage, DocumentedConversion };
    const WCHAR *text = reinterpret_cast<const WCHAR *>(c.text);
    std::string result = "left over";
    bool exact = ToExactAnsi(text, lstrlenW(text), result, how);
    EXPECT_EQ(c.expected != nullptr, exact);
    EXPECT_EQ(c.expected ? c.expected : "", result);
  }
}
