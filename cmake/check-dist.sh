#!/usr/bin/env bash
# Checks the Windows zip as a user meets it, in a brand-new Wine prefix:
# unpacked into a folder of the user's own (outside Program Files), installed
# with its install.cmd (the programs copied into Program Files and named as
# AppPath, the module in the system folder, the log folder), the import
# tables of its programs checked, the installed engine run in testing mode
# against the reference pictures (the EngineRun test of this build's
# test_ClockApp, pointed at the installed engine), and removed again with
# "install.cmd /remove": nothing of the product is left but the folder the
# user unpacked. A start from Explorer waits for a key before it ends, and
# only then.
#   check-dist.sh ZIP BUILD_FOLDER
set -u
zip="$1"
build="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
product="Orvane Clock 3D Screensaver"

tmp="$(mktemp -d "${TMPDIR:-/tmp}/orvane-dist.XXXXXX")"
prefix="$tmp/prefix"
# The server has ended before its prefix goes: Wine finds a prefix's server
# by the folder's inode, which a new folder may get again at once.
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null
  WINEPREFIX="$prefix" timeout 60 wineserver -w 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

# Runs a Windows command in the new prefix on a display of its own, and
# waits for the prefix's background processes to end before the next step.
in_prefix() {
  ORVANE_WINE_IN_PLACE=1 ORVANE_WINEPREFIX="$prefix" ORVANE_RUN_DIR="$tmp" "$root/tests/wine-run.sh" "$@"
  local status=$?
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null
  WINEPREFIX="$prefix" timeout 60 wineserver -w 2>/dev/null
  return $status
}

# A step of the check's own set-up made with Wine's tools: when it fails, what
# it printed is shown and it is tried once more (a Wine program's start can
# fail at once on a loaded machine, nothing of the zip involved).
set_up() {
  in_prefix "$@" >"$tmp/set-up.txt" 2>&1 && return 0
  echo "set-up step failed ($*); what it printed:"
  cat "$tmp/set-up.txt"
  sleep 2
  in_prefix "$@" >"$tmp/set-up.txt" 2>&1 || { cat "$tmp/set-up.txt"; return 1; }
}

# Wine's first start of a prefix can fail at once for reasons of the
# machine, not of the zip (seen once in CI, 0.7 s in): what it printed is
# shown, and a second brand-new prefix is tried.
echo "== a new Wine prefix"
new_prefix() {
  rm -rf "$prefix" && mkdir -p "$prefix" || return 1
  in_prefix wineboot -i >"$tmp/wineboot.txt" 2>&1 && return 0
  echo "wineboot failed; what it printed:"
  cat "$tmp/wineboot.txt"
  return 1
}
new_prefix || { sleep 5; echo "== a second new Wine prefix"; new_prefix; } || fail "wineboot"

# The user's own folder the zip is unpacked into, as from a browser's
# download: any user may write there.
user="$(ls "$prefix/drive_c/users" | grep -v '^Public$' | head -n 1)"
[ -n "$user" ] || fail "no user folder in the new prefix"
unpack_windows="C:\\users\\$user\\Downloads\\OrvaneClock3D"
unpack_dir="$prefix/drive_c/users/$user/Downloads/OrvaneClock3D"
install_windows="C:\\Program Files\\$product"
install_dir="$prefix/drive_c/Program Files/$product"
shipped=("$product.exe" "$product.scr" SmallFont.fnt Background.bmp install.cmd README.txt)

echo "== unpacked into $unpack_windows"
mkdir -p "$unpack_dir"
zip="$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")"
(cd "$unpack_dir" && cmake -E tar xf "$zip") || fail "unpacking $zip"
ls -l "$unpack_dir"
for file in "${shipped[@]}"; do
  [ -f "$unpack_dir/$file" ] || fail "$file missing from the zip"
done
for file in install.cmd README.txt; do
  grep -q $'\r$' "$unpack_dir/$file" || fail "$file has no CR LF line ends"
done

echo "== imports of the programs in the zip"
"$here/check-imports.sh" "$unpack_dir/$product.exe" "$unpack_dir/$product.scr" || fail "imports"

# Started from Explorer (a cmd /c of the script itself) the messages wait for
# a key, on an error too; a script's cmd /c does not. This Wine's cmd lacks
# the command line variable, so the check sets it as Explorer's cmd has it;
# the input is empty, so a wait ends at once and the check cannot hang.
echo "== install.cmd without the rest of the zip, from Explorer and from a script"
lone_dir="$prefix/drive_c/users/$user/Downloads/lone"
mkdir -p "$lone_dir" && cp "$unpack_dir/install.cmd" "$lone_dir/" || fail "copying install.cmd alone"
lone="C:\\users\\$user\\Downloads\\lone\\install.cmd"
for start in explorer script; do
  if [ $start = explorer ]; then
    output="$(cmdcmdline="C:\\windows\\system32\\cmd.exe /c \"\"$lone\" \"" timeout 120 \
      env ORVANE_WINE_IN_PLACE=1 ORVANE_WINEPREFIX="$prefix" ORVANE_RUN_DIR="$tmp" "$root/tests/wine-run.sh" cmd /c "$lone")"
  else
    output="$(timeout 120 env ORVANE_WINE_IN_PLACE=1 ORVANE_WINEPREFIX="$prefix" ORVANE_RUN_DIR="$tmp" \
      "$root/tests/wine-run.sh" cmd /c "$lone")"
  fi
  status=$?
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null
  WINEPREFIX="$prefix" timeout 60 wineserver -w 2>/dev/null
  echo "$output"
  [ $status -eq 2 ] || fail "install.cmd alone, started by $start: exit status $status"
  grep -q "unpack the whole zip" <<<"$output" || fail "install.cmd alone, started by $start: no message"
  if [ $start = explorer ]; then
    grep -q "Press any key" <<<"$output" || fail "install.cmd started from Explorer does not wait"
  else
    grep -q "Press any key" <<<"$output" && fail "install.cmd started by a script waits for a key"
  fi
