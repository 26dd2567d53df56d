// Tests of the tuning tree, its text format, the values file, the values
// interface, change handlers and aliases.
#include "support/GTest.h"

#include <algorithm>
#include <climits>
#include <map>
#include <stdexcept>
#include <cmath>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TuningControl.h"

// Short name for the list-of-parts path type, used below to compare the loader's selected path
// against a brace list of parts.
typedef TuningControl::TParts TParts;

namespace
{
  // Counts how often the text occurs in the whole main log. The log outlives each test, so the
  // tests take a count before an action and compare it with the count after, and messages from
  // earlier tests cancel out.
  size_t CountInLog(const std::string &text)
  {
    return (size_t)TestSupport::CountLogged(MainLog.GetText(), text);
  }

  // Splits a dotted path into parts and looks the leaf up from the root; the tests compare the
  // result with nullptr when they expect the leaf to be absent.
  TuningControl::CLeaf *Leaf(TuningControl &control, const std::string &path)
  {
    return control.GetRoot().FindLeaf(TuningControl::SplitPath(path));
  }

  // Writes the bytes exactly as given, with no text-mode translation, so CR LF line ends reach the
  // file unchanged.
  void WriteBytes(const std::string &path, const std::string &bytes)
  {
    // CREATE_ALWAYS replaces any file left by an earlier run, so the file holds only these bytes.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
  }

  // Counts leaves only, not branches, recursing through every child branch: a root with 2 leaves
  // and one child branch holding 3 gives 5.
  int CountLeaves(TuningControl::CBranch &branch)
  {
    int count = (int)branch.GetLeaves().size();
    for (auto &child : branch.GetBranches())
      count += CountLeaves(child.second);
    return count;
  }
}

// ---------------------------------------------------------------------------
// The built-in tuning text

TEST(TuningBuiltIn, ParsesIntoTheDocumentedTree)
{
  // The resource is the text byte for byte: 133 lines, each ending in CR LF.
  HRSRC resource = FindResourceA(NULL, MAKEINTRESOURCEA(108), "CONTROLFILE");
  // Stops the test when resource 108 of type CONTROLFILE is absent, because the next line
  // dereferences it.
  ASSERT_NE(nullptr, resource);
  // Takes the length from SizeofResource rather than from a terminator, so the string holds
  // exactly the resource bytes with nothing appended.
  std::string bytes((const char *)LockResource(LoadResource(NULL, resource)), SizeofResource(NULL, resource));
  // The byte count pins the text exactly; equal counts of LF and CR fit every one of the 133 lines
  // ending in CR LF.
  EXPECT_EQ(6705u, bytes.size());
  EXPECT_EQ(133, (int)std::count(bytes.begin(), bytes.end(), '\n'));
  EXPECT_EQ(133, (int)std::count(bytes.begin(), bytes.end(), '\r'));
  // Position 0 means the text opens with this line, with nothing before it. Its step 0.010000 is
  // why the table expects step exponent -2 for this leaf, and (-3) gives the precision exponent
  // -3.
  EXPECT_EQ(0u, bytes.find("Tuning.Colors.ActiveAdd.r 0.790000 0.010000 <0.000000, 1.000000> (-3)\r\n"));

  TuningControl control;
  // Counted before loading, so any parse error that LoadBuiltIn logs shows up as a rise in the
  // count.
  size_t errorsBefore = CountInLog("Error: Expected command");
  ASSERT_TRUE(control.LoadBuiltIn());
  EXPECT_EQ(errorsBefore, CountInLog("Error: Expected command"));
  // 122 is the number of leaves across the whole tree, however deeply nested.
  EXPECT_EQ(122, CountLeaves(control.GetRoot()));

  // One expected leaf. step and precision are the exponents as the description stores them, and
  // min and max are checked only when the matching has-flag is true.
  struct Case
  {
    const char *path;
    float value;
    int step;
    int precision;
    int kind;
    bool hasMin;
    float min;
    bool hasMax;
    float max;
  };
  // Short aliases for the kind constants, to keep the table rows narrow.
  const int F = TuningControl::kKindFloat, I = TuningControl::kKindInt, B = TuningControl::kKindBool;
  // In this table the int and bool rows expect precision exponent 0 and most float rows expect -5;
  // rows with a larger step expect a larger exponent, such as FarPlane with 4.
  const Case cases[] = {
    {"Tuning.Colors.ActiveAdd.r", 0.79f, -2, -3, F, true, 0, true, 1},
    {"Tuning.Colors.BackgroundColor.r", 0, 0, -3, F, true, 0, true, 1},
    {"Tuning.Colors.Leaves.g", 0.6f, 0, -3, F, true, 0, true, 1},
    {"Tuning.Colors.Filter.b", 0.5f, 0, -5, F, false, 0, false, 0},
    {"Tuning.BackgroundDispl.y", 5, 0, 0, I, true, 0, false, 0},
    {"Tuning.Pos.y", 240, 1, 0, I, true, 0, false, 0},
    {"Tuning.EnableBackground", 1, 0, 0, B, false, 0, false, 0},
    {"ControlledCamera.FOV", 1.011221f, 0, -5, F, false, 0, false, 0},
    {"ControlledCamera.FarPlane", 10000, 4, -5, F, false, 0, false, 0},
    {"ControlledCamera.fUpDownMoveSpeed", 2000, 3, -5, F, false, 0, false, 0},
    {"Rotation.Dummy_z_turn01.Speed", -0.043f, -3, -5, F, false, 0, false, 0},
    {"Rotation.Earth01.Speed", -0.040001f, -2, -5, F, false, 0, false, 0},
    {"Background.TextureAnimation.Y", 0.0065f, -4, -5, F, false, 0, false, 0},
    {"Alpha_Z2.Z2_hydra01", 90, 1, 0, I, true, 0, true, 255},
    {"Alpha_Z2.Z2_microscope01", 100, 1, -5, F, false, 0, false, 0},
    {"Alpha_Z.1.Z_deva01", 255, 1, 0, I, true, 0, true, 255},
    {"Alpha_Z.1.Z_lev01", 255, 0, 0, I, true, 0, true, 255},
    {"Alpha_Z.2.Z_rak01", 75, 1, 0, I, true, 0, true, 255},
    {"Alpha_Z.2.Z_microscope01", 126, 0, 0, I, true, 0, true, 255},
    {"Alpha_Z.2.Z_numeral_XII_01", 0, 0, -5, F, false, 0, false, 0},
    {"Alpha_Z.Selector", 2, 0, 0, I, true, 1, true, 2},
    {"Orvane.Angles.streletc", 5.179993f, -2, -5, F, false, 0, false, 0},
    {"Orvane.Angles.oven", 3.7f, 0, -5, F, false, 0, false, 0},
    {"Orvane.EditDate", 0, 0, 0, B, false, 0, false, 0},
    {"LogoColorR", 151, 1, -5, F, false, 0, false, 0},
    {"BannerAlpha2x", 237, 1, -5, F, false, 0, false, 0},
  };
  // Each ASSERT and EXPECT streams the row's path, so a failure names the leaf that broke.
  for (const Case &c : cases)
  {
    TuningControl::CLeaf *leaf = Leaf(control, c.path);
    ASSERT_NE(nullptr, leaf) << c.path;
    const TuningControl::CDescription &d = leaf->GetDescription();
    // Every listed leaf holds exactly one entry; none of them is a vector.
    ASSERT_EQ(1u, leaf->GetEntryCount()) << c.path;
    EXPECT_FLOAT_EQ(c.value, leaf->GetEntry(0).GetFloat()) << c.path;
    EXPECT_EQ(c.step, d.m_nStepExponent) << c.path;
    EXPECT_EQ(c.precision, d.m_nPrecisionExponent) << c.path;
    EXPECT_EQ(c.kind, d.m_nKind) << c.path;
    EXPECT_EQ(c.hasMin, d.m_bHasMin) << c.path;
    EXPECT_EQ(c.hasMax, d.m_bHasMax) << c.path;
    if (c.hasMin)
    {
      EXPECT_FLOAT_EQ(c.min, d.m_fMin) << c.path;
    }
    if (c.hasMax)
    {
      EXPECT_FLOAT_EQ(c.max, d.m_fMax) << c.path;
    }
    // None of the listed leaves comes from a commented or a vector line.
    EXPECT_FALSE(d.m_bCommented || d.m_bVector) << c.path;
  }

  // AspectRatio carries four named constants. The fourth is AR_16_10 with the value 1.6, and entry
  // 0 is displayed by its constant name rather than by its number.
  const TuningControl::CDescription &aspect = Leaf(control, "ControlledCamera.AspectRatio")->GetDescription();
  ASSERT_EQ(4u, aspect.m_Constants.size());
  EXPECT_EQ("AR_16_10", aspect.m_Constants[3].m_strName);
  EXPECT_FLOAT_EQ(1.6f, aspect.m_Constants[3].m_fValue);
  EXPECT_TRUE(Leaf(control, "ControlledCamera.AspectRatio")->IsShowingName(0));

  // Branch lines and the selection line.
  TuningControl::CBranch &root = control.GetRoot();
  // The expanded flags come from the branch lines of the text: Orvane.Angles and Rotation.Earth01
  // are open, Tuning stays closed.
  EXPECT_TRUE(root.FindBranch({"Orvane", "Angles"})->GetExpandedFlag());
  EXPECT_TRUE(root.FindBranch({"Rotation", "Earth01"})->GetExpandedFlag());
  EXPECT_FALSE(root.FindBranch({"Tuning"})->GetExpandedFlag());
  EXPECT_TRUE(root.GetExpandedFlag());
  // The text's selection line makes LogoColorR the current path and its leaf the active one.
  EXPECT_EQ("LogoColorR", control.GetCurrentPath());
  EXPECT_TRUE(Leaf(control, "LogoColorR")->IsActive());
}

