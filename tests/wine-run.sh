#!/usr/bin/env bash
# Runs one Winelib program under Wine the way every test runs: Wine quiet, a
# private Xvfb display on a free number, an ALSA default device that writes
# raw sound to a file, and a temporary folder of its own. Nothing it starts is
# left running.
#   wine-run.sh PROGRAM.so [ARGS...]
# Each run is a Wine session of its own: a prefix of its own (a linked copy of
# the project's, gone after the run) whose server, services and desktop are
# started on this run's display before the program. Wine keeps one display
# per session: runs side by side in one prefix would share one server and one
# desktop process across their displays, and a program could be handed a
# window of another run's display (the likely cause of a test once ended by
# an X BadWindow error).
# ORVANE_WINE_IN_PLACE=1 runs in the prefix itself, for a caller that owns the
# prefix alone and reads what the run leaves in it.
# A program of a sanitizer build (-DORVANE_SANITIZE=address) runs with the
# sanitizer's runtime preloaded, always in a prefix of its own: Wine's desktop
# process cannot run under the preload, and a sanitized program that had to
# start the desktop itself would get no window and no Direct3D device.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${ORVANE_BUILD_DIR:-$root/build}"

export WINEPREFIX="${ORVANE_WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"

tmp="$(mktemp -d "${TMPDIR:-/tmp}/orvane-test.XXXXXX")"
export ORVANE_TEST_TMP="$tmp"

# ALSA: the default device writes everything played to a file.
export ORVANE_ALSA_OUT="$tmp/alsa-out.raw"
cat > "$tmp/asound.conf" <<ALSA
pcm.!default {
  type file
  slave.pcm "null"
  file "$ORVANE_ALSA_OUT"
  format "raw"
}
ALSA
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$tmp/asound.conf"

# A private X display on a free number, and Wine's desktop on it.
. "$here/support/xvfb.sh"
. "$here/support/wine-desktop.sh"

# The sanitizer runtime a program needs preloaded (none for a plain build).
# The C++ runtime comes with the address sanitizer's: it looks up the
# runtime's exception throw when it starts, before Wine's loader has loaded
# the runtime (every throw would then end in a failed check).
sanitizer_preload() {
  local dynamic
  dynamic="$(readelf -d "$1" 2>/dev/null)"
  case "$dynamic" in
    *libasan*) echo "$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so.6)" ;;
    *libubsan*) gcc -print-file-name=libubsan.so ;;
  esac
}

private_prefix=""
# A prefix of this run's own whose server and desktop are started without
# the preload (support/wine-desktop.sh keeps the desktop for the whole run).
start_private_desktop() {
  local shared="$WINEPREFIX"
  private_prefix="$(mktemp -d "$shared.run.XXXXXX")" || return 1
  # Hard links: the copy costs nothing. The registry files are real copies:
  # Wine's server saves a registry file that has more than one link by
  # emptying it and writing into it (to keep the links), so a linked
  # system.reg would be rewritten under every other session and the project's
  # prefix, and a session starting then read a registry cut short.
  cp -al "$shared/." "$private_prefix/" 2>/dev/null || cp -a "$shared/." "$private_prefix/" || return 1
  local hive
  for hive in "$shared"/*.reg; do
    [ -f "$hive" ] || continue
    cp --remove-destination "$hive" "$private_prefix/${hive##*/}" || return 1
  done
  export WINEPREFIX="$private_prefix"
  local status=0
  wineserver -p >/dev/null 2>&1 </dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    echo "wine-run: Wine's server for $private_prefix did not start (status $status;" \
      "2: a server of another session has the folder's number)" >&2
    return 1
  fi
  wine_desktop_start "$tmp"
}

# The processes of this run's session: every one carries the private prefix
# in its environment. The scan's own two are kept out of it.
session_processes() {
  WINEPREFIX="" grep -lzxF "WINEPREFIX=$private_prefix" /proc/[0-9]*/environ 2>/dev/null |
    WINEPREFIX="" sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p'
}

# Ends the private session, and removes its prefix once nothing of the
# session is left. Wine finds a session's server by the prefix folder's
# number (inode), and a folder made next, by this run's successor or a run
# beside it, gets that number again at once. A process of the session that
# the server did not know yet when it ended (one still starting on a loaded
# machine) starts a server of its own for the folder, and a new boot of the
# session with it, which stay a few seconds after the folder is gone. A run
# whose new folder got the number then found that server, and its own did
# not start.
end_private_session() {
  local round pids
  for round in 1 2 3 4 5 6 7 8 9 10; do
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    pids="$(session_processes)"
    if [ -z "$pids" ]; then
      rm -rf "$private_prefix"
      return
    fi
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null
    sleep 0.2
  done
  echo "wine-run: processes of the Wine session stayed after it ended ($(echo $pids));" \
    "$private_prefix is kept so that no other session gets its number" >&2
}

