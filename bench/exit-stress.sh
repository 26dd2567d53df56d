#!/usr/bin/env bash
# Exit stress: runs the engine's one-picture testing start (/TESTINGMODE=1,1,1)
# many times, one after the other, on a private X display and one Wine
# server, and counts the runs that crashed or ended with a non-zero code.
#
#   bench/exit-stress.sh [RUNS]          (default 100)
#
# Environment:
#   ORVANE_BUILD_DIR     build folder whose bin/ holds the engine (default build/)
#   ORVANE_ENGINE        the engine program to run instead; an engine of a sanitizer
#                        build (-DORVANE_SANITIZE=address) runs with the sanitizer
#                        runtime preloaded, as fuzz/run.sh does, and a sanitizer
#                        report counts as a crash
#   ORVANE_WINEPREFIX    Wine prefix (default BUILD/wineprefix)
#   ORVANE_DISPLAY       X display number to use (default: a free one)
#   ORVANE_STRESS_ARGS   engine arguments (default /TESTINGMODE=1,1,1)
#   WINEDEBUG            passed on (default -all; +seh shows every exception)
#   ORVANE_STRESS_KEEP   folder that keeps the files of each bad run (default: a
#                        new folder under TMPDIR, made at the first bad run)
#
# A run counts as a crash when Wine reports an unhandled exception, the
# process dies of a signal, or the engine's crash filter writes a minidump;
# any other non-zero exit code counts as a failed exit, and a run that ended
# before the engine wrote its log as a failed start (under a heavily loaded
# Wine a process start now and then fails at once). For each bad run the tail
# of the engine's log and of Wine's output (with its backtrace, when Wine
# printed one) are shown, and the run's files (Wine's whole output, the
# engine's log, what the run folder held, the state of the Wine server and
# the X server) are kept. A run that Wine's server killed after the engine had
# saved its picture and logged the whole of its end, with no fault anywhere,
# is no crash (bench/run-end.sh says why, and tells it apart for this script
# and the soak): such runs are counted apart (their files are kept too).
# The last line is the summary:
#   runs N  crashes C  non-zero exits F  failed starts S  missing pictures P  killed after the end K
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-100}"
build="${ORVANE_BUILD_DIR:-$root/build}"
engine="${ORVANE_ENGINE:-$build/bin/Orvane Clock 3D Screensaver.exe}"
export WINEPREFIX="${ORVANE_WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
read -r -a engine_args <<<"${ORVANE_STRESS_ARGS:-/TESTINGMODE=1,1,1}"

for path in "$engine" "$WINEPREFIX"; do
  [ -e "$path" ] || { echo "exit-stress: $path is missing (run ./build.sh first)" >&2; exit 2; }
done

tmp="$(mktemp -d "${TMPDIR:-/tmp}/orvane-exit-stress.XXXXXX")"
cat >"$tmp/asound.conf" <<ALSA
pcm.!default {
  type file
  slave.pcm "null"
  file "$tmp/alsa.raw"
  format "raw"
}
ALSA
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$tmp/asound.conf"

. "$root/tests/support/xvfb.sh"
. "$root/bench/run-end.sh"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    wineserver -k >/dev/null 2>&1
    wait "$server_pid" 2>/dev/null
  fi
  xvfb_stop
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "${ORVANE_DISPLAY:-}" ]; then
  xvfb_start "$ORVANE_DISPLAY" "$tmp/xvfb.log" ||
    { echo "exit-stress: display :$ORVANE_DISPLAY is not free" >&2; exit 2; }
else
  xvfb_start_free "$tmp/xvfb.log" || { echo "exit-stress: no free X display" >&2; exit 2; }
fi

# One Wine server for every run; Wine's desktop process starts with the first.
wineserver -f -p >/dev/null 2>&1 &
server_pid=$!

preload=""
if readelf -d "$engine" 2>/dev/null | grep -q 'libasan'; then
  preload="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so.6)"
  # Without its own signal stack: the runtime cannot unmap the one it made
  # when a Wine thread ends, and fails a check in the middle of the scene load.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:handle_segv=0:handle_abort=0:detect_stack_use_after_return=0:use_sigaltstack=0}"
  # A program under the preload cannot start Wine's desktop process: it is
  # started first without it, and stays with the server.
  wine explorer.exe /desktop=shell,1024x768 >/dev/null 2>&1 </dev/null &
  sleep 3
fi