// ---------------------------------------------------------------------------
// The grammar, line by line

TEST(TuningText, LinesDefineLeavesAsDocumented)
{
  // One line of text with the mode passed to ParseLine, its expected return, whether a leaf X must
  // exist, and then its values and step exponent. message is a log text the line must add
  // messageCount times.
  struct Case
  {
    const char *line;
    int mode;
    bool result;
    const char *leaf;        // nullptr: no leaf X expected
    std::vector<float> values;
    int step;
    std::string message;     // a message the line must log, or empty
    int messageCount;
  };
  // Expected when several values follow a name without []. The table expects it logged twice for
  // "X 1;2;3", and the leaf keeps only the last value, 3.
  const char *nonVector = "невекторный параметр";
  // A leaf line followed by more than white space: the leaf is taken, the
  // rest is reported at its first character.
  auto endCheck = [](int column) {
    // The column is 1-based: in "X 1;inf" column 4 is the ';' and in "X 1 <>" column 5 is the '<'.
    // For "\tX 1 ?" the expected column 9 fits a tab counted as four columns.
    return "Get : Error: Expected command or object tag [Line: 1; Column: " +
           std::to_string(column) + "]";
  };
  // Rows to note: "X inf" is accepted as 0. A step of 2000 or 0.01 gives exponent 3 or -2, while
  // 0.5, 0 and -10 leave it at 0. A line holding only spaces fails but an empty line succeeds. "#X
  // 4" makes no leaf in mode 0 and a leaf in modes 1 and 2.
  const Case cases[] = {
    {"X 1;2;3", 2, true, "X", {3}, 0, nonVector, 2},
    {"X[] 1;2;3", 2, true, "X", {1, 2, 3}, 0, "", 0},
    {"X inf", 2, true, "X", {0}, 0, "", 0},
    {"X 1;inf", 2, true, "X", {1}, 0, endCheck(4), 1},
    {"X 5 (float) (-3)", 2, true, "X", {5}, 0, endCheck(13), 1},
    {"X 1 0.5", 2, true, "X", {1}, 0, "", 0},
    {"X 1 0", 2, true, "X", {1}, 0, "", 0},
    {"X 1 -10", 2, true, "X", {1}, 0, "", 0},
    {"X 1 2000", 2, true, "X", {1}, 3, "", 0},
    {"X 1 0.01", 2, true, "X", {1}, -2, "", 0},
    {"X 1 <>", 2, true, "X", {1}, 0, endCheck(5), 1},
    {"X 7 (bogus)", 2, true, "X", {7}, 0, "неизвестный тип параметра: bogus", 1},
    {"\tX 1 ?", 2, true, "X", {1}, 0, endCheck(9), 1},
    {"Rotation . Speed 1", 2, true, nullptr, {}, 0, "", 0},
    {"X .5", 2, false, nullptr, {}, 0, "", 0},
    {"X", 2, false, nullptr, {}, 0, "", 0},
    {"   ", 2, false, nullptr, {}, 0, "", 0},
    {"", 2, true, nullptr, {}, 0, "", 0},
    {"\r\n", 2, true, nullptr, {}, 0, "", 0},
    {"// X 1", 2, true, nullptr, {}, 0, "", 0},
    {"; X 1", 2, true, nullptr, {}, 0, "", 0},
    {"\\ X 1", 2, true, nullptr, {}, 0, "", 0},
    {"# word", 2, false, nullptr, {}, 0, "", 0},
    {"#X 4", 0, true, nullptr, {}, 0, "", 0},
    {"#X 4", 1, true, "X", {4}, 0, "", 0},
    {"#X 4", 2, true, "X", {4}, 0, "", 0},
  };
  // Each row gets a fresh control, so no leaf X carries over from an earlier row.
  for (const Case &c : cases)
  {
    TuningControl control;
    // The log is counted only for rows that name a message; the others skip the check.
    size_t before = c.message.empty() ? 0 : CountInLog(c.message.c_str());
    TuningControl::CStructLoader loader(&control.GetRoot());
    EXPECT_EQ(c.result, loader.ParseLine(c.line, c.mode)) << c.line;
    TuningControl::CLeaf *leaf = Leaf(control, "X");
    if (c.leaf)
    {
      ASSERT_NE(nullptr, leaf) << c.line;
      std::vector<float> values;
      for (size_t i = 0; i < leaf->GetEntryCount(); ++i)
        values.push_back(leaf->GetEntry(i).GetFloat());
      EXPECT_EQ(c.values, values) << c.line;
      EXPECT_EQ(c.step, leaf->GetDescription().m_nStepExponent) << c.line;
      // A leaf is commented only for a '#' line parsed in mode 2; in mode 1 the same line gives a
      // plain leaf.
      EXPECT_EQ(c.mode == 2 && c.line[0] == '#', leaf->IsCommented()) << c.line;
    }
    else
      EXPECT_EQ(nullptr, leaf) << c.line;
    if (!c.message.empty())
    {
      EXPECT_EQ(before + c.messageCount, CountInLog(c.message.c_str())) << c.line;
    }
  }

  // Parts of the line forms that the table does not show.
  TuningControl control;
  TuningControl::CStructLoader loader(&control.GetRoot());
  // Spaces around the dots still join the path into Rotation.Speed. "<, 5>" sets a maximum with no
  // minimum, (2) is the precision exponent, and the constant written 1e1 is read as 10.
  ASSERT_TRUE(loader.ParseLine("Rotation . Speed 1 <, 5> (2) {Low = -1} {High = 1e1}", 2));
  TuningControl::CLeaf *speed = Leaf(control, "Rotation.Speed");
  ASSERT_NE(nullptr, speed);
  EXPECT_FALSE(speed->GetDescription().m_bHasMin);
  EXPECT_FLOAT_EQ(5, speed->GetDescription().m_fMax);
  EXPECT_EQ(2, speed->GetDescription().m_nPrecisionExponent);
  ASSERT_EQ(2u, speed->GetDescription().m_Constants.size());
  EXPECT_FLOAT_EQ(10, speed->GetDescription().m_Constants[1].m_fValue);

  // Branch lines expand existing nodes only; selection lines ignore what follows.
  EXPECT_TRUE(loader.ParseLine("% Rotation", 2));
  EXPECT_TRUE(control.GetRoot().FindBranch({"Rotation"})->GetExpandedFlag());
  // A branch line naming an unknown branch returns true but creates nothing, with or without [].
  EXPECT_TRUE(loader.ParseLine("%Nowhere", 2));
  EXPECT_TRUE(loader.ParseLine("%Nowhere[]", 2));
  EXPECT_EQ(nullptr, control.GetRoot().FindBranch({"Nowhere"}));
  // A selection line in parentheses sets the selected path and ignores the words after it.
  EXPECT_TRUE(loader.ParseLine("(Rotation.Speed) trailing words", 2));
  EXPECT_EQ(TParts({"Rotation", "Speed"}), loader.GetSelectedPath());

  // A second definition replaces the first and says so.
  size_t before = CountInLog("неуникальное имя параметра ...Rotation.Speed");
  // The new line replaces everything at once: the value becomes 3, the kind becomes int and the
  // earlier maximum of 5 is gone.
  EXPECT_TRUE(loader.ParseLine("Rotation.Speed 3 (int)", 2));
  EXPECT_EQ(before + 1, CountInLog("неуникальное имя параметра ...Rotation.Speed"));
  EXPECT_FLOAT_EQ(3, speed->GetEntry(0).GetFloat());
  EXPECT_EQ(TuningControl::kKindInt, speed->GetDescription().m_nKind);
  EXPECT_FALSE(speed->GetDescription().m_bHasMax);
}

