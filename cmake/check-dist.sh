#!/usr/bin/env bash
# Checks the Windows zip as a user meets it, in a brand-new Wine prefix:
# unpacked into a folder of the user's own (outside Program Files; a folder
# of the prefix's own, as everything the check makes), installed with its
# install.cmd (the programs copied into Program Files and named as AppPath,
# the module in the system folder, the log folder with the rights it asks
# icacls for), the import tables of its programs checked, the installed
# engine run in testing mode against the reference pictures (the EngineRun
# test of this build's test_ClockApp, pointed at the installed engine), and
# removed again with "install.cmd /remove": nothing of the product is left
# but the folder the user unpacked. Wine runs with a home, temporary and
# runtime folder of the check's own, in its folder: nothing but Wine's own
# settings may land in that home folder, and nothing of the check in the
# runner's (a last look after the check's folder has gone names what is
# new there). A start from Explorer waits for a key before it ends, and only
# then. A removal that cannot make sure it runs as an administrator is
# refused before it touches anything. And what users may do to an
# administrator's removal: a log folder made before the installation is not
# taken (nor touched by the removal), nor is the maker's folder above it
# unless PowerShell names the administrators its owner (without PowerShell
# nothing is proven); a user's folder in the log folder that is a link keeps
# what it leads to, and so do a folder named like the log and a link of
# that name; folders named with cmd's own characters lose their logs; a log
# folder an administrator named that lies in a link loses nothing through
# it; a removal while the settings window or the engine runs, or while
# another program holds a program file open (sharing it for reading; for
# reading and writing; for reading and deleting), is refused with the file
# named, every file in place, their attributes and the product's key as
# they were, the program files read-only, hidden or system or not, and so is
# one where attrib cannot take those attributes away; hidden and system
# program files are removed whole. Where the log folder's rights cannot be
# set (icacls cannot start, or fails), the installation stops and shows
# what icacls printed.
# The build's file_holder and tool_stand_in (tests/support/dist) play the
# other program and the stand-ins for icacls and PowerShell.
#   check-dist.sh ZIP BUILD_FOLDER
set -u
zip="$1"
build="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
product="Orvane Clock 3D Screensaver"

fail() { echo "FAILED: $*"; exit 1; }

# The last look, once the check's folder has gone, finds what the check left
# in the runner's own places: nothing may be left there (Wine and what it
# loads get places of the check's own below). The machine's other programs
# write there too, all the time in the temporary folders, now and then
# (their first time) in the home folder: the look sees what the check's
# programs make. In the home folder: what Wine's user folders (links to it)
# would take in, and the folders Wine, PulseAudio, D-Bus, fontconfig and X
# make there; in the folders in it where they write (Wine its menus and file
# types, PulseAudio the link to its runtime folder, Mesa and GStreamer their
# caches), and in the runtime folder: every new entry of the runner's. In
# the temporary folders: the scripts' folders, PulseAudio's runtime folder,
# D-Bus's, an X server's lock file, and the folder of a Wine server of the
# check's own prefix, "server-DEVICE-INODE" (it stays after the server ends;
# the servers of other prefixes leave theirs beside it). An entry a line.
runner_home="$HOME"
runner_home_places=("${XDG_CONFIG_HOME:-$HOME/.config}" "${XDG_DATA_HOME:-$HOME/.local/share}"
  "${XDG_STATE_HOME:-$HOME/.local/state}" "${XDG_CACHE_HOME:-$HOME/.cache}")
[ -z "${XDG_RUNTIME_DIR:-}" ] || runner_home_places+=("$XDG_RUNTIME_DIR")
runner_temp_places=(/tmp)
[ -z "${TMPDIR:-}" ] || runner_temp_places+=("$TMPDIR")
runner_listing() {
  local place uid
  uid="$(id -u)"
  {
    find "$runner_home" -mindepth 1 -maxdepth 1 -uid "$uid" \( ! -name '.*' -o -name '.wine*' -o -name .config \
      -o -name .local -o -name .cache -o -name '.pulse*' -o -name .esd_auth -o -name .dbus -o -name .fontconfig \
      -o -name .Xauthority \)
    for place in "${runner_home_places[@]}"; do
      [ -d "$place" ] && find "$place" -mindepth 1 -maxdepth 1 -uid "$uid"
    done
    for place in "${runner_temp_places[@]}"; do
      [ -d "$place" ] || continue
      find "$place" -mindepth 1 -maxdepth 1 -uid "$uid" \
        \( -name 'orvane-*' -o -name 'pulse-*' -o -name 'dbus-*' -o -name '.X*-lock' \)
      find "$place" -mindepth 2 -maxdepth 2 -uid "$uid" -name 'server-*' \
        \( -path "$place/wine-*" -o -path "$place/.wine-*" \)
    done
  } 2>/dev/null | sort -u
}
runner_before="$(runner_listing)"
# The server folders of the prefixes the check made, as Wine names them.
prefix_servers=()

