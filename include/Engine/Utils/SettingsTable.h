// SettingsTable.h
//
// The product settings key's contract, shared by the engine program and the
// screensaver module: one table of every setting either program reads, with
// its type, default, the range the programs can use, and what is used in
// place of a value outside it; the rule that chooses the hardware-dependent
// defaults; and the one check every stored value goes through.
//
// Steps, in both programs:
//   1. declare the defaults (the module and the clock: DeclareProductDefaults;
//      the screensaver layer below the clock: DeclareLayerDefaults);
//   2. Node declared = DeclaredSettings(settings); before the hardware is
//      known, UndeclareHardwareSettings(settings);
//   3. settings.LoadFromRegistry(...);
//   4. CheckSettings(settings, declared): a value of the wrong type or
//      outside its range gets one line naming the value and what is used,
//      and what is used takes its place in the tree.
// Raw values of the maker key are read with ReadRawInteger and their
// replacement logged with LogSettingReplaced.
//
// Thread rule: the table is constant; the functions touch only their
// arguments and the main log.
#pragma once

#include <windows.h>
#include <string>

#include "Engine/Utils/Node.h"

struct TSettingInfo
{
  enum
  {
    // The module and the clock declare nDefault.
    kDeclared = 1,
    // The screensaver layer declares nLayerDefault (the clock then declares
    // its own over it).
    kLayer = 2,
    // The default comes from the hardware rule (HardwareSettingDefaults).
    kByHardware = 4,
    // Also stored per monitor, the monitor's number appended ("ModeWidth1");
    // a per-monitor value that is refused gives way to the plain one.
    kPerMonitor = 8,
    // A raw text value of the maker key, not a typed value of the tree.
    kMakerKey = 16,
    // A stored value of another kind reads as 0 (the reader's own rule),
    // not as the default.
    kNotIntegerIsZero = 32,
  };
  // What is used in place of an integer outside nMin..nMax.
  enum TOutOfRange
  {
    kClamp,       // the nearest end of the range
    kUseDefault,  // the declared default (nDefault when none is declared)
    kNonZeroIsOne, // a flag read as "non-zero is on": 1, or 0 below the range
    kKeepValue     // the value stays: its reader's own rule gives keptUse
  };

  const char *name;
  unsigned type; // NodeValue::kInteger or NodeValue::kText
  unsigned flags;
  int nDefault;
  int nLayerDefault;
  int nMin, nMax;
  TOutOfRange outOfRange;
  // kKeepValue: what the reader uses for a number outside the range, for
  // the log line.
  const char *keptUse;
};

// The table, in the order the module declares it; count entries.
const TSettingInfo *GetSettingsTable(size_t &count);
// The entry of a name, or of its per-monitor form ("ModeWidth3"); null for
// a name the table does not hold. base, when given, receives the entry's
// own name for a per-monitor name and "" otherwise.
const TSettingInfo *FindSettingInfo(const std::string &name, std::string *base = nullptr);

// The hardware-dependent defaults.
struct THardwareDefaults
{
  int nHighQualityTextures;
  int nEnableShaders;
  int nModeWidth;
  int nModeHeight;
  int nModeFormat;
  int nUseDesktopRes;
};
// videoMemoryMiB: the adapter's memory in whole MiB; pixelShader: major x 10
// + minor of the pixel shader version (1.4 gives 14).
THardwareDefaults HardwareSettingDefaults(unsigned videoMemoryMiB, int pixelShader, DWORD vendorId,
                                          DWORD maxSimultaneousTextures);

// The product's defaults: every kDeclared setting, and the kByHardware ones
// from the rule; replaces what those entries held.
void DeclareProductDefaults(Node &settings, const THardwareDefaults &hardware);
// The kByHardware settings alone.
void DeclareHardwareDefaults(Node &settings, const THardwareDefaults &hardware);
// The screensaver layer's defaults (every kLayer setting).
void DeclareLayerDefaults(Node &settings);
// Leaves the kByHardware settings undeclared (type none) for the load: a
// read before the hardware is known neither refuses nor names a stored one
// against a default the device will not get (CheckSettings without
// hardwareKnown puts the declared value back in place of one that is no
// integer, quietly); the read after it does.
void UndeclareHardwareSettings(Node &settings);

// The declared values of the table's settings that the tree holds: the
// defaults CheckSettings puts back. Take it before the load. Only settings
// a program declares (kDeclared, kLayer, kByHardware) are taken. A
// kNotIntegerIsZero setting is left undeclared in settings until the
// check, so that the load takes a stored value of any kind for the check
// to read by its rule; the check puts the default back when none was stored.
Node DeclaredSettings(Node &settings);
// Checks every setting of the table the tree holds (per-monitor names too);
// see the steps above. Without replace the lines are written (they name
// what the engine uses) but the tree keeps what was stored. Without
// hardwareKnown the kByHardware settings are left for a later read.
void CheckSettings(Node &settings, const Node &declared, bool replace = true, bool hardwareKnown = true);

// A raw text of the maker key as an integer: value is the decimal number at
// its start (0 when none), held to the range of an int; true when nothing
// but blanks surrounds it.
bool ReadRawInteger(const std::string &text, int &value);
// The line for a stored value that is not used as it is, once per process:
// "Settings: NAME is HELD, WHY; USED is used".
void LogSettingReplaced(const std::string &name, const std::string &held, const std::string &why,
                        const std::string &used);
