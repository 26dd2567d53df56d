// LanguageSelection.h
//
// The language of the screensaver layer's texts. The user chooses it in the
// settings dialog, which stores the value Language ("3: de", "3: fr" or
// "3: ru"; anything else means English) under the product settings key. The
// first translation of the run binds the language table to that choice and to
// the text block "Screensaver"; the choice then stays fixed for the run.
#pragma once

#include <string>

namespace LanguageSelection
{
  // The text block of the engine's texts.
  extern const char kTextBlock[];

  // "de", "fr", "ru" or "en" from the raw value Language under
  // HKEY_LOCAL_MACHINE\settingsKey (64-bit view); the settings tree is not
  // consulted.
  std::string GetLanguageTag(const std::string &settingsKey);

  // The key's translation in the chosen language, or the key itself. The
  // first call of the process chooses the language and the block.
  std::string Translate(const std::string &settingsKey, const std::string &key);

  // Whether a translation has chosen the language yet.
  bool IsChosen();
}
