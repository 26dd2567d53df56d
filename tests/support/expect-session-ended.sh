#!/usr/bin/env bash
# Checks that tests/wine-run.sh leaves nothing of its Wine session: a process
# of the session that Wine's server did not know yet when the run ended (one
# still starting on a loaded machine) is ended too, and the private prefix
# goes only then. Such a process, left, started a server of its own for the
# prefix's folder number, which the next run's new folder gets again at once.
#   expect-session-ended.sh
set -u
here="$(cd "$(dirname "$0")" && pwd)"
mark="SESSION-END-$$"
fail() {
  echo "expect-session-ended: $*" >&2
  exit 1
}

out="$(mktemp "${TMPDIR:-/tmp}/orvane-session-end.XXXXXX")"
held=""
trap '[ -z "$held" ] || kill -KILL "$held" 2>/dev/null; rm -f "$out"' EXIT

"$here/../wine-run.sh" cmd.exe /c "echo $mark&& ping -n 6 127.0.0.1 >nul" >"$out" 2>&1 &
run=$!

# The run's prefix, read off its program once the program runs.
prefix=""
for _ in $(seq 1 600); do
  program="$(pgrep -f "^[^ ]*cmd\.exe /c echo $mark" | head -n 1)"
  if [ -n "$program" ]; then
    prefix="$(tr '\0' '\n' <"/proc/$program/environ" 2>/dev/null | sed -n 's/^WINEPREFIX=//p')"
    [ -n "$prefix" ] && break
  fi
  sleep 0.1
done
[ -n "$prefix" ] || { kill "$run"; wait "$run"; fail "the program did not start"; }
case "$prefix" in
  *.run.*) ;;
  *) kill "$run"; wait "$run"; fail "the run is not in a private prefix: $prefix" ;;
esac

# A Wine process of the session held before it reaches the server: it stops
# itself before Wine's loader starts, and stays stopped.
# (Started from a subshell: no job of this script, whose end bash would report.)
held="$(WINEPREFIX="$prefix" sh -c 'kill -STOP $$; exec wine cmd.exe /c exit 0' >/dev/null 2>&1 </dev/null &
        echo $!)"

status=0
wait "$run" || status=$?
[ "$status" -eq 0 ] || { cat "$out"; fail "the run ended with status $status"; }
grep -q "^$mark" "$out" || { cat "$out"; fail "the program's output is missing"; }

# Nothing of the session is left, the held process included, and the prefix
# is gone.
# (A process ended but not yet reaped, a zombie, counts as gone: this script
# is not its parent.)
sleep 1
state="$(awk '{ print $3 }' "/proc/$held/stat" 2>/dev/null)"
if [ -n "$state" ] && [ "$state" != Z ]; then
  fail "the held process of the session is still there after the run (state $state)"
fi
left="$(WINEPREFIX="" grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null)"
[ -z "$left" ] || fail "processes of the session are left: $left"
[ ! -e "$prefix" ] || fail "the private prefix $prefix is left"
held=""
echo "expect-session-ended: passed"
