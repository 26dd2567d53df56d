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
rem     the installation made.
setlocal EnableExtensions DisableDelayedExpansion
set "PRODUCT=Orvane Clock 3D Screensaver"
set "MAKERKEY=HKLM\Software\Brantwick"
set "KEY=HKLM\Software\Brantwick\%PRODUCT%"
set "RUNKEY=Software\Microsoft\Windows\CurrentVersion\Run"
set "LOGNAME=Orvane Clock.log"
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
set "REG=%SYSTEM%\reg.exe"

rem Started from Explorer, the window closes as soon as the script ends: a
rem command line of a cmd /c that ran this very file waits for a key before
rem every end, so that the messages can be read. Typed into a Command Prompt
rem the script does not wait; a script that runs it with cmd /c gives it no
rem console input (< nul), and pause then returns at once.
rem (The quotes go first, so that no character of a path can end the text.
rem A cmd that lacks the variable leaves "= of the substitution behind: the
rem second pass takes that quote away too.)
set "WAIT="
set "STARTLINE=%cmdcmdline:"=%"
set "STARTLINE=%STARTLINE:"=%"
if not defined STARTLINE goto :startchecked
call set "REST=%%STARTLINE:%~f0=%%"
if /i "%REST%"=="%STARTLINE%" goto :startchecked
call set "REST=%%STARTLINE:/c=%%"
if /i not "%REST%"=="%STARTLINE%" set "WAIT=1"
:startchecked

if /i "%~1"=="/remove" goto :remove
if not "%~1"=="" goto :usage

rem ---------------------------------------------------------------- install
set "FAILED="
for %%F in ("%PRODUCT%.exe" "%PRODUCT%.scr" SmallFont.fnt Background.bmp README.txt) do call :need "%HERE%\%%~F"
if defined FAILED goto :incomplete

rem The product's key is machine-wide: writing it needs an administrator,
rem so it is tried first. Until the programs are in their folder, that
rem folder has no engine for the module to find.
"%REG%" add "%KEY%" /v AppPath /t REG_SZ /d "%DEST%" /f /reg:64 >nul 2>&1
if errorlevel 1 goto :notadmin

if /i "%HERE%"=="%DEST%" goto :programsinplace
if not exist "%DEST%" mkdir "%DEST%"
set "FAILED="
for %%F in ("%PRODUCT%.exe" "%PRODUCT%.scr" SmallFont.fnt Background.bmp README.txt install.cmd) do call :copyone "%%~F"
if defined FAILED goto :programsfailed
:programsinplace

copy /y "%DEST%\%PRODUCT%.scr" "%SYSTEM%\%PRODUCT%.scr" >nul 2>&1
if errorlevel 1 goto :copyfailed
if not exist "%SYSTEM%\%PRODUCT%.scr" goto :copyfailed

"%REG%" query "%MAKERKEY%" /v LogsRootDir /reg:64 >nul 2>&1
if not errorlevel 1 goto :installed
if not exist "%LOGS%" mkdir "%LOGS%"
rem Every user (Users, S-1-5-32-545, whatever its name in this language) may
rem create a folder or file in it, and only the creator (CREATOR OWNER,
rem S-1-3-0) may change what he created: no user can replace, link or read
rem another's log. Administrators (S-1-5-32-544) and SYSTEM (S-1-5-18) hold
rem everything. What the folder inherits from ProgramData goes.
"%SYSTEM%\icacls.exe" "%LOGS%" /inheritance:r /grant:r "*S-1-5-18:(OI)(CI)F" "*S-1-5-32-544:(OI)(CI)F" "*S-1-3-0:(OI)(CI)(IO)F" "*S-1-5-32-545:(X,RA,AD,WD)" >nul 2>&1
if errorlevel 1 echo Could not set who may write in %LOGS%; it keeps the rights of its parent folder.
"%REG%" add "%MAKERKEY%" /v LogsRootDir /t REG_SZ /d "%LOGS%" /f /reg:64 >nul 2>&1
"%REG%" add "%KEY%" /v LogsRootDirByInstall /t REG_SZ /d "%LOGS%" /f /reg:64 >nul 2>&1

:installed
echo %PRODUCT% is installed:
echo   the screensaver module: %SYSTEM%\%PRODUCT%.scr
echo   the programs: %DEST%
echo Choose "%PRODUCT%" in the Screen Saver Settings of Windows.
if /i not "%HERE%"=="%DEST%" echo The folder "%HERE%" is no longer needed and may be deleted.
echo To remove it again, run "%DEST%\install.cmd" /remove as an administrator.
set "CODE=0"
goto :end

:copyone
copy /y "%HERE%\%~1" "%DEST%\%~1" >nul 2>&1
if errorlevel 1 set "FAILED=1"
if not exist "%DEST%\%~1" set "FAILED=1"
exit /b 0