// ---------------------------------------------------------------------------
// Loading files

TEST(TuningText, FileLoadingGoesOnAfterABadLineButFileOrResourceStops)
{
  // The file's second line is a bare name with no value, which ParseLine rejects, as the "X" row
  // of the grammar table shows.
  const std::string file = TestSupport::TempDir() + "tuning.txt";
  WriteBytes(file, "A 1\r\nB\r\nC 3\r\n");

  TuningControl whole;
  size_t before = CountInLog("ошибка описания параметра в строке 2 'B");
  // LoadFile reports the failure and logs the bad line by number, but goes on: both A and C load.
  EXPECT_FALSE(whole.LoadFile(file, 2));
  EXPECT_EQ(before + 1, CountInLog("ошибка описания параметра в строке 2 'B"));
  EXPECT_TRUE(whole.HasValue("A"));
  EXPECT_TRUE(whole.HasValue("C"));

  // LoadFileOrResource stops at the bad line, so A loads, C does not, and the call returns false.
  TuningControl stopping;
  EXPECT_FALSE(stopping.LoadFileOrResource(file, 108, 2));
  EXPECT_TRUE(stopping.HasValue("A"));
  EXPECT_FALSE(stopping.HasValue("C"));

  // Without the file the resource takes its place; with neither nothing loads.
  TuningControl fromResource;
  // When the file does not exist, resource 108 is loaded in its place.
  EXPECT_TRUE(fromResource.LoadFileOrResource(TestSupport::TempDir() + "none.txt", 108, 2));
  EXPECT_TRUE(fromResource.HasValue("Tuning.Pos.x"));
  TuningControl nothing;
  // With neither the file nor resource 999 present, the call still returns true and leaves the
  // tree empty.
  EXPECT_TRUE(nothing.LoadFileOrResource(TestSupport::TempDir() + "none.txt", 999, 2));
  EXPECT_TRUE(nothing.GetRoot().GetLeaves().empty() && nothing.GetRoot().GetBranches().empty());

  before = CountInLog("ERROR: File '");
  // LoadFile alone has no fallback: a missing file returns false and logs a file error.
  EXPECT_FALSE(nothing.LoadFile(TestSupport::TempDir() + "none.txt", 2));
  EXPECT_EQ(before + 1, CountInLog("ERROR: File '"));
}

