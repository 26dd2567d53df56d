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

args=("$@")
case " $* " in *" --out "*) ;; *) args+=(--out "$PWD/fuzz-findings") ;; esac
status=0
# The runtime keeps the memory it frees instead of handing it back to the
# system page by page: a third more inputs a second, the same checks. It
# leaves the signal stack to Wine, which makes one of its own for every
# thread: the runtime would unmap Wine's when a thread ends, and fail.
if [ -n "$preload" ]; then
  LD_PRELOAD="$preload" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:handle_segv=0:handle_abort=0:detect_stack_use_after_return=0:allocator_release_to_os_interval_ms=-1:use_sigaltstack=0}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    wine "$program" "${args[@]}" </dev/null || status=$?
else
  wine "$program" "${args[@]}" </dev/null || status=$?
fi
exit $status
