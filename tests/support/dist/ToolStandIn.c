// ToolStandIn.c: a program of the zip check's own that stands in for a tool
// of Windows that install.cmd runs (copied over it under the tool's name),
// where Wine's own tool cannot play what the check needs: Wine's icacls
// changes nothing and never fails, Wine's PowerShell answers nothing. It does
// what its environment tells it, and nothing else:
//   ORVANE_RECORDED_ARGUMENTS  a file to append what it was asked to, each
//                              argument on a line of its own and a line "--"
//                              after the last, so that every call is seen
//   ORVANE_STAND_IN_OUTPUT     a line to print on the standard output (the
//                              tool's answer, or its reason for failing)
//   ORVANE_STAND_IN_ERRORS     a line to print on the error output
//   ORVANE_STAND_IN_STATUS     the exit code (0 without it)
// Exit code 1 when the file to record in cannot be opened.
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
  const char *path = getenv("ORVANE_RECORDED_ARGUMENTS");
  if (path && *path)
  {
    FILE *file = fopen(path, "ab");
    if (!file)
    {
      fprintf(stderr, "tool_stand_in: cannot open %s\n", path);
      return 1;
    }
    for (int i = 1; i < argc; ++i)
      fprintf(file, "%s\n", argv[i]);
    fprintf(file, "--\n");
    fclose(file);
  }
  const char *output = getenv("ORVANE_STAND_IN_OUTPUT");
  if (output && *output)
    fprintf(stdout, "%s\n", output);
  const char *errors = getenv("ORVANE_STAND_IN_ERRORS");
  if (errors && *errors)
    fprintf(stderr, "%s\n", errors);
  const char *status = getenv("ORVANE_STAND_IN_STATUS");
  return status && *status ? atoi(status) : 0;
}
