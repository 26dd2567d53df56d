# run-end.sh: how the bench scripts that run the engine under Wine
# (exit-stress.sh, soak.sh) tell how a run ended. Sourced, not run.
#
# A run that Wine's server killed (SIGKILL, exit status 137) after the engine
# had saved its pictures and logged the whole of its end, with no fault
# anywhere, is no crash: the server kills a process that is still there a
# moment after its last thread ended, and under a heavy load the teardown of
# a large process takes longer than that. Such runs are counted apart.

# What Wine and the sanitizer print for a fault, and tests/wine-run.sh (the
# soak's runner) when it ended a program that crashed and did not end.
run_fault_lines="Unhandled (exception|page fault|stack overflow|illegal)|^wine: .*(exception|fault)|AddressSanitizer|^wine-run: the program crashed"

# run_ended_whole LOG: whether the engine's log shows the whole end of the
# run: the final clean-up and, after it, the release of the Direct3D object
# as the program leaves.
run_ended_whole() {
  [ -e "$1" ] && tr -d '\r' <"$1" | awk '/FinalCleanup$/ { cleaned = 1 } cleaned && /Release m_pD3D$/ { whole = 1 } END { exit !whole }'
}

# run_dumps PREFIX STAMP: the minidumps the engine's crash filter wrote (into
# the user's temporary folder of the Wine prefix) since the file STAMP.
run_dumps() {
  find "$1/drive_c/users" -maxdepth 6 -name minidump.dmp -newer "$2" 2>/dev/null
}

# run_end_kind STATUS LOG OUTPUT PREFIX STAMP PICTURES: what ended the run,
# from its exit status, the engine's log, Wine's output of the run (a file),
# the Wine prefix and the stamp file made before the run (for minidumps), and
# PICTURES 1 when the run saved every picture it was asked for, else 0.
# Prints nothing for a good run, else one of: "killed after its end",
# "crash", "failed start (exit code N)" (it ended before the engine wrote
# its log: under a heavily loaded Wine a process start now and then fails at
# once), "exit code N", "no picture".
run_end_kind() {
  local status="$1" log="$2" output="$3" prefix="$4" stamp="$5" pictures="$6"
  local faulted=0
  if grep -qE "$run_fault_lines" "$output" 2>/dev/null || [ -n "$(run_dumps "$prefix" "$stamp")" ]; then
    faulted=1
  fi
  if [ "$status" -eq 137 ] && [ "$pictures" = 1 ] && [ "$faulted" = 0 ] && run_ended_whole "$log"; then
    echo "killed after its end"
  elif [ "$faulted" = 1 ] || [ "$status" -ge 128 ]; then
    echo "crash"
  elif [ "$status" -ne 0 ] && [ ! -e "$log" ]; then
    echo "failed start (exit code $status)"
  elif [ "$status" -ne 0 ]; then
    echo "exit code $status"
  elif [ "$pictures" != 1 ]; then
    echo "no picture"
  fi
}
