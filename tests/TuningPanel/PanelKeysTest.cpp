// Tests of the tuning panel's keys: navigation, opening and closing, typed
// and stepped values, vector values, hiding nodes and the filter.
#include "support/GTest.h"

#include <cmath>

#include "Engine/Utils/TuningControl.h"
#include "TuningPanel/PanelFixtures.h"

typedef TuningControl::TParts TParts;

namespace
{
  const int kBackspace = 8, kTab = 9, kEnter = 13, kDelete = 46, kNumpadPlus = 107, kF5 = 116,
            kF6 = 117, kMinus = 189, kPeriod = 190;

  // Root, then the branches Tuning and Cam (collapsed), then the vector List.
  const std::vector<std::string> kTree = {
    "Tuning.EnableDraw 1",
    "Tuning.EnableBackground 1 (bool)",
    "Cam.Speed 0.5 0.01 <0, 1> (-3)",
    "Cam.Count 3 (int)",
    "Cam.Aspect 1.33 {AR_4_3 = 1.33} {AR_5_4 = 1.25} {AR_16_9 = 1.78}",
    "Cam.Free 7",
    "List[] 1;2",
  };

  TuningControl::CLeaf *PanelLeaf(TuningControl &control, const std::string &path)
  {
    return control.GetRoot().FindLeaf(TuningControl::SplitPath(path));
  }

  float Value(TuningControl &control, const std::string &path, int index = 0)
  {
    return PanelLeaf(control, path)->GetEntry(index).GetFloat();
  }

  // Types a number as the panel's keys do: digits, period, minus.
  void Type(TuningControl &control, const std::string &text)
  {
    for (char c : text)
      control.OnKeyDown(c == '.' ? kPeriod : c == '-' ? kMinus : c, false, false);
  }

  void Ctrl(TuningControl &control, const std::string &keys)
  {
    for (char c : keys)
      control.OnKeyDown(c == '.' ? kPeriod : c, true, false);
  }

  // Paths of the rows the panel lists now, from row 1.
  std::vector<std::string> RowPaths(TuningControl &control)
  {
    std::vector<std::string> paths;
    TuningControl::CBranch &root = control.GetRoot();
    for (int row = 1; row < root.CountRows(); ++row)
      paths.push_back(root.GetRow(row, "").m_strPath);
    return paths;
  }

  class PanelKeys : public testing::Test
  {
  protected:
    void SetUp() override
    {
      LoadText(control, kTree);
      control.SetChangeHandler(&handler);
    }

    void Select(const std::string &path, int entry = 0)
    {
      control.SelectPath(TuningControl::SplitPath(path), entry);
      ASSERT_EQ(path, control.GetCurrentPath());
    }

    TuningControl control;
    RecordingHandler handler;
  };
}

TEST_F(PanelKeys, DrawSwitchGatesEveryKeyButX)
{
  Select("Cam.Speed");
  *control.GetValue("Tuning.EnableDraw") = 0;
  const int row = control.GetCurrentRow();
  for (int key : {(int)'A', (int)'Q', (int)'W', (int)'S', (int)'I', (int)'Z', kF5, kTab, (int)'5', kEnter})
    control.OnKeyDown(key, false, false);
  Ctrl(control, "CAM");
  control.OnKeyDown(kDelete, false, true);
  EXPECT_EQ(row, control.GetCurrentRow());
  EXPECT_FLOAT_EQ(0.5f, Value(control, "Cam.Speed"));
  EXPECT_EQ("", control.GetFilter().GetText());
  EXPECT_TRUE(control.GetDetails());
  EXPECT_FALSE(PanelLeaf(control, "Cam.Speed")->IsCommented());
  EXPECT_TRUE(handler.changes.empty());

  // X switches drawing on and off, reporting each change.
  control.OnKeyDown('X', false, false);
  EXPECT_EQ(1.0f, *control.GetValue("Tuning.EnableDraw"));
  control.OnKeyDown('X', false, false);
  EXPECT_EQ(0.0f, *control.GetValue("Tuning.EnableDraw"));
  ASSERT_EQ(2u, handler.changes.size());
  EXPECT_EQ("Tuning.EnableDraw", handler.changes[0].first);
  EXPECT_EQ(1.0f, handler.changes[0].second);
  EXPECT_EQ(0.0f, handler.changes[1].second);

  // Z and I switch the background and the details without a report.
  control.OnKeyDown('X', false, false);
  handler.changes.clear();
  control.OnKeyDown('Z', false, false);
  EXPECT_EQ(0.0f, *control.GetValue("Tuning.EnableBackground"));
  control.OnKeyDown('Z', false, false);
  EXPECT_EQ(1.0f, *control.GetValue("Tuning.EnableBackground"));
  control.OnKeyDown('I', false, false);
  EXPECT_FALSE(control.GetDetails());
  EXPECT_TRUE(handler.changes.empty());
}

