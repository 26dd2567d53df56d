// ProgramContract.h
//
// The names the engine program and the screensaver module must agree on:
// nothing else passes between them but command lines and the registry. The
// module finds the engine's window by its class and posts it the reload
// message after a save; both read and write the product settings key, the
// maker key followed by the product name. The settings in that key, with
// their types, defaults and ranges, are the table of SettingsTable.h.
#pragma once

// The registered window message that makes a running engine read the
// product settings key again (both parameters 0).
extern const char kSettingsReloadMessageName[];
// The window class of every window of the engine program.
extern const char kEngineWindowClass[];
// The maker key under HKEY_LOCAL_MACHINE (64-bit view): the shared usage
// values, and the product settings key below it.
extern const char kMakerKeyPath[];
// The product's name: the product settings key's name below the maker key,
// and the installation folder's name.
extern const char kProductName[];
// The engine program's file name, which the module starts.
extern const char kEngineFileName[];
