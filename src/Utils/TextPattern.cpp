// TextPattern.cpp: the engine's name patterns, compiled to a small program
// that runs all its paths side by side over the text (a Pike machine).
#include "Engine/Utils/TextPattern.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace
{
  const size_t kNone = std::string::npos;

  unsigned char LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }
  unsigned char UpperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 32) : c; }
  bool IsAsciiAlnum(unsigned char c)
  {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
}

// One piece of the parsed pattern.
struct CTextPattern::TNode
{
  enum EType
  {
    kEmpty,
    kChar,
    kAny,
    kClass,
    kConcat,
    kAlternate,
    kGroup,   // m_group: capturing group number, 0 for a non-capturing one
    kRepeat   // m_min 0 or 1, m_unbounded, m_greedy
  };
  EType m_type;
  unsigned char m_char;
  uint32_t m_class;
  size_t m_group;
  int m_min;
  bool m_unbounded;
  bool m_greedy;
  std::vector<size_t> m_children;
};

// Parses the pattern into nodes, then emits the program. Both descend once
// per group (the parse) or per node nesting (the emission), never per
// character: a pattern nested deeper than kMaxTextPatternNesting is refused.
class CTextPattern::CCompiler
{
public:
  CCompiler(CTextPattern &owner, const std::string &pattern, bool ignoreCase)
    : m_owner(owner), m_text(pattern), m_pos(0), m_ignoreCase(ignoreCase)
  {
  }

  bool Compile()
  {
    size_t root = ParseAlternation(0);
    if (!m_error.empty())
      return Fail();
    if (m_pos < m_text.size())
    {
      // Only an unmatched ")" stops the parse before the end.
      SetError("unmatched ')'");
      return Fail();
    }
    Emit(root);
    Add(kOpMatch);
    return true;
  }

private:
  bool Fail()
  {
    m_owner.m_error = m_error;
    return false;
  }

  void SetError(const char *what)
  {
    if (!m_error.empty())
      return;
    char place[48];
    snprintf(place, sizeof(place), " at offset %u", (unsigned)m_pos);
    m_error = std::string(what) + place;
  }

  size_t NewNode(TNode::EType type)
  {
    TNode node;
    node.m_type = type;
    node.m_char = 0;
    node.m_class = 0;
    node.m_group = 0;
    node.m_min = 0;
    node.m_unbounded = false;
    node.m_greedy = true;
    m_nodes.push_back(node);
    return m_nodes.size() - 1;
  }

  size_t NewClassNode(const TClass &set)
  {
    size_t node = NewNode(TNode::kClass);
    m_nodes[node].m_class = (uint32_t)m_owner.m_classes.size();
    m_owner.m_classes.push_back(set);
    return node;
  }

  size_t NewCharNode(unsigned char c)
  {
    size_t node = NewNode(TNode::kChar);
    m_nodes[node].m_char = c;
    return node;
  }

  bool AtEnd() const { return m_pos >= m_text.size(); }
  unsigned char Peek() const { return (unsigned char)m_text[m_pos]; }

  size_t ParseAlternation(int depth)
  {
    size_t first = ParseConcatenation(depth);
    if (!m_error.empty() || AtEnd() || Peek() != '|')
      return first;
    size_t node = NewNode(TNode::kAlternate);
    m_nodes[node].m_children.push_back(first);
    while (m_error.empty() && !AtEnd() && Peek() == '|')
    {
      ++m_pos;
      size_t next = ParseConcatenation(depth);
      m_nodes[node].m_children.push_back(next);
    }
    return node;
  }

  size_t ParseConcatenation(int depth)
  {
    size_t node = NewNode(TNode::kConcat);
    while (m_error.empty() && !AtEnd() && Peek() != '|' && Peek() != ')')
    {
      size_t atom = ParseAtom(depth);
      if (!m_error.empty())
        break;
      atom = ParseQuantifier(atom);
      m_nodes[node].m_children.push_back(atom);
    }
    return node;
  }