TEST_F(PanelKeys, RowsMoveWithinTheListAndTabOpensAndCloses)
{
  // Rows: root, Tuning, Cam, List.
  EXPECT_EQ(0, control.GetCurrentRow());
  control.OnKeyDown('Q', false, false);
  EXPECT_EQ(0, control.GetCurrentRow());
  for (int i = 0; i < 5; ++i)
    control.OnKeyDown('A', false, false);
  EXPECT_EQ(3, control.GetCurrentRow());
  EXPECT_EQ("List", control.GetCurrentPath());
  EXPECT_TRUE(PanelLeaf(control, "List")->IsActive());

  // Tab on a vector's head row opens it; a value row is no head row.
  control.OnKeyDown(kTab, false, false);
  EXPECT_EQ(6, control.GetRoot().CountRows());
  control.OnKeyDown('A', false, false);
  EXPECT_EQ(0, control.GetCurrentEntry());
  control.OnKeyDown(kTab, false, false);
  EXPECT_EQ(6, control.GetRoot().CountRows());

  // Tab on a plain leaf does nothing; on the root it folds everything.
  Select("Cam.Speed");
  const int rows = control.GetRoot().CountRows();
  control.OnKeyDown(kTab, false, false);
  EXPECT_EQ(rows, control.GetRoot().CountRows());
  for (int i = 0; i < 10; ++i)
    control.OnKeyDown('Q', false, false);
  control.OnKeyDown(kTab, false, false);
  EXPECT_EQ(1, control.GetRoot().CountRows());
  control.OnKeyDown(kTab, false, false);
  EXPECT_EQ(rows, control.GetRoot().CountRows());

  // F6 folds every branch, F5 opens all; both go to row 0.
  control.OnKeyDown(kF6, false, false);
  EXPECT_EQ(4, control.GetRoot().CountRows());
  EXPECT_EQ(0, control.GetCurrentRow());
  control.OnKeyDown(kF5, false, false);
  EXPECT_EQ(1 + 3 + 5 + 3, control.GetRoot().CountRows());
}

TEST_F(PanelKeys, TabOnAFilterOpenedBranchClosesIt)
{
  Ctrl(control, "SPE");
  ASSERT_EQ((std::vector<std::string>{"Cam", "Cam.Speed", "Cam.Aspect"}), RowPaths(control));
  control.SelectPath({"Cam"}, -1);
  ASSERT_EQ("Cam", control.GetCurrentPath());
  // Reported open by the filter, Tab closes it and drops the filter's hold.
  control.OnKeyDown(kTab, false, false);
  EXPECT_FALSE(control.GetRoot().FindBranch({"Cam"})->IsForcedOpen());
  EXPECT_EQ((std::vector<std::string>{"Cam"}), RowPaths(control));
}

TEST(PanelKeysTyping, TypedNumbersTakeEffectOnEnter)
{
  struct Case
  {
    const char *path;
    std::string typed;
    float expected;
    const char *shown;  // the leaf's text after Enter
  };
  const Case cases[] = {
    {"Cam.Free", "1.5", 1.5f, "1.5000000000"},
    {"Cam.Free", "-2.5", -2.5f, "-2.5000000000"},
    {"Cam.Free", "5..3", 5.0f, "5.0000000000"},     // the leading number is taken
    {"Cam.Speed", "1.5", 1.0f, "1.0000000000"},     // clamped to the limits
    {"Cam.Free", "-", 7.0f, "7.0000000000"},        // no number: unchanged
    {"Cam.Free", std::string(60, '9'), 7.0f, "7.0000000000"},  // beyond float: unchanged
    {"Cam.Count", "99999999999", 2147483520.0f, "2147483520"},         // int leaves stay ints
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.path) + " typed " + c.typed);
    TuningControl control;
    LoadText(control, kTree, c.path);
    RecordingHandler handler;
    control.SetChangeHandler(&handler);
    TuningControl::CLeaf *leaf = PanelLeaf(control, c.path);
    Type(control, c.typed);
    EXPECT_EQ(c.typed, leaf->GetEntry(0).GetText());
    EXPECT_TRUE(handler.changes.empty());
    control.OnKeyDown(kEnter, false, false);
    EXPECT_FLOAT_EQ(c.expected, leaf->GetEntry(0).GetFloat());
    EXPECT_EQ(c.shown, leaf->GetEntry(0).GetText());
    ASSERT_EQ(1u, handler.changes.size());
    EXPECT_EQ(c.path, handler.changes[0].first);
    EXPECT_FLOAT_EQ(c.expected, handler.changes[0].second);
  }
}

