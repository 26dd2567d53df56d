// ValuesFileTarget.cpp: the tuning values file ("values.txt") read back by
// the tuning control, the tree then drawn on the panel, driven by its keys
// and written back as a values text.
#include "core/Fuzz.h"

#include <windows.h>

#include "Engine/Utils/TuningControl.h"

namespace
{
  // A panel that draws nothing and counts what it was given.
  class CCountingCanvas : public TuningControl::CPanelCanvas
  {
  public:
    int GetLineHeight() const override { return 16; }
    int AddText(const std::string &text, float, float, const TuningControl::TColour &, float) override
    {
      m_nBytes += text.size();
      return (int)text.size() * 8;
    }
    void FillRect(int, int, int, int, const TuningControl::TColour &) override { ++m_nRects; }

    size_t m_nBytes = 0;
    size_t m_nRects = 0;
  };

  std::string ReadBytes(const std::string &path)
  {
    std::string bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return bytes;
    char buffer[8192];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, NULL) && read)
      bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
  }

  bool WriteBytes(const std::string &path, const std::string &bytes)
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL) &&
              written == bytes.size();
    CloseHandle(file);
    return ok;
  }

  // Parts of a values line the structure-aware edits put in.
  const char *const kLinePieces[] = {
    "Tuning.Pos.x", "Vec[]", "%Tuning.Colors", "%Vec[]", "(Tuning.Pos.y)", "#", "inf", "1e38",
    "-1e38", "1e-45", "nan", "0.0000000001", "<0.0, 1.0>", "<, >", "<1e39,-1e39>", "(int)",
    "(bool)", "(float)", "(rubbish)", "(-2147483648)", "(2147483647)", "(-99)", "(99)",
    "{A = 1}", "{ONE=1}{TWO=2}", "1;2;3;4;5;6;7;8", ";", "..", ".", "\\ comment", "/", "%",
    "()", "[]", "\r", "\t"};

  class CValuesFileTarget : public CFuzzTarget
  {
  public:
    CValuesFileTarget() : CFuzzTarget("values-file") {}

    void Init() override { m_path = FuzzScratchFolder() + "values.txt"; }

    void Seeds(std::vector<std::string> &seeds) override
    {
      // The engine's built-in tuning text, saved as the panel saves it.
      TuningControl builtIn;
      builtIn.LoadBuiltIn();
      builtIn.OnKeyDown('A', false, false);
      if (builtIn.SaveValues(m_path))
      {
        // Its first leaves and every branch and selection line: the whole
        // tree makes every input slow.
        const std::string saved = ReadBytes(m_path);
        std::string seed;
        int leaves = 0;
        for (size_t start = 0; start < saved.size();)
        {
          size_t end = saved.find('\n', start);
          end = end == std::string::npos ? saved.size() : end + 1;
          const char first = saved[start];
          if (first == '%' || first == '(' || ++leaves <= 30)
            seed += saved.substr(start, end - start);
          start = end;
        }
        seeds.push_back(seed);
      }
      // A small hand-made one: a vector, constants, a branch and the selection.
      seeds.push_back("Vec[] 1;2.5;-3 0.1 <-1, 4> (-2) {One = 1} {Two = 2}\r\n"
                      "Tuning.EnableDraw 1.0000000000\r\n"
                      "#Commented.Leaf 7.0000000000 (int)\r\n"
                      "Flag 1 (bool)\r\n"
                      "%Vec[] \r\n"
                      "%Tuning \r\n"
                      "(Vec) \r\n");
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      // Whole lines: drop one, repeat one, or put a piece into one.
      std::vector<std::string> lines;
      size_t start = 0;
      while (start < input.size())
      {
        size_t end = input.find('\n', start);
        end = end == std::string::npos ? input.size() : end + 1;
        lines.push_back(input.substr(start, end - start));
        start = end;
      }
      if (lines.empty())
        return false;
      const size_t at = random.Below(lines.size());
      switch (random.Below(5))
      {
      case 0:
        lines.erase(lines.begin() + at);
        break;
      case 1:
        lines.insert(lines.begin() + random.Below(lines.size() + 1), lines[at]);
        break;
      case 2: // a line longer than the reader's 1023 bytes
        lines[at].insert(random.Below(lines[at].size() + 1),
                         std::string(1000 + random.Below(100), random.OneIn(2) ? '1' : 'a'));
        break;
      case 3:
        lines[at] += random.HostileText();
        break;
      default:
      {
        const char *piece = kLinePieces[random.Below(sizeof(kLinePieces) / sizeof(kLinePieces[0]))];
        size_t blank = lines[at].find(' ', random.Below(lines[at].size() + 1));
        lines[at].insert(blank == std::string::npos ? lines[at].size() : blank, std::string(" ") + piece);
        break;
      }
      }
      input.clear();
      for (const std::string &line : lines)
        input += line;
      return true;
    }

    bool Run(const std::string &whole) override
    {
      // Long enough for lines past the reader's 1023 bytes; longer inputs only
      // cost time.
      const std::string input = whole.substr(0, 16 * 1024);
      if (!WriteBytes(m_path, input))
        return false;
      TuningControl control;
      const bool accepted = control.LoadFile(m_path, 2);
      // What the engine and the panel do with a tree: read its style and
      // values, draw it, move through it, edit it and write it back.
      TuningControl::CPanelStyle style = TuningControl::ReadPanelStyle(control, "Tuning");
      control.GetValues("Vec");
      CCountingCanvas canvas;
      control.DrawPanel(canvas, style);
      static const int kKeys[] = {'A', 'W', 'E', 'N', 0x09, 'A', 0x6B, 0x0D, 0x6D};
      for (int key : kKeys)
        control.OnKeyDown(key, false, false);
      control.OnKeyDown('T', true, false);
      control.OnKeyDown(0x2E, false, true);
      std::string text;
      control.GetRoot().WriteValues(text, "");
      control.GetRoot().WriteExpanded(text, "");
      m_sum += canvas.m_nBytes + canvas.m_nRects + text.size();
      return accepted;
    }

  private:
    std::string m_path;
    size_t m_sum = 0;
  };

  ORVANE_FUZZ_TARGET(CValuesFileTarget);
}