watcher=""
cleanup() {
  [ -z "$watcher" ] || kill "$watcher" 2>/dev/null
  if [ -n "$private_prefix" ]; then
    wine_desktop_stop
    end_private_session
  fi
  xvfb_stop
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The program path stays valid after the change of folder below.
if [ $# -gt 0 ] && [ -e "$1" ]; then
  program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  shift
  set -- "$program" "$@"
fi

xvfb_start_free "$tmp/xvfb.log" || { echo "wine-run: no free X display" >&2; exit 1; }
preload=""
[ $# -gt 0 ] && preload="$(sanitizer_preload "$1")"
if [ -n "$preload" ] || [ "${ORVANE_WINE_IN_PLACE:-}" != 1 ]; then
  start_private_desktop || exit 1
fi
cd "${ORVANE_RUN_DIR:-$tmp}"
# The first Wine program of a prefix starts Wine's background processes,
# which inherit its output: with a pipe there, whoever reads it (CTest) would
# wait for them to end. The program writes to a file that is shown afterwards.
#
# A crashed program is ended by the run when it does not end by itself. A
# crash that no filter of the program takes goes to Wine's debugger, which
# here never finishes attaching (a fuzz slice, a benchmark, a program a test
# starts); and a program that ends itself after a crash, as a test program
# does, can stay as a process whose last threads wait for a server that no
# longer answers them (Wine's sound threads). When Wine says it starts its
# debugger, or the test kit's crash line appears, the program has a few
# seconds; then it is killed with its Wine session and the run fails.
watch_for_crash() {
  while sleep 1; do
    grep -qE "starting debugger\.\.\.|^CRASH: unhandled exception" "$tmp/output.txt" 2>/dev/null || continue
    for _ in 1 2 3 4 5 6 7 8 9 10; do sleep 1; done
    echo "wine-run: the program crashed (see above) and did not end; it and its Wine session were ended" \
      >"$tmp/crash-ended.txt"
    kill -KILL "$1"
    wineserver -k
    return
  done
}
# A program that a signal ended, and not the watcher above: which signal,
# how long after the program's last output, and what that output says of the
# tests (a test program that passed every test and was then killed on its
# way out is no failure of a test, but still no clean end). Wine's server
# kills (KILL) a process that is still there a second after its last
# Windows thread ended; nothing else of this run sends a signal to it (CTest's
# timeout ends this script, which then ends the program's Wine session).
report_signal_end() {
  local signal seconds passed
  signal="$(kill -l $(($1 - 128)) 2>/dev/null || echo $(($1 - 128)))"
  seconds=$(($(date +%s) - $(stat -c %Y "$tmp/output.txt")))
  passed="$(grep -aE '^\[  PASSED  \] [0-9]+ tests?\.' "$tmp/output.txt" | tail -n 1 | tr -d '\r')"
  if [ -n "$passed" ] && ! grep -aqE '^\[  FAILED  \]' "$tmp/output.txt"; then
    passed="its output says every test passed ($passed) before the end"
  else
    passed="its output holds no summary of passed tests"
  fi
  echo "wine-run: the program was ended by signal $signal (exit status $1) $seconds s after its last output," \
    "not by this script; $passed. Wine's server sends KILL to a process that is still there a second" \
    "after its last Windows thread ended"
}
status=0
if [ -n "$preload" ]; then
  # Leak checking does not work under Wine; Wine handles the faults itself
  # (a test may cause one on purpose) on a signal stack of its own, which the
  # runtime must leave alone (it would unmap Wine's when a thread ends, and
  # fail); the runtime keeps the memory it frees.
  LD_PRELOAD="$preload" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:handle_segv=0:handle_abort=0:detect_stack_use_after_return=0:allocator_release_to_os_interval_ms=-1:use_sigaltstack=0}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    wine "$@" >"$tmp/output.txt" 2>&1 </dev/null &
else
  wine "$@" >"$tmp/output.txt" 2>&1 </dev/null &
fi
program_pid=$!
watch_for_crash "$program_pid" >/dev/null 2>&1 </dev/null &
watcher=$!
wait "$program_pid" || status=$?
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
cat "$tmp/output.txt"
if [ -e "$tmp/crash-ended.txt" ]; then
  cat "$tmp/crash-ended.txt"
  [ "$status" -ne 0 ] || status=1
elif [ "$status" -gt 128 ]; then
  report_signal_end "$status"
  # A test program says its status before its way out (tests/support/
  # TestMain.cpp): killed by Wine's server after that line, the run ends
  # with the status the program gave.
  said="$(tr -d '\r' <"$tmp/output.txt" | sed -n 's/^test-main: ends with status \([0-9][0-9]*\) *$/\1/p' | tail -n 1)"
  if [ "$status" -eq 137 ] && [ -n "$said" ]; then
    echo "wine-run: the program had said it ends with status $said; the run ends with it"
    status=$said
  fi
fi
exit $status
