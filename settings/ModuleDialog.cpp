// ModuleDialog.cpp: the dialog base of the screensaver module.
#include "ModuleDialog.h"

CModuleDialog::CModuleDialog(int templateId)
  : m_hWnd(NULL), m_InitParam(0), m_nEndResult(-1), m_bEnded(false), m_nTemplateId(templateId),
    m_bModal(false)
{
}

CModuleDialog::~CModuleDialog()
{
  // The derived part is gone: the window must not reach it any more.
  if (m_hWnd && !m_bModal)
  {
    SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
    DestroyWindow(m_hWnd);
  }
}

INT_PTR CModuleDialog::DoModal(HWND owner, LPARAM initParam)
{
  m_InitParam = initParam;
  m_bModal = true;
  m_bEnded = false;
  // Wide dialogs: their controls then take translated texts as UTF-16,
  // which an ANSI control would squeeze through the system's code page.
  return DialogBoxParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(m_nTemplateId), owner, DialogProc,
                         (LPARAM)this);
}

HWND CModuleDialog::Create(HWND owner, LPARAM initParam)
{
  m_InitParam = initParam;
  m_bModal = false;
  m_bEnded = false;
  HWND window = CreateDialogParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(m_nTemplateId), owner,
                                   DialogProc, (LPARAM)this);
  if (window)
    ShowWindow(window, SW_SHOW);
  return window;
}

void CModuleDialog::EndDialog(INT_PTR result)
{
  m_nEndResult = result;
  m_bEnded = true;
  if (!m_hWnd)
    return;
  if (m_bModal)
    ::EndDialog(m_hWnd, result);
  else
    DestroyWindow(m_hWnd);
}

INT_PTR CALLBACK CModuleDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  CModuleDialog *dialog;
  if (message == WM_INITDIALOG)
  {
    dialog = (CModuleDialog *)lParam;
    SetWindowLongPtrA(window, DWLP_USER, (LONG_PTR)dialog);
    dialog->m_hWnd = window;
    lParam = dialog->m_InitParam;
  }
  else
    dialog = (CModuleDialog *)GetWindowLongPtrA(window, DWLP_USER);
  if (!dialog)
    return FALSE;

  LRESULT result = 0;
  BOOL handled = dialog->ProcessWindowMessage(window, message, wParam, lParam, result, 0);
  if (message == WM_NCDESTROY)
  {
    SetWindowLongPtrA(window, DWLP_USER, 0);
    dialog->m_hWnd = NULL;
  }
  if (!handled)
    return FALSE;
  if (message == WM_INITDIALOG)
    return (INT_PTR)result;
  SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
  return TRUE;
}
