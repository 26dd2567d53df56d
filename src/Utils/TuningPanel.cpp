// TuningPanel.cpp: the on-screen tuning panel's drawing. The panel lists the
// tuning tree as indented rows; the current row stays at the style's
// position and the list scrolls under it. Only the rows within the window
// (rows shown above and below the current row) and the head line are drawn.
//
// Drawing changes no state: the keys (TuningPanelKeys.cpp) move the current
// row, open branches and edit the filter.
#include "Engine/Utils/TuningControl.h"

#include <algorithm>
#include <cmath>

#include "Engine/Utils/IntRange.h"
#include "Utils/TuningSyntax.h"

namespace
{
  typedef TuningControl::TColour TColour;
  typedef TuningControl::CPanelStyle TStyle;
  typedef TuningControl::CPanelCanvas TCanvas;

  int Trunc(float value)
  {
    return TruncateToInt(value);
  }

  bool InWindow(int row, int currentRow, const TStyle &style)
  {
    long long distance = (long long)row - currentRow;
    if (distance < 0)
      distance = -distance;
    return distance <= style.m_nRowsShown;
  }

  // x of a row at the depth: the integer indentation as float plus the
  // position, truncated.
  int RowX(const TStyle &style, int depth)
  {
    return Trunc((float)((long long)style.m_nTabShift * depth) + style.m_fPosX);
  }

  // y of a row: its distance from the current row in line heights, scaled,
  // below the position.
  int RowY(const TStyle &style, int row, int currentRow, int lineHeight)
  {
    return Trunc((float)(((long long)row - currentRow) * lineHeight) * style.m_fFontScale +
                 style.m_fPosY);
  }

  // The background behind a text run from left to right on the row at y,
  // grown by the margins.
  void FillBackground(TCanvas &canvas, const TStyle &style, int left, int right, int y)
  {
    if (!style.m_bBackground)
      return;
    const float height = (float)canvas.GetLineHeight() * style.m_fFontScale;
    canvas.FillRect(Trunc((float)left - style.m_fMarginX), Trunc((float)y - style.m_fMarginY),
                    Trunc((float)right + style.m_fMarginX), Trunc(height + (float)y + style.m_fMarginY),
                    style.m_Background);
  }

  // Widths are added in 64 bits and kept in the int range.
  int Advance(int x, int width)
  {
    return TruncateToInt((double)x + width);
  }
}

TuningControl::TColour TuningControl::ActiveColour(const TColour &base, const TColour &add,
                                                   bool active)
{
  if (!active)
    return base;
  TColour colour = {std::min(1.0f, base.r + add.r), std::min(1.0f, base.g + add.g),
                    std::min(1.0f, base.b + add.b), 1.0f};
  return colour;
}

TuningControl::CPanelStyle TuningControl::ReadPanelStyle(TuningControl &control,
                                                         const std::string &prefix,
                                                         float textScale)
{
  auto value = [&](const std::string &name) { return *control.GetValue(prefix + name); };
  auto colour = [&](const std::string &name) {
    TColour c = {value(name + ".r"), value(name + ".g"), value(name + ".b"), 1.0f};
    return c;
  };
  CPanelStyle style;
  style.m_ActiveAdd = colour(".Colors.ActiveAdd");
  style.m_Branch = colour(".Colors.Branches");
  style.m_Leaf = colour(".Colors.Leaves");
  style.m_Value = colour(".Colors.Values");
  style.m_Details = colour(".Colors.Details");
  style.m_Background = colour(".Colors.BackgroundColor");
  style.m_Path = colour(".Colors.Path");
  style.m_Filter = colour(".Colors.Filter");
  style.m_bBackground = value(".EnableBackground") > 0.5f;
  style.m_fMarginX = value(".BackgroundDispl.x");
  style.m_fMarginY = value(".BackgroundDispl.y");
  style.m_fFontScale = *control.GetValueDefault(prefix + ".FontScale", 1.0f) * textScale;
  style.m_nTabShift = TruncateToInt(value(".TabShift"));
  style.m_nRowsShown = TruncateToInt(value(".ShowedParametersDispl"));
  style.m_fPosX = value(".Pos.x");
  style.m_fPosY = value(".Pos.y");
  return style;
}

int TuningControl::DrawRow(CPanelCanvas &canvas, const CPanelStyle &style, int row, int depth,
                           const std::string &marker, const std::string &name,
                           const TColour &colour, int currentRow)
{
  const int x = RowX(style, depth);
  const int y = RowY(style, row, currentRow, canvas.GetLineHeight());
  const int markerWidth = canvas.AddText(marker, (float)x, (float)y, colour, style.m_fFontScale);
  const int nameWidth =
    canvas.AddText(name, (float)Advance(x, markerWidth), (float)y, colour, style.m_fFontScale);
  const int width = Advance(markerWidth, nameWidth);
  FillBackground(canvas, style, x, Advance(x, width), y);
  return width;
}

void TuningControl::DrawPathLine(CPanelCanvas &canvas, const CPanelStyle &style) const
{
  const int x = Trunc(style.m_fPosX);
  // Two line heights above the topmost row the window can show.
  const int y = Trunc((float)((-2LL - style.m_nRowsShown) * canvas.GetLineHeight()) *
                        style.m_fFontScale +
                      style.m_fPosY);
  int end = Advance(x, canvas.AddText(m_strCurrentPath, (float)x, (float)y, style.m_Path,
                                      style.m_fFontScale));
  const std::string &filter = m_pFilter->GetText();
  if (!filter.empty())
    end = Advance(end, canvas.AddText(" (" + filter + ")", (float)end, (float)y, style.m_Filter,
                                      style.m_fFontScale));
  FillBackground(canvas, style, x, end, y);
}