// ---------------------------------------------------------------------------
// The values file

TEST(TuningValuesFile, SavedTreeReadsBackWithItsDescriptions)
{
  // The built-in tree plus a vector leaf, two leaves read through GetValue and one leaf the engine
  // creates.
  TuningControl saved;
  ASSERT_TRUE(saved.LoadBuiltIn());
  TuningControl::CStructLoader loader(&saved.GetRoot());
  // Vec holds 1 and 2.5 with step 0.1, which is step exponent -1. Its minimum is -1 with no
  // maximum, its precision exponent is -2, and it has one constant, One = 1.
  loader.ParseLine("Vec[] 1;2.5 0.1 <-1, > (-2) {One = 1}", 2);
  saved.GetRoot().FindLeaf({"Vec"})->SetExpanded(true);
  // These reads are what keep the two leaves plain in the saved file. Tuning.Pos.y is never read
  // here and is written with a leading '#'.
  saved.GetValue("Tuning.Pos.x");
  saved.GetValue("LogoColorR");
  *saved.GetValue("Created.By.Engine") = 4.25f;

  const std::string path = TestSupport::TempDir() + "values.txt";
  // Values are written with ten decimals. A leaf the engine created, such as Created.By.Engine, is
  // written with its value and nothing more.
  ASSERT_TRUE(saved.SaveValues(path));
  const std::string text = TestSupport::ReadFileBytes(path, "<missing>");
  EXPECT_NE(std::string::npos,
            text.find("\r\nTuning.Pos.x 10.0000000000 10.0000000000 <0.0000000000, > (int)\r\n"));
  // Never read by the engine: written commented.
  EXPECT_NE(std::string::npos, text.find("\r\n#Tuning.Pos.y 240.0000000000"));
  EXPECT_NE(std::string::npos, text.find("\r\nCreated.By.Engine 4.2500000000\r\n"));
  // Expanded nodes, a vector leaf as well as a branch, are written as '%' lines with a trailing
  // space.
  EXPECT_NE(std::string::npos, text.find("%Vec[] \r\n"));
  EXPECT_NE(std::string::npos, text.find("%Orvane.Angles \r\n"));
  // The file ends with the selection line: "(LogoColorR) \r\n" is 1 + 10 + 1 + 1 + 2 = 15 bytes.
  EXPECT_EQ(text.size() - 15, text.rfind("(LogoColorR) \r\n"));

  TuningControl loaded;
  // Loading the saved file must rebuild the descriptions, the commented flags, the expanded flags
  // and the selection.
  ASSERT_TRUE(loaded.LoadFile(path, 2));
  TuningControl::CLeaf *vec = Leaf(loaded, "Vec");
  ASSERT_NE(nullptr, vec);
  EXPECT_TRUE(vec->IsArray());
  EXPECT_TRUE(vec->IsExpanded());
  ASSERT_EQ(2u, vec->GetEntryCount());
  EXPECT_FLOAT_EQ(2.5f, vec->GetEntry(1).GetFloat());
  EXPECT_EQ(-1, vec->GetDescription().m_nStepExponent);
  EXPECT_EQ(-2, vec->GetDescription().m_nPrecisionExponent);
  EXPECT_FLOAT_EQ(-1, vec->GetDescription().m_fMin);
  EXPECT_EQ("One", vec->GetDescription().m_Constants.at(0).m_strName);
  EXPECT_TRUE(Leaf(loaded, "Tuning.Pos.y")->IsCommented());
  EXPECT_FALSE(Leaf(loaded, "Tuning.Pos.x")->IsCommented());
  EXPECT_FLOAT_EQ(0.79f, Leaf(loaded, "Tuning.Colors.ActiveAdd.r")->GetEntry(0).GetFloat());
  // A leaf saved as int is still an int after reloading.
  EXPECT_EQ(TuningControl::kKindInt, Leaf(loaded, "Alpha_Z.Selector")->GetDescription().m_nKind);
  EXPECT_EQ("LogoColorR", loaded.GetCurrentPath());
}

