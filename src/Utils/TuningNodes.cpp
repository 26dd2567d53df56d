// TuningNodes.cpp: the nodes of the tuning tree and their values.
#include "Engine/Utils/TuningControl.h"
#include "Engine/Utils/TextFormat.h"

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Engine/Utils/IntRange.h"
#include "Engine/Utils/Log.h"
#include "Utils/TuningSyntax.h"

namespace
{
  const float kFloatEpsilon = 1.1920929e-7f;
  // Int leaves stay where their value can be shown as an int: the float
  // range of [-2^31, 2^31 - 128].
  const float kIntMin = -2147483648.0f;
  const float kIntMax = 2147483520.0f;
  // Ten to the step exponent stays a normal float.
  const int kMinStepExponent = -37;
  const int kMaxStepExponent = 38;

  std::string ChildPath(const std::string &path, const std::string &name)
  {
    return path.empty() ? name : path + "." + name;
  }

  std::string UpperCase(std::string text)
  {
    for (char &c : text)
      c = (char)toupper((unsigned char)c);
    return text;
  }

  float ClampByDescription(float value, const TuningControl::CDescription &description)
  {
    if (description.m_bHasMin)
      value = std::max(description.m_fMin, value);
    if (description.m_bHasMax)
      value = std::min(description.m_fMax, value);
    if (description.m_nKind == TuningControl::kKindBool)
      value = fabsf(value) > 1e-10f ? 1.0f : 0.0f;
    else if (description.m_nKind == TuningControl::kKindInt)
      value = std::min(kIntMax, std::max(kIntMin, value));
    return value;
  }
}

// ---------------------------------------------------------------------------
// CDescription

void TuningControl::CDescription::Reset()
{
  m_nStepExponent = 0;
  m_nPrecisionExponent = -5;
  m_fMax = 0;
  m_bHasMax = false;
  m_fMin = 0;
  m_bHasMin = false;
  m_Constants.clear();
  m_nKind = kKindFloat;
  m_bVector = false;
  m_bCommented = false;
}

void TuningControl::CDescription::Normalize()
{
  if (m_nKind == kKindInt)
  {
    m_nStepExponent = std::max(0, m_nStepExponent);
    m_nPrecisionExponent = std::max(0, m_nPrecisionExponent);
  }
  else if (m_nKind == kKindBool)
  {
    m_nStepExponent = 0;
    m_nPrecisionExponent = 0;
  }
}

// ---------------------------------------------------------------------------
// CValue

TuningControl::CValue::CValue(const CDescription *description, float value, bool namesAllowed)
  : m_fSaved(value), m_fValue(value), m_bUsed(false), m_pDescription(description),
    m_bShowName(false), m_bNamesAllowed(namesAllowed)
{
  // Entries that only format a step or a limit never show a name.
  m_bShowName = namesAllowed && FindConstantIndex() != -1;
}

int TuningControl::CValue::GetInt() const
{
  return TruncateToInt(m_fValue);
}

void TuningControl::CValue::AssignData(const CValue &other)
{
  m_fSaved = other.m_fSaved;
  m_fValue = other.m_fValue;
  m_bUsed = other.m_bUsed;
  m_bShowName = other.m_bShowName;
  m_bNamesAllowed = other.m_bNamesAllowed;
  m_strEdit = other.m_strEdit;
}

int TuningControl::CValue::FindConstantIndex() const
{
  const std::vector<CNamedConstant> &constants = m_pDescription->m_Constants;
  float tolerance = 0.5f * powf(10.0f, (float)m_pDescription->m_nPrecisionExponent);
  for (size_t i = 0; i < constants.size(); ++i)
    if (fabsf(constants[i].m_fValue - m_fValue) < tolerance)
      return (int)i;
  return -1;
}

void TuningControl::CValue::SetClamped(float value)
{
  m_fValue = value;
  Clamp();
}

void TuningControl::CValue::Clamp()
{
  m_fValue = ClampByDescription(m_fValue, *m_pDescription);
}

bool TuningControl::CValue::GetBool() const
{
  return fabsf(m_fValue) > 1e-10f;
}

bool TuningControl::CValue::IsChanged() const
{
  return fabsf(m_fSaved - m_fValue) > kFloatEpsilon;
}