TEST_F(PanelKeys, StepsFollowTheStepExponentAndNamedConstants)
{
  Select("Cam.Speed");
  control.OnKeyDown('W', false, false);
  EXPECT_NEAR(0.51f, Value(control, "Cam.Speed"), 1e-6f);
  control.OnKeyDown('E', false, false);
  control.OnKeyDown('W', false, false);
  EXPECT_NEAR(0.61f, Value(control, "Cam.Speed"), 1e-6f);
  for (int i = 0; i < 10; ++i)
    control.OnKeyDown('W', false, false);
  EXPECT_EQ(1.0f, Value(control, "Cam.Speed"));
  EXPECT_EQ(12u, handler.changes.size());

  // An int leaf's step does not go below 1.
  Select("Cam.Count");
  control.OnKeyDown('D', false, false);
  control.OnKeyDown('W', false, false);
  EXPECT_EQ(4.0f, Value(control, "Cam.Count"));

  // Showing names, the steps walk the constants; N switches names off.
  Select("Cam.Aspect");
  ASSERT_EQ("AR_4_3", PanelLeaf(control, "Cam.Aspect")->GetEntry(0).GetText());
  control.OnKeyDown('S', false, false);
  EXPECT_FLOAT_EQ(1.78f, Value(control, "Cam.Aspect"));
  control.OnKeyDown('W', false, false);
  control.OnKeyDown('W', false, false);
  EXPECT_FLOAT_EQ(1.25f, Value(control, "Cam.Aspect"));
  control.OnKeyDown('N', false, false);
  EXPECT_EQ("1.2500000000", PanelLeaf(control, "Cam.Aspect")->GetEntry(0).GetText());
  control.OnKeyDown('N', false, false);
  EXPECT_EQ("AR_5_4", PanelLeaf(control, "Cam.Aspect")->GetEntry(0).GetText());

  // However often E is pressed, stepping never leaves the float range.
  Select("Cam.Free");
  for (int i = 0; i < 100; ++i)
    control.OnKeyDown('E', false, false);
  for (int i = 0; i < 5; ++i)
    control.OnKeyDown('W', false, false);
  EXPECT_TRUE(std::isfinite(Value(control, "Cam.Free")));
  for (int i = 0; i < 200; ++i)
    control.OnKeyDown('D', false, false);
  EXPECT_EQ(-37, PanelLeaf(control, "Cam.Free")->GetDescription().m_nStepExponent);
}

TEST_F(PanelKeys, VectorValuesAreInsertedAndRemoved)
{
  Select("List", -1);
  // Numeric-pad plus needs the vector open.
  control.OnKeyDown(kNumpadPlus, false, false);
  EXPECT_EQ(2u, PanelLeaf(control, "List")->GetEntryCount());
  control.OnKeyDown(kTab, false, false);
  control.OnKeyDown(kNumpadPlus, false, false);
  TuningControl::CLeaf *list = PanelLeaf(control, "List");
  ASSERT_EQ(3u, list->GetEntryCount());
  EXPECT_EQ(0.0f, list->GetEntry(0).GetFloat());
  EXPECT_EQ(0, control.GetCurrentEntry());
  ASSERT_EQ(1u, handler.changes.size());
  EXPECT_EQ("List", handler.changes[0].first);

  // A value row takes typed numbers; the report carries the first value.
  control.OnKeyDown('A', false, false);
  Type(control, "4");
  control.OnKeyDown(kEnter, false, false);
  EXPECT_EQ(4.0f, list->GetEntry(1).GetFloat());
  EXPECT_EQ(0.0f, handler.changes.back().second);

  // Shift+Delete removes the current value, never the last one.
  for (int i = 0; i < 5; ++i)
    control.OnKeyDown(kDelete, false, true);
  ASSERT_EQ(1u, list->GetEntryCount());
  EXPECT_FALSE(list->IsCommented());
}

TEST_F(PanelKeys, ShiftDeleteHidesANodeButNeverTheRoot)
{
  control.OnKeyDown(kDelete, false, true);
  EXPECT_EQ(4, control.GetRoot().CountRows());
  EXPECT_FALSE(PanelLeaf(control, "Cam.Speed")->IsCommented());

  control.SelectPath({"Cam"}, -1);
  control.OnKeyDown(kDelete, false, true);
  EXPECT_EQ((std::vector<std::string>{"Tuning", "List"}), RowPaths(control));
  for (const char *path : {"Cam.Speed", "Cam.Count", "Cam.Aspect", "Cam.Free"})
    EXPECT_TRUE(PanelLeaf(control, path)->IsCommented()) << path;
  std::string text;
  control.GetRoot().WriteValues(text, "");
  EXPECT_NE(std::string::npos, text.find("#Cam.Speed "));
  EXPECT_EQ("List", control.GetCurrentPath());
}