# What is new in the runner's places fails the check, named. What another
# program has there is not the check's: another prefix's server folder, an
# entry a process works in or holds open (another check's folder, a test
# run's), the lock file of an X server that runs, and one gone a moment
# later.
runner_leftovers() {
  local new
  new="$(comm -13 <(echo "$runner_before") <(runner_listing) | not_other_servers)"
  [ -n "$new" ] || return 0
  sleep 2
  new="$(comm -12 <(echo "$new") <(runner_listing) | not_in_use)"
  [ -n "$new" ] || return 0
  echo "FAILED: left in the runner's home, runtime or temporary folders: $(sed 's/.*/"&"/' <<<"$new" | paste -sd ' ')"
  return 1
}
# Reads paths, one a line, and leaves out the server folders of prefixes
# that are not the check's.
not_other_servers() {
  local path
  while IFS= read -r path; do
    [[ "$path" == */server-* && " ${prefix_servers[*]} " != *" ${path##*/} "* ]] || echo "$path"
  done
}
# Reads paths, one a line, and prints those that no process works in or
# holds open, in them or below them, and that are no lock file of a running X
# server.
not_in_use() {
  local held path pid entry
  held="$(find /proc/[0-9]*/cwd /proc/[0-9]*/fd -maxdepth 1 -type l -printf '%l\n' 2>/dev/null | sort -u)"
  while IFS= read -r path; do
    if [[ "$path" == */.X*-lock ]]; then
      pid="$(tr -dc 0-9 <"$path" 2>/dev/null)"
      [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && continue
    fi
    entry="$path" awk '$0 == ENVIRON["entry"] || index($0, ENVIRON["entry"] "/") == 1 { found = 1; exit }
      END { exit !found }' <<<"$held" && continue
    echo "$path"
  done
}

tmp="$(mktemp -d "${TMPDIR:-/tmp}/orvane-dist.XXXXXX")"
# Open while the check runs: the last look of another check beside it finds
# this folder in use, not left behind.
exec 9<"$tmp"
prefix="$tmp/prefix"
# The server has ended before its prefix goes: Wine finds a prefix's server
# by the folder's inode, which a new folder may get again at once. Then the
# last look.
cleanup() {
  local status=$?
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null
  WINEPREFIX="$prefix" timeout 60 wineserver -w 2>/dev/null
  exec 9<&-
  rm -rf "$tmp"
  runner_leftovers || status=1
  exit $status
}
trap cleanup EXIT

# Wine and what it loads write into the home folder (Wine its menus and file
# types; PulseAudio, as the engine plays, a link to its runtime folder), the
# temporary folder (Wine's server its socket's folder, which stays after it
# ends) and the runtime folder (PulseAudio): here all are folders of the
# check's own, which go with it.
export HOME="$tmp/home" TMPDIR="$tmp" XDG_RUNTIME_DIR="$tmp/runtime"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME
mkdir "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR" || fail "making the check's home and runtime folders"

# Runs a Windows command in the new prefix on a display of its own, and
# waits for the prefix's background processes to end before the next step.
in_prefix() {
  ORVANE_WINE_IN_PLACE=1 ORVANE_WINEPREFIX="$prefix" ORVANE_RUN_DIR="$tmp" "$root/tests/wine-run.sh" "$@"
  local status=$?
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null
  WINEPREFIX="$prefix" timeout 60 wineserver -w 2>/dev/null
  return $status
}

# The same in the prefix's own session, which stays: a program started
# before (the settings window) keeps running.
in_session() {
  ORVANE_WINE_IN_PLACE=1 ORVANE_WINEPREFIX="$prefix" ORVANE_RUN_DIR="$tmp" "$root/tests/wine-run.sh" "$@"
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

# "install.cmd /remove" from the programs' folder, which must end with 0 and
# take the programs and the module ($1 names the case).
remove_installed() {
  output="$(in_prefix cmd /c "$install_windows\\install.cmd" /remove)"
  status=$?
  echo "$output"
  [ $status -eq 0 ] || fail "$1: install.cmd /remove exit status $status"
  # This Wine's cmd keeps the script it runs open until it ends, so the
  # script's own folder, emptied, cannot go while it runs (Windows' cmd reads
  # the script line by line, and the folder goes with it): here it may stay,
  # empty.
  if [ -d "$install_dir" ]; then
    [ -z "$(ls -A "$install_dir")" ] || fail "$1: left in the programs' folder: $(ls -A "$install_dir")"
    rmdir "$install_dir"
  fi
  [ ! -e "$system32/$product.scr" ] || fail "$1: the module is left in the system folder"
}

# A folder of another user's that a link in the log folder leads to: its
# files (one with the log's name) and its subfolder, as they are.
victim_dir=""
make_victim() {
  mkdir -p "$victim_dir/sub" || return 1
  local file
  for file in "Orvane Clock.log" "Orvane Clock (2).log" keep.txt sub/keep.txt; do
    echo "another user's $file" >"$victim_dir/$file" || return 1
  done
}
victim_state() { (cd "$victim_dir" && find . | sort && find . -type f -exec md5sum {} + | sort); }

# Wine's first start of a prefix can fail at once for reasons of the
# machine, not of the zip (seen once in CI, 0.7 s in): what it printed is
# shown, and a second brand-new prefix is tried.
echo "== a new Wine prefix"
new_prefix() {
  rm -rf "$prefix" && mkdir -p "$prefix" || return 1
  prefix_servers+=("$(printf 'server-%s-%x' "$(stat -c %D "$prefix")" "$(stat -c %i "$prefix")")")
  if ! in_prefix wineboot -i >"$tmp/wineboot.txt" 2>&1; then
    echo "wineboot failed; what it printed:"
    cat "$tmp/wineboot.txt"
    return 1
  fi
  own_user_folders
}
# Wine makes the user's folders (Desktop, Documents, Downloads, Pictures,
# Templates...) links to the home folder of whoever runs the check: what the
# check unpacks there, and what the engine saves, would land outside the
# prefix, stay after the check, and meet what another check on the machine
# unpacks. Each becomes a plain folder of the prefix.
own_user_folders() {
  local link
  while IFS= read -r link; do
    link="${link% -> *}"
    rm "$link" && mkdir "$link" || { echo "cannot make $link a folder of the prefix"; return 1; }
  done < <(links_out)
}
# The links in the prefix's drive that lead out of the prefix (none may), as
# "LINK -> TARGET".
links_out() {
  local inside link target
  inside="$(cd "$prefix" && pwd -P)"
  while IFS= read -r -d '' link; do
    target="$(readlink -m "$link")"
    [[ "$target" == "$inside/"* ]] || echo "$link -> $target"
  done < <(find "$prefix/drive_c" -type l -print0)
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
system32="$prefix/drive_c/windows/system32"
logs_dir="$prefix/drive_c/ProgramData/Brantwick/Logs"
shipped=("$product.exe" "$product.scr" SmallFont.fnt Background.bmp install.cmd README.txt)

echo "== unpacked into $unpack_windows ($unpack_dir)"
[ -z "$(links_out)" ] || fail "links out of the prefix: $(links_out)"
mkdir -p "$unpack_dir"
zip="$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")"
(cd "$unpack_dir" && cmake -E tar xf "$zip") || fail "unpacking $zip"
ls -l "$unpack_dir"
(cd "$unpack_dir" && md5sum -- *)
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

# Wine's tools that cannot play what the check needs give way to the build's
# tool_stand_in, which answers and fails as its environment tells it
# (tests/support/dist/ToolStandIn.c): Wine's icacls changes nothing and never
# fails, Wine's PowerShell answers nothing. stand_in TOOL puts it in the
# place of Wine's TOOL (a path in the prefix), absent TOOL takes Wine's away,
# wine_tool TOOL puts Wine's back. The stand-in runs with WINEDLLOVERRIDES
# naming its program native ("icacls.exe=n"): else Wine runs its own.
icacls="$system32/icacls.exe"
powershell="$system32/WindowsPowerShell/v1.0/powershell.exe"
absent() { mv "$1" "$tmp/wine-$(basename "$1")"; }
stand_in() { absent "$1" && cp "$build/tests/tool_stand_in.exe" "$1"; }
wine_tool() { mv -f "$tmp/wine-$(basename "$1")" "$1"; }

# install_zip CASE [CODE]: install.cmd from the folder the zip was unpacked
# into, which must end with CODE (0 unless given); what it printed in output.
install_zip() {
  output="$(in_prefix cmd /c "$unpack_windows\\install.cmd" 2>&1)"
  local status=$?
  echo "$output"
  [ $status -eq "${2:-0}" ] || fail "install.cmd $1: exit status $status"
}

# Someone's folder where the log folder would be, made before the
# installation (every user may make folders in ProgramData, and then owns
# them), with a link in it to another user's folder: the installation does
# not take it and names no log folder, and the removal leaves it and what
# the link leads to as they were.
echo "== install.cmd beside a log folder made before it, with a link in it"
victim_dir="$prefix/drive_c/victim"
make_victim || fail "making another user's folder"
mkdir -p "$logs_dir/$(id -un)" && ln -s ../../../victim "$logs_dir/planted" || fail "making the log folder before"
victim_before="$(victim_state)"
planted_before="$(cd "$logs_dir" && find . | sort)"
install_zip "beside a log folder made before it"
grep -q "no log folder" <<<"$output" || fail "install.cmd does not say that it names no log folder"
grep -aq '^"LogsRootDir' "$prefix/system.reg" && fail "install.cmd named a log folder made before it"
remove_installed "removal beside a log folder made before the installation"
[ "$(cd "$logs_dir" && find . | sort)" = "$planted_before" ] ||
  fail "the removal changed the log folder made before the installation: $(cd "$logs_dir" && find .)"
[ "$(victim_state)" = "$victim_before" ] || fail "the removal changed the folder a planted link leads to"
rm -rf "$prefix/drive_c/ProgramData/Brantwick" "$victim_dir"

# The maker's folder made before the installation, without the log folder:
# the log folder is made in it only when PowerShell reads its owner as the
# administrators (or the system). Without PowerShell, and where it names
# another owner, the installation leaves the folder as it was and names no
# log folder; named the administrators', it makes the log folder there, and
# the removal takes that again. (Wine makes every folder the Unix user's:
# only the stand-in's answer tells who made it.)
echo "== install.cmd beside the maker's folder made before it, its owner read by PowerShell or not"
maker_dir="$prefix/drive_c/ProgramData/Brantwick"
mkdir -p "$maker_dir" && echo "someone's file" >"$maker_dir/someone's.txt" || fail "making the maker's folder before"
maker_before="$(cd "$maker_dir" && find . | sort)"
for owner in "" S-1-5-21-1004336348-1177238915-682003330-1001 S-1-5-32-544; do
  if [ -z "$owner" ]; then
    case="without PowerShell"
    absent "$powershell" || fail "taking PowerShell away"
  else
    case="with PowerShell naming the owner $owner"
    stand_in "$powershell" || fail "putting the stand-in for PowerShell in place"
  fi
  ORVANE_STAND_IN_OUTPUT="$owner" WINEDLLOVERRIDES="powershell.exe=n" \
    install_zip "beside the maker's folder made before it, $case"
  wine_tool "$powershell" || fail "putting Wine's PowerShell back"
  if [ "$owner" = S-1-5-32-544 ]; then
    grep -q "the log folder every user may write in" <<<"$output" && [ -d "$logs_dir" ] &&
      grep -aq '^"LogsRootDir"="C:\\\\ProgramData\\\\Brantwick\\\\Logs"' "$prefix/system.reg" ||
      fail "install.cmd $case made and named no log folder in the administrators' folder"
  else
    grep -q "no log folder" <<<"$output" || fail "install.cmd $case does not say that it names no log folder"
    grep -aq '^"LogsRootDir' "$prefix/system.reg" && fail "install.cmd $case named a log folder in a maker's folder made before it"
    [ "$(cd "$maker_dir" && find . | sort)" = "$maker_before" ] ||
      fail "install.cmd $case changed the maker's folder made before it: $(cd "$maker_dir" && find .)"
  fi
done
remove_installed "removal of an installation that made the log folder in the administrators' maker's folder"
[ ! -e "$logs_dir" ] || fail "the removal left the log folder it made in the administrators' maker's folder"
rm -rf "$maker_dir"

# Rights that cannot be set stop the installation with what icacls printed
# (its reason) and the script's own message, and leave no log folder behind,
# named or not: icacls cannot start (Wine's, kept from starting), or starts
# and fails, saying why on both its outputs (the stand-in).
reason='C:\ProgramData\Brantwick\Logs: Access is denied.'
summary='Successfully processed 0 files; Failed processing 1 files'
for failure in "cannot start" fails; do
  echo "== install.cmd where the log folder's rights cannot be set: icacls $failure"
  if [ "$failure" = fails ]; then
    stand_in "$icacls" || fail "putting the stand-in for icacls in place"
    ORVANE_STAND_IN_OUTPUT="$reason" ORVANE_STAND_IN_ERRORS="$summary" ORVANE_STAND_IN_STATUS=5 \
      WINEDLLOVERRIDES="icacls.exe=n" install_zip "where icacls $failure" 6
    wine_tool "$icacls" || fail "putting Wine's icacls back"
    for line in "$reason" "$summary"; do
      grep -qF "$line" <<<"$output" || fail "install.cmd where icacls fails does not show what icacls printed: \"$line\""
    done
  else
    WINEDLLOVERRIDES="icacls.exe=d" install_zip "where icacls $failure" 6
  fi
  grep -q "Could not set who may write in the log folder" <<<"$output" ||
    fail "install.cmd where icacls $failure: no message"
  [ ! -e "$prefix/drive_c/ProgramData/Brantwick" ] || fail "the log folder whose rights could not be set stays (icacls $failure)"
  grep -aq '^"LogsRootDir' "$prefix/system.reg" && fail "a log folder whose rights could not be set is named (icacls $failure)"
done
remove_installed "removal after installations stopped at the log folder's rights"

# with_named_log_folder FOLDER CASE: installs and removes with the log
# folder FOLDER (as Windows names it) named in the maker key, as an
# administrator may name one before the installation; the removal keeps
# the name. What the removal printed is in output.
with_named_log_folder() {
  set_up reg add 'HKLM\Software\Brantwick' /v LogsRootDir /t REG_SZ /d "$1" /f /reg:64 || fail "naming a log folder ($2)"
  install_zip "with $2"
  remove_installed "removal with $2"
  grep -aqF "\"LogsRootDir\"=\"${1//\\/\\\\}\"" "$prefix/system.reg" || fail "the removal took the log folder an administrator named ($2)"
}

# A log folder an administrator named before the installation (LogsRootDir):
# the removal takes only the product's logs from it, and the users' folders
# they leave empty. Its users' folders whose names cmd reads as its own
# syntax lose their logs; a folder without the product's log stays; a
# user's folder that is a link keeps what it leads to. A folder named like
# the log, and a link of that name to another user's folder, keep what is in
# them (del given a folder's name, or a link's, deletes the files in it).
echo "== install.cmd with a log folder an administrator named"
shared_dir="$prefix/drive_c/SharedLogs"
special=('%LOGS%' '100%' 'x %PRODUCT% y' 'a&b' '(x)' '^y' '!z!')
mkdir -p "$shared_dir/someone else's" || fail "making the named log folder"
for name in "${special[@]}"; do
  mkdir "$shared_dir/$name" && echo "the log of $name" >"$shared_dir/$name/Orvane Clock.log" || fail "making the folder $name"
done
# The log of a second run beside the first's.
echo "a second run's log" >"$shared_dir/%LOGS%/Orvane Clock (2).log" || fail "making a second run's log"
make_victim && ln -s ../victim "$shared_dir/linked" || fail "making a user's link in the named log folder"
log_named_folder="$shared_dir/a folder/Orvane Clock.log"
mkdir -p "$log_named_folder" && echo "a user's file" >"$log_named_folder/kept.txt" &&
  mkdir "$shared_dir/a link" && ln -s ../../victim "$shared_dir/a link/Orvane Clock.log" ||
  fail "making a folder and a link named like the log"
victim_before="$(victim_state)"
with_named_log_folder 'C:\SharedLogs' "a log folder named"
for name in "${special[@]}"; do
  [ ! -e "$shared_dir/$name" ] || fail "the removal left the log in the named log folder's $name: $(ls -A "$shared_dir/$name")"
done
[ -d "$shared_dir/someone else's" ] || fail "the removal took a folder without the product's log"
[ -L "$shared_dir/linked" ] || fail "the removal took the user's link in the named log folder"
[ -s "$log_named_folder/kept.txt" ] || fail "the removal took the files of a user's folder named like the log"
[ -L "$shared_dir/a link/Orvane Clock.log" ] || fail "the removal took a user's link named like the log"
[ "$(victim_state)" = "$victim_before" ] ||
  fail "the removal changed the folder a link in the named log folder leads to: $(cd "$victim_dir" && find .)"
rm -rf "$shared_dir" "$victim_dir"

# A named log folder that lies in a link (C:\lnk, a user's link to a folder
# of his): the removal deletes nothing through it, and says so.
echo "== install.cmd with a named log folder in a link"
elsewhere_log="$prefix/drive_c/elsewhere/Logs/$(id -un)/Orvane Clock.log"
mkdir -p "$(dirname "$elsewhere_log")" && echo "a log elsewhere" >"$elsewhere_log" &&
  ln -s elsewhere "$prefix/drive_c/lnk" || fail "making a log folder in a link"
with_named_log_folder 'C:\lnk\Logs' "a named log folder in a link"
[ -s "$elsewhere_log" ] || fail "the removal deleted a log through the link C:\\lnk"
grep -qF 'Kept the log folder "C:\lnk\Logs"' <<<"$output" || fail "the removal does not say it kept the log folder in a link"
set_up reg delete 'HKLM\Software\Brantwick' /f /reg:64 || fail "deleting the maker key"
rm -rf "$prefix/drive_c/elsewhere" "$prefix/drive_c/lnk"

# Wine's icacls changes nothing and says it succeeded, so the log folder's
# rights are never there to be read back: the stand-in takes its place and
# writes down what install.cmd asks for.
echo "== install.cmd, run as the (administrator) user of the prefix from $unpack_windows"
stand_in "$icacls" || fail "putting the stand-in for icacls in place"
ORVANE_RECORDED_ARGUMENTS='C:\icacls-arguments.txt' WINEDLLOVERRIDES="icacls.exe=n" install_zip "run as an administrator"
wine_tool "$icacls" || fail "putting Wine's icacls back"
grep -q "Press any key" <<<"$output" && fail "install.cmd started by a script waits for a key"
for file in "${shipped[@]}"; do
  cmp -s "$unpack_dir/$file" "$install_dir/$file" || fail "$file was not copied into $install_windows"
done
cmp -s "$unpack_dir/$product.scr" "$system32/$product.scr" || fail "the module is not in the system folder"
# The registry as the prefix saved it. AppPath names the copy in Program
# Files, never the folder the user unpacked (which that user may change).
app_path_line="$(grep -a '^"AppPath"=' "$prefix/system.reg")"
[ "$app_path_line" = "\"AppPath\"=\"C:\\\\Program Files\\\\$product\"" ] ||
  fail "AppPath in the product key: $app_path_line"
grep -aq '^"LogsRootDir"="C:\\\\ProgramData\\\\Brantwick\\\\Logs"' "$prefix/system.reg" ||
  fail "LogsRootDir in the maker key"
[ -d "$prefix/drive_c/ProgramData/Brantwick/Logs" ] || fail "no log folder"
# One call: nothing inherited from ProgramData; the system and the
# administrators hold everything, in the folder and all below it; whoever
# creates something in it holds everything of that (and only of that); the
# users may pass through the folder, read its attributes and create files
# and folders in it, and nothing more: no reading of the list, no deleting,
# nothing passed down to what others created.
rights="$(cat "$prefix/drive_c/icacls-arguments.txt" 2>/dev/null)"
expected_rights='C:\ProgramData\Brantwick\Logs
/inheritance:r
/grant:r
*S-1-5-18:(OI)(CI)F
*S-1-5-32-544:(OI)(CI)F
*S-1-3-0:(OI)(CI)(IO)F
*S-1-5-32-545:(X,RA,AD,WD)
--'
[ "$rights" = "$expected_rights" ] ||
  fail "the log folder's rights as install.cmd asked icacls for them:"$'\n'"$rights"$'\n'"expected:"$'\n'"$expected_rights"
rm -f "$prefix/drive_c/icacls-arguments.txt"

# Removing needs an administrator: where the look at that fails (here reg
# cannot start, as it cannot write the machine's key for a standard user),
# the removal is refused before it touches anything.
echo "== install.cmd /remove where reg cannot start"
output="$(WINEDLLOVERRIDES="reg.exe=d" in_prefix cmd /c "$install_windows\\install.cmd" /remove 2>&1)"
status=$?
echo "$output"
[ $status -eq 5 ] || fail "install.cmd /remove where reg cannot start: exit status $status"
grep -q "This needs an administrator" <<<"$output" || fail "install.cmd /remove where reg cannot start: no message"
for file in "${shipped[@]}"; do
  cmp -s "$unpack_dir/$file" "$install_dir/$file" || fail "the removal where reg cannot start took $file"
done
cmp -s "$unpack_dir/$product.scr" "$system32/$product.scr" || fail "the removal where reg cannot start took the module"
[ -d "$logs_dir" ] || fail "the removal where reg cannot start took the log folder"

echo "== the installed engine in testing mode against the reference pictures"
ORVANE_ENGINE_PROGRAM="$install_windows\\$product.exe" \
  ORVANE_WINE_IN_PLACE=1 ORVANE_WINEPREFIX="$prefix" "$root/tests/wine-run.sh" "$build/tests/test_ClockApp.exe" \
  --gtest_filter='EngineRun.*' --gtest_color=no || fail "EngineRun of the installed engine"
WINEPREFIX="$prefix" wineserver -k 2>/dev/null
WINEPREFIX="$prefix" timeout 60 wineserver -w 2>/dev/null
# Each user's log lies in a folder of the user's own there (Wine's user name is the Unix one).
log="$prefix/drive_c/ProgramData/Brantwick/Logs/$(id -un)/Orvane Clock.log"
[ -s "$log" ] || fail "the engine wrote no log into the user's folder in the log folder"
# The log names outside paths as Windows writes them (one backslash each).
grep -aq "Installation directory: C:\\\\Program Files\\\\$product" "$log" ||
  fail "the engine's log does not name the installation folder"
grep -aq '^"SessionCount"=' "$prefix/system.reg" || fail "the run counted no session in the maker key"

# What users may make in the log folder: a folder that is a link to another
# user's folder (which must stay as it is, its file of the log's name too),
# and folders whose names cmd reads as its own syntax, each with a log that
# must go.
make_victim || fail "making another user's folder"
ln -s ../../../victim "$logs_dir/linked" || fail "making a user's link in the log folder"
for name in "${special[@]}"; do
  mkdir "$logs_dir/$name" && echo "the log of $name" >"$logs_dir/$name/Orvane Clock.log" || fail "making the folder $name"
done
# The logs of runs that found the user's log written by another run: beside
# it in the user's folder, and in the system folder of a run without a log
# folder.
run_logs=("$(dirname "$log")/Orvane Clock (2).log" "$logs_dir/!z!/Orvane Clock (9).log" "$system32/Orvane Clock (3).log")
for file in "${run_logs[@]}"; do
  echo "a second run's log" >"$file" || fail "making $file"
done
victim_before="$(victim_state)"

# The wallpaper's start with Windows as the engine writes it ("/w /a" or the
# tray menu; the wallpaper cannot run under this Wine), and a value of
# another program beside it, which stays.
set_up reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v BrantwickAnimatedWallpaper \
  /t REG_SZ /d "\"$install_windows\\$product.exe\" /w" /f || fail "writing the autorun entry"
set_up reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v SomeoneElse \
  /t REG_SZ /d 'C:\other.exe' /f || fail "writing another autorun entry"

# A removal refused because a program file cannot go now: a program of the
# product holds its file while it runs (the settings window, started from the
# module in the system folder; the engine in testing mode, from the programs'
# folder), or another program holds one open (here the module in the
# programs' folder): a cmd of the check's own that reads it, letting others
# only read it, or the check's file_holder, letting others read and write it
# but not delete it, or read and delete it but not write it. The removal
# looks at every program before it deletes anything, so it is refused with
# every file in place, their attributes and the product's key as they were,
# and names the file that keeps it. A holder of the product or the cmd is
# known to hold once its file cannot be opened for writing (asked by a little
# script of the check's own, which appends nothing); file_holder makes a file
# once it holds.
installed_programs=("$install_dir/$product.exe" "$install_dir/$product.scr" "$system32/$product.scr")
installed_windows=("$install_windows\\$product.exe" "$install_windows\\$product.scr" "C:\\windows\\system32\\$product.scr")
product_key="HKLM\\Software\\Brantwick\\$product"
printf '%s\r\n' '@echo off' 'call :seterror 1' 'type nul >>"%~1"' 'if errorlevel 1 echo held' 'exit /b 0' \
  ':seterror' 'exit /b %1' >"$prefix/drive_c/held.cmd"
# The other program: cmd opens the file its input is read from for reading,
# sharing it only for reading, and keeps it while ping waits.
printf '%s\r\n' '@ping -n 3600 127.0.0.1 >nul <"%~1"' >"$prefix/drive_c/hold.cmd"

# Whether the prefix's Wine server runs: "wineserver -w" returns at once
# when none does, and waits while one does.
server_runs() {
  WINEPREFIX="$prefix" timeout 1 wineserver -w 2>/dev/null
  [ $? -eq 124 ]
}

# Starts the holder $1 (settings, engine or other) in the prefix's session,
# in the background (its process id in holder_pid); ends with 0 once the file
# it holds cannot be opened for writing. The holder starts the session (the
# server, its services, the desktop) on its own display, which stays as long
# as the holder: a look started first would start them on a display of the
# look's, which ends with the look, and a desktop that goes with it leaves
# the holder without its window (a program of the product may end then, and
# the removal would take its files for a reason of the check's).
start_holder() {
  local program ready="" sharing=rw
  case "$1" in
    settings) program="C:\\windows\\system32\\$product.scr"
      in_session "$program" /c >"$tmp/holder.txt" 2>&1 & ;;
    engine) program="$install_windows\\$product.exe"
      in_session "$program" /TESTINGMODE=1,3600,1 >"$tmp/holder.txt" 2>&1 & ;;
    other) program="$install_windows\\$product.scr"
      in_session cmd /c 'C:\hold.cmd' "$program" >"$tmp/holder.txt" 2>&1 & ;;
    other-deletable|other-writable) program="$install_windows\\$product.scr"
      ready="$prefix/drive_c/holding"
      rm -f "$ready"
      [ "$1" = other-deletable ] && sharing=rd
      in_session "$build/tests/file_holder.exe" $sharing "$program" 'C:\holding' >"$tmp/holder.txt" 2>&1 & ;;
  esac
  holder_pid=$!
  for _ in $(seq 90); do
    server_runs && break
    kill -0 $holder_pid 2>/dev/null || return 1
    sleep 0.2
  done
  for _ in $(seq 90); do
    if [ -n "$ready" ]; then
      [ -e "$ready" ] && return 0
    else
      in_session cmd /c 'C:\held.cmd' "$program" 2>/dev/null | grep -q held && return 0
    fi
    kill -0 $holder_pid 2>/dev/null || return 1
    sleep 1
  done
  return 1
}

