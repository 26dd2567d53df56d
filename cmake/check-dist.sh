#!/usr/bin/env bash
# Checks the Windows zip as a user meets it: unpacked into
# "C:\Program Files\Orvane Clock 3D Screensaver" of a brand-new Wine prefix,
# installed with its install.cmd (the module in the system folder, AppPath,
# the log folder), the import tables of its programs checked, and its engine
# run in testing mode against the reference pictures (the EngineRun test of
# this build's test_ClockApp, pointed at the installed engine).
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

echo "== unpacked into C:\\Program Files\\$product"
install_dir="$prefix/drive_c/Program Files/$product"
mkdir -p "$install_dir"
zip="$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")"
(cd "$install_dir" && cmake -E tar xf "$zip") || fail "unpacking $zip"
ls -l "$install_dir"
for file in "$product.exe" "$product.scr" SmallFont.fnt Background.bmp install.cmd README.txt; do
  [ -f "$install_dir/$file" ] || fail "$file missing from the zip"
done
for file in install.cmd README.txt; do
  grep -q $'\r$' "$install_dir/$file" || fail "$file has no CR LF line ends"
done

echo "== imports of the programs in the zip"
"$here/check-imports.sh" "$install_dir/$product.exe" "$install_dir/$product.scr" || fail "imports"

echo "== install.cmd, run as the (administrator) user of the prefix"
output="$(in_prefix cmd /c "C:\\Program Files\\$product\\install.cmd")"
status=$?
echo "$output"
[ $status -eq 0 ] || fail "install.cmd exit status $status"
system32="$prefix/drive_c/windows/system32"
cmp -s "$install_dir/$product.scr" "$system32/$product.scr" || fail "the module is not in the system folder"
# The registry as the prefix saved it.
app_path_line="$(grep -a '^"AppPath"=' "$prefix/system.reg")"
[ "$app_path_line" = "\"AppPath\"=\"C:\\\\Program Files\\\\$product\"" ] ||
  fail "AppPath in the product key: $app_path_line"
grep -aq '^"LogsRootDir"="C:\\\\ProgramData\\\\Brantwick\\\\Logs"' "$prefix/system.reg" ||
  fail "LogsRootDir in the maker key"
[ -d "$prefix/drive_c/ProgramData/Brantwick/Logs" ] || fail "no log folder"

echo "== the installed engine in testing mode against the reference pictures"
ORVANE_ENGINE_PROGRAM="C:\\Program Files\\$product\\$product.exe" \
  ORVANE_WINE_IN_PLACE=1 ORVANE_WINEPREFIX="$prefix" "$root/tests/wine-run.sh" "$build/tests/test_ClockApp.exe" \
  --gtest_filter='EngineRun.*' --gtest_color=no || fail "EngineRun of the installed engine"
# Each user's log lies in a folder of the user's own there (Wine's user name is the Unix one).
log="$prefix/drive_c/ProgramData/Brantwick/Logs/$(id -un)/Orvane Clock.log"
[ -s "$log" ] || fail "the engine wrote no log into the user's folder in the log folder"
grep -aq "Installation directory: C:\\\\Program Files\\\\$product" "$log" ||
  fail "the engine's log does not name the installation folder"
echo "the zip installs and runs"
