// SettingsTable.cpp: the product settings key's table, the hardware rule for
// its defaults, and the check of stored values.
#include "Engine/Utils/SettingsTable.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <stdlib.h>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/IntRange.h"

namespace
{
  typedef TSettingInfo S;
  const unsigned kInt = NodeValue::kInteger;

  // Ranges where nothing else fixes them are what the programs can use:
  // both programs know at most 9 monitors; only GraphicsQuality 2 or more
  // differs from below 2; a frame limit runs from 1 frame a second up to
  // what a 1 ms timer can pace. Where the reader has a rule of its own for
  // every number the range is the whole int: a video mode the monitor does
  // not offer gives way to its first mode (logged where the mode is
  // chosen), a multisample quality is taken as unsigned and cut to the
  // device's highest level (logged where the device is made).
  const TSettingInfo kSettings[] = {
    {"EnableMultiMonitorMode", kInt, S::kDeclared | S::kLayer, 1, 1, 0, 1, S::kNonZeroIsOne, nullptr},
    {"ShowBlackScreens", kInt, S::kDeclared | S::kLayer, 1, 1, 0, 1, S::kNonZeroIsOne, nullptr},
    {"ShowFPS", kInt, S::kDeclared | S::kLayer, 0, 0, 0, 1, S::kNonZeroIsOne, nullptr},
    {"GammaControl", kInt, S::kDeclared | S::kLayer, 50, 50, 0, 100, S::kClamp, nullptr},
    {"DisableOnMouseActivate", kInt, S::kDeclared | S::kLayer, 1, 1, 0, 1, S::kNonZeroIsOne, nullptr},
    {"SoundsVolumePercentage", kInt, S::kDeclared | S::kLayer, 100, 100, 0, 100, S::kClamp, nullptr},
    {"MusicVolumePercentage", kInt, S::kDeclared | S::kLayer, 80, 100, 0, 100, S::kClamp, nullptr},
    {"DisableSound", kInt, S::kDeclared | S::kLayer, 0, 0, 0, 1, S::kNonZeroIsOne, nullptr},
    {"DisableMusic", kInt, S::kDeclared | S::kLayer, 0, 0, 0, 1, S::kNonZeroIsOne, nullptr},
    // The entries of the dialog's list. A value of another kind reads as 0
    // (5:4); a number without an entry leaves the engine's ratio as it is.
    {"MonitorAspectRatio", kInt, S::kDeclared | S::kLayer | S::kNotIntegerIsZero, 4, 4, 0, 4, S::kKeepValue,
     "the aspect ratio in use (4:3 at start)"},
    {"WidescreenMode", kInt, S::kDeclared | S::kLayer, 0, 0, 0, 1, S::kNonZeroIsOne, nullptr},
    {"HighQualityTextures", kInt, S::kByHardware | S::kLayer, 1, 1, 0, 1, S::kNonZeroIsOne, nullptr},
    {"EnableShaders", kInt, S::kByHardware, 0, 0, 0, 1, S::kNonZeroIsOne, nullptr},
    {"ModeWidth", kInt, S::kByHardware | S::kPerMonitor, 800, 0, INT_MIN, INT_MAX, S::kUseDefault, nullptr},
    {"ModeHeight", kInt, S::kByHardware | S::kPerMonitor, 600, 0, INT_MIN, INT_MAX, S::kUseDefault, nullptr},
    {"ModeFormat", kInt, S::kByHardware | S::kPerMonitor, 22, 0, INT_MIN, INT_MAX, S::kUseDefault, nullptr},
    {"UseDesktopRes", kInt, S::kByHardware | S::kPerMonitor, 0, 0, 0, 1, S::kNonZeroIsOne, nullptr},
    {"CurMonitor", kInt, 0, 0, 0, 0, 8, S::kUseDefault, nullptr},
    {"UsePlaylist", kInt, 0, 0, 0, 0, 1, S::kNonZeroIsOne, nullptr},
    {"Language", NodeValue::kText, 0, 0, 0, 0, 0, S::kUseDefault, nullptr},
    // Read as "greater than 0": below the range is off, above it on.
    {"SoundsInWallpaper", kInt, 0, 0, 0, 0, 1, S::kClamp, nullptr},
    {"MusicInWallpaper", kInt, 0, 0, 0, 0, 1, S::kClamp, nullptr},
    {"GraphicsQuality", kInt, 0, 0, 0, 0, 3, S::kClamp, nullptr},
    {"EnableAntialiasing", kInt, 0, 0, 0, 0, 1, S::kNonZeroIsOne, nullptr},
    {"AntialiasingQualityLevel", kInt, 0, 0, 0, INT_MIN, INT_MAX, S::kClamp, nullptr},
    {"DisableMonitorSleep", kInt, 0, 0, 0, 0, 1, S::kNonZeroIsOne, nullptr},
    {"DisableAnisotropicFiltering", kInt, 0, 0, 0, 0, 1, S::kNonZeroIsOne, nullptr},
    // Above 0 the limit; any other value (or text) means the monitor's
    // refresh rate, which the engine decides.
    {"CustomFPSLimit", kInt, S::kMakerKey, 0, 0, 1, 1000, S::kClamp, nullptr},
  };