void TuningControl::DrawPanel(CPanelCanvas &canvas, const CPanelStyle &style) const
{
  DrawPathLine(canvas, style);
  m_Root.Draw(canvas, style, 0, 0, " --------", m_nCurrentRow, m_bDetails);
}

void TuningControl::CBranch::Draw(CPanelCanvas &canvas, const CPanelStyle &style, int row,
                                  int depth, const std::string &name, int currentRow,
                                  bool details) const
{
  if (!IsVisible())
    return;
  const bool expanded = IsExpanded();
  if (InWindow(row, currentRow, style))
    DrawRow(canvas, style, row, depth, expanded ? "- " : "+ ", name,
            ActiveColour(style.m_Branch, style.m_ActiveAdd, m_bActive), currentRow);
  if (!expanded)
    return;
  int childRow = row + 1;
  for (const auto &child : m_Branches)
  {
    child.second.Draw(canvas, style, childRow, depth + 1, child.first, currentRow, details);
    childRow += child.second.CountRows();
  }
  for (const auto &child : m_Leaves)
  {
    child.second.Draw(canvas, style, childRow, depth + 1, child.first, currentRow, details);
    childRow += child.second.CountRows();
  }
}

void TuningControl::CLeaf::Draw(CPanelCanvas &canvas, const CPanelStyle &style, int row,
                                int depth, const std::string &name, int currentRow,
                                bool details) const
{
  if (!IsVisible())
    return;
  const float scale = style.m_fFontScale;
  const int x = RowX(style, depth);
  const int y = RowY(style, row, currentRow, canvas.GetLineHeight());

  if (!m_Description.m_bVector)
  {
    if (!InWindow(row, currentRow, style))
      return;
    const bool active = m_bActive && m_nSelectedEntry == 0;
    const TColour leaf = ActiveColour(style.m_Leaf, style.m_ActiveAdd, active);
    int end = Advance(x, DrawRow(canvas, style, row, depth, "", name, leaf, currentRow));
    end = Advance(end, canvas.AddText(" = ", (float)end, (float)y, leaf, scale));
    const std::string text = m_Values.empty() ? std::string() : m_Values.front()->GetText();
    end = Advance(end, canvas.AddText(text, (float)end, (float)y,
                                      ActiveColour(style.m_Value, style.m_ActiveAdd, active), scale));
    end = Advance(end, canvas.AddText(" ", (float)end, (float)y, style.m_Leaf, scale));
    end = Advance(end, DrawDetails(canvas, style, end, y,
                                   ActiveColour(style.m_Details, style.m_ActiveAdd, active),
                                   details && active));
    FillBackground(canvas, style, x, end, y);
    return;
  }

  // Vector leaf: the head row, then one row per value when expanded.
  if (InWindow(row, currentRow, style))
  {
    const bool active = m_bActive && m_nSelectedEntry == -1;
    const TColour leaf = ActiveColour(style.m_Leaf, style.m_ActiveAdd, active);
    int end = Advance(x, DrawRow(canvas, style, row, depth, IsExpanded() ? "- " : "+ ", name,
                                 leaf, currentRow));
    end = Advance(end, canvas.AddText(" ", (float)end, (float)y, style.m_Leaf, scale));
    end = Advance(end, DrawDetails(canvas, style, end, y,
                                   ActiveColour(style.m_Details, style.m_ActiveAdd, active),
                                   details && active));
    FillBackground(canvas, style, x, end, y);
  }
  if (!IsExpanded())
    return;
  const float step = (float)canvas.GetLineHeight() * scale;
  const int valueX = Advance(x, style.m_nTabShift);
  int valueY = y;
  for (size_t i = 0; i < m_Values.size(); ++i)
  {
    const int valueRow = row + 1 + (int)i;
    valueY = Trunc((float)valueY + step);
    if (!InWindow(valueRow, currentRow, style))
      continue;
    const bool active = m_bActive && m_nSelectedEntry == (int)i;
    const TColour leaf = ActiveColour(style.m_Leaf, style.m_ActiveAdd, active);
    int end = Advance(valueX, canvas.AddText("[", (float)valueX, (float)valueY, leaf, scale));
    end = Advance(end, canvas.AddText(std::to_string(i), (float)end, (float)valueY, leaf, scale));
    end = Advance(end, canvas.AddText("] = ", (float)end, (float)valueY, leaf, scale));
    end = Advance(end, canvas.AddText(m_Values[i]->GetText(), (float)end, (float)valueY,
                                      ActiveColour(style.m_Value, style.m_ActiveAdd, active), scale));
    FillBackground(canvas, style, valueX, end, valueY);
  }
}

int TuningControl::CLeaf::DrawDetails(CPanelCanvas &canvas, const CPanelStyle &style, int x,
                                      int y, const TColour &colour, bool show) const
{
  if (m_Description.m_nKind == kKindBool)
    return 0;
  int width = 0;
  auto piece = [&](const std::string &text) {
    width = Advance(width, canvas.AddText(text, (float)Advance(x, width), (float)y, colour,
                                          style.m_fFontScale));
  };
  // Numbers as the leaf shows its values, without constant names.
  auto number = [&](float value) { return CValue(&m_Description, value, false).GetText(); };
  piece("(");
  if (!show)
    piece("..");
  else
  {
    piece(number(powf(10.0f, (float)m_Description.m_nStepExponent)));
    if (m_Description.m_bHasMin || m_Description.m_bHasMax)
    {
      piece(" [");
      piece(m_Description.m_bHasMin ? number(m_Description.m_fMin) : std::string(".."));
      piece(" - ");
      piece(m_Description.m_bHasMax ? number(m_Description.m_fMax) : std::string(".."));
      piece("]");
    }
  }
  piece(")");
  return width;
}