TEST_F(PanelKeys, CtrlTypesTheFilterThatBackspaceAndDeleteEdit)
{
  TuningControl builtIn;
  ASSERT_TRUE(builtIn.LoadBuiltIn());
  builtIn.SetChangeHandler(&handler);
  const int rowsBefore = builtIn.GetRoot().CountRows();
  Ctrl(builtIn, "COL.A");
  EXPECT_EQ("COL.A", builtIn.GetFilter().GetText());
  EXPECT_EQ((std::vector<std::string>{"Tuning", "Tuning.Colors", "Tuning.Colors.ActiveAdd",
                                      "Tuning.Colors.BackgroundColor", "Tuning.Colors.Branches",
                                      "Tuning.Colors.Details", "Tuning.Colors.Leaves",
                                      "Tuning.Colors.Values", "Tuning.Colors.Path"}),
            RowPaths(builtIn));

  // Keys without a character type nothing; numeric-pad 1 types a lower-case
  // letter, which no name matches.
  builtIn.OnKeyDown(kTab, true, false);
  EXPECT_EQ("COL.A", builtIn.GetFilter().GetText());
  builtIn.OnKeyDown(97, true, false);
  EXPECT_EQ("COL.Aa", builtIn.GetFilter().GetText());
  EXPECT_EQ(1, builtIn.GetRoot().CountRows());
  EXPECT_EQ("", builtIn.GetCurrentPath());
  builtIn.OnKeyDown(kBackspace, false, false);
  EXPECT_EQ("COL.A", builtIn.GetFilter().GetText());
  builtIn.OnKeyDown(kDelete, false, false);
  EXPECT_EQ("", builtIn.GetFilter().GetText());
  EXPECT_EQ(rowsBefore, builtIn.GetRoot().CountRows());

  // Typing keeps the row number (the node there may change); Backspace and
  // Delete keep the current path. Rows: root, Tuning, Cam, Speed, Count,
  // Aspect, Free, List.
  Select("Cam.Free");
  ASSERT_EQ(6, control.GetCurrentRow());
  Ctrl(control, "T");
  EXPECT_EQ((std::vector<std::string>{"Tuning", "Cam", "Cam.Count", "Cam.Aspect", "List"}),
            RowPaths(control));
  EXPECT_EQ("List", control.GetCurrentPath());
  control.OnKeyDown(kBackspace, false, false);
  EXPECT_EQ("", control.GetFilter().GetText());
  EXPECT_EQ("List", control.GetCurrentPath());
  control.OnKeyDown(kBackspace, false, false);
  EXPECT_EQ("List", control.GetCurrentPath());
  EXPECT_EQ(7, control.GetCurrentRow());
}

TEST(PanelKeysRobustness, EveryKeyIsSafeOnAnEmptyAndAFullTree)
{
  // An empty control has no current node until something navigates.
  TuningControl empty;
  RecordingCanvas canvas;
  for (int modifiers = 0; modifiers < 4; ++modifiers)
    for (int key = 0; key < 256; ++key)
    {
      empty.OnKeyDown(key, modifiers & 1, modifiers & 2);
      empty.OnKeyDown('X', false, false);
    }
  empty.DrawPanel(canvas, PlainStyle());
  EXPECT_FALSE(canvas.texts.empty());

  TuningControl full;
  ASSERT_TRUE(full.LoadBuiltIn());
  RecordingHandler handler;
  full.SetChangeHandler(&handler);
  for (int modifiers = 0; modifiers < 4; ++modifiers)
    for (int key = 0; key < 256; ++key)
    {
      full.OnKeyDown(key, modifiers & 1, modifiers & 2);
      if (*full.GetValue("Tuning.EnableDraw") == 0)
        full.OnKeyDown('X', false, false);
      full.OnKeyDown('A', false, false);
      const int rows = full.GetRoot().CountRows();
      ASSERT_GE(full.GetCurrentRow(), 0);
      ASSERT_LT(full.GetCurrentRow(), rows);
      ASSERT_TRUE(full.GetCurrentNode() != nullptr);
      full.DrawPanel(canvas, PlainStyle());
    }
}

TEST_F(PanelKeys, AValueRowLeftStaleByARedefinitionIsNoValueRow)
{
  control.OnKeyDown(kF5, false, false);
  Select("List", 1);
  ASSERT_EQ(1, control.GetCurrentEntry());
  // The leaf is defined again with one value; the row still says value 1.
  ASSERT_TRUE(control.ParseText("List[] 5", 2));
  Type(control, "3");
  for (int key : {kEnter, (int)'W', (int)'S', (int)'N'})
    control.OnKeyDown(key, false, false);
  EXPECT_EQ(5.0f, Value(control, "List"));
  EXPECT_EQ("5.0000000000", PanelLeaf(control, "List")->GetEntry(0).GetText());
  EXPECT_TRUE(handler.changes.empty());
  control.OnKeyDown(kDelete, false, true);
  EXPECT_EQ(1u, PanelLeaf(control, "List")->GetEntryCount());
}
