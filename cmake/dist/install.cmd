@echo off
rem Installs Orvane Clock 3D Screensaver for every user of this computer, and
rem with /remove takes away everything the installation and the programs
rem made. Both need an administrator ("Run as administrator" in its context
rem menu). Installing
rem   - copies the programs and their files into
rem     %ProgramFiles%\Orvane Clock 3D Screensaver, which only administrators
rem     may change: the module starts the engine from there in every user's
rem     session, so no user may replace it or put a library beside it (run
rem     from that folder itself, it installs in place);
rem   - copies the screensaver module into the Windows system folder, where
rem     Windows lists screen savers and the engine opens the settings from;
rem   - writes that folder as AppPath to the product's key, where the module
rem     looks for the engine;
rem   - unless the maker's key already names a log folder, makes one in which
rem     every user may create a log of his own and names it there
rem     (LogsRootDir); the product's key remembers that it did
rem     (LogsRootDirByInstall), so that removal takes away only a log folder
rem     the installation made. A log folder that is there already was made
rem     by someone else (a standard user may make one in ProgramData and then
rem     owns it), and so is not taken: then no log folder is named.
rem
rem Names that come from outside (the folder the zip was unpacked into, the
rem users' folders in a log folder, a log folder someone named) are taken
rem literally, whatever % ^ & ! ( ) they hold: they are read as %NAME% with
rem delayed expansion off, or as for variables, and never handed to call as
rem arguments, which would expand their percent signs a second time.
rem Removal deletes only the files it names, never with del /s or rd /s, and
rem nothing in or through a link (a junction, a symbolic link, a mount
rem point): every user may make folders in the log folder, and a link there
rem would have an administrator's removal delete wherever it leads.
setlocal EnableExtensions DisableDelayedExpansion
set "PRODUCT=Orvane Clock 3D Screensaver"
set "MAKERKEY=HKLM\Software\Brantwick"
set "KEY=HKLM\Software\Brantwick\%PRODUCT%"
set "RUNKEY=Software\Microsoft\Windows\CurrentVersion\Run"
set "LOGNAME=Orvane Clock.log"
rem The log's name with a wildcard for its last letter, for del in folders
rem that users may change: given a name, del takes a folder of that name (or
rem a link to one) as every file in it; a wildcard matches only files.
set "LOGFILES=Orvane Clock.lo?"
rem The logs of runs that found the log written by another run of the same
rem user: "Orvane Clock (2).log" up to "(9)", beside it.
set "RUNLOGFILES=Orvane Clock (?).lo?"
set "HERE=%~dp0"
if "%HERE:~-1%"=="\" set "HERE=%HERE:~0,-1%"

rem The 64-bit system and Program Files folders, also when a 32-bit program
rem started this script (which would see SysWOW64 under the name System32).
set "SYSTEM=%SystemRoot%\System32"
if exist "%SystemRoot%\Sysnative\reg.exe" set "SYSTEM=%SystemRoot%\Sysnative"
set "PROGRAMS=%ProgramFiles%"
if defined ProgramW6432 set "PROGRAMS=%ProgramW6432%"
set "DEST=%PROGRAMS%\%PRODUCT%"
set "LOGS=%ProgramData%\Brantwick\Logs"
rem Programs by their full path: cmd looks in the current folder first, and
rem started from Explorer that is the folder the zip was unpacked into.
set "REG=%SYSTEM%\reg.exe"
set "ATTRIB=%SYSTEM%\attrib.exe"
set "POWERSHELL=%SYSTEM%\WindowsPowerShell\v1.0\powershell.exe"

rem Started from Explorer, the window closes as soon as the script ends: a
rem command line of a cmd /c that ran this very file waits for a key before
rem every end, so that the messages can be read. Typed into a Command Prompt
rem the script does not wait; a script that runs it with cmd /c gives it no
rem console input (< nul), and pause then returns at once.
rem (The quotes go first, so that no character of a path can end the text.
rem A cmd that lacks the variable leaves "= of the substitution behind: the
rem second pass takes that quote away too. What follows the first " /c " is
rem what cmd was started to run, compared whole: no path is made part of a
rem substitution, where its = or % would count.)
set "WAIT="
set "STARTLINE=%cmdcmdline:"=%"
set "STARTLINE=%STARTLINE:"=%"
if not defined STARTLINE goto :startchecked
set "STARTED=%STARTLINE:* /c =%"
if "%STARTED%"=="%STARTLINE%" goto :startchecked
if /i "%STARTED%"=="%~f0" set "WAIT=1"
if /i "%STARTED%"=="%~f0 " set "WAIT=1"
:startchecked

if /i "%~1"=="/remove" goto :remove
if not "%~1"=="" goto :usage

rem ---------------------------------------------------------------- install
set "FAILED="
for %%F in ("%PRODUCT%.exe" "%PRODUCT%.scr" SmallFont.fnt Background.bmp README.txt) do if not exist "%HERE%\%%~F" set "FAILED=1"
if defined FAILED goto :incomplete

rem The product's key is machine-wide: writing it needs an administrator,
rem so it is tried first. Until the programs are in their folder, that
rem folder has no engine for the module to find.
"%REG%" add "%KEY%" /v AppPath /t REG_SZ /d "%DEST%" /f /reg:64 >nul 2>&1
if errorlevel 1 goto :notadmin

if /i "%HERE%"=="%DEST%" goto :programsinplace
if not exist "%DEST%" mkdir "%DEST%"
set "FAILED="
for %%F in ("%PRODUCT%.exe" "%PRODUCT%.scr" SmallFont.fnt Background.bmp README.txt install.cmd) do (
  copy /y "%HERE%\%%~F" "%DEST%\%%~F" >nul 2>&1
  if errorlevel 1 set "FAILED=1"
)
for %%F in ("%PRODUCT%.exe" "%PRODUCT%.scr" SmallFont.fnt Background.bmp README.txt install.cmd) do if not exist "%DEST%\%%~F" set "FAILED=1"
if defined FAILED goto :programsfailed
:programsinplace

copy /y "%DEST%\%PRODUCT%.scr" "%SYSTEM%\%PRODUCT%.scr" >nul 2>&1
if errorlevel 1 goto :copyfailed
if not exist "%SYSTEM%\%PRODUCT%.scr" goto :copyfailed

set "LOGFOLDER=named"
"%REG%" query "%MAKERKEY%" /v LogsRootDir /reg:64 >nul 2>&1
if errorlevel 1 call :makelogfolder
if "%LOGFOLDER%"=="failed" goto :logrightsfailed

echo %PRODUCT% is installed:
echo   the screensaver module: %SYSTEM%\%PRODUCT%.scr
echo   the programs: %DEST%
if "%LOGFOLDER%"=="made" echo   the log folder every user may write in: %LOGS%
if "%LOGFOLDER%"=="untrusted" call :untrustedlogfolder
echo Choose "%PRODUCT%" in the Screen Saver Settings of Windows.
if /i not "%HERE%"=="%DEST%" echo The folder "%HERE%" is no longer needed and may be deleted.
echo To remove it again, run "%DEST%\install.cmd" /remove as an administrator.
set "CODE=0"
goto :end

rem :makelogfolder makes the log folder %LOGS% and names it, setting
rem LOGFOLDER to made; to untrusted (UNTRUSTED names the folder) when that
rem folder, or the maker's folder above it, was there and is not proven the
rem administrators' own; to failed when its rights could not be set.
:makelogfolder
set "LOGFOLDER=untrusted"
set "MADEPARENT="
for %%P in ("%LOGS%\..") do set "LOGPARENT=%%~fP"
set "UNTRUSTED=%LOGS%"
if exist "%LOGS%" exit /b 0
set "UNTRUSTED=%LOGPARENT%"
if exist "%LOGPARENT%" goto :logparentthere
call :seterror 0
mkdir "%LOGPARENT%" >nul 2>&1
if errorlevel 1 goto :logparentthere
set "MADEPARENT=1"
goto :logparentready
:logparentthere
rem A user's own folder here could later be swapped, the log folder in it,
rem for a link to somewhere else: it must be a plain folder that the
rem administrators or the system own.
set "CHECKPATH=%LOGPARENT%"
call :ownedbyadministrators
if errorlevel 1 exit /b 0
:logparentready
rem Made now or not at all: a log folder someone made first, even in the
rem moment since the look above, is his, with whatever he put in it.
set "UNTRUSTED=%LOGS%"
call :seterror 0
mkdir "%LOGS%" >nul 2>&1
if errorlevel 1 exit /b 0
rem Every user (Users, S-1-5-32-545, whatever its name in this language) may
rem create a folder or file in it, and only the creator (CREATOR OWNER,
rem S-1-3-0) may change what he created: no user can replace, link or read
rem another's log. Administrators (S-1-5-32-544) and SYSTEM (S-1-5-18) hold
rem everything. What the folder inherits from ProgramData goes. Without
rem these rights the folder is not used: what icacls printed is shown, its
rem reason with it (icacls writes it to either output), and the folder goes
rem again. Until then it waits in a file in this administrator's own
rem temporary folder; where none can be written there, icacls prints as it
rem goes.
set RIGHTS=/inheritance:r /grant:r "*S-1-5-18:(OI)(CI)F" "*S-1-5-32-544:(OI)(CI)F" "*S-1-3-0:(OI)(CI)(IO)F" "*S-1-5-32-545:(X,RA,AD,WD)"
set "RIGHTSOUT=%TEMP%\%PRODUCT% icacls %RANDOM%.txt"
call :seterror 1
if defined TEMP type nul >"%RIGHTSOUT%"
if errorlevel 1 set "RIGHTSOUT="
if not defined RIGHTSOUT "%SYSTEM%\icacls.exe" "%LOGS%" %RIGHTS%
if defined RIGHTSOUT "%SYSTEM%\icacls.exe" "%LOGS%" %RIGHTS% >"%RIGHTSOUT%" 2>&1
if errorlevel 1 goto :logfolderrightsfailed
if defined RIGHTSOUT del /f /q "%RIGHTSOUT%" >nul 2>&1
"%REG%" add "%MAKERKEY%" /v LogsRootDir /t REG_SZ /d "%LOGS%" /f /reg:64 >nul 2>&1
"%REG%" add "%KEY%" /v LogsRootDirByInstall /t REG_SZ /d "%LOGS%" /f /reg:64 >nul 2>&1
set "LOGFOLDER=made"
exit /b 0
:logfolderrightsfailed
if defined RIGHTSOUT type "%RIGHTSOUT%"
if defined RIGHTSOUT del /f /q "%RIGHTSOUT%" >nul 2>&1
rd "%LOGS%" >nul 2>&1
if defined MADEPARENT rd "%LOGPARENT%" >nul 2>&1
set "LOGFOLDER=failed"
exit /b 0

rem :ownedbyadministrators ends with 0 when the folder CHECKPATH is a plain
rem folder (no link) owned by the administrators (S-1-5-32-544) or the
rem system (S-1-5-18), else with 1. cmd shows no owner by number (dir /q
rem shows names, in the language of Windows, cut to a column's width), so
rem PowerShell reads it, the path handed over in the environment; without
rem PowerShell (or where it fails) nothing is proven and the answer is 1.
:ownedbyadministrators
set "ATTR="
for %%A in ("%CHECKPATH%") do set "ATTR=%%~aA"
if not defined ATTR exit /b 1
if not "%ATTR:~0,1%"=="d" exit /b 1
if not "%ATTR:l=%"=="%ATTR%" exit /b 1
if not exist "%POWERSHELL%" exit /b 1
set "OWNER="
for /f "delims=" %%O in ('%POWERSHELL% -NoProfile -NonInteractive -Command "(Get-Item -LiteralPath $env:CHECKPATH -Force).GetAccessControl([Security.AccessControl.AccessControlSections]::Owner).GetOwner([Security.Principal.SecurityIdentifier]).Value" 2^>nul ^<nul') do set "OWNER=%%O"
if "%OWNER%"=="S-1-5-32-544" exit /b 0
if "%OWNER%"=="S-1-5-18" exit /b 0
exit /b 1

:untrustedlogfolder
echo   no log folder: "%UNTRUSTED%" was there already,
echo   made by someone other than this installation (or not owned by the
echo   administrators), so it is not used. Each user's log is in the system
echo   folder for administrators, else in that user's own profile
echo   (%%LOCALAPPDATA%%\Brantwick\Logs). For a log folder every user may
echo   write in, delete that folder and run install.cmd again.
exit /b 0

rem ----------------------------------------------------------------- remove
:remove
rem The folders that go must not be this window's current folder.
cd /d "%SystemRoot%"
rem Removing needs an administrator as installing does: only one may change
rem HKEY_LOCAL_MACHINE\Software. That is tried with a key of this look's
rem own, made and deleted at once, so that a removal refused now or later
rem has changed nothing (reg add of the product's key would give it an
rem empty default value). Neither net session (it needs the Server service)
rem nor fltmc (missing under Wine) answers everywhere.
set "CHECKKEY=HKLM\Software\%PRODUCT% removal check"
"%REG%" add "%CHECKKEY%" /f /reg:64 >nul 2>&1
if errorlevel 1 goto :notadmin
"%REG%" delete "%CHECKKEY%" /f /reg:64 >nul 2>&1

call :readvalue "%MAKERKEY%" LogsRootDir LOGSROOT
call :readvalue "%KEY%" LogsRootDirByInstall LOGSBYINSTALL
if not defined LOGSROOT goto :logsrootread
if "%LOGSROOT:~-1%"=="\" if not "%LOGSROOT:~3%"=="" set "LOGSROOT=%LOGSROOT:~0,-1%"
:logsrootread

rem A program still running (the wallpaper, an open settings window, the
rem screensaver) keeps its file, and so does another program that holds it
rem open (an indexer, a virus scanner, a backup). Every copy is looked at
rem before anything goes, so that a refused removal has changed nothing.
set "RUNNING="
set "HELD="
set "UNCHANGED="
set "NAMELOST="
for %%F in ("%DEST%\%PRODUCT%.exe" "%DEST%\%PRODUCT%.scr" "%SYSTEM%\%PRODUCT%.scr") do (
  set "PROGRAM=%%~F"
  call :lookatprogram
)
if defined NAMELOST goto :namelost
if defined UNCHANGED goto :unchanged
if defined HELD goto :held
if defined RUNNING goto :inuse

for %%F in ("%PRODUCT%.exe" "%PRODUCT%.scr") do (
  set "FILE=%DEST%\%%~F"
  call :dropfile
)
set "FILE=%SYSTEM%\%PRODUCT%.scr"
call :dropfile
rem One started in the moment since the look above keeps its file.
if exist "%DEST%\%PRODUCT%.exe" goto :startedmeanwhile
if exist "%DEST%\%PRODUCT%.scr" goto :startedmeanwhile
if exist "%SYSTEM%\%PRODUCT%.scr" goto :startedmeanwhile
rem The rest of the zip, and the files the engine writes into the folder it
rem runs in (the tuning values, the saved camera views). Whatever else lies
rem there is someone's own and keeps the folder.
for %%F in (SmallFont.fnt Background.bmp README.txt values.txt ControlledCameraStates.bin) do (
  set "FILE=%DEST%\%%~F"
  call :dropfile
)
if /i "%HERE%"=="%DEST%" goto :programsdone
set "FILE=%DEST%\install.cmd"
call :dropfile
if exist "%DEST%" rd "%DEST%" >nul 2>&1
:programsdone

rem The wallpaper's start with Windows, in every user's registry that is
rem loaded now (the engine writes it to the user's own key), when it names
rem the installed engine or is the empty text of an entry turned off.
for /f "delims=" %%U in ('%REG% query HKU 2^>nul') do (
  set "HIVE=%%U"
  call :dropautorun
)

rem The logs: in the log folder, the product's logs and the users' folders
rem they leave empty; when the installation made that folder, every empty
rem user's folder too, and the folder itself when nothing else is left.
if not defined LOGSROOT goto :logsdone
set "OURLOGS="
if defined LOGSBYINSTALL if /i "%LOGSROOT%"=="%LOGSBYINSTALL%" if /i "%LOGSROOT%"=="%LOGS%" set "OURLOGS=1"
call :droplogs
if defined OURLOGS "%REG%" delete "%MAKERKEY%" /v LogsRootDir /f /reg:64 >nul 2>&1
:logsdone
rem The log of a run without a log folder, in the system folder.
set "FILE=%SYSTEM%\%LOGNAME%"
call :dropfile
for /l %%N in (2,1,9) do (
  set "FILE=%SYSTEM%\Orvane Clock (%%N).log"
  call :dropfile
)

rem The settings, and the maker key's values the programs write; the maker
rem key itself only when nothing else is left in it.
"%REG%" delete "%KEY%" /f /reg:64 >nul 2>&1
"%REG%" delete "%MAKERKEY%" /v ClientGuid /f /reg:64 >nul 2>&1
"%REG%" delete "%MAKERKEY%" /v SessionCount /f /reg:64 >nul 2>&1
rem Its listing is its name alone then, or nothing (values and keys follow
rem the name).
set "LINES=0"
for /f "delims=" %%L in ('%REG% query "%MAKERKEY%" /reg:64 2^>nul') do set /a LINES+=1 >nul
if %LINES% leq 1 "%REG%" delete "%MAKERKEY%" /f /reg:64 >nul 2>&1

echo %PRODUCT% is removed: its programs, the screensaver module, its
echo settings and its logs. Kept: what each user made (screenshots, the
echo wallpaper's start with Windows of users not logged on now).
if defined WAIT pause
rem This file lies in the folder that goes: one block, which cmd has read
rem whole before the file is gone, removes both and ends.
if /i "%HERE%"=="%DEST%" (
  del /f /q /a "%DEST%\install.cmd" >nul 2>&1
  rd "%DEST%" >nul 2>&1
  exit /b 0
)
exit /b 0

rem :droplogs deletes the product's logs in the log folder LOGSROOT: its own
rem and the one in each user's folder there, and the users' folders that
rem leaves empty; with OURLOGS every empty user's folder, then the log folder
rem and the maker's folder above it when they are empty. A log folder that
rem is a link or lies in one is left whole; a user's folder that is a link
rem stays, and what it leads to is not touched.
rem (for /d passes over hidden and system folders: one of those keeps the
rem log folder, and the line that says so.)
:droplogs
set "CHECKPATH=%LOGSROOT%"
call :plainpath
if errorlevel 2 goto :droplogslink
if errorlevel 1 exit /b 0
rem Only relative names below: none of them is handed to a second cmd (the
rem one for /f starts), which would expand its percent signs.
cd /d "%LOGSROOT%" >nul 2>&1
if /i not "%CD%"=="%LOGSROOT%" goto :droplogsnotentered
del /f /q /a:-d "%LOGFILES%" >nul 2>&1
del /f /q /a:-d "%RUNLOGFILES%" >nul 2>&1
for /d %%D in (*) do (
  set "ATTR=%%~aD"
  set "HADLOG="
  if exist "%%D\%LOGNAME%" set "HADLOG=1"
  if exist "%%D\%RUNLOGFILES%" set "HADLOG=1"
  call :folderkind
  if errorlevel 2 echo Kept "%LOGSROOT%\%%D" and what it leads to: it is a link, not a folder of the log folder's own.
  call :folderkind
  if not errorlevel 1 del /f /q /a:-d "%%D\%LOGFILES%" >nul 2>&1
  call :folderkind
  if not errorlevel 1 del /f /q /a:-d "%%D\%RUNLOGFILES%" >nul 2>&1
  call :userfoldergoes
  if not errorlevel 1 rd "%%D" >nul 2>&1
)
cd /d "%SystemRoot%"
if not defined OURLOGS exit /b 0
call :plainpath
if errorlevel 1 exit /b 0
rd "%LOGSROOT%" >nul 2>&1
if exist "%LOGSROOT%" goto :droplogskept
for %%P in ("%LOGSROOT%\..") do set "CHECKPATH=%%~fP"
call :plainpath
if errorlevel 1 exit /b 0
rd "%CHECKPATH%" >nul 2>&1
exit /b 0
:droplogslink
echo Kept the log folder "%LOGSROOT%" with everything in it: "%LINKPATH%"
echo is a link (or cannot be read), and nothing is deleted through a link.
exit /b 0
:droplogsnotentered
cd /d "%SystemRoot%"
echo Kept the log folder "%LOGSROOT%" with everything in it: it cannot be opened.
exit /b 0
:droplogskept
echo Kept the log folder "%LOGSROOT%": it still holds what is not this
echo product's log (a link, a hidden folder, someone's file) or a log that
echo is open now.
exit /b 0

rem :plainpath ends with 0 when the folder CHECKPATH and every folder above
rem it are plain folders, with 1 when CHECKPATH is no folder, with 2 when it
rem or one above is a link or cannot be read (LINKPATH names that one).
:plainpath
set "ATTR="
for %%A in ("%CHECKPATH%") do set "ATTR=%%~aA"
if not defined ATTR exit /b 1
if not "%ATTR:~0,1%"=="d" exit /b 1
set "WALK=%CHECKPATH%"
:plainpathstep
set "ATTR="
set "UP="
for %%A in ("%WALK%") do (
  set "ATTR=%%~aA"
  set "UP=%%~dpA"
)
set "LINKPATH=%WALK%"
if not defined ATTR exit /b 2
if not "%ATTR:l=%"=="%ATTR%" exit /b 2
rem Up to the root of the drive (C:\) or of the share (\\server\share\).
if "%UP:~3%"=="" exit /b 0
if /i "%UP%"=="%WALK%\" exit /b 0
if /i "%UP%"=="%WALK%" exit /b 0
set "WALK=%UP:~0,-1%"
goto :plainpathstep

rem :folderkind ends with 0 when the attributes ATTR (%%~a of a for
rem variable) are a plain folder's, with 1 when there is none (gone, or a
rem name that cannot be read), with 2 for a link: an l among the attributes
rem is a reparse point (junction, symbolic link, mount point).
:folderkind
if not defined ATTR exit /b 1
if not "%ATTR:~0,1%"=="d" exit /b 1
if not "%ATTR:l=%"=="%ATTR%" exit /b 2
exit /b 0

rem :userfoldergoes ends with 0 when the user's folder of ATTR and HADLOG
rem may go (rd then takes it only when it is empty).
:userfoldergoes
call :folderkind
if errorlevel 1 exit /b 1
if defined OURLOGS exit /b 0
if defined HADLOG exit /b 0
exit /b 1

rem :lookatprogram looks whether the program file PROGRAM can go now, and
rem leaves it as it was. Windows keeps the file of a running program from
rem being written but lets it be renamed; a program that holds a file open
rem without letting others delete it keeps it from being renamed (and from
rem del). So the file is opened to append nothing and renamed to a name of
rem its own and back, which changes nothing: RUNNING is set when it cannot
rem be written but can be renamed (a program runs from it, or another holds
rem it open and lets others delete it but not write it: the look cannot tell
rem which), HELD when it cannot be renamed; either with a line that names
rem the file. Its read-only, hidden and system attributes are
rem taken away for the look and given back after it: a read-only file cannot
rem be opened for writing, running or not, and ren passes over a hidden or
rem system file. Where they stay, nothing tells whether the file can go:
rem UNCHANGED is set, with a line that names it.
:lookatprogram
set "ATTR="
for %%A in ("%PROGRAM%") do set "ATTR=%%~aA"
if not defined ATTR exit /b 0
if "%ATTR:~0,1%"=="d" exit /b 0
set "KEPT=%ATTR%"
call :clearattributes >nul 2>&1
if errorlevel 1 goto :lookunchanged
set "INUSE="
call :writeprobe >nul 2>&1
if errorlevel 1 set "INUSE=1"
call :renameprobe
if errorlevel 2 exit /b 0
if errorlevel 1 goto :lookheld
call :restoreattributes >nul 2>&1
if not defined INUSE exit /b 0
set "RUNNING=1"
echo A program runs from "%PROGRAM%" or holds it open.
exit /b 0
:lookheld
call :restoreattributes >nul 2>&1
set "HELD=1"
echo A program holds "%PROGRAM%" open.
exit /b 0
:lookunchanged
call :restoreattributes >nul 2>&1
set "UNCHANGED=1"
echo The attributes of "%PROGRAM%" (read-only, hidden, system) cannot be changed.
exit /b 0

rem :writeprobe opens PROGRAM to append nothing, ending with 1 when it
rem cannot be opened for writing (the error level stays 1 when the opening
rem fails: type then never runs, and it sets 0).
:writeprobe
call :seterror 1
type nul >>"%PROGRAM%"
if errorlevel 1 exit /b 1
exit /b 0

rem :renameprobe renames PROGRAM to a name of its own beside it and back,
rem ending with 0 when it could, with 1 when it could not be renamed, with 2
rem when it could not get its name back (NAMELOST is set, with a line that
rem names both; the attributes are left to the person who puts it back).
:renameprobe
for %%A in ("%PROGRAM%") do (
  set "PROGRAMNAME=%%~nxA"
  set "PROGRAMDIR=%%~dpA"
)
set "PROBENAME=%PROGRAMNAME%.%RANDOM%.removing"
ren "%PROGRAM%" "%PROBENAME%" >nul 2>&1
if not exist "%PROGRAMDIR%%PROBENAME%" exit /b 1
ren "%PROGRAMDIR%%PROBENAME%" "%PROGRAMNAME%" >nul 2>&1
if exist "%PROGRAM%" exit /b 0
set "NAMELOST=1"
echo "%PROGRAM%" was renamed for a look and could not get its name back:
echo it is "%PROGRAMDIR%%PROBENAME%" now.
exit /b 2

rem :clearattributes takes the read-only, hidden and system attributes from
rem PROGRAM (ATTR holds its attributes), ending with 1 when one stays.
rem Windows' attrib changes nothing of a hidden or system file that it is
rem not told -h and -s for in the same call; Wine's attrib takes only the
rem last option of a call: each option is the last of one call.
:clearattributes
if "%ATTR:~1,1%%ATTR:~3,2%"=="---" exit /b 0
"%ATTRIB%" -h -s -r "%PROGRAM%"
"%ATTRIB%" -r -s -h "%PROGRAM%"
"%ATTRIB%" -r -h -s "%PROGRAM%"
set "ATTR="
for %%A in ("%PROGRAM%") do set "ATTR=%%~aA"
if not defined ATTR exit /b 1
if "%ATTR:~1,1%%ATTR:~3,2%"=="---" exit /b 0
exit /b 1

rem :restoreattributes gives PROGRAM the read-only, hidden and system
rem attributes of KEPT again, one option a call, read-only first: on a file
rem that is hidden already, Windows' attrib sets system only told +h too.
:restoreattributes
if "%KEPT:~1,1%"=="r" "%ATTRIB%" +r "%PROGRAM%"
if "%KEPT:~3,1%"=="h" "%ATTRIB%" +h "%PROGRAM%"
if not "%KEPT:~4,1%"=="s" exit /b 0
if "%KEPT:~3,1%"=="h" "%ATTRIB%" +h +s "%PROGRAM%"
if not "%KEPT:~3,1%"=="h" "%ATTRIB%" +s "%PROGRAM%"
exit /b 0

rem :dropfile deletes FILE when it is a file (a folder of that name, or a
rem link to one, is not a file: del would delete what is in it), whatever
rem its attributes: without /a, Windows' del passes over a hidden or system
rem file.
:dropfile
set "ATTR="
for %%A in ("%FILE%") do set "ATTR=%%~aA"
if not defined ATTR exit /b 0
if "%ATTR:~0,1%"=="d" exit /b 0
del /f /q /a "%FILE%" >nul 2>&1
exit /b 0

rem ------------------------------------------------------------ subroutines
rem (A loop's body is a block or a call: some versions of cmd run nothing
rem of a body that is an if followed by a block. Their && and || do not
rem follow the command's success either: the error level does.)
:seterror
exit /b %1

rem :readvalue KEY NAME VARIABLE sets VARIABLE to the REG_SZ value NAME of
rem KEY (64-bit view), or clears it.
:readvalue
set "%~3="
for /f "tokens=2,*" %%A in ('%REG% query "%~1" /v "%~2" /reg:64 2^>nul') do (
  if "%%A"=="REG_SZ" set "%~3=%%B"
)
exit /b 0

rem :dropautorun deletes the wallpaper's start in the user's registry HIVE.
:dropautorun
set "RUNTYPE="
set "RUNVALUE="
for /f "tokens=1,2,*" %%A in ('%REG% query "%HIVE%\%RUNKEY%" /v BrantwickAnimatedWallpaper /reg:64 2^>nul') do (
  set "RUNTYPE=%%B"
  set "RUNVALUE=%%C"
)
if not "%RUNTYPE%"=="REG_SZ" exit /b 0
if not defined RUNVALUE goto :dropautorunvalue
set "RUNVALUE=%RUNVALUE:"=%"
if /i not "%RUNVALUE%"=="%DEST%\%PRODUCT%.exe /w" exit /b 0
:dropautorunvalue
"%REG%" delete "%HIVE%\%RUNKEY%" /v BrantwickAnimatedWallpaper /f /reg:64 >nul 2>&1
exit /b 0

rem ---------------------------------------------------------------- endings
:usage
echo Usage: install.cmd          installs %PRODUCT% for every user
echo        install.cmd /remove  removes it and everything it made
set "CODE=1"
goto :end

:incomplete
echo "%PRODUCT%.exe", "%PRODUCT%.scr" and the other files of the zip
echo must lie beside install.cmd: unpack the whole zip into one folder and
echo run install.cmd from there.
set "CODE=2"
goto :end

:notadmin
echo This needs an administrator: right-click install.cmd and choose
echo "Run as administrator". Nothing was changed.
set "CODE=5"
goto :end

:programsfailed
echo Could not copy the programs into %DEST%.
echo If the clock runs (the wallpaper, the settings window), end it and run
echo install.cmd again.
set "CODE=3"
goto :end

:copyfailed
echo Could not copy "%PRODUCT%.scr" into %SYSTEM%.
set "CODE=3"
goto :end

:logrightsfailed
echo Could not set who may write in the log folder %LOGS%
echo (icacls says why above): the installation stops here, without a log
echo folder. The programs and the screensaver module are in place; run
echo install.cmd again as an administrator.
set "CODE=6"
goto :end

:inuse
echo A program of %PRODUCT% is still running (the wallpaper, the
echo screensaver or its settings window), or another program (an indexer, a
echo virus scanner, a backup) holds that file open: end it, or wait until it
echo lets go of the file, and run install.cmd /remove again. Nothing was
echo removed.
set "CODE=4"
goto :end

:held
echo It may be an indexer, a virus scanner or a backup: end it or wait until
echo it lets go of the file, and run install.cmd /remove again. Nothing was
echo removed.
set "CODE=4"
goto :end

:unchanged
echo Without that it cannot be told whether the file can go: run
echo install.cmd /remove again once they can be changed. Nothing was removed.
set "CODE=4"
goto :end

:namelost
echo Give it its name back and run install.cmd /remove again. Nothing was
echo removed.
set "CODE=4"
goto :end

:startedmeanwhile
echo A program of %PRODUCT% was started while it was being removed: end it
echo and run install.cmd /remove again.
set "CODE=4"
goto :end

:end
if defined WAIT pause
exit /b %CODE%
