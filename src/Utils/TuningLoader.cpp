// TuningLoader.cpp: the grammar of the tuning text and the loader's actions.
//
// A line is one of, tried in this order:
//   leaf line:      [#] path [[]] value {; value} [step] [<[min], [max]>]
//                   [(kind) | (precision)] {{name = value}}
//   branch line:    % path [[]]
//   selection line: ( path )
//   comment line:   \ or / or ; and anything
// Blanks may stand before every token. The actions of a part run as soon as
// the part matches, also when the line fails later.
#include "Engine/Utils/TuningControl.h"

#include <climits>

#include <cctype>
#include <cmath>

#include <boost/spirit/include/classic_core.hpp>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Utils/TuningSyntax.h"

namespace spirit = BOOST_SPIRIT_CLASSIC_NS;

namespace
{
  typedef spirit::rule<spirit::phrase_scanner_t> TRule;

  // Position of a character for messages: lines and columns from 1, a tab
  // moves to the next column of the form 4n + 1.
  void PositionOf(const char *first, const char *at, unsigned &line, unsigned &column)
  {
    line = 1;
    column = 1;
    for (const char *p = first; p < at; ++p)
    {
      if (*p == '\r' || *p == '\n')
      {
        if (*p == '\r' && p + 1 < at && p[1] == '\n')
          ++p;
        ++line;
        column = 1;
      }
      else if (*p == '\t')
        column += 4 - (column - 1) % 4;
      else
        ++column;
    }
  }

  const spirit::real_parser<double, spirit::real_parser_policies<double>> kReal =
    spirit::real_parser<double, spirit::real_parser_policies<double>>();
}

// ---------------------------------------------------------------------------
// Small grammars shared with the nodes and the filter.

namespace TuningSyntax
{
  bool ReadReal(const std::string &text, double &number, bool &whole)
  {
    const char *first = text.c_str(), *last = first + text.size();
    double value = 0;
    spirit::parse_info<> info =
      spirit::parse(first, last, kReal[spirit::assign_a(value)], spirit::space_p);
    whole = info.full;
    if (info.hit)
      number = value;
    return info.hit;
  }

  bool ParseFilter(const std::string &text, const std::function<void(const std::string &)> &onName)
  {
    auto name = [&onName](const char *first, const char *last) { onName(std::string(first, last)); };
    const char *first = text.c_str(), *last = first + text.size();
    spirit::parse_info<> info = spirit::parse(
      first, last,
      *(!(spirit::lexeme_d[+(spirit::alnum_p | '_')])[name] >> '.'),
      spirit::space_p);
    return info.full;
  }

}

// ---------------------------------------------------------------------------
// The grammar of one line, bound to a loader.

struct TuningControl::CStructLoader::TGrammar
{
  explicit TGrammar(CStructLoader &loader)
  {
    using namespace spirit;
    CStructLoader *self = &loader;
    auto addPart = [self](const char *first, const char *last) {
      self->AddPathPart(std::string(first, last));
    };
    auto setVector = [self](const char *, const char *) { self->SetVector(); };
    auto addValue = [self](double value) { self->AddValue((float)value); };
    auto addInf = [self](const char *, const char *) { self->AddValue(0.0f); };
    auto setStep = [self](double value) { self->SetStep((float)value); };
    auto setMin = [self](double value) { self->SetMin((float)value); };
    auto setMax = [self](double value) { self->SetMax((float)value); };
    auto setKind = [self](const char *first, const char *last) {
      self->SetKind(std::string(first, last));
    };
    auto setPrecision = [self](int value) { self->SetPrecision(value); };
    auto setConstantName = [self](const char *first, const char *last) {
      self->SetConstantName(std::string(first, last));
    };
    auto addConstant = [self](double value) { self->AddConstant((float)value); };
    auto setCommented = [self](char) { self->SetCommented(); };
    auto startBranch = [self](char) { self->StartBranchLine(); };

    name = lexeme_d[+(alnum_p | '_')];
    identifier = lexeme_d[(alpha_p | '_') >> *(alnum_p | '_')];
    path = name[addPart] >> *('.' >> name[addPart]);
    leafPath = path >> !str_p("[]")[setVector];
    values = (kReal[addValue] | str_p("inf")[addInf]) >> *(';' >> kReal[addValue]);
    step = kReal[setStep];
    range = ch_p('<') >> !kReal[setMin] >> ',' >> !kReal[setMax] >> '>';
    kindOrPrecision = ch_p('(') >> (identifier[setKind] | int_p[setPrecision]) >> ')';
    constant = ch_p('{') >> identifier[setConstantName] >> '=' >> kReal[addConstant] >> '}';
    leafLine = !ch_p('#')[setCommented] >> leafPath >> values >> !step >> !range >>
               !kindOrPrecision >> *constant;
    branchLine = ch_p('%')[startBranch] >> leafPath;
    selectionLine = ch_p('(') >> path >> ')';
    commentLine = (ch_p('\\') | '/' | ';') >> *anychar_p;
  }

