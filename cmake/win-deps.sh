#!/usr/bin/env bash
# Cross-builds the libraries of the Windows build with MinGW-w64 from Debian's
# own source packages (the same versions the Winelib build links), as static
# libraries, into one prefix:
#   cmake/win-deps.sh PREFIX
# Each library is built once; a finished one leaves PREFIX/.done-NAME and is
# skipped on the next run. Only the parts the programs use are built.
# The libraries do not need each other (but vorbis, which needs ogg), so they
# build side by side: most of a library's build is a serial configure step or
# a serial makefile stage, which leaves processors free for the others. Each
# writes its output to PREFIX/src/NAME.log, shown when it fails.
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
# -O2, as Debian builds the same libraries for the Winelib build (CMake's
# Release would be -O3, which costs more compile time for no need of ours).
common_cmake=(-G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
              -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
              -DCMAKE_INSTALL_PREFIX="$prefix" -DORVANE_WIN_DEPS="$prefix" -DBUILD_SHARED_LIBS=OFF
              -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)

# The folder of Debian's unpacked source package NAME (patches applied).
unpack() {
  find "$src" -maxdepth 1 -type d -name "$1-*" | head -n1
}

built() { [ -f "$prefix/.done-$1" ]; }
finish() { touch "$prefix/.done-$1"; echo "win-deps: $1 built"; }

