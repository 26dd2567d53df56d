#!/usr/bin/env bash
# The harness's seed folder and time limits, on the harness-check targets:
#   harness-check.sh WINE-RUN PROGRAM.exe.so
# A folder's files join the target's seed and run first, in name order; a
# seed of the folder that runs past the time limit is a hang like any other
# input; a folder that cannot be read ends the run with status 2. A target
# whose set-up never ends, waiting (harness-check-setup) or spinning
# (harness-check-spin-setup), ends the run within seconds of its set-up's
# start, named; a set-up that takes seconds longer than the limit but
# progresses (harness-check-slow-setup) is no hang.
set -u
wine_run="$1"
program="$2"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/orvane-harness-check.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
failures=0
# The set-up targets leave the process's Linux id here when their set-up
# begins (fuzz/core/check/HarnessCheckTarget.cpp).
export ORVANE_FUZZ_CHECK_MARKS="$tmp/marks"
mkdir -p "$ORVANE_FUZZ_CHECK_MARKS"

# The run of a set-up target (run_bounded's $1) must end within this many
# seconds of its set-up's start: a one-second limit, the watchdog's next look,
# and room for a machine others load. Wine's start before it is not counted.
setup_bound=20

# run_bounded TARGET OUT ARGS...: runs the program through wine-run, its
# output in OUT; the status, or 124 when it was stopped. Stopped after 90 s,
# or, once TARGET's set-up has begun, when the program itself has not ended
# setup_bound seconds later (the line saying so goes to OUT).
run_bounded() {
  local target="$1" out="$2"
  shift 2
  local mark="$ORVANE_FUZZ_CHECK_MARKS/$target.begun"
  rm -f "$mark"
  "$wine_run" "$program" "$@" >"$out" 2>&1 &
  local run=$! began="" pid="" started=$SECONDS
  while kill -0 "$run" 2>/dev/null; do
    if [ -z "$began" ] && [ -n "$target" ] && [ -s "$mark" ]; then
      began=$SECONDS
      pid="$(head -n 1 "$mark")"
    fi
    if [ -n "$began" ] && [ $((SECONDS - began)) -ge $setup_bound ] && kill -0 "$pid" 2>/dev/null; then
      echo "harness-check: the program still ran $setup_bound s after $target's set-up began" >>"$out"
      break
    fi
    if [ $((SECONDS - started)) -ge 90 ]; then
      echo "harness-check: stopped after 90 s" >>"$out"
      break
    fi
    sleep 0.2
  done
  if kill -0 "$run" 2>/dev/null; then
    # wine-run ends the program and its Wine session on TERM.
    kill -TERM "$run" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$run" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$run" 2>/dev/null
    wait "$run" 2>/dev/null
    return 124
  fi
  wait "$run"
}

# expect NAME STATUS PATTERN... -- [SET-UP-TARGET] -- ARGS: runs the program
# with ARGS and checks its status and that its output matches every pattern
# (grep -E); run_bounded stops it (status 124).
expect() {
  local name="$1" status="$2"
  shift 2
  local patterns=()
  while [ "$1" != "--" ]; do patterns+=("$1"); shift; done
  shift
  local target=""
  [ "$1" != "--" ] && { target="$1"; shift; }
  shift
  local out="$tmp/$name.out" got=0
  run_bounded "$target" "$out" --out "$tmp/findings-$name" "$@" || got=$?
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
       -- -- --target harness-check --seeds "$tmp/plain" --runs 3
expect seed-over-limit 1 "harness-check: HANG on run 2 \\(longer than 500 ms\\)" \
       -- -- --target harness-check --seeds "$tmp/slow" --runs 5 --time-limit 500
if ! cmp -s "$tmp/slow/b" "$(ls "$tmp"/findings-seed-over-limit/hang-harness-check-* 2>/dev/null | head -n 1)"; then
  echo "FAILED: seed-over-limit: the slow seed was not saved as the hang"
  failures=$((failures + 1))
fi
expect missing-folder 2 "seed folder: cannot read $tmp/none" -- -- --target harness-check --seeds "$tmp/none" --runs 3
# A set-up that waits for ever ends a second after it stops progressing,
# named alone or with the other targets (the hanging one names itself).
for which in "--target harness-check-setup" ""; do
  expect "setup-hang${which:+-alone}" 1 \
         "^fuzz harness-check-setup: HANG in its set-up \\(no progress for longer than 1000 ms\\)$" \
         -- harness-check-setup -- $which --runs 3 --setup-time-limit 1000
done
# One that spins for ever ends when it has used the limit's processor time.
expect setup-spin 1 "^fuzz harness-check-spin-setup: HANG in its set-up \\(more than 1000 ms of processor time\\)$" \
       -- harness-check-spin-setup -- --target harness-check-spin-setup --runs 3 --setup-time-limit 1000
# One that takes three seconds in steps, each some processor time and a wait
# shorter than the limit, runs its inputs.
expect setup-slow 0 "^fuzz harness-check-slow-setup: runs 3, seconds [0-9.]+, accepted [1-3], refused [0-2], crashes 0, hangs 0" \
       -- harness-check-slow-setup -- --target harness-check-slow-setup --runs 3 --setup-time-limit 1000

[ $failures -eq 0 ] && echo "harness-check: all passed"
exit $((failures > 0))
