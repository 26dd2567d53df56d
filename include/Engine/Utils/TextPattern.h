// TextPattern.h
//
// The engine's own name patterns: regular expressions in the ECMAScript
// grammar, restricted to what the engine writes (effect selection, storage
// name searches, scene object selection, tuning aliases and unbinding), and
// always matched against a whole text. The names they are matched against
// come from outside the program (package indexes, effect headers, scene
// objects), so a match runs in time linear in the text (times the size of
// the pattern) and with a stack that does not grow with the text: the
// pattern is compiled to a small program that is run for all its paths at
// once, one text character at a time (no backtracking, no recursion per
// character). The submatches are those a backtracking matcher would give
// (greedy and lazy quantifiers keep their priority).
//
// Supported: literal characters, "." (any character but a line feed or a
// carriage return), character classes ("[a-z_]", "[^...]", with \d \s \w
// and their negations inside), \d \D \s \S \w \W, \n \r \t \f \v \0, a
// backslash before any other punctuation for the character itself,
// alternation "|", capturing groups "(...)", non-capturing groups "(?:...)",
// and the quantifiers * + ? with their lazy forms *? +? ??. Anything else
// (anchors, counted repetition, back-references, word boundaries, look-ahead,
// \x and \u escapes) is refused as an invalid pattern, as is a pattern nested
// more than kMaxTextPatternNesting groups deep. With ignoreCase the letters
// A-Z and a-z match either case.
//
// Use:
//   CTextPattern pattern(".*\\.xml", true);
//   if (!pattern.IsValid()) ... pattern.GetError() says why
//   pattern.Matches(name)
//   CTextPattern::TGroups groups;
//   if (alias.Matches(path, &groups)) target = CTextPattern::FormatSed(path, groups, "X.\\1");
//
// A compiled pattern is read-only: any thread may match with it at the same
// time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Deeper nested groups are refused (the compiler descends once per group).
const int kMaxTextPatternNesting = 64;

class CTextPattern
{
public:
  // Where a group matched: [begin, end) in the text; both npos when the
  // group took no part in the match.
  struct TGroup
  {
    size_t begin;
    size_t end;
    bool Matched() const { return begin != std::string::npos; }
  };
  // Group 0 is the whole text, then the capturing groups in the order of
  // their opening parentheses.
  typedef std::vector<TGroup> TGroups;

  // An empty pattern (matches only the empty text).
  CTextPattern();
  explicit CTextPattern(const std::string &pattern, bool ignoreCase = false);

  // Compiles a new pattern; false (and nothing ever matches) when it is not
  // a pattern of the supported grammar.
  bool Assign(const std::string &pattern, bool ignoreCase = false);
  bool IsValid() const { return m_valid; }
  // Why the last pattern was refused, with the place ("" when valid).
  const std::string &GetError() const { return m_error; }
  // Capturing groups of the pattern (group 0 not counted).
  size_t GetGroupCount() const { return m_groupCount; }

  // Whether the pattern matches the whole text; with groups, the groups of
  // that match (GetGroupCount() + 1 entries; untouched on no match).
  bool Matches(const std::string &text) const { return Run(text, nullptr); }
  bool Matches(const std::string &text, TGroups *groups) const { return Run(text, groups); }

  // The replacement text in the sed convention: "&" is the whole match, a
  // backslash and a digit n is group n (empty when the group did not match
  // or does not exist), a backslash and any other character is that
  // character, a backslash at the very end and every other character stand
  // for themselves.
  static std::string FormatSed(const std::string &text, const TGroups &groups, const std::string &format);

private:
  enum EOp
  {
    kOpChar,   // the character m_c1 or m_c2
    kOpAny,    // any character but a line break
    kOpClass,  // a character of class m_x
    kOpSplit,  // go on at m_x, and with lower priority at m_y
    kOpJump,   // go on at m_x
    kOpSave,   // record the position in slot m_x
    kOpMatch
  };
  struct TInstruction
  {
    uint8_t m_op;
    uint8_t m_c1, m_c2;
    uint32_t m_x, m_y;
  };
  struct TClass
  {
    uint32_t m_bits[8];
    bool Has(unsigned char c) const { return (m_bits[c >> 5] >> (c & 31)) & 1u; }
  };
  struct TNode;
  class CCompiler;
  class CMachine;

  bool Run(const std::string &text, TGroups *groups) const;
  // Compares the literal characters the pattern starts with; true when they
  // decide the answer, which goes to *matched (and the groups).
  bool DecidedByLiteralStart(const std::string &text, TGroups *groups, bool *matched) const;

  std::vector<TInstruction> m_program;
  std::vector<TClass> m_classes;
  size_t m_groupCount;
  bool m_valid;
  std::string m_error;
};
