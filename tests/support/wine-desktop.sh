# wine-desktop.sh: Wine's desktop process, up before a script's program
# starts and kept for the whole run; sourced by tests/wine-run.sh and
# fuzz/run.sh. WINEPREFIX and DISPLAY must be set, the server running.
#   wine_desktop_start DIR  the desktop is up (DIR: a folder of the caller's
#                           for the holder's pipe and output), or status 1
#   wine_desktop_stop       lets the holder go (the desktop ends after it)
#
# Wine ends its desktop process about a second after the last other process
# of the session has gone. A program started in that second is handed the
# desktop window that is going away (no Direct3D device on it, no sound
# focus), and one started after it has to start a desktop of its own, which
# a program under the sanitizer's preload cannot do (Wine's desktop does not
# run under it). Under load both happen to a desktop that was started, given
# a moment and left alone. So a plain Wine process (cmd, reading a pipe this
# script holds open) stays from before the desktop starts until the caller
# ends, and the desktop window is asked for once by a plain program: Wine
# starts the desktop process for it and answers only when the desktop is up.
#
# Now and then a process of a session's start ends before it is up (seen
# once on a loaded machine: "ShellExecuteEx failed: Internal error", what
# Wine's start.exe says when the process it started went away before it was
# up, with no exit status). Nothing of the program to run is involved yet:
# the holder and the desktop are started once more, what Wine said the first
# time is shown, and the run goes on when they come up then.
wine_desktop_holder=""

# wine_desktop_attempt DIR N: one start of the holder and the desktop, its
# output in DIR/desktop-N.txt.
wine_desktop_attempt() {
  local dir=$1 n=$2
  mkfifo "$dir/desktop-holder-$n" || return 1
  wine cmd.exe /q /k <"$dir/desktop-holder-$n" >"$dir/desktop-$n.txt" 2>&1 &
  wine_desktop_holder=$!
  # The holder reads until this end of its pipe closes.
  exec 8>"$dir/desktop-holder-$n"
  wine rundll32.exe user32.dll,GetDesktopWindow >>"$dir/desktop-$n.txt" 2>&1 </dev/null &&
    kill -0 "$wine_desktop_holder" 2>/dev/null
}

wine_desktop_start() {
  local dir=$1 n
  for n in 1 2; do
    wine_desktop_attempt "$dir" "$n" && return 0
    # A holder that is still up ends when its pipe closes.
    local holder=$wine_desktop_holder _
    wine_desktop_stop
    for _ in $(seq 1 50); do kill -0 "$holder" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    if [ "$n" -eq 1 ]; then
      echo "wine-desktop: Wine's desktop did not start; starting it once more. Wine said:" >&2
    else
      echo "wine-desktop: Wine's desktop did not start" >&2
    fi
    cat "$dir/desktop-$n.txt" >&2
  done
  return 1
}

wine_desktop_stop() {
  if [ -n "$wine_desktop_holder" ]; then
    exec 8>&-
    wine_desktop_holder=""
  fi
}