# Sets attributes on the installed files in the session, one attrib call for
# each (Wine's attrib takes only the last option of a call): $1 names them,
# read-only (the three program files), hidden (the engine hidden, the
# module in the programs' folder system, the one in the system folder hidden
# and system, the font hidden), or system (the module in the system folder),
# on top of what they have.
set_attributes() {
  case "$1" in
    system)
      in_session attrib +s "${installed_windows[2]}" ;;
    read-only)
      in_session attrib +r "${installed_windows[0]}" && in_session attrib +r "${installed_windows[1]}" &&
        in_session attrib +r "${installed_windows[2]}" ;;
    hidden)
      in_session attrib +h "${installed_windows[0]}" && in_session attrib +s "${installed_windows[1]}" &&
        in_session attrib +h "${installed_windows[2]}" && in_session attrib +s "${installed_windows[2]}" &&
        in_session attrib +h "$install_windows\\SmallFont.fnt" ;;
  esac
}
# Lists of Wine's tools in the session. A tool's start can fail at once
# ("Application could not be started", seen on a loaded machine): a list
# without the lines it must hold is made again, twice at most, and then
# given as it is (a removal that took a file or the key fails the
# comparison then).
# The product's key and every value in it, as reg lists them: an empty
# default value is listed as "(Default)" with its type.
key_values() {
  local list try
  for try in 1 2 3; do
    list="$(in_session reg query "$product_key" /s /reg:64 2>&1 | tr -d '\r')"
    grep -q '^ *AppPath ' <<<"$list" && break
    sleep 1
  done
  echo "$list"
}
# The attributes of every installed file, as attrib lists them.
attribute_list() {
  local list try
  for try in 1 2 3; do
    list="$(in_session attrib "$install_windows\\*" 2>&1; in_session attrib "${installed_windows[2]}" 2>&1)"
    [ "$(grep -cF "$product.scr" <<<"$list")" -ge 2 ] && grep -qF 'install.cmd' <<<"$list" && break
    sleep 1
  done
  echo "$list"
}

