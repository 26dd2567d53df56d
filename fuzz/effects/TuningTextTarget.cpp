// TuningTextTarget.cpp: the tuning text through the grammar of its loader,
// both ways the engine reads it (the built-in text split at line feeds, and
// a file of the main storage read line by line, with the closing selection
// and expansion), then the panel driven over the tree it built: keys taken
// from the input, the filter typed, the rows drawn, the values written out.
// Seeds: the engine's built-in tuning text and lines of every kind.
#include "effects/EffectFuzz.h"

#include "core/FuzzSupport.h"

#include <windows.h>

#include "Engine/Utils/TuningControl.h"

namespace
{
  const char kInputName[] = "fuzz-tuning.txt";

  // Counts what the panel draws.
  class CCountingCanvas : public TuningControl::CPanelCanvas
  {
  public:
    int GetLineHeight() const override { return 12; }
    int AddText(const std::string &text, float, float, const TuningControl::TColour &, float) override
    {
      m_bytes += text.size();
      return (int)text.size() * 7;
    }
    void FillRect(int, int, int, int, const TuningControl::TColour &) override { ++m_rects; }

    size_t m_bytes = 0;
    size_t m_rects = 0;
  };

  // The panel's keys, Ctrl and Shift variants included.
  const int kKeys[] = {8, 9, 13, 46, 107, 109, 116, 117, 189, 190, 'A', 'Q', 'D', 'E', 'I', 'N', 'S', 'W', 'X', 'Z',
                       '0', '1', '5', '9', 'a', 'z', 'T', 'C'};

  // Line parts of the grammar for the edits.
  const char *const kTokens[] = {"#", "%", "(", ")", "[]", "[", "]", "<", ">", "<,", ", >", ",", ";", "{", "}", "=",
                                 "(int)", "(bool)", "(float)", "(-3)", "(99999)", "(-2147483648)", "{A = 1}",
                                 "{ = }", "0", "-0", "1e38", "1e39", "-1e39", "3.4028235e38", "1e-45", "nan", "inf",
                                 "0x10", "..", ".", "a.b.c", "\\", "/", "\t", " ", "\r", "\xC3\xA9", "_"};

  class CTuningTextTarget : public CFuzzTarget
  {
  public:
    CTuningTextTarget() : CFuzzTarget("tuning-text") {}

    void Init() override { GetFuzzDevice(); }

    void Seeds(std::vector<std::string> &seeds) override
    {
      // The built-in text is the program's resource, as the engine loads it.
      HRSRC info = FindResourceA(NULL, MAKEINTRESOURCEA(108), "CONTROLFILE");
      HGLOBAL handle = info ? LoadResource(NULL, info) : NULL;
      if (handle)
        seeds.push_back(std::string((const char *)LockResource(handle), SizeofResource(NULL, info)));
      seeds.push_back("% Tuning.Colors\n"
                      "Tuning.Colors.Path.r 0.7 0.01 <0, 1> (-3)\n"
                      "# Hidden.Value 1 (bool)\n"
                      "Camera.Modes[] 1; 2; 3 <0, 9> (int) {Low = 1} {High = 3}\n"
                      "Camera.Aspect 1.33 {AR_4_3 = 1.33} {AR_16_9 = 1.78}\n"
                      "\\ a comment\n"
                      "; another\n"
                      "(Camera.Modes)\n");
      seeds.push_back("% Branch[]\r\nLeaf.x 1\r\n( Leaf.x )\r\n/ end\r\n");
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      std::vector<size_t> lineStarts(1, 0);
      for (size_t i = 0; i < input.size(); ++i)
        if (input[i] == '\n')
          lineStarts.push_back(i + 1);
      const size_t line = lineStarts[random.Below(lineStarts.size())];
      size_t lineEnd = input.find('\n', line);
      if (lineEnd == std::string::npos)
        lineEnd = input.size();
      const size_t at = line + random.Below(lineEnd - line + 1);
      switch (random.Below(4))
      {
      case 0: // a token of the grammar inserted
        input.insert(at, kTokens[random.Below(sizeof(kTokens) / sizeof(kTokens[0]))]);
        return true;
      case 1: // a line copied elsewhere, or repeated
      {
        const std::string copy = input.substr(line, lineEnd - line) + "\n";
        input.insert(random.OneIn(4) ? line : lineStarts[random.Below(lineStarts.size())],
                     random.OneIn(8) ? std::string(copy).append(copy).append(copy) : copy);
        return true;
      }
      case 2: // a very long path, name or line
      {
        std::string piece = random.OneIn(2) ? std::string(1 + random.Below(3000), 'a')
                                            : std::string(1 + random.Below(500), '.');
        input.insert(at, piece);
        return true;
      }
      default: // a hostile text
        input.insert(at, random.HostileText());
        return true;
      }
    }

    bool Run(const std::string &input) override
    {
      bool accepted;
      {
        // The built-in way: split at line feeds, "#" comments a leaf.
        TuningControl builtIn;
        accepted = builtIn.ParseText(input, 2);

        // A storage file, in a mode the input chooses, then the panel.
        m_files.SetFile(kInputName, input);
        TuningControl control;
        const int mode = input.empty() ? 0 : (unsigned char)input[input.size() / 2] % 3;
        control.LoadStorageFile(kInputName, mode);
        DrivePanel(control, input);
      }
      return accepted;
    }

  private:
    static void DrivePanel(TuningControl &control, const std::string &input)
    {
      CCountingCanvas canvas;
      TuningControl::CPanelStyle style = TuningControl::ReadPanelStyle(control, "Tuning");
      control.DrawPanel(canvas, style);
      // Up to 48 keys from bytes spread over the input.
      const size_t count = std::min<size_t>(48, input.size());
      for (size_t i = 0; i < count; ++i)
      {
        unsigned char byte = (unsigned char)input[(i * 7919) % input.size()];
        int key = kKeys[byte % (sizeof(kKeys) / sizeof(kKeys[0]))];
        control.OnKeyDown(key, (byte & 0x40) != 0, (byte & 0x80) != 0);
      }
      control.ExpandAll(true);
      control.Navigate((int)input.size() % 17 - 8);
      control.DrawPanel(canvas, style);
      // The first line as a filter text.
      control.GetFilter().SetText(input.substr(0, std::min<size_t>(input.find('\n'), 256)));
      control.GetFilter().Apply();
      control.DrawPanel(canvas, style);
      std::string values;
      control.GetRoot().WriteValues(values, "");
      std::string expanded;
      control.GetRoot().WriteExpanded(expanded, "");
    }

    CFuzzMemoryStorage m_files;
  };

  ORVANE_FUZZ_TARGET(CTuningTextTarget);
}