  const size_t kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);

  // A value of the tree as the registry layout writes it, for a log line.
  std::string Held(const NodeValue &value)
  {
    char number[64];
    switch (value.GetType())
    {
    case NodeValue::kFloat: snprintf(number, sizeof(number), "1: %f", value.GetFloat()); return number;
    case NodeValue::kInteger: return "2: " + std::to_string(value.GetInt());
    case NodeValue::kText:
    {
      std::string text = value.GetString();
      if (text.size() > 64)
        text = text.substr(0, 64) + "...";
      return "3: " + text;
    }
    default: return "a subkey";
    }
  }
}

const TSettingInfo *GetSettingsTable(size_t &count)
{
  count = kSettingCount;
  return kSettings;
}

const TSettingInfo *FindSettingInfo(const std::string &name, std::string *base)
{
  if (base)
    base->clear();
  for (const TSettingInfo &info : kSettings)
  {
    size_t length = strlen(info.name);
    if (name.compare(0, length, info.name) != 0)
      continue;
    if (name.size() == length)
      return &info;
    if (!(info.flags & TSettingInfo::kPerMonitor) || name.size() > length + 3)
      continue;
    bool digits = true;
    for (size_t i = length; i < name.size(); ++i)
      digits = digits && name[i] >= '0' && name[i] <= '9';
    if (digits)
    {
      if (base)
        *base = info.name;
      return &info;
    }
  }
  return nullptr;
}

THardwareDefaults HardwareSettingDefaults(unsigned videoMemoryMiB, int pixelShader, DWORD vendorId,
                                          DWORD maxSimultaneousTextures)
{
  THardwareDefaults d;
  d.nHighQualityTextures = videoMemoryMiB > 64 && maxSimultaneousTextures >= 4 ? 1 : 0;
  bool knownVendor = vendorId == 0x10DE || vendorId == 0x1002;
  if ((knownVendor && pixelShader >= 14) || pixelShader >= 30)
  {
    d.nEnableShaders = 1;
    d.nModeWidth = 800;
    d.nModeHeight = 600;
    d.nUseDesktopRes = 1;
  }
  else if (pixelShader <= 10)
  {
    d.nEnableShaders = 0;
    d.nModeWidth = 800;
    d.nModeHeight = 600;
    d.nUseDesktopRes = 0;
  }
  else
  {
    d.nEnableShaders = 1;
    d.nModeWidth = 1024;
    d.nModeHeight = 768;
    d.nUseDesktopRes = 0;
  }
  d.nModeFormat = videoMemoryMiB < 16 ? 23 : 22;
  return d;
}

void DeclareProductDefaults(Node &settings, const THardwareDefaults &hardware)
{
  for (const TSettingInfo &info : kSettings)
    if (info.flags & TSettingInfo::kDeclared)
      settings.GetValue(info.name) = NodeValue(info.nDefault);
  DeclareHardwareDefaults(settings, hardware);
}