# Ends the prefix's session with the holder in it.
end_session() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null
  wait $holder_pid
  WINEPREFIX="$prefix" timeout 60 wineserver -w 2>/dev/null
}

# refused CASE HOLDER ATTRIBUTES MESSAGES [WINEDLLOVERRIDES]: the removal while
# HOLDER holds its file, after the attributes ATTRIBUTES ("" for none) are
# set, ends with exit code 4 and each line of MESSAGES (fixed strings) in its
# output, and leaves everything as it was. With WINEDLLOVERRIDES the removal
# runs so (attrib.exe=d: attrib cannot start, and no attribute can change).
refused() {
  local case="$1" holder="$2" attributes="$3" message="$4" overrides="${5:-}"
  echo "== install.cmd /remove while $case"
  local held="" holder_ended=""
  # A holder whose file was not seen held (its start failed, as a Wine
  # program's can at once on a loaded machine) is shown and started once
  # more, in a new session.
  if start_holder "$holder"; then
    held=1
  else
    echo "the $holder did not start holding its file; what it printed:"
    end_session
    cat "$tmp/holder.txt"
    sleep 2
    start_holder "$holder" && held=1
  fi
  output=""
  status=""
  if [ -n "$held" ] && [ -n "$attributes" ]; then
    # Set again, as a list is made again, when a start of attrib failed.
    set_attributes "$attributes" >/dev/null 2>&1 || { sleep 1; set_attributes "$attributes" >/dev/null 2>&1; } ||
      { held=""; echo "setting the attributes ($attributes) failed"; }
  fi
  local attributes_before="" attributes_after="" key_before="" key_after=""
  if [ -n "$held" ]; then
    attributes_before="$(attribute_list)"
    key_before="$(key_values)"
    grep -q AppPath <<<"$key_before" || { held=""; echo "listing the product's key failed: $key_before"; }
  fi
  if [ -n "$held" ]; then
    if [ -n "$overrides" ]; then
      output="$(WINEDLLOVERRIDES="$overrides" in_session cmd /c "$install_windows\\install.cmd" /remove)"
    else
      output="$(in_session cmd /c "$install_windows\\install.cmd" /remove)"
    fi
    status=$?
    kill -0 $holder_pid 2>/dev/null || holder_ended=1
    attributes_after="$(attribute_list)"
    key_after="$(key_values)"
  fi
  end_session
  [ -n "$held" ] || { cat "$tmp/holder.txt"; fail "the $holder did not start holding its file ($case)"; }
  echo "$output"
  [ -z "$holder_ended" ] || { cat "$tmp/holder.txt"; fail "the $holder ended before the removal did ($case)"; }
  [ "$status" = 4 ] || fail "install.cmd /remove while $case: exit status $status"
  local line
  while IFS= read -r line; do
    grep -qF "$line" <<<"$output" || fail "install.cmd /remove while $case: no \"$line\""
  done <<<"$message"
  local file name
  for file in "${shipped[@]}"; do
    cmp -s "$unpack_dir/$file" "$install_dir/$file" || fail "the refused removal ($case) took $file from $install_windows"
  done
  cmp -s "$unpack_dir/$product.scr" "$system32/$product.scr" || fail "the refused removal ($case) took the module"
  [ "$attributes_after" = "$attributes_before" ] ||
    fail "the refused removal ($case) changed attributes: before"$'\n'"$attributes_before"$'\n'"after"$'\n'"$attributes_after"
  [ "$key_after" = "$key_before" ] ||
    fail "the refused removal ($case) changed the product's key: before"$'\n'"$key_before"$'\n'"after"$'\n'"$key_after"
  if [ "$attributes" = read-only ]; then
    # Wine shows the read-only attribute as a file without write permission.
    for file in "${installed_programs[@]}"; do
      [[ "$(stat -c %A "$file")" != *w* ]] || fail "the refused removal ($case) left $file writable"
    done
  fi
  [ -s "$log" ] || fail "the refused removal ($case) took the user's log"
  for name in "${special[@]}"; do
    [ -s "$logs_dir/$name/Orvane Clock.log" ] || fail "the refused removal ($case) took the log in $name"
  done
  for file in "${run_logs[@]}"; do
    [ -s "$file" ] || fail "the refused removal ($case) took $file"
  done
  grep -aq '^"AppPath"=' "$prefix/system.reg" || fail "the refused removal ($case) took the product's settings"
}
# The lines that name the file keeping the removal: one a program runs from
# or holds without letting others write it (it may be renamed, as a running
# program's file may), one held so that it cannot be renamed, and one whose
# attributes stay; the program files as install.cmd names them.
running="A program of $product is still running"
engine_file="$install_windows\\$product.exe"
module_here="$install_windows\\$product.scr"
module_system="C:\\windows\\System32\\$product.scr"
in_use() { echo "A program runs from \"$1\" or holds it open."; }
holds() { echo "A program holds \"$1\" open."; }
kept_attributes() { echo "The attributes of \"$1\" (read-only, hidden, system) cannot be changed."; }
refused "the settings window runs" settings "" "$running"$'\n'"$(in_use "$module_system")"
refused "the engine runs" engine "" "$running"$'\n'"$(in_use "$engine_file")"
refused "another program holds the module in the programs' folder" other "" "$(holds "$module_here")"
# A holder that lets others delete (rename) the file looks like a running
# program to the look: it is named all the same.
refused "another program holds the module in the programs' folder, letting others delete it" \
  other-deletable "" "$(in_use "$module_here")"
