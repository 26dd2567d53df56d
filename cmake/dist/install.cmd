@echo off
rem Installs Orvane Clock 3D Screensaver for every user of this computer.
rem Run it once, as an administrator ("Run as administrator" in its context
rem menu), from the folder the zip was unpacked into: the programs stay in
rem that folder. It
rem   - copies the screensaver module into the Windows system folder, where
rem     Windows lists screen savers and the engine opens the settings from;
rem   - writes that folder as AppPath to the product's key, where the module
rem     looks for the engine;
rem   - unless the maker's key already names a log folder, makes one that
rem     every user may write and names it there (LogsRootDir).
setlocal EnableExtensions
set "PRODUCT=Orvane Clock 3D Screensaver"
set "MAKERKEY=HKLM\Software\Brantwick"
set "KEY=HKLM\Software\Brantwick\%PRODUCT%"
set "HERE=%~dp0"
if "%HERE:~-1%"=="\" set "HERE=%HERE:~0,-1%"

rem The 64-bit system folder, also when a 32-bit program started this
rem script (which would see SysWOW64 under the name System32).
set "SYSTEM=%SystemRoot%\System32"
if exist "%SystemRoot%\Sysnative\reg.exe" set "SYSTEM=%SystemRoot%\Sysnative"

if not exist "%HERE%\%PRODUCT%.exe" goto :incomplete
if not exist "%HERE%\%PRODUCT%.scr" goto :incomplete

rem The product's key is machine-wide: writing it needs an administrator,
rem so it is tried first.
"%SYSTEM%\reg.exe" add "%KEY%" /v AppPath /t REG_SZ /d "%HERE%" /f /reg:64 >nul 2>&1
if errorlevel 1 goto :notadmin

copy /y "%HERE%\%PRODUCT%.scr" "%SYSTEM%\%PRODUCT%.scr" >nul
if errorlevel 1 goto :copyfailed
if not exist "%SYSTEM%\%PRODUCT%.scr" goto :copyfailed

"%SYSTEM%\reg.exe" query "%MAKERKEY%" /v LogsRootDir /reg:64 >nul 2>&1
if not errorlevel 1 goto :done
set "LOGS=%ProgramData%\Brantwick\Logs"
if not exist "%LOGS%" mkdir "%LOGS%"
rem Users (S-1-5-32-545, whatever its name in this language) may write and
rem replace the log, which every run starts anew.
"%SYSTEM%\icacls.exe" "%LOGS%" /grant "*S-1-5-32-545:(OI)(CI)M" >nul 2>&1
"%SYSTEM%\reg.exe" add "%MAKERKEY%" /v LogsRootDir /t REG_SZ /d "%LOGS%" /f /reg:64 >nul 2>&1

:done
echo %PRODUCT% is installed:
echo   the screensaver module: %SYSTEM%\%PRODUCT%.scr
echo   the programs: %HERE%
echo Choose "%PRODUCT%" in the Screen Saver Settings of Windows.
exit /b 0

:incomplete
echo "%PRODUCT%.exe" and "%PRODUCT%.scr" must lie beside install.cmd:
echo unpack the whole zip into one folder and run install.cmd from there.
exit /b 2

:notadmin
echo Installing needs an administrator: right-click install.cmd and choose
echo "Run as administrator".
exit /b 5

:copyfailed
echo Could not copy "%PRODUCT%.scr" into %SYSTEM%.
exit /b 3