  size_t ParseQuantifier(size_t atom)
  {
    if (AtEnd())
      return atom;
    unsigned char c = Peek();
    if (c != '*' && c != '+' && c != '?')
      return atom;
    ++m_pos;
    size_t node = NewNode(TNode::kRepeat);
    m_nodes[node].m_children.push_back(atom);
    m_nodes[node].m_min = c == '+' ? 1 : 0;
    m_nodes[node].m_unbounded = c != '?';
    if (!AtEnd() && Peek() == '?')
    {
      m_nodes[node].m_greedy = false;
      ++m_pos;
    }
    if (!AtEnd() && (Peek() == '*' || Peek() == '+' || Peek() == '?'))
      SetError("nothing to repeat");
    return node;
  }

  size_t ParseAtom(int depth)
  {
    unsigned char c = Peek();
    switch (c)
    {
    case '(':
      return ParseGroup(depth);
    case '[':
      return ParseClass();
    case '.':
      ++m_pos;
      return NewNode(TNode::kAny);
    case '\\':
      return ParseEscape();
    case '*':
    case '+':
    case '?':
      SetError("nothing to repeat");
      return 0;
    case '{':
    case '}':
      SetError("counted repetition is not supported");
      return 0;
    case '^':
    case '$':
      SetError("anchors are not supported");
      return 0;
    default:
      ++m_pos;
      return NewCharNode(c);
    }
  }