  TRule name, identifier, path, leafPath, values, step, range, kindOrPrecision, constant;
  TRule leafLine, branchLine, selectionLine, commentLine;
};

// ---------------------------------------------------------------------------
// CStructLoader

TuningControl::CStructLoader::CStructLoader(CBranch *root)
  : m_pRoot(root), m_nMode(2), m_bCommentMark(false), m_pGrammar(new TGrammar(*this))
{
}

TuningControl::CStructLoader::~CStructLoader() {}

void TuningControl::CStructLoader::Reset()
{
  m_Description.Reset();
  m_Values.clear();
  m_PathParts.clear();
  m_strConstantName.clear();
  m_bCommentMark = false;
}

bool TuningControl::CStructLoader::ParseLine(const std::string &line, int mode)
{
  m_nMode = mode;
  Reset();
  if (line.empty() || line[0] == '\n' || line[0] == '\r')
    return true;

  const char *first = line.c_str(), *last = first + line.size();
  spirit::parse_info<> info = spirit::parse(first, last, m_pGrammar->leafLine, spirit::space_p);
  if (info.hit)
  {
    const char *rest = info.stop;
    while (rest < last && isspace((unsigned char)*rest))
      ++rest;
    if (rest != last)
    {
      unsigned row, column;
      PositionOf(first, rest, row, column);
      LogPrintf(MainLog, "%s : %s [Line: %u; Column: %u]\n", "Get",
                "Error: Expected command or object tag", row, column);
    }
    CommitLeaf();
    return true;
  }
  if (spirit::parse(first, last, m_pGrammar->branchLine, spirit::space_p).hit)
  {
    ExpandAtPath();
    return true;
  }
  if (spirit::parse(first, last, m_pGrammar->selectionLine, spirit::space_p).hit)
  {
    SetSelectedPath();
    return true;
  }
  return spirit::parse(first, last, m_pGrammar->commentLine, spirit::space_p).hit;
}

void TuningControl::CStructLoader::AddPathPart(const std::string &name)
{
  m_PathParts.push_back(name);
}

void TuningControl::CStructLoader::SetVector()
{
  m_Description.m_bVector = true;
}

void TuningControl::CStructLoader::AddValue(float value)
{
  if (!m_Values.empty() && !m_Description.m_bVector)
  {
    LogPrintf(MainLog, "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
    m_Values.clear();
  }
  m_Values.push_back(value);
}

void TuningControl::CStructLoader::SetStep(float step)
{
  m_Description.m_nStepExponent = step < 1e-10f ? 0 : (int)log10f(step);
}

void TuningControl::CStructLoader::SetMin(float value)
{
  m_Description.m_fMin = value;
  m_Description.m_bHasMin = true;
}

void TuningControl::CStructLoader::SetMax(float value)
{
  m_Description.m_fMax = value;
  m_Description.m_bHasMax = true;
}

void TuningControl::CStructLoader::SetKind(const std::string &name)
{
  if (name == "bool")
    m_Description.m_nKind = kKindBool;
  else if (name == "int")
    m_Description.m_nKind = kKindInt;
  else if (name == "float")
    m_Description.m_nKind = kKindFloat;
  else
  {
    LogPrintf(MainLog, "Ошибка файла настроек: неизвестный тип параметра: %s \n", EscapeControlCharacters(name).c_str());
    m_Description.m_nKind = kKindFloat;
  }
}

void TuningControl::CStructLoader::SetPrecision(int precision)
{
  m_Description.m_nPrecisionExponent = precision;
}

void TuningControl::CStructLoader::SetConstantName(const std::string &name)
{
  m_strConstantName = name;
}

void TuningControl::CStructLoader::AddConstant(float value)
{
  CNamedConstant constant = {m_strConstantName, value};
  m_Description.m_Constants.push_back(constant);
}

void TuningControl::CStructLoader::SetCommented()
{
  m_bCommentMark = true;
  if (m_nMode != 1)
    m_Description.m_bCommented = true;
}

void TuningControl::CStructLoader::StartBranchLine()
{
  m_PathParts.clear();
  m_Description.m_bVector = false;
}

void TuningControl::CStructLoader::CommitLeaf()
{
  if (!(m_nMode == 0 && m_bCommentMark))
  {
    if (m_pRoot->FindLeaf(m_PathParts))
      LogPrintf(MainLog, "ошибка файла настроек: неуникальное имя параметра ...%s\n",
                EscapeControlCharacters(JoinPath(m_PathParts)).c_str());
    m_pRoot->AddLeaf(m_PathParts, m_Description, m_Values);
  }
  Reset();
}

void TuningControl::CStructLoader::ExpandAtPath()
{
  CNode *node = NULL;
  if (m_Description.m_bVector)
    node = m_pRoot->FindLeaf(m_PathParts);
  else
    node = m_pRoot->FindBranch(m_PathParts);
  if (node)
    node->SetExpanded(true);
}

void TuningControl::CStructLoader::SetSelectedPath()
{
  m_SelectedPath = m_PathParts;
}
