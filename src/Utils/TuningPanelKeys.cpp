// TuningPanelKeys.cpp: the on-screen tuning panel's keys. Q and A move the
// current row, Tab opens and closes, W and S step a value, digits, minus and
// period type a number that Enter commits, Ctrl with letters, digits, period
// and minus types the filter, Backspace and Delete edit it, Shift+Delete
// removes a vector value or hides a node. Every value change is reported
// through SetValue.
#include "Engine/Utils/TuningControl.h"

#include <windows.h>

namespace
{
  const char kEnableDrawPath[] = "Tuning.EnableDraw";
  const char kEnableBackgroundPath[] = "Tuning.EnableBackground";

  enum
  {
    kKeyBackspace = 8,
    kKeyTab = 9,
    kKeyEnter = 13,
    kKeyDelete = 46,
    kKeyNumpadPlus = 107,
    kKeyNumpadMinus = 109,
    kKeyF5 = 116,
    kKeyF6 = 117,
    kKeyMinus = 189,
    kKeyPeriod = 190
  };

  // The character Ctrl with the key types into the filter, 0 for none. Key
  // codes are letters or digits as ASCII (the C locale's classification), so
  // the codes 97 to 122 type lower-case letters.
  char FilterChar(int key)
  {
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z'))
      return (char)key;
    if (key == kKeyPeriod)
      return '.';
    if (key == kKeyMinus)
      return '_';
    return 0;
  }
}

TuningControl::CLeaf *TuningControl::CurrentLeaf() const
{
  if (!m_pCurrentNode || m_pCurrentNode->GetKind() != 1)
    return NULL;
  return static_cast<CLeaf *>(m_pCurrentNode);
}

TuningControl::CLeaf *TuningControl::CurrentValueLeaf() const
{
  CLeaf *leaf = CurrentLeaf();
  // The index is checked against the leaf as it stands now: a load may have
  // redefined it with fewer values since the row was read.
  if (!leaf || m_nCurrentEntry < 0 || m_nCurrentEntry >= (int)leaf->GetEntryCount())
    return NULL;
  return leaf;
}

void TuningControl::ReportLeaf(CLeaf *leaf)
{
  leaf->ClearCommented();
  if (leaf->GetEntryCount() > 0)
    SetValue(m_strCurrentPath, leaf->GetEntry(0).GetFloat());
}

void TuningControl::ReselectCurrentPath()
{
  // The root's row has the empty path: no parts.
  TParts parts;
  if (!m_strCurrentPath.empty())
    parts = SplitPath(m_strCurrentPath);
  SelectPath(parts, m_nCurrentEntry);
}

void TuningControl::OnShiftDelete()
{
  if (!m_pCurrentNode)
    return;
  CLeaf *leaf = CurrentLeaf();
  if (leaf && leaf->IsArray() && m_nCurrentEntry >= 0)
  {
    leaf->EraseEntry(m_nCurrentEntry);
    ReportLeaf(leaf);
    Navigate(0);
    return;
  }
  // The pinned root is never commented: hiding it would hide the whole tree
  // with no way back.
  if (m_pCurrentNode == &m_Root)
    return;
  m_pCurrentNode->SetCommented();
  Navigate(0);
}

void TuningControl::OnKeyDown(int key)
{
  OnKeyDown(key, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0);
}

void TuningControl::OnKeyDown(int key, bool control, bool shift)
{
  float *enableDraw = GetValue(kEnableDrawPath);
  if (*enableDraw == 0.0f && key != 'X')
    return;

  if (control)
  {
    char c = FilterChar(key);
    if (!c)
      return;
    m_pFilter->AppendChar(c);
    Navigate(0);
    return;
  }
  if (shift)
  {
    if (key == kKeyDelete)
      OnShiftDelete();
    return;
  }

  if (!OnPanelKey(key, enableDraw))
    OnValueKey(key);
}

bool TuningControl::OnPanelKey(int key, float *enableDraw)
{
  switch (key)
  {
  case kKeyBackspace:
    if (!m_pFilter->GetText().empty())
      m_pFilter->RemoveLastChar();
    ReselectCurrentPath();
    return true;
  case kKeyTab:
  {
    CLeaf *leaf = CurrentLeaf();
    if (m_pCurrentNode && (!leaf || (leaf->IsArray() && m_nCurrentEntry == -1)))
    {
      m_pCurrentNode->SetExpanded(!m_pCurrentNode->IsExpanded());
      Navigate(0);
    }
    return true;
  }
  case kKeyDelete:
    m_pFilter->Clear();
    ReselectCurrentPath();
    return true;
  case 'A':
    Navigate(+1);
    return true;
  case 'Q':
    Navigate(-1);
    return true;
  case 'I':
    m_bDetails = !m_bDetails;
    return true;
  case 'X':
    *enableDraw = *enableDraw == 0.0f ? 1.0f : 0.0f;
    SetValue(kEnableDrawPath, *enableDraw);
    return true;
  case 'Z':
  {
    float *background = GetValue(kEnableBackgroundPath);
    *background = *background == 0.0f ? 1.0f : 0.0f;
    return true;
  }
  case kKeyF5:
    ExpandAll(true);
    return true;
  case kKeyF6:
    ExpandAll(false);
    return true;
  default:
    return false;
  }
}

void TuningControl::OnValueKey(int key)
{
  CLeaf *leaf = CurrentLeaf();
  CLeaf *valueLeaf = CurrentValueLeaf();
  switch (key)
  {
  case kKeyEnter:
    if (valueLeaf)
    {
      valueLeaf->ClearCommented();
      valueLeaf->GetEntry(m_nCurrentEntry).CommitEdit();
      ReportLeaf(valueLeaf);
    }
    break;
  case 'D':
    if (leaf)
      leaf->ChangeStepExponent(-1);
    break;
  case 'E':
    if (leaf)
      leaf->ChangeStepExponent(+1);
    break;
  case 'N':
    if (valueLeaf)
    {
      valueLeaf->SetShowName(m_nCurrentEntry, !valueLeaf->IsShowingName(m_nCurrentEntry));
      ReportLeaf(valueLeaf);
    }
    break;
  case 'S':
  case 'W':
    if (valueLeaf)
    {
      valueLeaf->StepValue(m_nCurrentEntry, key == 'W' ? +1 : -1);
      ReportLeaf(valueLeaf);
    }
    break;
  case kKeyNumpadPlus:
    if (leaf && leaf->IsArray() && leaf->IsExpanded())
    {
      leaf->InsertEntry(m_nCurrentEntry);
      ReportLeaf(leaf);
      Navigate(+1);
    }
    break;
  case kKeyNumpadMinus:
  case kKeyMinus:
  case kKeyPeriod:
    if (valueLeaf)
    {
      valueLeaf->ClearCommented();
      valueLeaf->GetEntry(m_nCurrentEntry).AppendEditChar(key == kKeyPeriod ? '.' : '-');
    }
    break;
  default:
    if (key >= '0' && key <= '9' && valueLeaf)
    {
      valueLeaf->ClearCommented();
      valueLeaf->GetEntry(m_nCurrentEntry).AppendEditChar((char)key);
    }
    break;
  }
}
