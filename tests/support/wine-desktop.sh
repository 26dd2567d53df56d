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
wine_desktop_holder=""

wine_desktop_start() {
  local dir=$1
  mkfifo "$dir/desktop-holder" || return 1
  wine cmd.exe /q /k <"$dir/desktop-holder" >"$dir/desktop.txt" 2>&1 &
  wine_desktop_holder=$!
  # The holder reads until this end of its pipe closes.
  exec 8>"$dir/desktop-holder"
  if ! wine rundll32.exe user32.dll,GetDesktopWindow >>"$dir/desktop.txt" 2>&1 </dev/null ||
     ! kill -0 "$wine_desktop_holder" 2>/dev/null; then
    echo "wine-desktop: Wine's desktop did not start" >&2
    cat "$dir/desktop.txt" >&2
    wine_desktop_stop
    return 1
  fi
  return 0
}

wine_desktop_stop() {
  if [ -n "$wine_desktop_holder" ]; then
    exec 8>&-
    wine_desktop_holder=""
  fi
}
