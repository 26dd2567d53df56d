#!/usr/bin/env bash
# Checks what tests/wine-run.sh says of a program that a signal ended from
# outside after its output said every test passed: a Wine program that prints
# gtest's summary and then waits is killed (KILL) by this script, and the run
# must fail with the signal's status and a line that names the signal, the
# time since the program's last output and the passed tests; one killed after
# it said its status (as every test program does before its way out) ends
# with that status.
#   expect-kill-report.sh
set -u
here="$(cd "$(dirname "$0")" && pwd)"
mark="KILL-REPORT-$$"
fail() {
  echo "expect-kill-report: $*" >&2
  exit 1
}

out="$(mktemp "${TMPDIR:-/tmp}/orvane-kill-report.XXXXXX")"
trap 'rm -f "$out"' EXIT

# Runs a Wine program that prints LINES (joined by "&& echo") and then
# waits, kills it once it printed them, and leaves the run's status in
# $status and its output in $out.
run_and_kill() {
  "$here/../wine-run.sh" cmd.exe /c "echo $1&& echo $mark&& ping -n 120 127.0.0.1 >nul" >"$out" 2>&1 &
  local run=$! program=""
  # Once Wine runs the mark's command, the program is the child of wine-run
  # started last that is no shell (the shell is its crash watcher; before the
  # program came its X server and its desktop's holder). Started last, not
  # numbered highest: process numbers wrap, and on a busy machine the program
  # can get a lower number than the X server (its kill then ended nothing, and
  # the run waited out its command).
  for _ in $(seq 1 600); do
    if pgrep -f "^[^ ]*cmd\.exe /c echo .*$mark" >/dev/null; then
      program="$(ps -o pid=,comm= --ppid "$run" --sort=start_time | awk '$2 != "bash" { pid = $1 } END { print pid }')"
    fi
    [ -n "$program" ] && break
    sleep 0.1
  done
  [ -n "$program" ] || { kill "$run"; wait "$run"; fail "the program did not start"; }
  # Its summary is out before it is killed.
  sleep 3
  kill -KILL "$program"
  status=0
  wait "$run" || status=$?
  cat "$out"
}

# Killed after its summary, before it said its status: the run fails.
run_and_kill "[  PASSED  ] 2 tests."
[ "$status" -eq 137 ] || fail "exit status $status, not 137 (KILL)"
grep -qE "^wine-run: the program was ended by signal KILL \(exit status 137\) [0-9]+ s after its last output, not by this script; its output says every test passed \(\[  PASSED  \] 2 tests\.\)" "$out" ||
  fail "no line says how the program ended"

# Killed on its way out, after it said its status: the run ends with that
# status, and says so.
run_and_kill "[  FAILED  ] 1 test.&& echo test-main: ends with status 1"
[ "$status" -eq 1 ] || fail "exit status $status, not the 1 the program said"
grep -q "^wine-run: the program had said it ends with status 1; the run ends with it" "$out" ||
  fail "no line says the status was taken from the program's line"
echo "expect-kill-report: passed"
