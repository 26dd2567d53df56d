# xvfb.sh: a private Xvfb display for a script that runs Wine programs;
# sourced by tests/wine-run.sh and bench/exit-stress.sh.
#   xvfb_start N LOG     the display :N, or status 1 when it does not come up
#   xvfb_start_free LOG  a free display numbered 100 to 899, or status 1
#   xvfb_stop            ends the display started (if any)
# A display that came up is in DISPLAY and its server's process in xvfb_pid.
xvfb_pid=""

xvfb_start() {
  local n=$1 log=$2
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  xvfb_stop
  return 1
}

# Numbers are tried at random so that runs started together rarely pick the
# same one; a number whose lock or socket exists is taken already.
xvfb_start_free() {
  local n
  for _ in $(seq 1 50); do
    n=$(( 100 + (RANDOM % 800) ))
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    xvfb_start "$n" "$1" && return 0
  done
  return 1
}

xvfb_stop() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
  fi
}
