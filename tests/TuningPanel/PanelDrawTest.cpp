// Tests of the tuning panel's drawing against a recording canvas: the window
// of rows around the current row, the texts of branch, leaf and vector rows,
// the details, the backgrounds and the head line; the style read from the
// built-in tuning values.
#include "support/GTest.h"

#include <climits>
#include <cmath>

#include "Engine/Utils/TuningControl.h"
#include "TuningPanel/PanelFixtures.h"

namespace
{
  TuningControl::CLeaf *Leaf(TuningControl &control, const std::string &path)
  {
    return control.GetRoot().FindLeaf(TuningControl::SplitPath(path));
  }

  std::string TenDecimals(float value)
  {
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%.10f", value);
    return buffer;
  }

  // y of a row with PlainStyle (line height 10) around the current row.
  float RowY(int row, int current) { return 200.0f + 10.0f * (row - current); }
}

TEST(PanelDraw, OnlyTheRowsAroundTheCurrentOneAreDrawn)
{
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i)
  {
    char line[32];
    snprintf(line, sizeof(line), "L%02d 1 (bool)", i);
    lines.push_back(line);
  }
  TuningControl control;
  LoadText(control, lines);
  TuningControl::CPanelStyle style = PlainStyle();
  style.m_nRowsShown = 7;

  struct Case
  {
    int current;
    int first, last;  // leaves drawn (row r shows leaf r - 1)
    bool root;
  };
  for (const Case &c : {Case{0, 0, 6, true}, Case{20, 12, 26, false}})
  {
    SCOPED_TRACE(c.current);
    control.Navigate(c.current - control.GetCurrentRow());
    ASSERT_EQ(c.current, control.GetCurrentRow());
    RecordingCanvas canvas;
    control.DrawPanel(canvas, style);
    EXPECT_EQ(c.root, canvas.Find(" --------") != nullptr);
    for (int i = 0; i < 40; ++i)
    {
      char name[8];
      snprintf(name, sizeof(name), "L%02d", i);
      // Not counting the head line, which shows the current path.
      int drawn = 0;
      for (size_t t = 1; t < canvas.texts.size(); ++t)
        drawn += canvas.texts[t].text == name ? 1 : 0;
      const bool inside = i >= c.first && i <= c.last;
      EXPECT_EQ(inside ? 1 : 0, drawn) << name;
      if (inside)
      {
        EXPECT_NE(nullptr, canvas.Find(name, RowY(i + 1, c.current))) << name;
      }
    }
    // The head line stands two lines above the window's top row.
    EXPECT_EQ(200.0f + (-2 - 7) * 10.0f, canvas.texts.front().y);
  }
}