bool TuningControl::CValue::Equals(float value) const
{
  return fabsf(m_fValue - value) < 0.5f * powf(10.0f, (float)m_pDescription->m_nPrecisionExponent);
}

std::string TuningControl::CValue::FormatValue() const
{
  return FormatText("%.10f", m_fValue);
}

float *TuningControl::CValue::GetValuePtr()
{
  m_bUsed = true;
  return &m_fValue;
}

bool TuningControl::CValue::SetShowName(bool show)
{
  m_bShowName = show && !m_pDescription->m_Constants.empty();
  return m_bShowName;
}

std::string TuningControl::CValue::GetText() const
{
  if (!m_strEdit.empty())
    return m_strEdit;
  if (m_bShowName)
  {
    int index = FindConstantIndex();
    return index == -1 ? std::string("--Undefined--") : m_pDescription->m_Constants[index].m_strName;
  }
  switch (m_pDescription->m_nKind)
  {
  case kKindInt:
  {
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "%i", TruncateToInt(m_fValue));
    return buffer;
  }
  case kKindBool:
    return fabsf(m_fValue) <= 1e-10f ? "false" : "true";
  case kKindFloat:
    return FormatText("%.10f", m_fValue);
  default:
    LogPrintf(MainLog, "Error in %s, line %u\n", __FILE__, (unsigned)__LINE__);
    return std::string();
  }
}

bool TuningControl::CValue::CommitEdit()
{
  if (m_strEdit.empty())
    return false;
  double number = 0;
  bool whole = false;
  if (TuningSyntax::ReadReal(m_strEdit, number, whole))
  {
    // A number beyond the float range would store an infinity, which the
    // values file cannot carry: the value stays.
    if (std::isfinite((float)number))
      SetClamped((float)number);
    else
    {
      LogPrintf(MainLog, "Tuning: typed number '%s' is out of range; the value stays %s\n",
                EscapeControlCharacters(m_strEdit).c_str(), FormatValue().c_str());
      whole = false;
    }
  }
  m_strEdit.clear();
  m_bShowName = false;
  return whole;
}

// ---------------------------------------------------------------------------
// CLeaf

TuningControl::CLeaf::CLeaf() : m_bVisible(true), m_nSelectedEntry(0) {}

int TuningControl::CLeaf::CountRows() const
{
  if (!IsVisible())
    return 0;
  if (m_Description.m_bVector && IsExpanded())
    return 1 + (int)m_Values.size();
  return 1;
}

TuningControl::CRowRef TuningControl::CLeaf::GetRow(int row, const std::string &path)
{
  CRowRef ref = {this, m_Description.m_bVector ? row - 1 : 0, path};
  return ref;
}

TuningControl::CValue *TuningControl::CLeaf::NewValue(float value)
{
  m_Values.emplace_back(new CValue(&m_Description, value, true));
  return m_Values.back().get();
}

void TuningControl::CLeaf::RetireLast()
{
  m_Retired.push_back(std::move(m_Values.back()));
  m_Values.pop_back();
}

void TuningControl::CLeaf::SetDescription(const CDescription &description,
                                          const std::vector<float> &values)
{
  m_Description = description;
  m_Description.Normalize();
  // Reuse the value objects already held (the engine may hold their
  // addresses), add what is missing, retire the rest.
  for (size_t i = 0; i < values.size(); ++i)
  {
    CValue fresh(&m_Description, values[i], true);
    if (i < m_Values.size())
      m_Values[i]->AssignData(fresh);
    else
      NewValue(values[i]);
  }
  while (m_Values.size() > values.size())
    RetireLast();
}

void TuningControl::CLeaf::ReplaceDescription(const CDescription &description)
{
  m_Description = description;
  m_Description.Normalize();
}

std::vector<TuningControl::CValue *> TuningControl::CLeaf::GetEntries()
{
  m_Description.m_bCommented = false;
  std::vector<CValue *> entries;
  for (auto &value : m_Values)
    entries.push_back(value.get());
  return entries;
}

std::vector<float> TuningControl::CLeaf::GetValues()
{
  m_Description.m_bCommented = false;
  std::vector<float> values;
  for (auto &value : m_Values)
  {
    value->m_bUsed = true;
    values.push_back(value->m_fValue);
  }
  return values;
}

