#!/usr/bin/env bash
# Checks how a crashed program is ended: runs a program that crashes on
# purpose (tests/support/crash/CrashProbe.cpp) through tests/wine-run.sh and
# expects it to fail within LIMIT seconds of its crash, its output holding a
# line that matches PATTERN (grep -E), the one that names the crash.
#   expect-crash.sh LIMIT PATTERN PROGRAM [ARGS...]
# The program prints "crash-probe: crashing at SECONDS" (since 1970) first.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
limit=$1
pattern=$2
shift 2

fail() {
  echo "expect-crash: $*" >&2
  exit 1
}

status=0
output="$("$here/../wine-run.sh" "$@" 2>&1)" || status=$?
ended=$(date +%s.%N)
printf '%s\n' "$output"
crashed="$(sed -n 's/^crash-probe: crashing at \([0-9.]*\)\r\{0,1\}$/\1/p' <<<"$output" | tail -n 1)"
[ -n "$crashed" ] || fail "the program did not reach its crash (exit status $status)"
seconds="$(echo "$ended - $crashed" | bc)"
echo "expect-crash: exit status $status, ended $seconds s after its crash"
[ "$status" -ne 0 ] || fail "a crashed program ended with status 0"
grep -qE "$pattern" <<<"$output" || fail "no line names the crash (none matches $pattern)"
[ "$(echo "$seconds < $limit" | bc)" = 1 ] || fail "it ended more than $limit s after its crash"
