// Autorun.h
//
// The wallpaper's start with Windows: the Run value "BrantwickAnimatedWallpaper"
// under HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run holds
// the autorun command line while it is on and an empty text while it is off
// (the value is never deleted). CAutorun keeps the choice and its change
// mark and reads and writes the value.
#pragma once

#include <windows.h>
#include <string>

// Where the Run value lives (tests point it at a key of their own).
struct TAutorunRegistry
{
  HKEY Root = HKEY_CURRENT_USER;
  std::string strRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  std::string strValueName = "BrantwickAnimatedWallpaper";
};

// "\"<full path of the running program>\" /w"; empty when the path does not
// fit in 1023 characters (a cut path would start some other file).
std::string GetAutorunCommandLine();

class CAutorun
{
public:
  CAutorun() : m_bAutorun(false), m_bAutorunChanged(false) {}

  // Sets the choice from the Run value; a failed read leaves it as it was.
  // A value that differs from the command line only in letter case is on.
  void ReadAutorun();
  // Writes the Run value, but only once the user changed the choice.
  void WriteAutorun();

  // The tray menu's "Run at Windows startup": flip, mark, write.
  void Toggle();
  // "/a" on the command line of a wallpaper engine: writes the entry at
  // once, then both marks are cleared again.
  void EnableFromCommandLine();

  bool IsAutorunEnabled() const { return m_bAutorun; }
  void SetAutorunEnabled(bool enabled) { m_bAutorun = enabled; }
  void MarkAutorunChanged() { m_bAutorunChanged = true; }
  bool IsAutorunChanged() const { return m_bAutorunChanged; }

  void SetRegistry(const TAutorunRegistry &registry) { m_Registry = registry; }

private:
  // The marks are read by the tray-menu thread while it builds the menu.
  volatile bool m_bAutorun;
  volatile bool m_bAutorunChanged;
  TAutorunRegistry m_Registry;
};