TEST(TuningValuesFile, BackupsRotateAndAFailedSaveLosesNothing)
{
  const std::string path = TestSupport::TempDir() + "values.txt";
  // Backups are named after the values file plus ".bak" and a number.
  auto backup = [&path](int n) { return path + ".bak" + std::to_string(n); };
  TuningControl control;
  float *value = control.GetValue("Save");
  std::vector<std::string> texts;
  // Seven saves, each with a different value, so every saved text can be told apart.
  for (int save = 1; save <= 7; ++save)
  {
    *value = (float)save;
    ASSERT_TRUE(control.SaveValues(path));
    texts.push_back(TestSupport::ReadFileBytes(path, "<missing>"));
  }
  // After seven saves the file holds save 7 and .bak n holds save 7 - n, so .bak5 holds save 2.
  // Save 1 is gone, there is no .bak6, and no temporary file is left behind.
  EXPECT_EQ(texts[6], TestSupport::ReadFileBytes(path, "<missing>"));
  for (int n = 1; n <= 5; ++n)
    EXPECT_EQ(texts[6 - n], TestSupport::ReadFileBytes(backup(n), "<missing>")) << n;
  EXPECT_EQ("<missing>", TestSupport::ReadFileBytes(backup(6), "<missing>"));
  EXPECT_EQ("<missing>", TestSupport::ReadFileBytes(path + ".tmp", "<missing>"));

  // A backup held open stops the rotation half-way: every file keeps its
  // text, the new one waits in the temporary file, and the log says so.
  HANDLE held = CreateFileA(backup(3).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  *value = 8;
  size_t before = CountInLog("ERROR: Failed to replace tuning values file");
  // The save fails while the backup is held; the handle is closed right after, before the files
  // are checked.
  EXPECT_FALSE(control.SaveValues(path));
  CloseHandle(held);
  EXPECT_EQ(before + 1, CountInLog("ERROR: Failed to replace tuning values file"));
  std::vector<std::string> all;
  all.push_back(TestSupport::ReadFileBytes(path, "<missing>"));
  for (int n = 1; n <= 5; ++n)
    all.push_back(TestSupport::ReadFileBytes(backup(n), "<missing>"));
  // Saves 2 to 7 must each still be found in one of the six files, whatever order the rotation
  // left them in.
  for (int save = 2; save <= 7; ++save)
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), texts[save - 1])) << save;
  EXPECT_NE(std::string::npos, TestSupport::ReadFileBytes(path + ".tmp", "<missing>").find("Save 8.0"));

  // A temporary file that cannot be created touches nothing.
  const std::string blocked = TestSupport::TempDir() + "no-such-folder\\values.txt";
  before = CountInLog("ERROR: Failed to create tuning values file");
  EXPECT_FALSE(control.SaveValues(blocked));
  EXPECT_EQ(before + 1, CountInLog("ERROR: Failed to create tuning values file"));
}

// ---------------------------------------------------------------------------
// Values by path

TEST(TuningValues, PathsCreateLeavesWithDefaults)
{
  // Reading a missing path creates a leaf holding 0. A.B becomes a branch, which is not a value.
  TuningControl control;
  float *c = control.GetValue("A.B.C");
  EXPECT_EQ(0, *c);
  EXPECT_TRUE(control.HasValue("A.B.C"));
  EXPECT_FALSE(control.HasValue("A.B"));

  // The default applies only when the leaf is created. Asking again with 7 returns the same
  // address, and the value stays 5.
  float *d = control.GetValueDefault("D", 5);
  EXPECT_EQ(5, *d);
  EXPECT_TRUE(control.HasChangedValues());
  EXPECT_EQ(d, control.GetValueDefault("D", 7));
  EXPECT_EQ(5, *d);

  // GetValues on a missing path creates an array leaf with a single 0.
  EXPECT_EQ(std::vector<float>({0}), control.GetValues("V"));
  EXPECT_TRUE(Leaf(control, "V")->IsArray());

  // Two dots in a row give an empty part, and the path is kept with an empty branch name.
  control.GetValue("a..b");
  EXPECT_NE(nullptr, control.GetRoot().FindLeaf({"a", "", "b"}));

  // Reading a commented leaf un-comments it.
  TuningControl::CStructLoader loader(&control.GetRoot());
  // Mode 2 makes a commented leaf from the '#' line.
  loader.ParseLine("#Hidden 3", 2);
  EXPECT_TRUE(Leaf(control, "Hidden")->IsCommented());
  EXPECT_EQ(3, *control.GetValue("Hidden"));
  EXPECT_FALSE(Leaf(control, "Hidden")->IsCommented());
}

TEST(TuningValues, AddressesStayValidThroughRedefinitionAndEditing)
{
  TuningControl control;
  TuningControl::CStructLoader loader(&control.GetRoot());
  loader.ParseLine("P[] 1;2;3", 2);
  // The address of the leaf's first value, to be watched through the changes below.
  float *first = control.GetValue("P");
  std::vector<float *> each;
  // The addresses of all three entries, kept for use after the leaf shrinks.
  for (TuningControl::CValue *entry : Leaf(control, "P")->GetEntries())
    each.push_back(entry->GetValuePtr());

  // Redefined with fewer values, the first address still reads the first.
  loader.ParseLine("P[] 9", 2);
  // Redefined with one value, the first address reads the new first value 9, and GetValue still
  // returns that same address.
  EXPECT_EQ(9, *first);
  EXPECT_EQ(first, control.GetValue("P"));
  // The test writes through the addresses of the entries the redefinition removed.
  for (float *address : each)
    *address = 0.5f;  // retired values are still owned memory

  // The panel inserts in front and erases: the address follows the position.
  loader.ParseLine("P[] 1;2", 2);
  TuningControl::CLeaf *leaf = Leaf(control, "P");
  // InsertEntry(-1) puts a 0 in front: 1;2 becomes 0;1;2. The first address now reads 0 and entry
  // 2 reads 2.
  leaf->InsertEntry(-1);
  EXPECT_EQ(0, *first);
  EXPECT_EQ(3u, leaf->GetEntryCount());
  EXPECT_FLOAT_EQ(2, leaf->GetEntry(2).GetFloat());
  // Erasing entry 0 leaves 1;2, and the first address reads 1.
  leaf->EraseEntry(0);
  EXPECT_EQ(1, *first);
  leaf->EraseEntry(1);
  // After entry 1 is erased one entry is left; erasing entry 0 then keeps it, so the count stays
  // 1.
  leaf->EraseEntry(0);
  EXPECT_EQ(1u, leaf->GetEntryCount());
}

// ---------------------------------------------------------------------------
// Nodes: rows, filter, stepping

