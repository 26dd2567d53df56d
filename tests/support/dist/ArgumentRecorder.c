// ArgumentRecorder.c: a program of the zip check's own that stands in for
// a tool install.cmd runs (copied over it under the tool's name) and writes
// down what it was asked: each argument on a line of its own, appended to
// the file that ORVANE_RECORDED_ARGUMENTS names, and a line "--" after the
// last, so that every call is seen. It changes nothing else and ends with 0.
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
  const char *path = getenv("ORVANE_RECORDED_ARGUMENTS");
  if (!path || !*path)
  {
    fprintf(stderr, "argument_recorder: ORVANE_RECORDED_ARGUMENTS names no file\n");
    return 1;
  }
  FILE *file = fopen(path, "ab");
  if (!file)
  {
    fprintf(stderr, "argument_recorder: cannot open %s\n", path);
    return 1;
  }
  for (int i = 1; i < argc; ++i)
    fprintf(file, "%s\n", argv[i]);
  fprintf(file, "--\n");
  fclose(file);
  return 0;
}
