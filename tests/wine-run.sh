#!/usr/bin/env bash
# Runs one Winelib program under Wine the way every test runs: the project's
# own Wine prefix, Wine quiet, a private Xvfb display on a free number, an
# ALSA default device that writes raw sound to a file, and a temporary folder
# of its own. Nothing it starts is left running.
#   wine-run.sh PROGRAM.so [ARGS...]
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

# A private X display on a free number.
xvfb_pid=""
start_xvfb() {
  local n
  for attempt in $(seq 1 50); do
    n=$(( 100 + (RANDOM % 800) ))
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for i in $(seq 1 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""
  done
  echo "wine-run: no free X display" >&2
  return 1
}

cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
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

start_xvfb || exit 1
cd "${ORVANE_RUN_DIR:-$tmp}"
# The first Wine program of a prefix starts Wine's background processes,
# which inherit its output: with a pipe there, whoever reads it (CTest) would
# wait for them to end. The program writes to a file that is shown afterwards.
status=0
wine "$@" >"$tmp/output.txt" 2>&1 </dev/null || status=$?
cat "$tmp/output.txt"
exit $status
