#!/usr/bin/env bash
# Runs every test program the way one would by hand: from the repository
# root, one after the other, through tests/wine-run.sh, with no ORVANE_*
# variable in the environment (the programs know their files from the build).
# Prints one line a program, then the failures with the end of their output.
#   tests/run-by-hand.sh [BUILD_FOLDER...]   default: build and build/win, those there are
# The test programs of a Winelib build are tests/test_<Area>.exe.so, those of
# a Windows build tests/test_<Area>.exe.
set -u
cd "$(dirname "$0")/.."

folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(build build/win)

for name in $(env | sed -n 's/^\(ORVANE_[A-Za-z0-9_]*\)=.*/\1/p'); do
  unset "$name"
done

logs="$(mktemp -d "${TMPDIR:-/tmp}/run-by-hand.XXXXXX")"
programs=0
failed=()
for folder in "${folders[@]}"; do
  for program in "$folder"/tests/test_*.exe; do
    [ -f "$program" ] || continue
    [ -f "$program.so" ] && program="$program.so"
    programs=$((programs + 1))
    log="$logs/$(echo "$program" | tr '/' '_').txt"
    start=$(date +%s%N)
    if tests/wine-run.sh "$program" --gtest_color=no >"$log" 2>&1; then
      result=passed
    else
      result=FAILED
      failed+=("$program")
    fi
    tenths=$((($(date +%s%N) - start) / 100000000))
    summary=$(grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$log" | tr '\n' ' ')
    printf '%-6s %-45s %4d.%d s  %s\n' "$result" "$program" $((tenths / 10)) $((tenths % 10)) "$summary"
  done
done

echo "$programs programs, ${#failed[@]} failed; their output is in $logs"
for program in "${failed[@]}"; do
  echo "---- $program"
  tail -n 30 "$logs/$(echo "$program" | tr '/' '_').txt"
done
[ "$programs" -gt 0 ] && [ ${#failed[@]} -eq 0 ]