done
rm -rf "$lone_dir"

echo "== install.cmd, run as the (administrator) user of the prefix from $unpack_windows"
output="$(in_prefix cmd /c "$unpack_windows\\install.cmd")"
status=$?
echo "$output"
[ $status -eq 0 ] || fail "install.cmd exit status $status"
grep -q "Press any key" <<<"$output" && fail "install.cmd started by a script waits for a key"
for file in "${shipped[@]}"; do
  cmp -s "$unpack_dir/$file" "$install_dir/$file" || fail "$file was not copied into $install_windows"
done
system32="$prefix/drive_c/windows/system32"
cmp -s "$unpack_dir/$product.scr" "$system32/$product.scr" || fail "the module is not in the system folder"
# The registry as the prefix saved it. AppPath names the copy in Program
# Files, never the folder the user unpacked (which that user may change).
app_path_line="$(grep -a '^"AppPath"=' "$prefix/system.reg")"
[ "$app_path_line" = "\"AppPath\"=\"C:\\\\Program Files\\\\$product\"" ] ||
  fail "AppPath in the product key: $app_path_line"
grep -aq '^"LogsRootDir"="C:\\\\ProgramData\\\\Brantwick\\\\Logs"' "$prefix/system.reg" ||
  fail "LogsRootDir in the maker key"
[ -d "$prefix/drive_c/ProgramData/Brantwick/Logs" ] || fail "no log folder"

echo "== the installed engine in testing mode against the reference pictures"
ORVANE_ENGINE_PROGRAM="$install_windows\\$product.exe" \
  ORVANE_WINE_IN_PLACE=1 ORVANE_WINEPREFIX="$prefix" "$root/tests/wine-run.sh" "$build/tests/test_ClockApp.exe" \
  --gtest_filter='EngineRun.*' --gtest_color=no || fail "EngineRun of the installed engine"
WINEPREFIX="$prefix" wineserver -k 2>/dev/null
WINEPREFIX="$prefix" timeout 60 wineserver -w 2>/dev/null
# Each user's log lies in a folder of the user's own there (Wine's user name is the Unix one).
log="$prefix/drive_c/ProgramData/Brantwick/Logs/$(id -un)/Orvane Clock.log"
[ -s "$log" ] || fail "the engine wrote no log into the user's folder in the log folder"
grep -aq "Installation directory: C:\\\\Program Files\\\\$product" "$log" ||
  fail "the engine's log does not name the installation folder"
grep -aq '^"SessionCount"=' "$prefix/system.reg" || fail "the run counted no session in the maker key"

# The wallpaper's start with Windows as the engine writes it ("/w /a" or the
# tray menu; the wallpaper cannot run under this Wine), and a value of
# another program beside it, which stays.
set_up reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v BrantwickAnimatedWallpaper \
  /t REG_SZ /d "\"$install_windows\\$product.exe\" /w" /f || fail "writing the autorun entry"
set_up reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v SomeoneElse \
  /t REG_SZ /d 'C:\other.exe' /f || fail "writing another autorun entry"

echo "== install.cmd /remove, run from the programs' folder"
output="$(in_prefix cmd /c "$install_windows\\install.cmd" /remove)"
status=$?
echo "$output"
[ $status -eq 0 ] || fail "install.cmd /remove exit status $status"
# This Wine's cmd keeps the script it runs open until it ends, so the
# script's own folder, emptied, cannot go while it runs (Windows' cmd reads
# the script line by line, and the folder goes with it): here it may stay,
# empty.
if [ -d "$install_dir" ]; then
  [ -z "$(ls -A "$install_dir")" ] || fail "left in the programs' folder: $(ls -A "$install_dir")"
  rmdir "$install_dir"
fi
left="$(cd "$prefix/drive_c" && find . -ipath '*orvane*' -o -ipath '*brantwick*' | grep -v "^./users/$user/Downloads/OrvaneClock3D")"
[ -z "$left" ] || fail "left behind after removal: $left"
left="$(grep -aiE 'orvane|brantwick' "$prefix/system.reg" "$prefix/user.reg")"
[ -z "$left" ] || fail "left in the registry after removal: $left"
grep -aq '^"SomeoneElse"=' "$prefix/user.reg" || fail "removal took another program's autorun entry"
for file in "${shipped[@]}"; do
  [ -f "$unpack_dir/$file" ] || fail "removal took $file from the folder the user unpacked"
done
echo "the zip installs, runs and is removed"