  size_t ParseGroup(int depth)
  {
    if (depth >= kMaxTextPatternNesting)
    {
      SetError("groups nested too deeply");
      return 0;
    }
    ++m_pos;
    size_t number = 0;
    if (!AtEnd() && Peek() == '?')
    {
      if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == ':')
        m_pos += 2;
      else
      {
        SetError("only (?: groups are supported");
        return 0;
      }
    }
    else
      number = ++m_owner.m_groupCount;
    size_t inner = ParseAlternation(depth + 1);
    if (!m_error.empty())
      return 0;
    if (AtEnd())
    {
      SetError("missing ')'");
      return 0;
    }
    ++m_pos;
    size_t node = NewNode(TNode::kGroup);
    m_nodes[node].m_group = number;
    m_nodes[node].m_children.push_back(inner);
    return node;
  }

  static TClass EmptyClass()
  {
    TClass set;
    memset(set.m_bits, 0, sizeof(set.m_bits));
    return set;
  }

  static void AddRange(TClass &set, unsigned lo, unsigned hi)
  {
    for (unsigned c = lo; c <= hi; ++c)
      set.m_bits[c >> 5] |= 1u << (c & 31);
  }

  static void AddSet(TClass &set, const TClass &other, bool negated)
  {
    for (int i = 0; i < 8; ++i)
      set.m_bits[i] |= negated ? ~other.m_bits[i] : other.m_bits[i];
  }

  // \d \s \w (lower case) as a set; false when the letter names no set.
  static bool NamedSet(unsigned char letter, TClass &set)
  {
    set = EmptyClass();
    switch (letter)
    {
    case 'd':
      AddRange(set, '0', '9');
      return true;
    case 's':
      AddRange(set, '\t', '\r');  // tab, line feed, vertical tab, form feed, carriage return
      AddRange(set, ' ', ' ');
      return true;
    case 'w':
      AddRange(set, '0', '9');
      AddRange(set, 'A', 'Z');
      AddRange(set, 'a', 'z');
      AddRange(set, '_', '_');
      return true;
    default:
      return false;
    }
  }

  // A control escape's character; false when the letter is none.
  static bool ControlEscape(unsigned char letter, unsigned char &c)
  {
    switch (letter)
    {
    case 'n': c = '\n'; return true;
    case 'r': c = '\r'; return true;
    case 't': c = '\t'; return true;
    case 'f': c = '\f'; return true;
    case 'v': c = '\v'; return true;
    default: return false;
    }
  }

  // After a backslash: either a set (isSet) or one character. Refuses what
  // the grammar here does not support.
  bool ReadEscape(bool inClass, bool &isSet, TClass &set, unsigned char &c)
  {
    ++m_pos;  // the backslash
    if (AtEnd())
    {
      SetError("pattern ends in a backslash");
      return false;
    }
    unsigned char letter = Peek();
    ++m_pos;
    isSet = false;
    if (NamedSet(LowerAscii(letter), set))
    {
      if (letter >= 'A' && letter <= 'Z')
      {
        TClass positive = set;
        set = EmptyClass();
        AddSet(set, positive, true);
      }
      isSet = true;
      return true;
    }
    if (ControlEscape(letter, c))
      return true;
    if (letter == '0' && (AtEnd() || Peek() < '0' || Peek() > '9'))
    {
      c = 0;
      return true;
    }
    if (inClass && letter == 'b')
    {
      c = '\b';
      return true;
    }
    if (!IsAsciiAlnum(letter))
    {
      c = letter;
      return true;
    }
    --m_pos;
    if (letter >= '1' && letter <= '9')
      SetError("back-references are not supported");
    else if (letter == 'b' || letter == 'B')
      SetError("word boundaries are not supported");
    else
      SetError("unsupported escape");
    return false;
  }

  size_t ParseEscape()
  {
    bool isSet = false;
    TClass set;
    unsigned char c = 0;
    if (!ReadEscape(false, isSet, set, c))
      return 0;
    if (isSet)
    {
      if (m_ignoreCase)
        FoldCase(set);
      return NewClassNode(set);
    }
    return NewCharNode(c);
  }

  static void FoldCase(TClass &set)
  {
    for (unsigned c = 'A'; c <= 'Z'; ++c)
      if (set.Has((unsigned char)c) || set.Has((unsigned char)(c + 32)))
      {
        AddRange(set, c, c);
        AddRange(set, c + 32, c + 32);
      }
  }

  size_t ParseClass()
  {
    size_t start = m_pos;
    ++m_pos;  // '['
    bool negated = false;
    if (!AtEnd() && Peek() == '^')
    {
      negated = true;
      ++m_pos;
    }
    TClass set = EmptyClass();
    while (true)
    {
      if (AtEnd())
      {
        m_pos = start;
        SetError("missing ']'");
        return 0;
      }
      if (Peek() == ']')
      {
        ++m_pos;
        break;
      }
      bool isSet = false;
      TClass member;
      unsigned char lo = 0;
      if (!ReadClassAtom(isSet, member, lo))
        return 0;
      // A range: "a-z"; a "-" before "]" is itself.
      if (!AtEnd() && Peek() == '-' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] != ']')
      {
        ++m_pos;
        bool hiIsSet = false;
        TClass hiMember;
        unsigned char hi = 0;
        if (!ReadClassAtom(hiIsSet, hiMember, hi))
          return 0;
        if (isSet || hiIsSet)
        {
          SetError("a class escape cannot bound a range");
          return 0;
        }
        if (lo > hi)
        {
          SetError("range out of order");
          return 0;
        }
        AddRange(set, lo, hi);
        continue;
      }
      if (isSet)
        AddSet(set, member, false);
      else
        AddRange(set, lo, lo);
    }
    // Case is folded before the negation: with ignoreCase "[^a]" refuses
    // both "a" and "A".
    if (m_ignoreCase)
      FoldCase(set);
    if (negated)
    {
      TClass positive = set;
      set = EmptyClass();
      AddSet(set, positive, true);
    }
    return NewClassNode(set);
  }

  bool ReadClassAtom(bool &isSet, TClass &set, unsigned char &c)
  {
    isSet = false;
    if (Peek() == '\\')
      return ReadEscape(true, isSet, set, c);
    c = Peek();
    ++m_pos;
    return true;
  }

  size_t Add(EOp op, uint32_t x = 0, uint32_t y = 0)
  {
    TInstruction instruction;
    instruction.m_op = (uint8_t)op;
    instruction.m_c1 = instruction.m_c2 = 0;
    instruction.m_x = x;
    instruction.m_y = y;
    m_owner.m_program.push_back(instruction);
    return m_owner.m_program.size() - 1;
  }

  uint32_t Here() const { return (uint32_t)m_owner.m_program.size(); }

  void Emit(size_t index)
  {
    // A copy: m_nodes is not changed here, but the reference would be
    // held across the recursion.
    const TNode node = m_nodes[index];
    std::vector<TInstruction> &program = m_owner.m_program;
    switch (node.m_type)
    {
    case TNode::kEmpty:
      break;
    case TNode::kChar:
    {
      size_t at = Add(kOpChar);
      unsigned char c = node.m_char;
      program[at].m_c1 = m_ignoreCase ? LowerAscii(c) : c;
      program[at].m_c2 = m_ignoreCase ? UpperAscii(c) : c;
      break;
    }
    case TNode::kAny:
      Add(kOpAny);
      break;
    case TNode::kClass:
      Add(kOpClass, node.m_class);
      break;
    case TNode::kConcat:
      for (size_t child : node.m_children)
        Emit(child);
      break;
    case TNode::kAlternate:
    {
      // split L1, next; L1: first; jump end; next: split L2, ... ; last
      std::vector<size_t> jumps;
      for (size_t i = 0; i < node.m_children.size(); ++i)
      {
        if (i + 1 < node.m_children.size())
        {
          size_t split = Add(kOpSplit);
          program[split].m_x = Here();
          Emit(node.m_children[i]);
          jumps.push_back(Add(kOpJump));
          program[split].m_y = Here();
        }
        else
          Emit(node.m_children[i]);
      }
      for (size_t jump : jumps)
        program[jump].m_x = Here();
      break;
    }
    case TNode::kGroup:
      if (node.m_group)
        Add(kOpSave, (uint32_t)(2 * node.m_group));
      Emit(node.m_children[0]);
      if (node.m_group)
        Add(kOpSave, (uint32_t)(2 * node.m_group + 1));
      break;
    case TNode::kRepeat:
    {
      if (node.m_min == 1)
      {
        // L: child; split L, out (swapped when lazy)
        uint32_t loop = Here();
        Emit(node.m_children[0]);
        size_t split = Add(kOpSplit);
        program[split].m_x = node.m_greedy ? loop : split + 1;
        program[split].m_y = node.m_greedy ? split + 1 : loop;
      }
      else
      {
        // split body, out; body: child; [jump split]; out
        size_t split = Add(kOpSplit);
        uint32_t body = Here();
        Emit(node.m_children[0]);
        if (node.m_unbounded)
          Add(kOpJump, (uint32_t)split);
        uint32_t out = Here();
        program[split].m_x = node.m_greedy ? body : out;
        program[split].m_y = node.m_greedy ? out : body;
      }
      break;
    }
    }
  }

  CTextPattern &m_owner;
  const std::string &m_text;
  size_t m_pos;
  bool m_ignoreCase;
  std::string m_error;
  std::vector<TNode> m_nodes;
};

