// ModuleDialog.h
//
// A small dialog base for the screensaver module's dialogs, on the plain
// Win32 dialog calls. A derived class names its dialog template and handles
// its messages in ProcessWindowMessage; the base keeps the window handle,
// routes the dialog procedure to the object and ends the dialog. A dialog
// can run modally (DoModal, as the module shows it) or modeless (Create, so
// that a caller can drive it from its own message loop).
#pragma once

#include <windows.h>

class CModuleDialog
{
public:
  explicit CModuleDialog(int templateId);
  virtual ~CModuleDialog();

  // The message map: true when the message was handled; result is then the
  // message's result (for WM_INITDIALOG the dialog procedure's result).
  virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    LRESULT &result, DWORD mapId) = 0;

  // Runs the dialog modally; returns the value given to EndDialog, or -1
  // when the dialog could not be created.
  INT_PTR DoModal(HWND owner, LPARAM initParam = 0);
  // Creates the dialog modeless and shows it; null on failure.
  HWND Create(HWND owner, LPARAM initParam = 0);
  // Ends a modal dialog, or destroys a modeless one, with the result kept.
  void EndDialog(INT_PTR result);

  HWND m_hWnd;
  LPARAM m_InitParam;
  INT_PTR m_nEndResult; // -1 until the dialog ends
  bool m_bEnded;

private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  int m_nTemplateId;
  bool m_bModal;
};