TEST(PanelDraw, RowsShowMarkersNamesValuesAndDetails)
{
  TuningControl control;
  LoadText(control,
           {"Cam.Speed -0.4", "Cam.Flag 1 (bool)", "Cam.Count 3.9 (int)", "Cam.Typed 2",
            "Cam.Range 0.5 0.01 <0, 1>", "Cam.Wide 2 <, 5>", "Shut.X 1"},
           "Cam.Range");
  Leaf(control, "Cam.Typed")->GetEntry(0).AppendEditChar('1');
  Leaf(control, "Cam.Typed")->GetEntry(0).AppendEditChar('.');
  TuningControl::CPanelStyle style = PlainStyle();
  style.m_nRowsShown = 10;
  RecordingCanvas canvas;
  control.DrawPanel(canvas, style);

  // Rows: root, Cam, Speed, Flag, Count, Typed, Range (current), Wide, Shut.
  const int current = 6;
  ASSERT_EQ(current, control.GetCurrentRow());
  const std::string step = TenDecimals(powf(10.0f, -2.0f));
  struct Row
  {
    int row;
    std::string text;
  };
  const Row rows[] = {
    {0, "-  --------"},
    {1, "- Cam"},
    {2, "Speed = " + TenDecimals(-0.4f) + " (..)"},
    {3, "Flag = true "},
    {4, "Count = 3 (..)"},
    {5, "Typed = 1. (..)"},
    {6, "Range = 0.5000000000 (" + step + " [0.0000000000 - 1.0000000000])"},
    {8, "+ Shut"},
  };
  for (const Row &r : rows)
    EXPECT_EQ(r.text, canvas.LineAt(RowY(r.row, current))) << "row " << r.row;

  // Indentation by depth; the current row in the active colours, the blank
  // before the details in the plain leaf colour.
  EXPECT_EQ(120.0f + 2 * RecordingCanvas::kCharWidth, canvas.Find("Cam")->x);
  EXPECT_EQ(140.0f, canvas.Find("Speed")->x);
  EXPECT_FLOAT_EQ(0.2f, canvas.Find("Speed")->colour.r);
  EXPECT_FLOAT_EQ(0.7f, canvas.Find("Range")->colour.r);
  EXPECT_FLOAT_EQ(0.8f, canvas.Find("0.5000000000")->colour.r);
  EXPECT_FLOAT_EQ(0.9f, canvas.Find(step)->colour.r);

  // With the details off, the current row shows the two dots too; a missing
  // limit shows as two dots.
  control.SetDetails(false);
  canvas = RecordingCanvas();
  control.DrawPanel(canvas, style);
  EXPECT_EQ("Range = 0.5000000000 (..)", canvas.LineAt(RowY(6, current)));
  control.SetDetails(true);
  control.Navigate(1);
  canvas = RecordingCanvas();
  control.DrawPanel(canvas, style);
  EXPECT_EQ("Wide = 2.0000000000 (1.0000000000 [.. - 5.0000000000])",
            canvas.LineAt(RowY(7, current + 1)));

  // A branch opened only by the filter shows "- ".
  control.GetFilter().SetText("X");
  control.Navigate(0);
  canvas = RecordingCanvas();
  control.DrawPanel(canvas, style);
  EXPECT_FALSE(control.GetRoot().FindBranch({"Shut"})->GetExpandedFlag());
  EXPECT_NE(nullptr, canvas.Find("X"));
  EXPECT_EQ(nullptr, canvas.Find("Cam"));
  const RecordingCanvas::Text *shut = canvas.Find("Shut");
  ASSERT_NE(nullptr, shut);
  EXPECT_EQ("- Shut", canvas.LineAt(shut->y));
}

TEST(PanelDraw, VectorValuesAreIndentedOneStepFurther)
{
  TuningControl control;
  LoadText(control, {"V[] 1;2.5", "%V[]"}, "V");
  control.SelectPath({"V"}, 1);
  RecordingCanvas canvas;
  control.DrawPanel(canvas, PlainStyle());
  // Rows: root, V, V[0], V[1] (current).
  ASSERT_EQ(3, control.GetCurrentRow());
  EXPECT_EQ("- V (..)", canvas.LineAt(RowY(1, 3)));
  EXPECT_EQ("[0] = 1.0000000000", canvas.LineAt(RowY(2, 3)));
  EXPECT_EQ("[1] = 2.5000000000", canvas.LineAt(RowY(3, 3)));
  EXPECT_EQ(120.0f + 2 * RecordingCanvas::kCharWidth, canvas.Find("V", RowY(1, 3))->x);
  EXPECT_EQ(140.0f, canvas.Find("[")->x);
  EXPECT_FLOAT_EQ(0.8f, canvas.texts.back().colour.r);  // the current value: value colour + add
}

TEST(PanelDraw, EveryTextRunHasItsBackgroundWhenEnabled)
{
  TuningControl control;
  LoadText(control, {"Cam.Speed -0.4", "V[] 1;2", "%V[]"}, "Cam.Speed");
  control.GetFilter().SetText("SPEED.");
  control.SelectPath({"Cam", "Speed"}, 0);
  TuningControl::CPanelStyle style = PlainStyle();

  style.m_bBackground = false;
  RecordingCanvas plain;
  control.DrawPanel(plain, style);
  EXPECT_TRUE(plain.rects.empty());
  EXPECT_FALSE(plain.texts.empty());

  style.m_bBackground = true;
  RecordingCanvas canvas;
  control.DrawPanel(canvas, style);
  for (const RecordingCanvas::Text &text : canvas.texts)
  {
    const int right = (int)text.x + (int)text.text.size() * RecordingCanvas::kCharWidth;
    bool covered = false;
    for (const RecordingCanvas::Rect &rect : canvas.rects)
      covered = covered || (rect.left <= (int)text.x - 3 && rect.right >= right + 3 &&
                            rect.top == (int)text.y - 5 && rect.bottom == (int)text.y + 10 + 5 &&
                            rect.colour.b == 0.25f);
    EXPECT_TRUE(covered) << "'" << text.text << "' at " << text.x << ", " << text.y;
  }
  // The head line: the current path, then the filter in its own colour.
  const float head = 200.0f + (-2 - 3) * 10.0f;
  EXPECT_EQ("Cam.Speed (SPEED.)", canvas.LineAt(head));
  EXPECT_FLOAT_EQ(0.6f, canvas.Find(" (SPEED.)")->colour.r);
  control.GetFilter().Clear();
  canvas = RecordingCanvas();
  control.DrawPanel(canvas, style);
  EXPECT_EQ("Cam.Speed", canvas.LineAt(head));
}

