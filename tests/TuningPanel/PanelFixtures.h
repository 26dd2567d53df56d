// PanelFixtures.h
//
// Fixtures of the tuning panel tests:
//  - RecordingCanvas keeps every text and rectangle the panel draws, with a
//    fixed line height and 6 pixels per character, so positions are exact;
//  - LoadText fills a control from tuning text lines as a load does (root
//    opened, a path selected);
//  - RecordingHandler keeps the changes the control reports.
#pragma once

#include "support/GTest.h"

#include <string>
#include <utility>
#include <vector>

#include "Engine/Utils/TuningControl.h"

struct RecordingCanvas : public TuningControl::CPanelCanvas
{
  struct Text
  {
    std::string text;
    float x, y;
    TuningControl::TColour colour;
    float scale;
  };
  struct Rect
  {
    int left, top, right, bottom;
    TuningControl::TColour colour;
  };

  static const int kCharWidth = 6;

  int lineHeight = 10;
  std::vector<Text> texts;
  std::vector<Rect> rects;

  int GetLineHeight() const override { return lineHeight; }
  int AddText(const std::string &text, float x, float y, const TuningControl::TColour &colour,
              float scale) override
  {
    texts.push_back(Text{text, x, y, colour, scale});
    return (int)(text.size() * kCharWidth * scale);
  }
  void FillRect(int left, int top, int right, int bottom, const TuningControl::TColour &colour) override
  {
    rects.push_back(Rect{left, top, right, bottom, colour});
  }

  // The texts drawn at one y, joined in drawing order.
  std::string LineAt(float y) const;
  // The first text whose string is exactly this one, or null.
  const Text *Find(const std::string &text) const;
  // The same on the row at y.
  const Text *Find(const std::string &text, float y) const;
};

struct RecordingHandler : public TuningControl::CChangeHandler
{
  std::vector<std::pair<std::string, float>> changes;
  void OnValueChanged(const std::string &path, float &value) override
  {
    changes.push_back(std::make_pair(path, value));
  }
};

// Parses the lines (mode 2), opens the root and selects the path as a load
// with a selection line does.
void LoadText(TuningControl &control, const std::vector<std::string> &lines,
              const std::string &selected = std::string());

// A style with plain numbers: position (100, 200), tab shift 20, rows shown
// 3, scale 1, margins (3, 5), background on; every colour distinct.
TuningControl::CPanelStyle PlainStyle();
