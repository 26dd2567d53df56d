// SystemUtils.h
//
// Small system helpers: the processor clock measurement and the splitting of
// a text file's bytes into lines.
#pragma once

#include <string>
#include <vector>

// The processor clock in MHz, measured when constructed (-1 when the
// time-stamp counter cannot be read).
struct CpuSpeed
{
  CpuSpeed();
  int m_nMHz;
};

// The separators of text lines: line feed and carriage return.
extern const char LineBreakChars[];

// Splits bytes at every run of line feeds and carriage returns (a CR LF end
// and blank lines give no empty entries; a separator at the very start or end
// gives one empty entry there) and appends the pieces to lines.
void SplitStorageLines(const char *data, size_t size, std::vector<std::string> &lines);
