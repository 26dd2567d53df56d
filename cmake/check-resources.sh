#!/usr/bin/env bash
# Checks what the Windows programs carry beside their code: one version for
# both (FILEVERSION, PRODUCTVERSION and the version texts of each equal the
# product's), a manifest in each fit for the program (common controls 6,
# per-monitor DPI awareness, asInvoker, the supportedOS entries of Windows
# Vista to 11), and the engine's export table with the Lua C interface.
# Prints what it read.
#   check-resources.sh VERSION ENGINE MODULE      (VERSION as 1.1.10.0)
set -u
version="$1"
engine="$2"
module="$3"
windres=x86_64-w64-mingw32-windres
objdump=x86_64-w64-mingw32-objdump
commas="${version//./, }"
status=0
fail() { echo "  FAILED: $*"; status=1; }

manifest_needs=(
  'Microsoft.Windows.Common-Controls' 'version=""6.0.0.0""' 'level=""asInvoker""'
  'true/pm' 'PerMonitorV2'
  '{e2011457-1546-43c5-a5fe-008deee3d3f0}' # Vista
  '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' # 7
  '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' # 8
  '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' # 8.1
  '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' # 10 and 11
)

for program in "$engine" "$module"; do
  echo "$program:"
  rc="$($windres -i "$program" -O rc 2>/dev/null)"
  [ -n "$rc" ] || { fail "no resources read"; continue; }
  echo "$rc" | grep -E '^ *(FILEVERSION|PRODUCTVERSION)|VALUE "(FileVersion|ProductVersion)"' | sed 's/^ */  /'
  echo "$rc" | grep -q "^ *FILEVERSION $commas\$" || fail "FILEVERSION is not $commas"
  echo "$rc" | grep -q "^ *PRODUCTVERSION $commas\$" || fail "PRODUCTVERSION is not $commas"
  for name in FileVersion ProductVersion; do
    echo "$rc" | grep -q "VALUE \"$name\", \"$version\"" || fail "$name is not \"$version\""
  done
  manifest="$(echo "$rc" | sed -n '/^1 24 /,/^END/p')"
  [ -n "$manifest" ] || { fail "no manifest"; continue; }
  echo "$manifest" | grep -q "assemblyIdentity type=\"\"win32\"\" name=\"\"[^\"]*\"\" version=\"\"$version\"\"" ||
    fail "the manifest's assembly version is not $version"
  for need in "${manifest_needs[@]}"; do
    [[ "$manifest" == *"$need"* ]] || fail "the manifest lacks $need"
  done
  echo "  manifest: $(echo "$manifest" | grep -c supportedOS) supportedOS entries, $(echo "$manifest" | grep -o 'PerMonitorV2[^<]*' | head -n 1), $(echo "$manifest" | grep -o 'level=""[a-zA-Z]*""' | tr -d '"')"
done

echo "$engine: exports"
exports="$($objdump -p "$engine" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^.*\] //p')"
count="$(echo "$exports" | grep -cE '^(lua|luaL|luaopen|luaJIT)_')"
echo "  $count Lua C functions, e.g. $(echo "$exports" | grep -E '^lua' | head -n 4 | tr '\n' ' ')"
for name in lua_pcall lua_pushnumber lua_tolstring luaL_newstate luaL_openlibs luaL_checklstring luaopen_base luaJIT_setmode; do
  echo "$exports" | grep -qx "$name" || fail "the engine does not export $name"
done
[ "$count" -ge 100 ] || fail "only $count Lua functions exported"
exit $status