# The source packages of every library still to build, fetched in one go.
fetch=()
for pair in protobuf:protobuf luajit:luajit ogg:libogg vorbis:libvorbis curl:curl \
            tinyxml:tinyxml pugixml:pugixml googletest:googletest; do
  lib=${pair%%:*} package=${pair#*:}
  if ! built "$lib" && [ -z "$(unpack "$package")" ]; then
    fetch+=("$package")
  fi
done
if [ ${#fetch[@]} -gt 0 ]; then
  (cd "$src" && apt-get source -qq "${fetch[@]}" >/dev/null 2>&1) || {
    echo "win-deps: cannot fetch the sources of ${fetch[*]} (is the deb-src entry set up? run ./setup.sh)" >&2
    exit 1
  }
fi

# boost and nlohmann-json are headers only: the Debian packages' own, as the
# Winelib build reads them.
for h in boost nlohmann; do
  [ -e "$prefix/include/$h" ] || ln -s "/usr/include/$h" "$prefix/include/$h"
done

# protobuf: the runtime library only; the host protoc of the same version
# generates the code.
build_protobuf() {
  local d
  d="$(unpack protobuf)"
  cmake -S "$d" -B "$d/_win" "${common_cmake[@]}" -Dprotobuf_BUILD_TESTS=OFF \
    -Dprotobuf_BUILD_PROTOC_BINARIES=OFF -Dprotobuf_BUILD_LIBPROTOC=OFF -Dprotobuf_WITH_ZLIB=OFF \
    -Dprotobuf_MSVC_STATIC_RUNTIME=OFF -Dprotobuf_INSTALL=ON
  cmake --build "$d/_win" -j"$jobs" --target libprotobuf -- --no-print-directory
  cp "$d/_win/libprotobuf.a" "$prefix/lib/"
  (cd "$d/src" && find google \( -name '*.h' -o -name '*.inc' \) -exec cp --parents {} "$prefix/include/" \;)
}

# LuaJIT: its own makefile knows the cross build.
build_luajit() {
  local d
  d="$(unpack luajit)"
  make -C "$d" -j"$jobs" HOST_CC=gcc CROSS=$host- TARGET_SYS=Windows BUILDMODE=static \
    CC=gcc TARGET_CFLAGS="$map"
  cp "$d/src/libluajit.a" "$prefix/lib/libluajit-5.1.a"
  mkdir -p "$prefix/include/luajit-2.1"
  cp "$d"/src/{lua.h,lualib.h,lauxlib.h,luaconf.h,lua.hpp,luajit.h} "$prefix/include/luajit-2.1/"
}

build_ogg() {
  local d
  d="$(unpack libogg)"
  cmake -S "$d" -B "$d/_win" "${common_cmake[@]}" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
  cmake --build "$d/_win" -j"$jobs" -- --no-print-directory
  cmake --install "$d/_win"
}

build_vorbis() {
  local d
  d="$(unpack libvorbis)"
  cmake -S "$d" -B "$d/_win" "${common_cmake[@]}" -DOGG_ROOT="$prefix" -DBUILD_TESTING=OFF \
    -DCMAKE_PREFIX_PATH="$prefix"
  cmake --build "$d/_win" -j"$jobs" -- --no-print-directory
  cmake --install "$d/_win"
}

# libcurl with the Windows TLS stack; the programs send mail over SMTP with it.
build_curl() {
  local d
  d="$(unpack curl)"
  cmake -S "$d" -B "$d/_win" "${common_cmake[@]}" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_TELNET=ON \
    -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_TFTP=ON -DCURL_DISABLE_GOPHER=ON -DCURL_DISABLE_RTSP=ON \
    -DCURL_DISABLE_MQTT=ON -DCURL_DISABLE_IMAP=ON -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_FTP=ON \
    -DCURL_DISABLE_FILE=ON -DCURL_DISABLE_SMB=ON
  cmake --build "$d/_win" -j"$jobs" --target libcurl -- --no-print-directory
  cmake --install "$d/_win"
}

# TinyXML: four sources, with the STL interface as Debian builds it.
build_tinyxml() {
  local d f objs=()
  d="$(unpack tinyxml)"
  for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
    $CXX -O2 $map -DTIXML_USE_STL -c "$d/$f.cpp" -o "$d/$f.o"
    objs+=("$d/$f.o")
  done
  rm -f "$prefix/lib/libtinyxml.a"
  $AR rcs "$prefix/lib/libtinyxml.a" "${objs[@]}"
  cp "$d/tinyxml.h" "$d/tinystr.h" "$prefix/include/"
}

build_pugixml() {
  local d
  d="$(unpack pugixml)"
  $CXX -O2 $map -c "$d/src/pugixml.cpp" -o "$d/pugixml.o"
  rm -f "$prefix/lib/libpugixml.a"
  $AR rcs "$prefix/lib/libpugixml.a" "$d/pugixml.o"
  cp "$d/src/pugixml.hpp" "$d/src/pugiconfig.hpp" "$prefix/include/"
}

# GoogleTest and GoogleMock, the two libraries the test programs link (they
# bring their own main): not the libraries with a main of the kit's.
build_googletest() {
  local d
  d="$(unpack googletest)"
  cmake -S "$d" -B "$d/_win" "${common_cmake[@]}" -Dgtest_disable_pthreads=OFF
  cmake --build "$d/_win" -j"$jobs" --target gtest gmock -- --no-print-directory
  cp "$(find "$d/_win" -name libgtest.a | head -n1)" "$(find "$d/_win" -name libgmock.a | head -n1)" "$prefix/lib/"
  cp -r "$d/googletest/include/gtest" "$d/googlemock/include/gmock" "$prefix/include/"
}

# Runs build_NAME... one after the other (each unless built already), its
# output in src/NAME.log.
build_in_turn() {
  local lib
  for lib in "$@"; do
    built "$lib" && continue
    # A process of its own, so that the first failing step ends it (a
    # function called as a condition would run on past a failure).
    "build_$lib" >"$src/$lib.log" 2>&1 &
    if ! wait $!; then
      echo "win-deps: $lib failed; the end of src/$lib.log:" >&2
      tail -n 40 "$src/$lib.log" >&2
      return 1
    fi
    finish "$lib"
  done
}

pids=()
for chain in protobuf curl luajit "ogg vorbis" googletest "tinyxml pugixml"; do
  # shellcheck disable=SC2086
  build_in_turn $chain &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
