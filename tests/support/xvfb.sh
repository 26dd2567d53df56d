# xvfb.sh: a private Xvfb display for a script that runs Wine programs;
# sourced by tests/wine-run.sh and bench/exit-stress.sh.
#   xvfb_start N LOG     the display :N, or status 1 when it does not come up
#   xvfb_start_free LOG  a free display, or status 1
#   xvfb_stop            ends the display started (if any)
# A display that came up is in DISPLAY and its server's process in xvfb_pid.
#
# The server itself says which display it listens on, once it is ready
# (-displayfd), and a free one is chosen by the server: it takes a number
# only when it can bind that display's sockets. A number picked here and a
# socket looked for afterwards would not do: two scripts starting together
# can pick the same number, the second server fails, and its script finds
# the first one's socket and runs on a display that ends with the other run.
xvfb_pid=""

# xvfb_launch LOG [:N]
xvfb_launch() {
  local log=$1 number="$1.display"
  shift
  : >"$number"
  Xvfb "$@" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number" >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 200); do
    # The number is written with its line end when the display is ready.
    if [ "$(wc -l <"$number")" -ge 1 ]; then
      export DISPLAY=":$(head -n 1 "$number")"
      return 0
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  xvfb_stop
  return 1
}

xvfb_start() { xvfb_launch "$2" ":$1"; }
xvfb_start_free() { xvfb_launch "$1"; }

xvfb_stop() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
  fi
}