TEST(TuningNodes, RowsFilterAndStepping)
{
  TuningControl control;
  TuningControl::CStructLoader loader(&control.GetRoot());
  // Three leaves under Tuning, a vector of three, and a branch Empty whose only leaf is commented
  // next.
  for (const char *line : {"Tuning.TabShift 1", "Tuning.Colors.ActiveAdd.r 1", "Tuning.Colors.ActiveAdd.g 1",
                           "Tuning.Colors.Leaves.r 1", "V[] 1;2;3", "Empty.Gone 1"})
    loader.ParseLine(line, 2);
  TuningControl::CBranch &root = control.GetRoot();
  root.SetExpanded(true);
  TuningControl::CLeaf *vector = Leaf(control, "V");

  // A branch whose only leaf is commented takes no row; a vector leaf opens.
  Leaf(control, "Empty.Gone")->SetCommented();
  EXPECT_FALSE(root.FindBranch({"Empty"})->IsVisible());
  // With Tuning collapsed the rows are the root, Tuning and V.
  EXPECT_EQ(3, root.CountRows());  // root, Tuning, V
  vector->SetExpanded(true);
  // Expanding V adds one row per entry: 3 + 3 = 6.
  EXPECT_EQ(6, root.CountRows());
  for (int row = 2; row <= 5; ++row)
  {
    // Row 2 is the leaf row of V with entry -1; rows 3 to 5 are its entries 0 to 2, so the entry
    // is row - 3.
    TuningControl::CRowRef ref = root.GetRow(row, "");
    EXPECT_EQ(vector, ref.m_pNode);
    EXPECT_EQ(row - 3, ref.m_nEntry);
    EXPECT_EQ("V", ref.m_strPath);
  }
  // A row past the last one returns no node.
  EXPECT_EQ(nullptr, root.GetRow(6, "").m_pNode);

  // Navigation is clamped to rows 0 to 5.
  control.Navigate(1000);
  EXPECT_EQ(5, control.GetCurrentRow());
  control.Navigate(-1000);
  EXPECT_EQ(0, control.GetCurrentRow());
  // SelectPath makes the named leaf current; a path that does not exist sets the current row back
  // to 0.
  control.SelectPath({"Tuning", "Colors", "ActiveAdd", "g"}, -1);
  EXPECT_EQ("Tuning.Colors.ActiveAdd.g", control.GetCurrentPath());
  control.SelectPath({"No", "Such"}, -1);
  EXPECT_EQ(0, control.GetCurrentRow());

  // The filter: COL then ACT opens Colors and shows only ActiveAdd's leaves.
  control.ExpandAll(false);
  // The whole text is read only when it ends in "."; the terms count either way.
  EXPECT_TRUE(control.GetFilter().SetText("COL.ACT."));
  EXPECT_FALSE(control.GetFilter().SetText("COL.ACT"));
  // Under the filter Colors is forced open and only ActiveAdd's leaves show. Tuning counts as
  // expanded, but ActiveAdd is not.
  EXPECT_TRUE(root.FindBranch({"Tuning", "Colors"})->IsForcedOpen());
  EXPECT_TRUE(Leaf(control, "Tuning.Colors.ActiveAdd.r")->IsVisible());
  EXPECT_FALSE(Leaf(control, "Tuning.Colors.Leaves.r")->IsVisible());
  EXPECT_FALSE(Leaf(control, "Tuning.TabShift")->IsVisible());
  EXPECT_TRUE(root.FindBranch({"Tuning"})->IsExpanded());
  EXPECT_FALSE(root.FindBranch({"Tuning", "Colors", "ActiveAdd"})->IsExpanded());

  TuningControl::CVisibleFilter &filter = control.GetFilter();
  // AppendChar ignores a second dot in a row, and SetText drops a lone dot, leaving the text
  // empty.
  filter.SetText("AB");
  filter.AppendChar('.');
  EXPECT_EQ("AB.", filter.GetText());
  filter.AppendChar('.');
  EXPECT_EQ("AB.", filter.GetText());
  filter.AppendChar('C');
  EXPECT_EQ("AB.C", filter.GetText());
  filter.SetText(".");
  EXPECT_EQ("", filter.GetText());
  // Clearing the filter makes the leaves it hid visible again.
  filter.Clear();
  EXPECT_TRUE(Leaf(control, "Tuning.TabShift")->IsVisible());

  // Stepping through named constants, limits and the float step.
  loader.ParseLine("Aspect 1.33 {AR_4_3 = 1.33} {AR_5_4 = 1.25} {AR_16_9 = 1.78}", 2);
  TuningControl::CLeaf *aspect = Leaf(control, "Aspect");
  // From 1.33, the first constant, stepping down wraps to the last, 1.78. Two steps up then go
  // 1.78 to 1.33 to 1.25.
  aspect->StepValue(0, -1);
  EXPECT_FLOAT_EQ(1.78f, aspect->GetEntry(0).GetFloat());
  aspect->StepValue(0, +1);
  aspect->StepValue(0, +1);
  EXPECT_FLOAT_EQ(1.25f, aspect->GetEntry(0).GetFloat());
  // Step 0.01 with a maximum of 0.8: 0.79 steps to 0.8, and the next step is clamped at 0.8.
  loader.ParseLine("Limited 0.79 0.01 <0, 0.8>", 2);
  TuningControl::CLeaf *limited = Leaf(control, "Limited");
  limited->StepValue(0, +1);
  EXPECT_NEAR(0.8f, limited->GetEntry(0).GetFloat(), 1e-6);
  limited->StepValue(0, +1);
  EXPECT_FLOAT_EQ(0.8f, limited->GetEntry(0).GetFloat());
  // Both edits count as changes; setting each entry back to its saved value clears the flag.
  EXPECT_TRUE(root.HasChangedValues());
  limited->GetEntry(0).SetValue(limited->GetEntry(0).GetSaved());
  aspect->GetEntry(0).SetValue(aspect->GetEntry(0).GetSaved());
  EXPECT_FALSE(root.HasChangedValues());

  // Typed numbers: a number followed by other text is stored but reported.
  TuningControl::CValue &typed = limited->GetEntry(0);
  for (char c : std::string("0.25"))
    typed.AppendEditChar(c);
  EXPECT_TRUE(typed.CommitEdit());
  EXPECT_FLOAT_EQ(0.25f, typed.GetFloat());
  for (char c : std::string(".5x"))
    typed.AppendEditChar(c);
  // ".5x" stores 0.5 but returns false for the trailing text, and a second commit with nothing
  // typed also returns false.
  EXPECT_FALSE(typed.CommitEdit());
  EXPECT_FLOAT_EQ(0.5f, typed.GetFloat());
  EXPECT_FALSE(typed.CommitEdit());
}

// ---------------------------------------------------------------------------
// Change handlers and aliases

