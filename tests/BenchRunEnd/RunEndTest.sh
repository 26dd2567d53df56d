#!/usr/bin/env bash
# How the bench scripts tell how an engine run ended (bench/run-end.sh), on
# made-up runs: a run that Wine's server killed after the whole end and every
# picture is counted apart, and nothing less than that is.
#   RunEndTest.sh
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/bench/run-end.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-run-end.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
temp="$prefix/drive_c/users/tester/AppData/Local/Temp"
mkdir -p "$temp"

# Logs as the engine writes them (CR LF): the whole end, an end cut short,
# and the two lines in the wrong order.
printf '16:01:02.101 Deleting resources completed\r\n16:01:02.120 FinalCleanup\r\n16:01:02.180 Release m_pD3D\r\n' \
  >"$work/whole.log"
printf '16:01:02.101 Deleting resources completed\r\n16:01:02.120 FinalCleanup\r\n' >"$work/cut.log"
printf '16:01:02.100 Release m_pD3D\r\n16:01:02.120 FinalCleanup\r\n' >"$work/reversed.log"
# Wine's output of a quiet run, and of runs with a fault.
: >"$work/quiet.txt"
echo "wine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001234 (thread 0024), starting debugger..." \
  >"$work/fault.txt"
echo "==1234==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011" >"$work/asan.txt"
echo "wine-run: the program crashed (see above) and did not end; it and its Wine session were ended" >"$work/ended.txt"

failures=0
# check NAME STATUS LOG OUTPUT DUMP PICTURES EXPECTED, DUMP: none, new (the
# crash filter wrote one during the run) or old (one from before the run).
check() {
  local name="$1" status="$2" log="$3" output="$4" dump="$5" pictures="$6" expected="$7"
  rm -f "$temp/minidump.dmp"
  [ "$dump" != old ] || { : >"$temp/minidump.dmp"; touch -d '-1 hour' "$temp/minidump.dmp"; }
  touch -d '-1 minute' "$work/stamp"
  [ "$dump" != new ] || : >"$temp/minidump.dmp"
  local kind
  kind="$(run_end_kind "$status" "$work/$log" "$work/$output" "$prefix" "$work/stamp" "$pictures")"
  if [ "$kind" != "$expected" ]; then
    echo "FAILED: $name: \"$kind\", expected \"$expected\""
    failures=$((failures + 1))
  fi
}

#     case                                    status log          output     dump pictures expected
check "killed after the whole end"            137    whole.log    quiet.txt  none 1 "killed after its end"
check "killed before the end was logged"      137    cut.log      quiet.txt  none 1 "crash"
check "killed, end lines out of order"        137    reversed.log quiet.txt  none 1 "crash"
check "killed without a log"                  137    none.log     quiet.txt  none 1 "crash"
check "killed after a fault"                  137    whole.log    fault.txt  none 1 "crash"
check "killed after a sanitizer report"       137    whole.log    asan.txt   none 1 "crash"
check "killed after writing a minidump"       137    whole.log    quiet.txt  new  1 "crash"
check "killed before its last picture"        137    whole.log    quiet.txt  none 0 "crash"
check "ended by another signal"               139    whole.log    quiet.txt  none 1 "crash"
check "a good run"                            0      whole.log    quiet.txt  none 1 ""
check "a good run, an older minidump"         0      whole.log    quiet.txt  old  1 ""
check "exit 0 after a fault"                  0      whole.log    fault.txt  none 1 "crash"
check "ended by the runner after a crash"      137    whole.log    ended.txt  none 1 "crash"
check "ended before its log"                  1      none.log     quiet.txt  none 0 "failed start (exit code 1)"
check "a failed exit"                         3      whole.log    quiet.txt  none 1 "exit code 3"
check "no picture"                            0      whole.log    quiet.txt  none 0 "no picture"

[ "$failures" -eq 0 ] || exit 1
echo "run-end: every case as expected"
