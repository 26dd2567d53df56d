// FileHolder.c: a program of the zip check's own that holds a file open the
// way another program (an indexer, a virus scanner, a backup) may, and lets
// others do with it only what it is told.
//   file_holder.exe SHARING FILE READY
// SHARING: the letters of what others may do with FILE meanwhile, r (read),
// w (write), d (delete and rename), or "-" for nothing. Once FILE is open,
// the file READY is made, and the program waits (an hour at most) until it
// is ended. Exit code 1 when FILE cannot be opened or READY made.
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
  if (argc != 4)
  {
    fprintf(stderr, "usage: file_holder SHARING FILE READY\n");
    return 2;
  }
  DWORD share = 0;
  if (strchr(argv[1], 'r'))
    share |= FILE_SHARE_READ;
  if (strchr(argv[1], 'w'))
    share |= FILE_SHARE_WRITE;
  if (strchr(argv[1], 'd'))
    share |= FILE_SHARE_DELETE;
  HANDLE file = CreateFileA(argv[2], GENERIC_READ, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
  {
    fprintf(stderr, "file_holder: cannot open %s (error %lu)\n", argv[2], GetLastError());
    return 1;
  }
  HANDLE ready = CreateFileA(argv[3], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (ready == INVALID_HANDLE_VALUE)
  {
    fprintf(stderr, "file_holder: cannot make %s (error %lu)\n", argv[3], GetLastError());
    return 1;
  }
  CloseHandle(ready);
  Sleep(3600 * 1000);
  CloseHandle(file);
  return 0;
}
