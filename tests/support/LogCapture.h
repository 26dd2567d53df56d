// LogCapture.h: what the main log got while a test ran.
#pragma once

#include "Engine/Utils/Log.h"

#include <string>

namespace TestSupport
{
  // Marks the main log's end when made; Text is everything logged since.
  class CLogMark
  {
  public:
    CLogMark() : m_start(MainLog.GetText().size()) {}
    std::string Text() const { return MainLog.GetText().substr(m_start); }
    // Occurrences of a text since the mark, as written (a line the log
    // folded into a repeat note counts once; CountLogged counts the repeats).
    int Count(const std::string &what) const
    {
      const std::string text = Text();
      int count = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
      return count;
    }
    // Marks the log's end again.
    void Reset() { m_start = MainLog.GetText().size(); }

  private:
    size_t m_start;
  };
}
