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
    // The log keeps a bounded tail: when it was cut below the mark since,
    // all it still holds.
    std::string Text() const
    {
      const std::string text = MainLog.GetText();
      return m_start <= text.size() ? text.substr(m_start) : text;
    }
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
