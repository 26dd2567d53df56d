#!/usr/bin/env bash
# Checks that a program (as linked, before its symbols are stripped) holds
# no function or datum whose name contains one of the NAMEs: code it never
# calls, which the link is to leave out. Prints what it finds, and the sizes
# of the program's sections. The program is a Windows one or a Winelib .so.
#   check-unused-code.sh PROGRAM NAME...
set -u
program="$1"
shift
if [ "$(head -c 4 "$program" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; then
  nm=nm size=size
else
  nm=x86_64-w64-mingw32-nm size=x86_64-w64-mingw32-size
fi
symbols="$($nm -C "$program" 2>&1)" || { echo "cannot read the symbols of $program: $symbols"; exit 1; }
[ -n "$symbols" ] || { echo "$program has no symbols to look at"; exit 1; }
$size -A "$program" | grep -E '^\.(text|data|rdata|rodata|bss) '
status=0
for name in "$@"; do
  found="$(grep -F -- "$name" <<<"$symbols")"
  if [ -n "$found" ]; then
    echo "$program holds $name, which it never calls:"
    echo "$found"
    status=1
  fi
done
[ $status -eq 0 ] && echo "$program holds none of: $*"
exit $status