# A file that is only system needs attrib for the look as much as one that
# is read-only or hidden (here attrib cannot start, so it stays system).
refused "the engine runs, the module in the system folder system, and attrib cannot change it" \
  engine system "$(kept_attributes "$module_system")" "attrib.exe=d"
refused "the settings window runs, its program files read-only" settings read-only \
  "$running"$'\n'"$(in_use "$module_system")"
# Attributes the look must take away and give back (attrib does so here for
# hidden and system files whatever its options; Windows' attrib changes a
# hidden or system file only when told -h and -s).
refused "the settings window runs, its program files hidden, system and read-only" settings hidden \
  "$running"$'\n'"$(in_use "$module_system")"
# A holder that lets others write the file but not delete it: only the
# renaming tells, and the held file gets its attributes back (it is still
# hidden, system and read-only from the case above), as the others do.
refused "another program holds the module in the programs' folder, letting others write it" \
  other-writable "" "$(holds "$module_here")"
# Where attributes cannot be taken away (Windows' attrib told only -r for a
# hidden file; here attrib cannot start), nothing tells whether a file can go.
# The program files are still hidden, system and read-only from the cases
# above: a file without them needs no attrib for the look.
refused "the engine runs and attrib cannot change the attributes" engine "" "$(kept_attributes "$engine_file")" \
  "attrib.exe=d"