float *TuningControl::CLeaf::GetValuePtr()
{
  m_Description.m_bCommented = false;
  if (m_Values.empty())
    NewValue(0);
  return m_Values.front()->GetValuePtr();
}

void TuningControl::CLeaf::ChangeStepExponent(int delta)
{
  int exponent = m_Description.m_nStepExponent + delta;
  if ((delta > 0 && exponent > kMaxStepExponent) || (delta < 0 && exponent < kMinStepExponent))
    return;
  m_Description.m_nStepExponent = exponent;
  m_Description.Normalize();
}

void TuningControl::CLeaf::StepValue(int index, int direction)
{
  if (index < 0 || index >= (int)m_Values.size())
    return;
  CValue &value = *m_Values[index];
  float next;
  if (value.m_bShowName && !m_Description.m_Constants.empty())
  {
    int count = (int)m_Description.m_Constants.size();
    int k = value.FindConstantIndex();
    int target = ((k + direction) % count + count) % count;
    next = m_Description.m_Constants[target].m_fValue;
  }
  else
    next = value.m_fValue + (float)direction * powf(10.0f, (float)m_Description.m_nStepExponent);
  // A step that overflows the float range leaves the value as it was.
  if (std::isfinite(next))
    value.m_fValue = ClampByDescription(next, m_Description);
}

void TuningControl::CLeaf::InsertEntry(int index)
{
  // The new value goes to position index + 1; the objects keep their
  // positions (the engine holds addresses by position) and the data moves.
  int position = std::max(0, std::min(index + 1, (int)m_Values.size()));
  NewValue(0);
  for (int i = (int)m_Values.size() - 1; i > position; --i)
    m_Values[i]->AssignData(*m_Values[i - 1]);
  CValue fresh(&m_Description, 0, true);
  m_Values[position]->AssignData(fresh);
}

void TuningControl::CLeaf::EraseEntry(int index)
{
  if (m_Values.size() < 2 || index < 0 || index >= (int)m_Values.size())
    return;
  for (size_t i = index; i + 1 < m_Values.size(); ++i)
    m_Values[i]->AssignData(*m_Values[i + 1]);
  RetireLast();
}

bool TuningControl::CLeaf::SetShowName(int index, bool show)
{
  if (index < 0 || index >= (int)m_Values.size())
    return false;
  return m_Values[index]->SetShowName(show);
}

bool TuningControl::CLeaf::IsShowingName(int index) const
{
  return index >= 0 && index < (int)m_Values.size() && m_Values[index]->IsShowingName();
}

bool TuningControl::CLeaf::HasChangedValues() const
{
  for (const auto &value : m_Values)
    if (value->IsChanged())
      return true;
  return false;
}

void TuningControl::CLeaf::WriteValues(std::string &out, const std::string &path) const
{
  std::string line;
  if (m_Description.m_bCommented || m_Values.empty() || !m_Values.front()->m_bUsed)
    line += "#";
  line += path;
  if (m_Description.m_bVector)
    line += "[]";
  for (size_t i = 0; i < m_Values.size(); ++i)
    line += FormatText(i ? "; %.10f" : " %.10f", m_Values[i]->m_fValue);
  if (m_Description.m_nStepExponent != 0)
    line += FormatText(" %.10f", powf(10.0f, (float)m_Description.m_nStepExponent));
  if (m_Description.m_bHasMin || m_Description.m_bHasMax)
  {
    line += " <";
    if (m_Description.m_bHasMin)
      line += FormatText("%.10f", m_Description.m_fMin);
    line += ", ";
    if (m_Description.m_bHasMax)
      line += FormatText("%.10f", m_Description.m_fMax);
    line += ">";
  }
  if (m_Description.m_nKind == kKindInt)
    line += " (int)";
  else if (m_Description.m_nKind == kKindBool)
    line += " (bool)";
  else if (m_Description.m_nPrecisionExponent != -5)
  {
    char buffer[32];
    snprintf(buffer, sizeof(buffer), " (%i)", m_Description.m_nPrecisionExponent);
    line += buffer;
  }
  for (const CNamedConstant &constant : m_Description.m_Constants)
    line += " {" + constant.m_strName + " = " + FormatText("%f", constant.m_fValue) + "}";
  out += line + "\n";
}