# A crash would otherwise restart the engine with its crash report (a dialog
# and a mail): marking today's report as sent makes the crash filter end the
# process with code 1 instead, and the minidump it wrote tells it apart.
wine reg add 'HKLM\Software\Brantwick\Orvane Clock 3D Screensaver' /v LastErrorReportTime /t REG_SZ \
  /d "$(date +%d%m%y)" /f /reg:64 >/dev/null 2>&1

drive_c="$WINEPREFIX/drive_c"
log="$drive_c/windows/system32/Orvane Clock.log"

keep="${ORVANE_STRESS_KEEP:-}"
# keep_run RUN KIND STATUS SECONDS: the files of a bad run, for a look afterwards.
keep_run() {
  if [ -z "$keep" ]; then
    keep="$(mktemp -d "${TMPDIR:-/tmp}/orvane-exit-stress-bad.XXXXXX")"
  fi
  local folder="$keep/run-$1"
  mkdir -p "$folder"
  cp "$tmp/output.txt" "$folder/wine-output.txt"
  [ ! -e "$log" ] || cp "$log" "$folder/engine.log"
  ls -la "$dir" >"$folder/run-folder.txt" 2>&1
  {
    echo "kind: $2"
    echo "exit status: $3"
    echo "seconds: $4"
    echo "started: $(date -d "@$started" '+%F %T.%N')"
    kill -0 "$server_pid" 2>/dev/null && echo "Wine server: running" || echo "Wine server: gone"
    kill -0 "$xvfb_pid" 2>/dev/null && echo "X server: running" || echo "X server: gone"
    echo "load: $(cat /proc/loadavg)"
  } >"$folder/run.txt"
}

crashes=0
killed=0
failures=0
starts=0
missing=0
for run in $(seq 1 "$runs"); do
  dir="$tmp/run"
  rm -rf "$dir"
  mkdir -p "$dir"
  rm -f "$log"
  touch "$tmp/stamp"
  started=$(date +%s.%N)
  status=0
  if [ -n "$preload" ]; then
    (cd "$dir" && LD_PRELOAD="$preload" exec wine "$engine" "${engine_args[@]}") >"$tmp/output.txt" 2>&1 </dev/null ||
      status=$?
  else
    (cd "$dir" && exec wine "$engine" "${engine_args[@]}") >"$tmp/output.txt" 2>&1 </dev/null || status=$?
  fi
  seconds=$(echo "$(date +%s.%N) - $started" | bc)
  pictures=0
  ls "$dir"/*.jpg >/dev/null 2>&1 && pictures=1
  kind="$(run_end_kind "$status" "$log" "$tmp/output.txt" "$WINEPREFIX" "$tmp/stamp" "$pictures")"
  case "$kind" in
    "killed after its end") killed=$((killed + 1)) ;;
    crash) crashes=$((crashes + 1)) ;;
    "failed start"*) starts=$((starts + 1)) ;;
    "exit code"*) failures=$((failures + 1)) ;;
  esac
  if [ "$pictures" = 0 ] && { [ -e "$log" ] || [ "$kind" = "no picture" ]; }; then
    missing=$((missing + 1))
  fi
  if [ "$kind" = "killed after its end" ]; then
    printf 'run %d: %s (exit %d, %.1f s, log ended %s)\n' "$run" "$kind" "$status" "$seconds" \
      "$(tail -n 1 "$log" | tr -d '\r' | cut -d' ' -f1)"
    keep_run "$run" "$kind" "$status" "$seconds"
  elif [ -n "$kind" ]; then
    printf 'run %d: %s (exit %d, %.1f s)\n' "$run" "$kind" "$status" "$seconds"
    echo "  log ends:"
    tail -n 8 "$log" 2>/dev/null | tr -d '\r' | sed 's/^/    /'
    echo "  Wine's output ends:"
    tail -n 40 "$tmp/output.txt" | sed 's/^/    /'
    keep_run "$run" "$kind" "$status" "$seconds"
  else
    printf 'run %d: ok (%.1f s)\n' "$run" "$seconds"
  fi
done
[ -z "$keep" ] || echo "the bad runs' files are kept in $keep"
echo "runs $runs  crashes $crashes  non-zero exits $failures  failed starts $starts  missing pictures $missing  killed after the end $killed"
[ $crashes -eq 0 ] && [ $failures -eq 0 ] && [ $starts -eq 0 ] && [ $missing -eq 0 ]
