// A stand-in for the engine program in the module's run tests: it writes the
// folder it was started in and its command line to "engine-ran.txt" beside
// itself and ends at once.
#include <windows.h>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
  char path[MAX_PATH] = "";
  GetModuleFileNameA(NULL, path, sizeof(path));
  std::string marker = path;
  marker = marker.substr(0, marker.rfind('\\') + 1) + "engine-ran.txt";
  char folder[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof(folder), folder);
  std::string text = std::string(folder) + "\n" + GetCommandLineA() + "\n";
  HANDLE file = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file != INVALID_HANDLE_VALUE)
  {
    DWORD written = 0;
    WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL);
    CloseHandle(file);
  }
  return 7;
}