namespace
{
  // Records each change as "path=value", with the value truncated to int.
  struct RecordingHandler : TuningControl::CChangeHandler
  {
    void OnValueChanged(const std::string &path, float &value) override
    {
      // The int cast truncates, so 2.5 is recorded as 2.
      calls.push_back(path + "=" + std::to_string((int)value));
    }
    std::vector<std::string> calls;
  };
}

TEST(TuningHandlers, HandlersRunAtBindingAndOnEveryChange)
{
  TuningControl control;
  std::vector<std::string> calls;
  // Makes a handler that records its name and the value truncated to int.
  auto record = [&calls](const char *name) {
    return [&calls, name](float v) { calls.push_back(std::string(name) + std::to_string((int)v)); };
  };

  // Without an application handler a change still reaches the bindings.
  TuningControl::CBinding first = control.AddChangeHandler("P", record("first"));
  TuningControl::CBinding second = control.AddChangeHandler("P", record("second"));
  EXPECT_EQ(std::vector<std::string>({"first0", "second0"}), calls);
  calls.clear();
  // A change runs the bindings of the path in the order they were added, even with no application
  // handler set.
  control.SetValue("P", 2);
  EXPECT_EQ(std::vector<std::string>({"first2", "second2"}), calls);

  RecordingHandler application;
  control.SetChangeHandler(&application);
  *control.GetValue("B") = 5;
  std::vector<std::vector<float>> triples;
  // The triple is run at binding with (0, 5, 0).
  TuningControl::CBinding triple = control.AddChangeHandler3("A", "B", "C", [&triples](float a, float b, float c) {
    triples.push_back({a, b, c});
  });
  ASSERT_EQ(1u, triples.size());
  EXPECT_EQ(std::vector<float>({0, 5, 0}), triples[0]);
  // One-value handlers get the value given; multi-value ones read the tree.
  calls.clear();
  // The application handler receives the path and the value given, and the triple runs again but
  // sees B as 5, not 2.5.
  control.SetValue("B", 2.5f);
  EXPECT_EQ(std::vector<std::string>({"B=2"}), application.calls);
  ASSERT_EQ(2u, triples.size());
  EXPECT_EQ(std::vector<float>({0, 5, 0}), triples[1]);
  // CallAllHandlers runs the triple once for each of its three paths, taking it from 2 calls to 5,
  // and runs each P handler once, adding 2 calls.
  control.CallAllHandlers();
  EXPECT_EQ(5u, triples.size());
  EXPECT_EQ(2u, calls.size());

  // A dropped binding unbinds its handler under every path it had.
  triple.Reset();
  first.Reset();
  control.CallAllHandlers();
  control.SetValue("A", 1);
  control.SetValue("P", 1);
  EXPECT_EQ(5u, triples.size());
  // Only second runs afterwards: once from CallAllHandlers and once from SetValue("P", 1).
  EXPECT_EQ((std::vector<std::string>({"first0", "second0", "second0", "second1"})), calls);
}

TEST(TuningHandlers, ADroppedBindingUnbindsExactlyItsOwnHandler)
{
  // Bindings of every arity share the path "S"; each case drops one and the
  // others keep running.
  struct Case
  {
    // The name of the binding this case drops.
    const char *dropped;
  } cases[] = {{"one"}, {"one again"}, {"two"}, {"three"}, {"four"}, {"five"}};
  for (const Case &c : cases)
  {
    TuningControl control;
    std::map<std::string, int> runs;
    // Makes a counter for one name; each handler below calls its counter.
    auto count = [&runs](const char *name) { return [&runs, name]() { ++runs[name]; }; };
    std::map<std::string, TuningControl::CBinding> bindings;
    auto one = count("one"), oneAgain = count("one again"), two = count("two"), three = count("three"),
         four = count("four"), five = count("five");
    // Every binding includes S at a different position, so dropping one must not affect its
    // neighbours on the same path.
    bindings["one"] = control.AddChangeHandler("S", [one](float) { one(); });
    bindings["one again"] = control.AddChangeHandler("S", [oneAgain](float) { oneAgain(); });
    bindings["two"] = control.AddChangeHandler2("X", "S", [two](float, float) { two(); });
    bindings["three"] = control.AddChangeHandler3("S", "Y", "Z", [three](float, float, float) { three(); });
    bindings["four"] = control.AddChangeHandler4("W", "X", "Y", "S", [four](float, float, float, float) { four(); });
    bindings["five"] =
      control.AddChangeHandler5("V", "W", "X", "Y", "S", [five](float, float, float, float, float) { five(); });
    // Clears the runs made at binding time.
    runs.clear();

    // Assigning an empty binding drops the one it replaces.
    bindings[c.dropped] = TuningControl::CBinding();
    // Six handlers were bound under S, and five remain.
    EXPECT_EQ(5u, control.GetHandlerCount("S")) << c.dropped;
    control.SetValue("S", 1);
    // SetValue and CallHandlers each run every remaining handler once, which gives 2.
    control.CallHandlers("S");
    for (const auto &binding : bindings)
    {
      bool dropped = binding.first == c.dropped;
      EXPECT_EQ(dropped ? 0 : 2, runs[binding.first]) << c.dropped << " dropped, " << binding.first;
      // Only the dropped binding reports that it is unbound.
      EXPECT_NE(dropped, binding.second.IsBound()) << c.dropped << " dropped, " << binding.first;
    }
  }
}

TEST(TuningHandlers, BindingsMoveAndOutliveTheirControl)
{
  int runs = 0;
  // Declared outside the block so that it outlives the control.
  TuningControl::CBinding kept;
  {
    TuningControl control;
    // The handler runs once at binding, which makes runs 1.
    TuningControl::CBinding bound = control.AddChangeHandler("P", [&runs](float) { ++runs; });
    // A move hands the binding over; the moved-from one holds nothing.
    kept = std::move(bound);
    // Resetting the moved-from binding unbinds nothing.
    bound.Reset();
    EXPECT_FALSE(bound.IsBound());
    EXPECT_TRUE(kept.IsBound());
    // The moved handler still runs on a change: 1 at binding plus 1 now makes 2.
    control.SetValue("P", 1);
    EXPECT_EQ(2, runs);

    // Moving another binding over a held one drops the held one.
    int others = 0;
    TuningControl::CBinding other = control.AddChangeHandler("Q", [&others](float) { ++others; });
    // The second P handler adds 100 at binding, so runs becomes 102.
    TuningControl::CBinding target = control.AddChangeHandler("P", [&runs](float) { runs += 100; });
    // Move-assigning drops target's own handler; target now holds Q's binding.
    target = std::move(other);
    control.SetValue("P", 1);
    control.SetValue("Q", 1);
    // The P change runs only kept's handler, 102 + 1 = 103, and Q's counter reaches 2.
    EXPECT_EQ(3 + 100, runs);
    EXPECT_EQ(2, others);
  }
  // The control is gone: the binding holds nothing and drops safely.
  EXPECT_FALSE(kept.IsBound());
  kept.Reset();
}