CTextPattern::CTextPattern() : m_groupCount(0), m_valid(false)
{
  Assign(std::string());
}

CTextPattern::CTextPattern(const std::string &pattern, bool ignoreCase) : m_groupCount(0), m_valid(false)
{
  Assign(pattern, ignoreCase);
}

bool CTextPattern::Assign(const std::string &pattern, bool ignoreCase)
{
  m_program.clear();
  m_classes.clear();
  m_groupCount = 0;
  m_error.clear();
  CCompiler compiler(*this, pattern, ignoreCase);
  m_valid = compiler.Compile();
  if (!m_valid)
  {
    m_program.clear();
    m_classes.clear();
    m_groupCount = 0;
  }
  return m_valid;
}

// The machine of one Run: the threads alive at one text position and the
// next, each a program instruction with its group slots, stepped through
// the text together.
class CTextPattern::CMachine
{
public:
  CMachine(const CTextPattern &pattern, const std::string &text, TGroups *groups);
  bool Run();

private:
  // The threads alive at one position, in priority order, each with its
  // slots. A program instruction is at most once in a list: the work per
  // character is bounded by the size of the program.
  struct TList
  {
    std::vector<uint32_t> m_pcs;
    std::vector<size_t> m_slots;
    size_t m_count;
  };
  // An entry of the closure walk: an instruction to visit, or (restore) a
  // slot value to put back once the paths after a Save have been visited.
  struct TStep
  {
    uint32_t m_target;  // an instruction, or the slot to restore
    bool m_restore;
    size_t m_value;
  };