rem ----------------------------------------------------------------- remove
:remove
rem Removing needs an administrator as installing does, and is tried the
rem same way (the product's key goes at the end).
"%REG%" add "%KEY%" /v AppPath /t REG_SZ /d "%DEST%" /f /reg:64 >nul 2>&1
if errorlevel 1 goto :notadmin
rem The folders that go must not be this window's current folder.
cd /d "%SystemRoot%"

call :readvalue "%MAKERKEY%" LogsRootDir LOGSROOT
call :readvalue "%KEY%" LogsRootDirByInstall LOGSBYINSTALL

rem The programs first: a program still running (the wallpaper, an open
rem settings window) keeps its file, and then nothing else is removed.
for %%F in ("%PRODUCT%.exe" "%PRODUCT%.scr") do call :drop "%DEST%\%%~F"
if exist "%DEST%\%PRODUCT%.exe" goto :inuse
if exist "%DEST%\%PRODUCT%.scr" goto :inuse
call :drop "%SYSTEM%\%PRODUCT%.scr"
if exist "%SYSTEM%\%PRODUCT%.scr" goto :inuse
rem The rest of the zip, and the files the engine writes into the folder it
rem runs in (the tuning values, the saved camera views). Whatever else lies
rem there is someone's own and keeps the folder.
for %%F in (SmallFont.fnt Background.bmp README.txt values.txt ControlledCameraStates.bin) do call :drop "%DEST%\%%~F"
if /i "%HERE%"=="%DEST%" goto :programsdone
call :drop "%DEST%\install.cmd"
if exist "%DEST%" rd "%DEST%" >nul 2>&1
:programsdone

rem The wallpaper's start with Windows, in every user's registry that is
rem loaded now (the engine writes it to the user's own key), when it names
rem the installed engine or is the empty text of an entry turned off.
for /f "delims=" %%U in ('%REG% query HKU 2^>nul') do call :dropautorun "%%U"

rem The logs: the log folder the installation made goes with every user's
rem log in it; in a log folder named by someone else only the product's
rem logs go, and with them the users' folders they leave empty.
if not defined LOGSROOT goto :logsdone
if defined LOGSBYINSTALL if /i "%LOGSROOT%"=="%LOGSBYINSTALL%" if /i "%LOGSROOT%"=="%LOGS%" goto :droplogfolder
call :drop "%LOGSROOT%\%LOGNAME%"
for /f "delims=" %%D in ('dir /b /ad "%LOGSROOT%" 2^>nul') do call :dropuserlog "%LOGSROOT%\%%D"
goto :logsdone
:droplogfolder
if exist "%LOGS%" rd /s /q "%LOGS%" >nul 2>&1
if exist "%LOGS%" echo Could not remove the log folder %LOGS%: a log in it is still open.
for %%P in ("%LOGS%\..") do rd "%%~fP" >nul 2>&1
"%REG%" delete "%MAKERKEY%" /v LogsRootDir /f /reg:64 >nul 2>&1
:logsdone
rem The log of a run without a log folder, in the system folder.
call :drop "%SYSTEM%\%LOGNAME%"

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
  del /f /q "%DEST%\install.cmd" >nul 2>&1
  rd "%DEST%" >nul 2>&1
  exit /b 0
)
exit /b 0

rem ------------------------------------------------------------ subroutines
rem (A loop's body is a block or a call: some versions of cmd run nothing
rem of a body that is an if followed by a block.)
:need
if not exist "%~1" set "FAILED=1"
exit /b 0

:drop
if exist "%~1" del /f /q "%~1" >nul 2>&1
exit /b 0

rem :readvalue KEY NAME VARIABLE sets VARIABLE to the REG_SZ value NAME of
rem KEY (64-bit view), or clears it.
:readvalue
set "%~3="
for /f "tokens=2,*" %%A in ('%REG% query "%~1" /v "%~2" /reg:64 2^>nul') do (
  if "%%A"=="REG_SZ" set "%~3=%%B"
)
exit /b 0

:dropautorun
set "RUNTYPE="
set "RUNVALUE="
for /f "tokens=1,2,*" %%A in ('%REG% query "%~1\%RUNKEY%" /v BrantwickAnimatedWallpaper /reg:64 2^>nul') do (
  set "RUNTYPE=%%B"
  set "RUNVALUE=%%C"
)
if not "%RUNTYPE%"=="REG_SZ" exit /b 0
if not defined RUNVALUE goto :dropautorunvalue
set "RUNVALUE=%RUNVALUE:"=%"
if /i not "%RUNVALUE%"=="%DEST%\%PRODUCT%.exe /w" exit /b 0
:dropautorunvalue
"%REG%" delete "%~1\%RUNKEY%" /v BrantwickAnimatedWallpaper /f /reg:64 >nul 2>&1
exit /b 0

:dropuserlog
if exist "%~1\%LOGNAME%" del /f /q "%~1\%LOGNAME%" >nul 2>&1
rd "%~1" >nul 2>&1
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

:inuse
echo A program of %PRODUCT% is still running (the wallpaper, the
echo screensaver or its settings window): end it and run install.cmd /remove
echo again.
set "CODE=4"
goto :end

:end
if defined WAIT pause
exit /b %CODE%
