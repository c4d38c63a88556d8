#!/usr/bin/env bash
# Builds zlib, libspng and libjpeg-turbo for WebAssembly from Debian's
# source packages, at the versions of the native packages where those are
# installed (so that a file decodes to the same samples in both builds),
# into a prefix outside the repository's sources:
#   bash web/wasm-deps.sh [PREFIX [--threads]]   (default: build-web/deps)
# With --threads, for a pthreads build of the module (shared memory).
# The prefix gets include/, lib/ and lib/pkgconfig/; a stamp file records the
# versions, and a prefix whose stamp matches is left as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-${GRAYEDGE_WASM_DEPS:-$root/build-web/deps}}
threads=${2:-}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's tools need acorn
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# apt-get source needs deb-src entries: the same archives and suites as the
# binary entries of debian.sources.
sources=/etc/apt/sources.list.d/debian.sources
source_list=/etc/apt/sources.list.d/debian-src.sources
if ! apt-get source --print-uris zlib >/dev/null 2>&1; then
  if [ ! -w /etc/apt/sources.list.d ]; then
    echo "wasm-deps: no deb-src entries, and $source_list cannot be written (run as root)" >&2
    exit 1
  fi
  sed -e 's/^Types: deb$/Types: deb-src/' "$sources" > "$source_list"
  apt-get update -qq
fi
command -v dpkg-source >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq dpkg-dev

# The versions of source package $1 to try: that of the installed binary
# package $2 first, then those the archive lists, newest first.
versions_of() {
  {
    dpkg-query -W -f '${db:Status-Abbrev} ${source:Version}\n' "$2" 2>/dev/null |
      awk '$1 == "ii" { print $2 }'
    apt-cache showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -rV
  } | awk '!seen[$0]++'
}
emcc_version=$(emcc -dumpversion)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Fetches and unpacks source package $1 (binary package $2) at the first
# version the archive serves; prints that version.
fetch() {
  local v
  for v in $(versions_of "$1" "$2"); do
    if apt-get source -qq --download-only "$1=$v" >/dev/null 2>&1; then
      dpkg-source --no-check -x "$1_${v#*:}.dsc" >/dev/null
      echo "$v"
      return 0
    fi
  done
  echo "wasm-deps: no version of the source package $1 can be fetched" >&2
  return 1
}
stamp_of() { echo "emcc $emcc_version ${threads:-} $(versions_of zlib zlib1g | head -1)" \
  "$(versions_of libspng libspng0 | head -1) $(versions_of libjpeg-turbo libjpeg62-turbo | head -1)"; }
stamp=$(stamp_of)
if [ "$(cat "$prefix/stamp" 2>/dev/null)" = "$stamp" ]; then
  echo "wasm-deps: $prefix is up to date"
  exit 0
fi
echo "wasm-deps: fetching the sources of zlib, libspng and libjpeg-turbo"
zlib_version=$(fetch zlib zlib1g)
spng_version=$(fetch libspng libspng0)
jpeg_version=$(fetch libjpeg-turbo libjpeg62-turbo)
rm -rf "$prefix/include" "$prefix/lib"
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
flags="-O2 -msimd128"
[ "$threads" = --threads ] && flags="$flags -pthread"
toolchain=$(dirname "$(readlink -f "$(command -v emcc)")")/cmake/Modules/Platform/Emscripten.cmake

# zlib: its own configure script, run under emconfigure.
(cd zlib-*/ && CFLAGS="$flags" emconfigure ./configure --static --prefix="$prefix" >/dev/null &&
   emmake make -s -j"$jobs" libz.a >/dev/null && emmake make -s install >/dev/null)

# libspng: one C file.
spng_dir=$(echo libspng-*/)
emcc $flags -DSPNG_STATIC -I"$prefix/include" -c "$spng_dir/spng/spng.c" -o spng.o
emar rcs "$prefix/lib/libspng.a" spng.o
cp "$spng_dir/spng/spng.h" "$prefix/include/"
upstream_spng=${spng_version%%-*}
cat > "$prefix/lib/pkgconfig/spng.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: spng
Description: PNG decoding and encoding library (WebAssembly build)
Version: ${upstream_spng#*:}
Requires: zlib
Cflags: -I\${includedir} -DSPNG_STATIC
Libs: -L\${libdir} -lspng
EOF

# libjpeg-turbo: CMake, the portable C code (its SIMD is x86 and Arm code).
# Its size checks would run a test program, which fails under emcmake's
# emulator settings: wasm32 has a 4-byte size_t and long.
cmake -S libjpeg-turbo-*/ -B jpeg-build -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" \
  -DSIZE_T=4 -DHAVE_SIZE_T=TRUE -DUNSIGNED_LONG=4 -DHAVE_UNSIGNED_LONG=TRUE \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DWITH_JPEG8=OFF >/dev/null
cmake --build jpeg-build -j"$jobs" --target jpeg-static >/dev/null
cp jpeg-build/libjpeg.a "$prefix/lib/"
cp libjpeg-turbo-*/jpeglib.h libjpeg-turbo-*/jmorecfg.h libjpeg-turbo-*/jerror.h \
  jpeg-build/jconfig.h "$prefix/include/"

echo "$stamp" > "$prefix/stamp"
echo "wasm-deps: built in $prefix: zlib $zlib_version, libspng $spng_version, libjpeg-turbo $jpeg_version"
