// PanelFixtures.cpp
#include "TuningPanel/PanelFixtures.h"

std::string RecordingCanvas::LineAt(float y) const
{
  std::string line;
  for (const Text &text : texts)
    if (text.y == y)
      line += text.text;
  return line;
}

const RecordingCanvas::Text *RecordingCanvas::Find(const std::string &text) const
{
  for (const Text &t : texts)
    if (t.text == text)
      return &t;
  return nullptr;
}

const RecordingCanvas::Text *RecordingCanvas::Find(const std::string &text, float y) const
{
  for (const Text &t : texts)
    if (t.text == text && t.y == y)
      return &t;
  return nullptr;
}

void LoadText(TuningControl &control, const std::vector<std::string> &lines,
              const std::string &selected)
{
  for (const std::string &line : lines)
    ASSERT_TRUE(control.ParseText(line, 2)) << line;
  control.GetRoot().SetExpanded(true);
  control.SelectPath(selected.empty() ? TuningControl::TParts() : TuningControl::SplitPath(selected), -1);
}

TuningControl::CPanelStyle PlainStyle()
{
  TuningControl::CPanelStyle style;
  style.m_ActiveAdd = {0.5f, 0.5f, 0.5f, 1};
  style.m_Branch = {0.1f, 0, 0, 1};
  style.m_Leaf = {0.2f, 0, 0, 1};
  style.m_Value = {0.3f, 0, 0, 1};
  style.m_Details = {0.4f, 0, 0, 1};
  style.m_Background = {0, 0, 0.25f, 1};
  style.m_Filter = {0.6f, 0, 0, 1};
  style.m_Path = {0.7f, 0, 0, 1};
  style.m_bBackground = true;
  style.m_fMarginX = 3;
  style.m_fMarginY = 5;
  style.m_nTabShift = 20;
  style.m_fFontScale = 1;
  style.m_fPosX = 100;
  style.m_fPosY = 200;
  style.m_nRowsShown = 3;
  return style;
}
