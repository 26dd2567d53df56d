# The Windows build: Debian's MinGW-w64 cross compiler for 64-bit Windows
# (the posix-threads flavour).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVANE_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW_HOST}-windres)
# The cross-built libraries (cmake/win-deps.sh) are searched beside the
# compiler's own.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_MINGW_HOST} ${ORVANE_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
