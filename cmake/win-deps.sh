#!/usr/bin/env bash
# Cross-builds the libraries of the Windows build with MinGW-w64 from Debian's
# own source packages (the same versions the Winelib build links), as static
# libraries, into one prefix:
#   cmake/win-deps.sh PREFIX
# Each library is built once; a finished one leaves PREFIX/.done-NAME and is
# skipped on the next run. Only the parts the programs use are built.
set -euo pipefail
prefix="$(mkdir -p "$1" && cd "$1" && pwd)"
src="$prefix/src"
mkdir -p "$src" "$prefix/lib" "$prefix/include"
host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
# The libraries' texts (assertions, log lines) name their sources relative to
# this folder, not by a path of the machine that built them.
map="-ffile-prefix-map=$src/="
export CFLAGS="$map" CXXFLAGS="$map"
jobs="$(nproc)"
toolchain="$(cd "$(dirname "$0")" && pwd)/mingw-toolchain.cmake"
common_cmake=(-G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
              -DCMAKE_INSTALL_PREFIX="$prefix" -DORVANE_WIN_DEPS="$prefix" -DBUILD_SHARED_LIBS=OFF
              -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)

# Unpacks Debian's source package NAME (patches applied) and prints its folder.
unpack() {
  local name=$1
  local dir
  dir="$(find "$src" -maxdepth 1 -type d -name "$name-*" | head -n1)"
  if [ -z "$dir" ]; then
    (cd "$src" && apt-get source -qq "$name" >/dev/null 2>&1 ||
       { echo "win-deps: cannot fetch the source of $name (is the deb-src entry set up? run ./setup.sh)" >&2; exit 1; })
    dir="$(find "$src" -maxdepth 1 -type d -name "$name-*" | head -n1)"
  fi
  echo "$dir"
}

built() { [ -f "$prefix/.done-$1" ]; }
finish() { touch "$prefix/.done-$1"; echo "win-deps: $1 built"; }

# boost and nlohmann-json are headers only: the Debian packages' own, as the
# Winelib build reads them.
for h in boost nlohmann; do
  [ -e "$prefix/include/$h" ] || ln -s "/usr/include/$h" "$prefix/include/$h"
done

# protobuf: the runtime library only; the host protoc of the same version
# generates the code.
if ! built protobuf; then
  d="$(unpack protobuf)"
  cmake -S "$d" -B "$d/_win" "${common_cmake[@]}" -Dprotobuf_BUILD_TESTS=OFF \
    -Dprotobuf_BUILD_PROTOC_BINARIES=OFF -Dprotobuf_BUILD_LIBPROTOC=OFF -Dprotobuf_WITH_ZLIB=OFF \
    -Dprotobuf_MSVC_STATIC_RUNTIME=OFF -Dprotobuf_INSTALL=ON >/dev/null
  cmake --build "$d/_win" -j"$jobs" --target libprotobuf -- --no-print-directory >/dev/null
  cp "$d/_win/libprotobuf.a" "$prefix/lib/"
  (cd "$d/src" && find google \( -name '*.h' -o -name '*.inc' \) -exec cp --parents {} "$prefix/include/" \;)
  finish protobuf
fi

# LuaJIT: its own makefile knows the cross build.
if ! built luajit; then
  d="$(unpack luajit)"
  make -C "$d" -j"$jobs" HOST_CC=gcc CROSS=$host- TARGET_SYS=Windows BUILDMODE=static \
    CC=gcc TARGET_CFLAGS="$map" >/dev/null
  cp "$d/src/libluajit.a" "$prefix/lib/libluajit-5.1.a"
  mkdir -p "$prefix/include/luajit-2.1"
  cp "$d"/src/{lua.h,lualib.h,lauxlib.h,luaconf.h,lua.hpp,luajit.h} "$prefix/include/luajit-2.1/"
  finish luajit
fi

if ! built ogg; then
  d="$(unpack libogg)"
  cmake -S "$d" -B "$d/_win" "${common_cmake[@]}" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$d/_win" -j"$jobs" -- --no-print-directory >/dev/null
  cmake --install "$d/_win" >/dev/null
  finish ogg
fi

if ! built vorbis; then
  d="$(unpack libvorbis)"
  cmake -S "$d" -B "$d/_win" "${common_cmake[@]}" -DOGG_ROOT="$prefix" -DBUILD_TESTING=OFF \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$d/_win" -j"$jobs" -- --no-print-directory >/dev/null
  cmake --install "$d/_win" >/dev/null
  finish vorbis
fi

# libcurl with the Windows TLS stack; the programs send mail over SMTP with it.
if ! built curl; then
  d="$(unpack curl)"
  cmake -S "$d" -B "$d/_win" "${common_cmake[@]}" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_TELNET=ON \
    -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_TFTP=ON -DCURL_DISABLE_GOPHER=ON -DCURL_DISABLE_RTSP=ON \
    -DCURL_DISABLE_MQTT=ON -DCURL_DISABLE_IMAP=ON -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_FTP=ON \
    -DCURL_DISABLE_FILE=ON -DCURL_DISABLE_SMB=ON >/dev/null
  cmake --build "$d/_win" -j"$jobs" --target libcurl -- --no-print-directory >/dev/null
  cmake --install "$d/_win" >/dev/null
  finish curl
fi

# TinyXML: four sources, with the STL interface as Debian builds it.
if ! built tinyxml; then
  d="$(unpack tinyxml)"
  objs=()
  for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
    $CXX -O2 $map -DTIXML_USE_STL -c "$d/$f.cpp" -o "$d/$f.o"
    objs+=("$d/$f.o")
  done
  rm -f "$prefix/lib/libtinyxml.a"
  $AR rcs "$prefix/lib/libtinyxml.a" "${objs[@]}"
  cp "$d/tinyxml.h" "$d/tinystr.h" "$prefix/include/"
  finish tinyxml
fi

if ! built pugixml; then
  d="$(unpack pugixml)"
  $CXX -O2 $map -c "$d/src/pugixml.cpp" -o "$d/pugixml.o"
  rm -f "$prefix/lib/libpugixml.a"
  $AR rcs "$prefix/lib/libpugixml.a" "$d/pugixml.o"
  cp "$d/src/pugixml.hpp" "$d/src/pugiconfig.hpp" "$prefix/include/"
  finish pugixml
fi

if ! built googletest; then
  d="$(unpack googletest)"
  cmake -S "$d" -B "$d/_win" "${common_cmake[@]}" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$d/_win" -j"$jobs" -- --no-print-directory >/dev/null
  cmake --install "$d/_win" >/dev/null
  finish googletest
fi
