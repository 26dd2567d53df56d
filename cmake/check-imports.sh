#!/usr/bin/env bash
# Checks that each program given is a 64-bit Windows executable whose import
# table names only Windows' own libraries and the DirectX 9 runtime (D3DX9):
# nothing of the compiler's runtime or of a library we link must be needed
# beside it. Prints each program's type and imports.
#   check-imports.sh PROGRAM...
set -u
objdump=x86_64-w64-mingw32-objdump
# Windows' own libraries the programs may use (lower case), and D3DX9.
allowed=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll shlwapi.dll ole32.dll
 oleaut32.dll comctl32.dll comdlg32.dll version.dll mpr.dll winmm.dll ws2_32.dll wininet.dll
 crypt32.dll bcrypt.dll secur32.dll normaliz.dll wldap32.dll dbghelp.dll powrprof.dll dwmapi.dll
 d3d9.dll dsound.dll dinput8.dll ddraw.dll quartz.dll msvcrt.dll iphlpapi.dll userenv.dll
 d3dx9_43.dll "
allowed=" $(echo $allowed) "
status=0
for program in "$@"; do
  type="$(file -b "$program")"
  echo "$program: $type"
  case "$type" in
    PE32+\ executable*x86-64*) ;;
    *) echo "  NOT a 64-bit Windows executable"; status=1 ;;
  esac
  dlls="$($objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)"
  [ -n "$dlls" ] || { echo "  no import table read"; status=1; }
  for dll in $dlls; do
    if [[ "$allowed" == *" $dll "* ]]; then
      echo "  imports $dll"
    else
      echo "  imports $dll: NOT a Windows system library or D3DX9"
      status=1
    fi
  done
done
exit $status