void DeclareHardwareDefaults(Node &settings, const THardwareDefaults &hardware)
{
  settings.GetValue("HighQualityTextures") = NodeValue(hardware.nHighQualityTextures);
  settings.GetValue("EnableShaders") = NodeValue(hardware.nEnableShaders);
  settings.GetValue("ModeWidth") = NodeValue(hardware.nModeWidth);
  settings.GetValue("ModeHeight") = NodeValue(hardware.nModeHeight);
  settings.GetValue("ModeFormat") = NodeValue(hardware.nModeFormat);
  settings.GetValue("UseDesktopRes") = NodeValue(hardware.nUseDesktopRes);
}

void DeclareLayerDefaults(Node &settings)
{
  for (const TSettingInfo &info : kSettings)
    if (info.flags & TSettingInfo::kLayer)
      settings.GetValue(info.name) = NodeValue(info.nLayerDefault);
}

void UndeclareHardwareSettings(Node &settings)
{
  for (const TSettingInfo &info : kSettings)
    if ((info.flags & TSettingInfo::kByHardware) && settings.GetEntries().count(info.name))
      settings.GetValue(info.name) = NodeValue();
}

Node DeclaredSettings(Node &settings)
{
  Node declared;
  for (const TSettingInfo &info : kSettings)
  {
    // A setting no program declares has no default in the tree: what the
    // tree holds for it was read from the registry before (a reload reads
    // again into the same tree), and its default is the table's.
    if (!(info.flags & (TSettingInfo::kDeclared | TSettingInfo::kLayer | TSettingInfo::kByHardware)))
      continue;
    auto it = settings.GetEntries().find(info.name);
    if (it != settings.GetEntries().end() && it->second.GetType() == info.type)
    {
      declared.GetValue(info.name) = it->second;
      if (info.flags & TSettingInfo::kNotIntegerIsZero)
        settings.GetValue(info.name) = NodeValue();
    }
  }
  return declared;
}

void LogSettingReplaced(const std::string &name, const std::string &held, const std::string &why,
                        const std::string &used)
{
  LogSettingOnce("Settings: " + name + " is " + held + ", " + why + "; " + used + " is used\n");
}

namespace
{
  // One stored setting under check: its entry in the table, the plain
  // setting it stands for when it is a per-monitor one (base), and what the
  // program declared.
  struct TCheckedSetting
  {
    const std::string &name;
    const std::string &base;
    const TSettingInfo &info;
    NodeValue &value;
    const Node &declared;
    bool replace;

    const NodeValue *Declared() const
    {
      auto it = declared.GetEntries().find(name);
      return it != declared.GetEntries().end() ? &it->second : nullptr;
    }
  };

  // Before the hardware is known, a setting the hardware chooses is not
  // judged: a value of the wrong type gets the declared one back.
  void CheckBeforeHardware(const TCheckedSetting &setting)
  {
    const NodeValue *declared = setting.Declared();
    if (setting.replace && setting.value.GetType() != setting.info.type && declared)
      setting.value = *declared;
  }

  // A missing value was left undeclared for the load (DeclaredSettings) and
  // is not stored: the declared default comes back (a per-monitor value
  // stays missing and falls back to its plain setting).
  void CheckMissing(const TCheckedSetting &setting)
  {
    const NodeValue *declared = setting.Declared();
    if (setting.replace && setting.base.empty() && declared)
      setting.value = *declared;
  }