  void AddThread(TList &list, uint32_t start, size_t position, const size_t *from);
  // Whether the thread at this instruction takes the character at the
  // position (none at the end of the text).
  bool Takes(const TInstruction &instruction, bool atEnd, unsigned char c) const;
  void ReportGroups(const size_t *threadSlots) const;

  const CTextPattern &m_pattern;
  const std::string &m_text;
  TGroups *m_groups;
  const size_t m_count;
  // Slots 2g and 2g + 1 hold where group g began and ended; group 0 is the
  // whole text and needs none.
  const size_t m_slots;
  TList m_lists[2];
  // m_onList[pc] is the text position of the list the instruction was last
  // added to.
  std::vector<size_t> m_onList;
  // The closure of a thread is walked with an explicit stack. An
  // instruction is visited once per list and pushes at most two entries.
  std::vector<TStep> m_stack;
  std::vector<size_t> m_work;
};

CTextPattern::CMachine::CMachine(const CTextPattern &pattern, const std::string &text, TGroups *groups)
  : m_pattern(pattern), m_text(text), m_groups(groups), m_count(pattern.m_program.size()),
    m_slots((groups && pattern.m_groupCount) ? 2 * (pattern.m_groupCount + 1) : 0),
    m_onList(m_count, kNone), m_stack(std::min<size_t>(2 * m_count + 2, 256)), m_work(m_slots, kNone)
{
  for (TList &list : m_lists)
  {
    list.m_pcs.resize(m_count);
    list.m_slots.resize(m_count * m_slots);
    list.m_count = 0;
  }
}

void CTextPattern::CMachine::AddThread(TList &list, uint32_t start, size_t position, const size_t *from)
{
  for (size_t i = 0; i < m_slots; ++i)
    m_work[i] = from[i];
  size_t top = 0;
  m_stack[top++] = TStep{start, false, 0};
  while (top)
  {
    if (top + 2 > m_stack.size())
      m_stack.resize(2 * m_stack.size());
    const TStep step = m_stack[--top];
    if (step.m_restore)
    {
      m_work[step.m_target] = step.m_value;
      continue;
    }
    uint32_t pc = step.m_target;
    if (m_onList[pc] == position)
      continue;
    m_onList[pc] = position;
    const TInstruction &instruction = m_pattern.m_program[pc];
    switch (instruction.m_op)
    {
    case kOpJump:
      m_stack[top++] = TStep{instruction.m_x, false, 0};
      break;
    case kOpSplit:
      // The preferred path is visited first (pushed last).
      m_stack[top++] = TStep{instruction.m_y, false, 0};
      m_stack[top++] = TStep{instruction.m_x, false, 0};
      break;
    case kOpSave:
      if (m_slots)
      {
        m_stack[top++] = TStep{instruction.m_x, true, m_work[instruction.m_x]};
        m_work[instruction.m_x] = position;
      }
      m_stack[top++] = TStep{pc + 1, false, 0};
      break;
    default:
      list.m_pcs[list.m_count] = pc;
      for (size_t i = 0; i < m_slots; ++i)
        list.m_slots[list.m_count * m_slots + i] = m_work[i];
      ++list.m_count;
      break;
    }
  }
}

bool CTextPattern::CMachine::Takes(const TInstruction &instruction, bool atEnd, unsigned char c) const
{
  if (atEnd)
    return false;
  switch (instruction.m_op)
  {
  case kOpChar:
    return c == instruction.m_c1 || c == instruction.m_c2;
  case kOpAny:
    return c != '\n' && c != '\r';
  case kOpClass:
    return m_pattern.m_classes[instruction.m_x].Has(c);
  }
  return false;
}