void TuningControl::CLeaf::WriteExpanded(std::string &out, const std::string &path) const
{
  if (m_Description.m_bVector && IsExpanded())
    out += "%" + path + "[] \n";
}

// ---------------------------------------------------------------------------
// CBranch

void TuningControl::CBranch::SetExpanded(bool expanded)
{
  m_bExpanded = expanded;
  ClearForcedOpen();
}

void TuningControl::CBranch::ClearForcedOpen()
{
  m_bForcedOpen = false;
  for (auto &child : m_Branches)
    child.second.ClearForcedOpen();
}

bool TuningControl::CBranch::HasForcedOpenBelow() const
{
  for (const auto &child : m_Branches)
    if (child.second.m_bForcedOpen || child.second.HasForcedOpenBelow())
      return true;
  return false;
}

bool TuningControl::CBranch::IsExpanded() const
{
  return m_bExpanded || m_bForcedOpen || HasForcedOpenBelow();
}

int TuningControl::CBranch::CountRows() const
{
  if (!IsVisible())
    return 0;
  if (!IsExpanded())
    return 1;
  int rows = 1;
  for (const auto &child : m_Branches)
    rows += child.second.CountRows();
  for (const auto &child : m_Leaves)
    rows += child.second.CountRows();
  return rows;
}

TuningControl::CRowRef TuningControl::CBranch::GetRow(int row, const std::string &path)
{
  if (row == 0)
  {
    CRowRef ref = {this, -1, path};
    return ref;
  }
  int count = 1;
  for (auto &child : m_Branches)
  {
    int rows = child.second.CountRows();
    if (row < count + rows)
      return child.second.GetRow(row - count, ChildPath(path, child.first));
    count += rows;
  }
  for (auto &child : m_Leaves)
  {
    int rows = child.second.CountRows();
    if (row < count + rows)
      return child.second.GetRow(row - count, ChildPath(path, child.first));
    count += rows;
  }
  CRowRef none = {NULL, 0, ""};
  return none;
}

bool TuningControl::CBranch::IsCommented() const
{
  if (m_bPinned)
    return false;
  for (const auto &child : m_Branches)
    if (!child.second.IsCommented())
      return false;
  for (const auto &child : m_Leaves)
    if (!child.second.IsCommented())
      return false;
  return true;
}

bool TuningControl::CBranch::IsVisible() const
{
  if (m_bPinned)
    return true;
  for (const auto &child : m_Branches)
    if (child.second.IsVisible())
      return true;
  for (const auto &child : m_Leaves)
    if (child.second.IsVisible())
      return true;
  return false;
}

void TuningControl::CBranch::SetCommented()
{
  for (auto &child : m_Branches)
    child.second.SetCommented();
  for (auto &child : m_Leaves)
    child.second.SetCommented();
}

void TuningControl::CBranch::SetVisible(bool visible)
{
  for (auto &child : m_Branches)
    child.second.SetVisible(visible);
  for (auto &child : m_Leaves)
    child.second.SetVisible(visible);
}

TuningControl::CBranch *TuningControl::CBranch::FindChildBranch(const std::string &name)
{
  for (auto &child : m_Branches)
    if (child.first == name)
      return &child.second;
  return NULL;
}

TuningControl::CLeaf *TuningControl::CBranch::FindChildLeaf(const std::string &name)
{
  for (auto &child : m_Leaves)
    if (child.first == name)
      return &child.second;
  return NULL;
}

TuningControl::CLeaf *TuningControl::CBranch::FindLeaf(const TParts &parts)
{
  if (parts.empty())
    return NULL;
  CBranch *branch = this;
  for (size_t i = 0; i + 1 < parts.size() && branch; ++i)
    branch = branch->FindChildBranch(parts[i]);
  return branch ? branch->FindChildLeaf(parts.back()) : NULL;
}

TuningControl::CBranch *TuningControl::CBranch::FindBranch(const TParts &parts)
{
  CBranch *branch = this;
  for (size_t i = 0; i < parts.size() && branch; ++i)
    branch = branch->FindChildBranch(parts[i]);
  return branch;
}

