// ExactAnsi.cpp: wide names in the ANSI code page, every letter kept.
#include "Engine/Utils/ExactAnsi.h"

TAnsiConversion SystemAnsiConversion()
{
  TAnsiConversion how = { GetACP(), WideCharToMultiByte };
  return how;
}

bool ToExactAnsi(const WCHAR *text, int length, std::string &result, const TAnsiConversion &how)
{
  result.clear();
  if (length <= 0)
    return length == 0;
  // UTF-8 holds every letter; the only loss is text that is no UTF-16.
  bool utf8 = how.codePage == CP_UTF8;
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL lost = FALSE;
  BOOL *usedDefault = utf8 ? NULL : &lost;
  int bytes = how.convert(how.codePage, flags, text, length, NULL, 0, NULL, usedDefault);
  if (bytes <= 0 || lost)
    return false;
  std::string converted(bytes, '\0');
  if (how.convert(how.codePage, flags, text, length, &converted[0], bytes, NULL, usedDefault) != bytes || lost)
    return false;
  result.swap(converted);
  return true;
}
