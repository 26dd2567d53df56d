#!/usr/bin/env bash
# Soak of the engine's testing mode: FRAMES frames (default 100000) on the
# fixed 0.04 s step, with a numbered screenshot every 1000 frames. At each
# screenshot it samples the engine process's resident memory (/proc) and the
# size of the engine's log, prints them, and at the end prints the growth of
# both from the sample at 1000 frames to the last one.
#   bench/soak.sh [FRAMES]        (after ./build.sh; FRAMES a multiple of 1000)
# Exit status: the engine's, or 1 when it wrote fewer screenshots than asked
# or Wine's output shows a fault. A run that Wine's server killed after the
# engine had saved every screenshot and logged the whole of its end, with no
# fault anywhere, is no failure (bench/run-end.sh says why): it is named
# apart and the status is 0.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
. "$here/run-end.sh"
build="${ORVANE_BUILD_DIR:-$root/build}"
frames="${1:-100000}"
shots=$(( frames / 1000 ))
[ "$shots" -ge 1 ] || { echo "soak: FRAMES must be at least 1000" >&2; exit 2; }
engine="$build/bin/Orvane Clock 3D Screensaver.exe"
[ -e "$engine" ] || { echo "soak: $engine is missing (run ./build.sh first)" >&2; exit 2; }
prefix="${ORVANE_WINEPREFIX:-$build/wineprefix}"
log="$prefix/drive_c/windows/system32/Orvane Clock.log"

out="$(mktemp -d "${TMPDIR:-/tmp}/orvane-soak.XXXXXX")"
trap 'rm -rf "$out"' EXIT
# Marks the engine's process so that it is found among others in /proc.
export ORVANE_SOAK_MARK="soak-$$-$RANDOM"
rm -f "$log"
touch "$out/stamp"

# One screenshot every 40 s of clock time is one every 1000 frames.
ORVANE_WINE_IN_PLACE=1 ORVANE_RUN_DIR="$out" "$root/tests/wine-run.sh" "$engine" "/TESTINGMODE=$shots,40,40" >"$out/run.txt" 2>&1 &
runner=$!

engine_pid() {
  local environ pid program
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    { tr '\0' '\n' <"$environ" | grep -qx "ORVANE_SOAK_MARK=$ORVANE_SOAK_MARK"; } 2>/dev/null || continue
    # The engine itself (Wine names the process by its Windows path), not the
    # scripts or the X server around it.
    program="$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1)"
    case "$program" in
      *"Orvane Clock 3D Screensaver.exe") echo "$pid"; return 0 ;;
    esac
  done
  return 1
}

printf "%8s %12s %12s\n" frames "resident KiB" "log bytes"
done_shots=0
pid=""
first_rss=""
first_log=""
rss=0
size=0
while kill -0 "$runner" 2>/dev/null; do
  [ -n "$pid" ] && [ -d "/proc/$pid" ] || pid="$(engine_pid || true)"
  count=$(find "$out" -maxdepth 1 -name 'Orvane Clock*.jpg' | wc -l)
  if [ -n "$pid" ] && [ "$count" -gt 0 ]; then
    done_shots=$(( done_shots + count ))
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    size=$(stat -c %s "$log" 2>/dev/null || echo 0)
    printf "%8d %12s %12s\n" $(( done_shots * 1000 )) "$rss" "$size"
    if [ -z "$first_rss" ]; then
      first_rss=$rss
      first_log=$size
    fi
    find "$out" -maxdepth 1 -name 'Orvane Clock*.jpg' -delete
  fi
  [ -n "$pid" ] && sleep 0.2 || sleep 0.5
done
wait "$runner"
status=$?
shots_done=$(( done_shots + $(find "$out" -maxdepth 1 -name 'Orvane Clock*.jpg' | wc -l) ))
if [ -n "$first_rss" ]; then
  echo "growth from 1000 frames to the last sample: resident $(( rss - first_rss )) KiB," \
       "log $(( size - first_log )) bytes"
fi
echo "screenshots written: $shots_done of $shots; engine exit status $status"
pictures=0
[ "$shots_done" -lt "$shots" ] || pictures=1
kind="$(run_end_kind "$status" "$log" "$out/run.txt" "$prefix" "$out/stamp" "$pictures")"
case "$kind" in
  "")
    exit 0 ;;
  "killed after its end")
    echo "killed after its end: Wine's server ended the engine after it had saved every screenshot and" \
         "logged its whole end, with no fault (not a failure)"
    exit 0 ;;
  *)
    echo "soak: $kind"
    cat "$out/run.txt"
    [ "$status" -eq 0 ] || exit "$status"
    exit 1 ;;
esac