TEST(PanelDraw, StyleComesFromTheTuningValues)
{
  TuningControl control;
  ASSERT_TRUE(control.LoadBuiltIn());
  ASSERT_FALSE(control.HasValue("Tuning.FontScale"));
  const TuningControl::CPanelStyle style = TuningControl::ReadPanelStyle(control, "Tuning", 1.5f);
  EXPECT_FLOAT_EQ(0.79f, style.m_ActiveAdd.r);
  EXPECT_FLOAT_EQ(0.40f, style.m_Branch.g);
  EXPECT_FLOAT_EQ(0.60f, style.m_Leaf.g);
  EXPECT_FLOAT_EQ(0.50f, style.m_Value.b);
  EXPECT_FLOAT_EQ(0.51f, style.m_Details.b);
  EXPECT_FLOAT_EQ(0.0f, style.m_Background.r);
  EXPECT_FLOAT_EQ(0.70f, style.m_Path.r);
  EXPECT_FLOAT_EQ(0.70f, style.m_Filter.g);
  EXPECT_EQ(1.0f, style.m_Path.a);
  EXPECT_TRUE(style.m_bBackground);
  EXPECT_EQ(3.0f, style.m_fMarginX);
  EXPECT_EQ(5.0f, style.m_fMarginY);
  EXPECT_EQ(15, style.m_nTabShift);
  EXPECT_EQ(7, style.m_nRowsShown);
  EXPECT_EQ(10.0f, style.m_fPosX);
  EXPECT_EQ(240.0f, style.m_fPosY);
  // The font scale is created with 1, then multiplied by the text scale.
  EXPECT_EQ(1.5f, style.m_fFontScale);
  EXPECT_EQ(1.0f, *control.GetValue("Tuning.FontScale"));
  EXPECT_TRUE(Leaf(control, "Tuning.Pos.x")->GetEntry(0).IsUsed());

  // Under another prefix every value is created (0, the font scale 1).
  const TuningControl::CPanelStyle other = TuningControl::ReadPanelStyle(control, "Other");
  EXPECT_EQ(0.0f, other.m_fPosY);
  EXPECT_FALSE(other.m_bBackground);
  EXPECT_EQ(1.0f, other.m_fFontScale);
  EXPECT_TRUE(control.HasValue("Other.Colors.Filter.b"));
}

TEST(PanelDraw, ExtremeStyleValuesAndLongNamesStayInRange)
{
  TuningControl control;
  const std::string longName(3000, 'N');
  LoadText(control, {"Deep.A.B.C." + longName + " 1", "V[] 1;2;3", "%V[]"}, "Deep.A.B.C." + longName);
  TuningControl::CPanelStyle style = PlainStyle();
  style.m_nTabShift = INT_MAX;
  style.m_nRowsShown = INT_MAX;
  style.m_fPosX = 3e38f;
  style.m_fPosY = -3e38f;
  style.m_fFontScale = 1e30f;
  style.m_fMarginX = 1e38f;
  RecordingCanvas canvas;
  canvas.lineHeight = 1000;
  control.DrawPanel(canvas, style);
  ASSERT_NE(nullptr, canvas.Find(longName));
  EXPECT_EQ("Deep.A.B.C." + longName, canvas.texts.front().text);
  for (const RecordingCanvas::Rect &rect : canvas.rects)
    EXPECT_LE(rect.left, rect.right);
  // Every row of the tree was drawn: root, Deep, A, B, C, the leaf, V and
  // its three values.
  int values = 0;
  for (const RecordingCanvas::Text &text : canvas.texts)
    values += text.text == "[" ? 1 : 0;
  EXPECT_EQ(3, values);
}