rm -f "$prefix/drive_c/held.cmd" "$prefix/drive_c/hold.cmd" "$prefix/drive_c/holding"

# The programs' files are still read-only, and hidden or system: the engine
# hidden, the module in the programs' folder system, the one in the system
# folder hidden and system, the font hidden. The removal takes them all the
# same.
echo "== install.cmd /remove, run from the programs' folder"
remove_installed "removal"
# The user's link stays (nothing in or through it is touched), and with it
# the log folder it lies in, with the line that says so; every log is gone.
grep -qF "Kept \"C:\\ProgramData\\Brantwick\\Logs\\linked\"" <<<"$output" || fail "the removal does not say it kept the link"
[ -L "$logs_dir/linked" ] || fail "the removal took the user's link"
[ "$(victim_state)" = "$victim_before" ] || fail "the removal changed the folder the user's link leads to: $(cd "$victim_dir" && find .)"
[ "$(ls -A "$logs_dir")" = linked ] || fail "left in the log folder besides the user's link: $(ls -A "$logs_dir")"
for file in "${run_logs[@]}"; do
  [ ! -e "$file" ] || fail "the removal left $file"
done
rm "$logs_dir/linked" && rmdir "$logs_dir" "$(dirname "$logs_dir")" || fail "the log folder holds more than the user's link"
# What the check made lies in the prefix, where the look below sees it: no
# link leads out of it.
left="$(links_out)"
[ -z "$left" ] || fail "links out of the prefix: $left"
left="$(cd "$prefix/drive_c" && find . -ipath '*orvane*' -o -ipath '*brantwick*' |
  grep -v -e "^./users/$user/Downloads/OrvaneClock3D" -e '^./victim/')"
[ -z "$left" ] || fail "left behind after removal: $left"
left="$(grep -aiE 'orvane|brantwick' "$prefix/system.reg" "$prefix/user.reg")"
[ -z "$left" ] || fail "left in the registry after removal: $left"
grep -aq '^"SomeoneElse"=' "$prefix/user.reg" || fail "removal took another program's autorun entry"
for file in "${shipped[@]}"; do
  [ -f "$unpack_dir/$file" ] || fail "removal took $file from the folder the user unpacked"
done
# Wine's home folder, the check's own, holds nothing but Wine's settings
# (folders whose names begin with a dot): the user's folders are made
# folders of the prefix at the start, and one that is still Wine's link to
# the home folder (one the link look above did not see) lands the unpacked
# zip, and what the engine saves, here.
left="$(cd "$HOME" && find . -mindepth 1 -maxdepth 1 ! -name '.*')"
[ -z "$left" ] || fail "left in Wine's home folder, outside the prefix: $left"
echo "the zip installs, runs and is removed"