TEST(TuningHandlers, AHandlerMayDropBindingsWhileHandlersRun)
{
  TuningControl control;
  std::vector<std::string> calls;
  TuningControl::CBinding self, later, pair;
  // At binding the value is 0, so the handler only records its call; on the change to 1 it resets
  // all three bindings.
  self = control.AddChangeHandler("P", [&](float v) {
    calls.push_back("self");
    // Unbinding itself and the next handler of the path while running.
    if (v > 0)
    {
      self.Reset();
      later.Reset();
      pair.Reset();
    }
  });
  later = control.AddChangeHandler("P", [&](float) { calls.push_back("later"); });
  pair = control.AddChangeHandler2("P", "Q", [&](float, float) { calls.push_back("pair"); });
  // Clears the calls made at binding time.
  calls.clear();

  control.SetValue("P", 1);
  // The reset bindings do not run within the same change, and neither P nor Q is left with a
  // handler.
  EXPECT_EQ(std::vector<std::string>({"self"}), calls);
  EXPECT_EQ(0u, control.GetHandlerCount("P"));
  EXPECT_EQ(0u, control.GetHandlerCount("Q"));
}

TEST(TuningHandlers, AliasesGatherBindingsUnderOneLeaf)
{
  TuningControl control;
  std::vector<std::string> calls;
  TuningControl::TBindings bindings;
  // Two bump-material paths that differ in case and suffix, and one path the rule will not match.
  bindings.push_back(control.AddChangeHandler("Scene.Materials.Bump_Stone_01.Strength.x",
                                              [&calls](float v) { calls.push_back("one" + std::to_string((int)v)); }));
  bindings.push_back(control.AddChangeHandler("Scene.Materials.bump_Stone_02_big.Strength.x",
                                              [&calls](float v) { calls.push_back("two" + std::to_string((int)v)); }));
  bindings.push_back(control.AddChangeHandler("Scene.Other.x", [&calls](float /*v*/) { calls.push_back("other"); }));
  calls.clear();

  // With no rule added, ApplyAliases returns an empty string.
  EXPECT_EQ("", control.ApplyAliases("Scene.Materials.Bump_Stone_01.Strength.x"));
  control.AddAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
  // (.+?) stops at the first '_' after "Bump_", giving "Stone", and the last group takes the final
  // part "x". The bump_Stone_02_big path maps to the same alias.
  EXPECT_EQ("BumpMaterials.Stone.x", control.ApplyAliases("Scene.Materials.Bump_Stone_01.Strength.x"));
  EXPECT_EQ("", control.ApplyAliases("Scene.Other.x"));
  // Adding the rule moves both matching bindings and runs each once with the new leaf's value, 0.
  EXPECT_EQ(std::vector<std::string>({"one0", "two0"}), calls);
  // The original leaf becomes commented, and the alias leaf exists.
  EXPECT_TRUE(Leaf(control, "Scene.Materials.Bump_Stone_01.Strength.x")->IsCommented());
  EXPECT_TRUE(control.HasValue("BumpMaterials.Stone.x"));

  calls.clear();
  control.SetValue("BumpMaterials.Stone.x", 3);
  // A change on the alias runs both moved handlers; a change on the original path below runs
  // neither.
  EXPECT_EQ(std::vector<std::string>({"one3", "two3"}), calls);
  calls.clear();
  control.SetValue("Scene.Materials.Bump_Stone_01.Strength.x", 4);
  EXPECT_TRUE(calls.empty());

  // A rule that gives a path back unchanged leaves its bindings alone.
  control.AddAlias("Scene\\.Other\\.x", "&");
  calls.clear();
  control.SetValue("Scene.Other.x", 1);
  EXPECT_EQ(std::vector<std::string>({"other"}), calls);
  EXPECT_FALSE(Leaf(control, "Scene.Other.x")->IsCommented());

  // A binding moved by a rule is dropped where it went, the other moved
  // one staying.
  bindings[0].Reset();
  calls.clear();
  control.SetValue("BumpMaterials.Stone.x", 5);
  EXPECT_EQ(std::vector<std::string>({"two5"}), calls);
}

TEST(TuningHandlers, AliasesTakeVeryLongPaths)
{
  // Material names, and so the paths of their parameters, come from the
  // package: a long one is renamed like a short one.
  const std::string name(100000, 's');
  const std::string path = "Scene.Materials.Bump_" + name + "_01.Strength.x";
  // "Flat_" does not match "[Bb]ump_", so this path keeps its binding.
  const std::string other = "Scene.Materials.Flat_" + name + ".Strength.x";
  TuningControl control;
  int calls = 0;
  TuningControl::CBinding moved = control.AddChangeHandler(path, [&calls](float) { ++calls; });
  TuningControl::CBinding stays = control.AddChangeHandler(other, [&calls](float) { ++calls; });
  control.AddAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
  const std::string alias = "BumpMaterials." + name + ".x";
  // EXPECT_TRUE prints no operands on failure, whereas EXPECT_EQ would print both 100000-character
  // strings.
  EXPECT_TRUE(alias == control.ApplyAliases(path));
  EXPECT_EQ("", control.ApplyAliases(other));
  // The matching binding now sits under the alias and the other under its own path.
  EXPECT_EQ(1u, control.GetHandlerCount(alias));
  EXPECT_EQ(1u, control.GetHandlerCount(other));

  stays.Reset();
  EXPECT_EQ(0u, control.GetHandlerCount(other));
  moved.Reset();
  EXPECT_EQ(0u, control.GetHandlerCount(alias));

  // A pattern outside the supported grammar is refused with an exception.
  EXPECT_THROW(control.AddAlias("a{2}", "b"), std::invalid_argument);
}
