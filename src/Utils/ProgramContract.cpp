// ProgramContract.cpp: the names both programs must agree on.
#include "Engine/Utils/ProgramContract.h"

const char kSettingsReloadMessageName[] = "BrantwickReloadRegInfoMessage";
const char kEngineWindowClass[] = "Direct3D Window";
const char kMakerKeyPath[] = "Software\\Brantwick";
const char kProductName[] = "Orvane Clock 3D Screensaver";
const char kEngineFileName[] = "Orvane Clock 3D Screensaver.exe";