void CTextPattern::CMachine::ReportGroups(const size_t *threadSlots) const
{
  if (!m_groups)
    return;
  const size_t groupCount = m_pattern.m_groupCount;
  m_groups->assign(groupCount + 1, TGroup{kNone, kNone});
  (*m_groups)[0] = TGroup{0, m_text.size()};
  for (size_t g = 1; g <= groupCount; ++g)
  {
    size_t begin = threadSlots[2 * g], end = threadSlots[2 * g + 1];
    if (begin != kNone && end != kNone)
      (*m_groups)[g] = TGroup{begin, end};
  }
}

bool CTextPattern::CMachine::Run()
{
  const size_t length = m_text.size();
  const std::vector<size_t> none(m_slots, kNone);
  TList *current = &m_lists[0];
  TList *next = &m_lists[1];
  AddThread(*current, 0, 0, none.data());
  for (size_t position = 0;; ++position)
  {
    if (!current->m_count)
      return false;
    const bool atEnd = position == length;
    const unsigned char c = atEnd ? 0 : (unsigned char)m_text[position];
    next->m_count = 0;
    for (size_t i = 0; i < current->m_count; ++i)
    {
      const uint32_t pc = current->m_pcs[i];
      const TInstruction &instruction = m_pattern.m_program[pc];
      const size_t *threadSlots = m_slots ? &current->m_slots[i * m_slots] : nullptr;
      // Only a match of the whole text counts; the first thread to reach
      // the end matched is the one a backtracking matcher would find.
      if (instruction.m_op == kOpMatch && atEnd)
      {
        ReportGroups(threadSlots);
        return true;
      }
      if (Takes(instruction, atEnd, c))
        AddThread(*next, pc + 1, position + 1, threadSlots);
    }
    if (atEnd)
      return false;
    TList *swap = current;
    current = next;
    next = swap;
  }
}

bool CTextPattern::DecidedByLiteralStart(const std::string &text, TGroups *groups, bool *matched) const
{
  const size_t count = m_program.size();
  const size_t length = text.size();
  size_t literal = 0;
  *matched = false;
  while (literal < count && m_program[literal].m_op == kOpChar)
  {
    const TInstruction &instruction = m_program[literal];
    if (literal >= length || ((unsigned char)text[literal] != instruction.m_c1 &&
                              (unsigned char)text[literal] != instruction.m_c2))
      return true;
    ++literal;
  }
  if (m_program[literal].m_op != kOpMatch)
    return false;
  *matched = literal == length;
  if (*matched && groups)
    groups->assign(1, TGroup{0, length});
  return true;
}

bool CTextPattern::Run(const std::string &text, TGroups *groups) const
{
  if (!m_valid)
    return false;
  // The literal characters the pattern starts with are compared first: most
  // names are refused there, and a pattern that is a literal (a path or
  // file name with its special characters escaped) is decided there without
  // the machine's per-instruction tables.
  bool matched = false;
  if (DecidedByLiteralStart(text, groups, &matched))
    return matched;
  CMachine machine(*this, text, groups);
  return machine.Run();
}

std::string CTextPattern::FormatSed(const std::string &text, const TGroups &groups, const std::string &format)
{
  std::string out;
  auto append = [&](size_t g) {
    if (g < groups.size() && groups[g].Matched() && groups[g].end <= text.size() &&
        groups[g].begin <= groups[g].end)
      out.append(text, groups[g].begin, groups[g].end - groups[g].begin);
  };
  for (size_t i = 0; i < format.size(); ++i)
  {
    char c = format[i];
    if (c == '&')
      append(0);
    else if (c == '\\' && i + 1 < format.size())
    {
      char n = format[++i];
      if (n >= '0' && n <= '9')
        append((size_t)(n - '0'));
      else
        out += n;
    }
    else
      out += c;
  }
  return out;
}
