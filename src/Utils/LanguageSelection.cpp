// LanguageSelection.cpp: binds the language table to the user's choice.
#include "Engine/Utils/LanguageSelection.h"

#include <mutex>

#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Registry.h"

namespace LanguageSelection
{
  const char kTextBlock[] = "Screensaver";

  namespace
  {
    // The main thread and the tray-menu thread may both translate first.
    std::mutex g_ChoiceLock;
    bool g_bChosen = false;
  }

  std::string GetLanguageTag(const std::string &settingsKey)
  {
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, settingsKey.c_str(), "Language", value, true);
    if (value == "3: de")
      return "de";
    if (value == "3: fr")
      return "fr";
    if (value == "3: ru")
      return "ru";
    return "en";
  }

  std::string Translate(const std::string &settingsKey, const std::string &key)
  {
    {
      std::lock_guard<std::mutex> lock(g_ChoiceLock);
      if (!g_bChosen)
      {
        SetLanguage(GetLanguageTag(settingsKey).c_str());
        SetTextBlock(kTextBlock);
        g_bChosen = true;
      }
    }
    return ::Translate(key);
  }

  bool IsChosen()
  {
    std::lock_guard<std::mutex> lock(g_ChoiceLock);
    return g_bChosen;
  }
}