TuningControl::CLeaf *TuningControl::CBranch::AddLeaf(const TParts &parts,
                                                      const CDescription &description,
                                                      const std::vector<float> &values)
{
  if (parts.empty())
    return NULL;
  CBranch *branch = this;
  for (size_t i = 0; i + 1 < parts.size(); ++i)
  {
    CBranch *child = branch->FindChildBranch(parts[i]);
    if (!child)
    {
      branch->m_Branches.emplace_back(std::piecewise_construct, std::forward_as_tuple(parts[i]),
                                      std::forward_as_tuple());
      child = &branch->m_Branches.back().second;
    }
    branch = child;
  }
  CLeaf *leaf = branch->FindChildLeaf(parts.back());
  if (!leaf)
  {
    branch->m_Leaves.emplace_back(std::piecewise_construct, std::forward_as_tuple(parts.back()),
                                  std::forward_as_tuple());
    leaf = &branch->m_Leaves.back().second;
  }
  leaf->SetDescription(description, values);
  return leaf;
}

void TuningControl::CBranch::SetExpandedAll(bool expanded)
{
  if (!m_bPinned)
    m_bExpanded = expanded;
  for (auto &child : m_Branches)
    child.second.SetExpandedAll(expanded);
  for (auto &child : m_Leaves)
    child.second.SetExpanded(expanded);
}

void TuningControl::CBranch::ClearActive()
{
  m_bActive = false;
  for (auto &child : m_Branches)
    child.second.ClearActive();
  for (auto &child : m_Leaves)
    child.second.SetActive(false);
}

void TuningControl::CBranch::ExpandPath(const TParts &parts)
{
  CBranch *branch = this;
  for (const std::string &part : parts)
  {
    branch = branch->FindChildBranch(part);
    if (!branch)
      return;
    branch->SetExpanded(true);
  }
}

int TuningControl::CBranch::RowOfPath(const TParts &parts, int entry) const
{
  if (parts.empty())
    return 0;
  const TParts rest(parts.begin() + 1, parts.end());
  int sum = 0;
  for (const auto &child : m_Branches)
  {
    if (child.first == parts[0])
    {
      if (!child.second.IsVisible())
        return INT_MIN;
      int row = child.second.RowOfPath(rest, entry);
      // A path hidden further down stays far below 0.
      return row == INT_MIN ? INT_MIN : row + sum + 1;
    }
    sum += child.second.CountRows();
  }
  if (parts.size() > 1)
    return INT_MIN;
  for (const auto &child : m_Leaves)
  {
    if (child.first == parts[0])
    {
      if (!child.second.IsVisible())
        return INT_MIN;
      return child.second.IsArray() ? entry + sum + 2 : sum + 1;
    }
    sum += child.second.CountRows();
  }
  return 0;
}

void TuningControl::CBranch::ApplyFilter(const TParts &terms)
{
  if (terms.empty())
  {
    SetVisible(true);
    return;
  }
  const TParts rest(terms.begin() + 1, terms.end());
  for (auto &child : m_Branches)
  {
    if (UpperCase(child.first).find(terms[0]) != std::string::npos)
    {
      child.second.ApplyFilter(rest);
      if (rest.empty())
        m_bForcedOpen = true;
    }
    else
      child.second.ApplyFilter(terms);
  }
  for (auto &child : m_Leaves)
  {
    bool visible = terms.size() == 1 && UpperCase(child.first).find(terms[0]) != std::string::npos;
    if (visible)
      m_bForcedOpen = true;
    child.second.SetVisible(visible);
  }
}

bool TuningControl::CBranch::HasChangedValues() const
{
  for (const auto &child : m_Branches)
    if (child.second.HasChangedValues())
      return true;
  for (const auto &child : m_Leaves)
    if (child.second.GetVisibleFlag() && child.second.HasChangedValues())
      return true;
  return false;
}

void TuningControl::CBranch::WriteValues(std::string &out, const std::string &path) const
{
  for (const auto &child : m_Branches)
    child.second.WriteValues(out, ChildPath(path, child.first));
  for (const auto &child : m_Leaves)
    child.second.WriteValues(out, ChildPath(path, child.first));
}

void TuningControl::CBranch::WriteExpanded(std::string &out, const std::string &path) const
{
  if (m_bExpanded && !path.empty())
    out += "%" + path + " \n";
  for (const auto &child : m_Branches)
    child.second.WriteExpanded(out, ChildPath(path, child.first));
  for (const auto &child : m_Leaves)
    child.second.WriteExpanded(out, ChildPath(path, child.first));
}
