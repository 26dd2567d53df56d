// ScrMain.cpp: entry point of the screensaver module.
#include <windows.h>
#include <objbase.h>
#include <commctrl.h>

#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/LibraryLoading.h"
#include "PreviewWnd.h"
#include "ScreensaverCommandLine.h"
#include "SettingsDlg.h"

// The module's language table comes from its own resource; English until
// the settings dialog chooses the product language.
static struct TModuleLanguages
{
  TModuleLanguages()
  {
    LoadLanguages("", kModuleLanguageResource);
    SetLanguage("en");
  }
} g_ModuleLanguages;

static void StartUserInterface()
{
  CoInitializeEx(NULL, COINIT_MULTITHREADED);
  CoInitializeSecurity(NULL, -1, NULL, NULL, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, NULL,
                       EOAC_NONE, NULL);
  INITCOMMONCONTROLSEX controls;
  controls.dwSize = sizeof(controls);
  // The playlist dialog's list view needs its class as well as the sliders.
  controls.dwICC = ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES;
  InitCommonControlsEx(&controls);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
  // Before anything can load a DLL: Windows starts the module from whatever
  // folder it is in.
  RestrictLibrarySearch();
  TScreensaverRequest request = ParseScreensaverCommandLine(GetCommandLineA());
  switch (request.mode)
  {
  case SettingsMode:
  {
    StartUserInterface();
    // A handle that names no window leaves the dialog without an owner
    // rather than failing to show it.
    HWND owner = request.window && IsWindow(request.window) ? request.window : NULL;
    CSettingsDlg *dialog = new CSettingsDlg;
    dialog->DoModal(owner, 0);
    delete dialog;
    CoUninitialize();
    break;
  }
  case PreviewMode:
    StartUserInterface();
    RunPreview(request.window);
    CoUninitialize();
    break;
  case ChangePasswordMode:
    ChangeScreensaverPassword();
    break;
  case NoActionMode:
    break;
  case RunMode:
    RunEngineProgram();
    break;
  }
  return 0;
}