  // What takes the place of a refused value, and the end of its line: the
  // plain value for a per-monitor one, else the declared default, else
  // nothing (the readers take a missing setting as 0, a missing
  // GraphicsQuality as "chosen automatically").
  std::string Replacement(const TCheckedSetting &setting, NodeValue &used)
  {
    const TSettingInfo &info = setting.info;
    if (info.flags & TSettingInfo::kNotIntegerIsZero)
    {
      used = NodeValue(0);
      return "0 is used";
    }
    if (!setting.base.empty())
    {
      used = NodeValue();
      return "the value of " + setting.base + " is used";
    }
    const NodeValue *declared = setting.Declared();
    if (declared && declared->GetType() == info.type)
    {
      used = *declared;
      return "the default " +
             (info.type == NodeValue::kText ? "\"" + declared->GetString() + "\"" : std::to_string(declared->GetInt())) +
             " is used";
    }
    if (info.type == NodeValue::kInteger && info.outOfRange == TSettingInfo::kUseDefault)
    {
      used = NodeValue(info.nDefault);
      return "the default " + std::to_string(info.nDefault) + " is used";
    }
    used = NodeValue();
    return "it is ignored, as if missing";
  }

  // A value of the wrong type is replaced, with its line.
  void CheckType(const TCheckedSetting &setting)
  {
    const NodeValue &value = setting.value;
    NodeValue used;
    std::string usedText = Replacement(setting, used);
    LogSettingOnce("Settings: value \"" + setting.name + "\" holds " +
                   (value.GetType() == NodeValue::kSubtree ? Held(value) : "\"" + Held(value) + "\"") + " where " +
                   (setting.info.type == NodeValue::kText ? "text" : "an integer") + " belongs; " + usedText + "\n");
    if (setting.replace)
      setting.value = std::move(used);
  }

  // An integer outside its range is held at its ends, made 0 or 1, kept for
  // its reader, or replaced, as the table says for the setting, with its
  // line.
  void CheckRange(const TCheckedSetting &setting)
  {
    const TSettingInfo &info = setting.info;
    int number = setting.value.GetInt();
    if (number >= info.nMin && number <= info.nMax)
      return;
    NodeValue used;
    std::string usedText;
    switch (info.outOfRange)
    {
    case TSettingInfo::kClamp:
      used = NodeValue(number < info.nMin ? info.nMin : info.nMax);
      usedText = std::to_string(used.GetInt());
      break;
    case TSettingInfo::kNonZeroIsOne:
      used = NodeValue(number != 0 ? 1 : 0);
      usedText = std::to_string(used.GetInt());
      break;
    case TSettingInfo::kKeepValue:
      used = setting.value;
      usedText = info.keptUse ? info.keptUse : "its reader's own rule";
      break;
    default:
      usedText = Replacement(setting, used);
      usedText.resize(usedText.size() - std::string(" is used").size());
      break;
    }
    LogSettingReplaced(setting.name, std::to_string(number),
                       "outside " + std::to_string(info.nMin) + ".." + std::to_string(info.nMax), usedText);
    if (setting.replace)
      setting.value = std::move(used);
  }
}

void CheckSettings(Node &settings, const Node &declared, bool replace, bool hardwareKnown)
{
  // The names first: replacing a value while walking the entries is safe
  // for the map, but a plain list is simpler to reason about.
  std::vector<std::string> names;
  for (const auto &entry : settings.GetEntries())
    names.push_back(entry.first);
  for (const std::string &name : names)
  {
    std::string base;
    const TSettingInfo *info = FindSettingInfo(name, &base);
    if (!info || (info->flags & TSettingInfo::kMakerKey))
      continue;
    const TCheckedSetting setting = {name, base, *info, settings.GetValue(name), declared, replace};
    if (!hardwareKnown && (info->flags & TSettingInfo::kByHardware))
      CheckBeforeHardware(setting);
    else if (setting.value.GetType() == NodeValue::kNone)
      CheckMissing(setting);
    else if (setting.value.GetType() != info->type)
      CheckType(setting);
    else if (info->type == NodeValue::kInteger)
      CheckRange(setting);
  }
}

bool ReadRawInteger(const std::string &text, int &value)
{
  // The number at the start (as atoi reads it), held to the range of an
  // int rather than wrapped.
  const char *start = text.c_str();
  char *end = nullptr;
  long long number = strtoll(start, &end, 10);
  value = HoldToInt(number);
  if (end == start)
    return false;
  while (*end == ' ' || *end == '\t')
    ++end;
  return *end == 0;
}
