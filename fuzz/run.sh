#!/usr/bin/env bash
# Runs a fuzz program under Wine. A program of a sanitizer build
# (-DORVANE_SANITIZE=address) gets the sanitizer runtime preloaded, with leak
# checking off; Wine's own background processes (the server and the desktop)
# are started first without the preload, since they do not run under it. The
# desktop stays for the whole run: a sanitized program that had to start it
# itself would get no window and no Direct3D device (its graphics targets
# would refuse every input; the harness fails such a run).
#   fuzz/run.sh BUILD/fuzz/fuzz_scene.exe.so --target scene-package --runs 1000000 --seed 1
# Failing inputs go to --out (default: fuzz-findings in the current folder).
# The whole run is bounded: past --max-seconds S (read here, not passed on)
# the program is stopped, the run named, with status 124. Without it the
# bound is what the program's own limits allow, with room to spare: each
# target's set-up limit (--setup-time-limit, default 120 s; the harness
# counts a set-up's time without progress, so one that progresses on a
# loaded machine can take longer, which the rest of the bound leaves room
# for) and every one of its runs (--runs, default 1000) at the time limit
# (--time-limit, default 10 s), plus five minutes, for each target the
# program runs.
set -u
[ $# -ge 1 ] || { echo "use: fuzz/run.sh PROGRAM.exe.so [ARGS...]" >&2; exit 2; }
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift
build="$(dirname "$(dirname "$program")")"
export WINEPREFIX="${ORVANE_WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -d "$WINEPREFIX" ]; then
  if [ -d /tmp/pfx-seed ]; then cp -a /tmp/pfx-seed "$WINEPREFIX"; else wineboot -i >/dev/null 2>&1; fi
fi

# The program's arguments, less --max-seconds, and the limits they set.
args=()
max_seconds=""
runs=1000
time_limit_ms=10000
setup_limit_ms=120000
named_target=""
while [ $# -gt 0 ]; do
  case "$1" in
    --max-seconds) [ $# -ge 2 ] || { echo "fuzz/run.sh: --max-seconds needs a value" >&2; exit 2; }
                   max_seconds="$2"; shift 2; continue ;;
    --runs) [ $# -ge 2 ] && runs="$2" ;;
    --time-limit) [ $# -ge 2 ] && time_limit_ms="$2" ;;
    --setup-time-limit) [ $# -ge 2 ] && setup_limit_ms="$2" ;;
    --target) named_target=1 ;;
  esac
  args+=("$1")
  shift
done
for value in "$runs" "$time_limit_ms" "$setup_limit_ms" ${max_seconds:+"$max_seconds"}; do
  case "$value" in
    ''|*[!0-9]*) echo "fuzz/run.sh: not a whole number: $value" >&2; exit 2 ;;
  esac
done
[ "${max_seconds:-1}" -gt 0 ] || { echo "fuzz/run.sh: --max-seconds must be above 0" >&2; exit 2; }
case " ${args[*]} " in *" --out "*) ;; *) args+=(--out "$PWD/fuzz-findings") ;; esac

preload=""
if readelf -d "$program" 2>/dev/null | grep -q 'libasan'; then
  # The C++ runtime comes with it: the sanitizer looks up the runtime's
  # exception throw when it starts, and Wine's loader has not loaded the
  # runtime by then (every throw would then end in a failed check).
  preload="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so.6)"
elif readelf -d "$program" 2>/dev/null | grep -q 'libubsan'; then
  preload="$(gcc -print-file-name=libubsan.so)"
fi

# The server stays while the program runs, and the desktop is up before it
# starts and stays until it ends, started without the preload
# (tests/support/wine-desktop.sh).
. "$(dirname "$0")/../tests/support/wine-desktop.sh"
wineserver -p30 2>/dev/null
desktop_dir="$(mktemp -d "${TMPDIR:-/tmp}/orvane-fuzz.XXXXXX")"
trap 'wine_desktop_stop; rm -rf "$desktop_dir"' EXIT
wine_desktop_start "$desktop_dir" || exit 1

# Runs the program with ARGS under the preload, stopped after $1 seconds
# (none: unbounded). The runtime keeps the memory it frees instead of
# handing it back to the system page by page: a third more inputs a second,
# the same checks. It leaves the signal stack to Wine, which makes one of its
# own for every thread: the runtime would unmap Wine's when a thread ends,
# and fail.
run_program() {
  local bound=()
  [ -n "$1" ] && bound=(timeout --kill-after=30 "$1")
  shift
  if [ -n "$preload" ]; then
    LD_PRELOAD="$preload" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:handle_segv=0:handle_abort=0:detect_stack_use_after_return=0:allocator_release_to_os_interval_ms=-1:use_sigaltstack=0}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
      "${bound[@]}" wine "$program" "$@" </dev/null
  else
    "${bound[@]}" wine "$program" "$@" </dev/null
  fi
}

if [ -z "$max_seconds" ]; then
  targets=1
  if [ -z "$named_target" ]; then
    # Every target of the program runs: its usage lists them.
    targets="$(run_program 60 --list 2>&1 | sed -n 's/^targets://p' | wc -w)"
    [ "$targets" -ge 1 ] || targets=1
  fi
  max_seconds=$(( targets * ((setup_limit_ms + runs * time_limit_ms) / 1000 + 300) ))
fi

status=0
started=$SECONDS
run_program "$max_seconds" "${args[@]}" || status=$?
# 124: stopped at the bound; 137: killed when it did not stop (but a
# program killed for another reason ends the same way, before the bound).
if [ $status -eq 124 ] || { [ $status -eq 137 ] && [ $((SECONDS - started)) -ge "$max_seconds" ]; }; then
  echo "fuzz/run.sh: STOPPED after $max_seconds s, the run's bound: $(basename "$program") ${args[*]}"
  exit 124
fi
exit $status
