#!/usr/bin/env bash
# The harness's seed folder and time limit, on the harness-check target:
#   harness-check.sh WINE-RUN PROGRAM.exe.so
# A folder's files join the target's seed and run first, in name order; a
# seed of the folder that runs past the time limit is a hang like any other
# input; a folder that cannot be read ends the run with status 2. A target
# whose set-up never ends (harness-check-setup) ends the run within the
# set-up's limit, named.
set -u
wine_run="$1"
program="$2"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/orvane-harness-check.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
failures=0

# expect NAME STATUS PATTERN... -- ARGS: runs the program with ARGS and
# checks its status and that its output matches every pattern (grep -E);
# a run still going after 90 s is stopped (status 124).
expect() {
  local name="$1" status="$2"
  shift 2
  local patterns=()
  while [ "$1" != "--" ]; do patterns+=("$1"); shift; done
  shift
  local out="$tmp/$name.out" got=0
  timeout -k 20 90 "$wine_run" "$program" --out "$tmp/findings-$name" "$@" >"$out" 2>&1 || got=$?
  local ok=1
  [ "$got" -eq "$status" ] || ok=0
  for pattern in "${patterns[@]}"; do
    grep -Eq -- "$pattern" "$out" || { ok=0; echo "$name: no line matches: $pattern"; }
  done
  if [ $ok -eq 1 ]; then
    echo "ok: $name"
  else
    echo "FAILED: $name (status $got, expected $status); output:"
    cat "$out"
    failures=$((failures + 1))
  fi
}

mkdir -p "$tmp/plain" "$tmp/slow" "$tmp/plain/sub"
printf 'accept' >"$tmp/plain/a"
printf 'refuse' >"$tmp/plain/b"
printf 'sleep 100000' >"$tmp/plain/sub/c"
printf 'accept' >"$tmp/slow/a"
printf 'sleep 4000' >"$tmp/slow/b"

expect seeds-run 0 "harness-check: seeds 3 \\(its own 1, from $tmp/plain 2\\)" \
       "harness-check: runs 3, seconds [0-9.]+, accepted 2, refused 1, crashes 0, hangs 0" \
       -- --target harness-check --seeds "$tmp/plain" --runs 3
expect seed-over-limit 1 "harness-check: HANG on run 2 \\(longer than 500 ms\\)" \
       -- --target harness-check --seeds "$tmp/slow" --runs 5 --time-limit 500
if ! cmp -s "$tmp/slow/b" "$(ls "$tmp"/findings-seed-over-limit/hang-harness-check-* 2>/dev/null | head -n 1)"; then
  echo "FAILED: seed-over-limit: the slow seed was not saved as the hang"
  failures=$((failures + 1))
fi
expect missing-folder 2 "seed folder: cannot read $tmp/none" -- --target harness-check --seeds "$tmp/none" --runs 3
# The set-up is timed from its start: the run ends a second after it (the
# rest is Wine's start), not at the test's timeout. Named alone or with the
# other target, the hanging one names itself.
for which in "--target harness-check-setup" ""; do
  started=$SECONDS
  expect "setup-hang${which:+-alone}" 1 "^fuzz harness-check-setup: HANG in its set-up \\(longer than 1000 ms\\)$" \
         -- $which --runs 3 --setup-time-limit 1000
  if [ $((SECONDS - started)) -gt 60 ]; then
    echo "FAILED: setup-hang${which:+-alone}: ended after $((SECONDS - started)) s"
    failures=$((failures + 1))
  fi
done

[ $failures -eq 0 ] && echo "harness-check: all passed"
exit $((failures > 0))
