// TuningSyntax.h
//
// The small grammars of the tuning tree besides the tuning text itself: the
// number typed on the panel and the panel's filter text.
#pragma once

#include <functional>
#include <string>

namespace TuningSyntax
{
  // Reads a real number (optional sign, digits with optional point and
  // fraction, optional exponent) at the start of the text, blanks before it
  // skipped. found: a number stands at the start; whole: the text is one
  // number and blanks.
  bool ReadReal(const std::string &text, double &number, bool &whole);

  // Reads "name." repetitions (the last "." may be missing); every name found
  // goes to onName. True when the whole text was read.
  bool ParseFilter(const std::string &text, const std::function<void(const std::string &)> &onName);
}
