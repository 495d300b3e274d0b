#!/usr/bin/env bash
# Builds the C libraries the browser build links (zlib, libzip, OpenSSL's libcrypto, FreeType,
# HarfBuzz, FriBiDi, libspng, libdeflate, libjpeg-turbo, zstd) for wasm with Debian's emscripten, from
# Debian's source packages of the very versions the desktop build links (the -dev packages that
# scripts/setup.sh installs).
#
#   bash scripts/build-wasm-libs.sh [--jobs N] [--print-prefix]
#
# The sources come through an apt configuration of this script's own (deb-src entries made from
# the system's Debian entries, lists and downloads under build/wasm-libs/apt); the system's apt
# configuration is not changed. The result is installed under build/wasm-libs/<key>/prefix, where
# <key> is taken from the source versions, the emscripten version and the recipe number below: a
# run with a key built before only prints the prefix; an interrupted run goes on from the library
# it stopped at. Nothing here is committed.
#
# --print-prefix prints the prefix the build would use and whether it is there (exit 1 when not).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build/wasm-libs
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))  # compile jobs of one library (OpenSSL's run beside the others')
print_prefix=false
while [ $# -gt 0 ]; do
  case $1 in
    --jobs) jobs=$2; shift 2 ;;
    --print-prefix) print_prefix=true; shift ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "build-wasm-libs: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

# -dev package -> the source package that built it, at the installed version.
dev_packages=(zlib1g-dev libzip-dev libssl-dev libfreetype-dev libharfbuzz-dev libfribidi-dev libspng-dev
              libdeflate-dev libturbojpeg0-dev libzstd-dev)
sources=()
for p in "${dev_packages[@]}"; do
  line=$(dpkg-query -W -f='${source:Package}=${source:Version}\n' "$p" 2>/dev/null | head -1) && [ -n "$line" ] ||
    { echo "build-wasm-libs: $p is not installed: run scripts/setup.sh" >&2; exit 1; }
  sources+=("$line")
done
emcc_version=$(emcc --version | head -1)
# Bump when the way a library is built changes: a new key builds everything again.
recipe=2
key=$( (printf '%s\n' "${sources[@]}"; echo "$emcc_version"; echo "recipe $recipe") | sha256sum | cut -c1-16)
prefix=$root/$key/prefix
if $print_prefix; then
  echo "$prefix"
  [ -f "$prefix/.complete" ]
  exit
fi
if [ -f "$prefix/.complete" ]; then
  echo "build-wasm-libs: up to date: $prefix"
  exit 0
fi
start=$SECONDS

# ---- sources, through an apt configuration of our own
apt_dir=$root/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
system_sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$system_sources" ]; then
  sed 's/^Types:.*/Types: deb-src/' "$system_sources" > "$apt_dir/sources.list.d/debian-src.sources"
else
  grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$apt_dir/sources.list.d/debian-src.list"
fi
: > "$apt_dir/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1
          -o "APT::Sandbox::User=$(id -un)" -qq)
if ! ls "$apt_dir/lists/"*Sources* >/dev/null 2>&1; then
  apt-get "${apt_opts[@]}" update
fi
src=$root/$key/src
mkdir -p "$src"
(cd "$src" && for s in "${sources[@]}"; do
   name=${s%%=*}
   ls -d "$src/$name"-*/ >/dev/null 2>&1 && continue
   apt-get "${apt_opts[@]}" source --download-only "$s" >/dev/null
   dsc=$(ls "$name"_*.dsc | head -1)
   dpkg-source --no-check -x "$dsc" >/dev/null
 done)
dir_of() { ls -d "$src/$1"-*/ | head -1; }

build=$root/$key/build
mkdir -p "$build" "$prefix/lib" "$prefix/include"
# Debian's emscripten optimises JavaScript with Debian's node-acorn (CMake's checks link programs).
export NODE_PATH=/usr/share/nodejs
common_flags="-O2 -fPIC"
done_before() { [ -f "$build/$1.done" ]; }
cmake_lib() {  # cmake_lib NAME SOURCE-DIR ARGS...
  local name=$1 dir=$2
  shift 2
  done_before "$name" && return
  echo "build-wasm-libs: $name"
  emcmake cmake -S "$dir" -B "$build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_FLAGS="$common_flags" -DCMAKE_CXX_FLAGS="$common_flags" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" "$@" >"$build/$name.log" 2>&1 ||
    { tail -30 "$build/$name.log"; exit 1; }
  cmake --build "$build/$name" -j "$jobs" >>"$build/$name.log" 2>&1 && cmake --install "$build/$name" >>"$build/$name.log" 2>&1 ||
    { tail -30 "$build/$name.log"; exit 1; }
  touch "$build/$name.done"
}
# Compiles the listed C files of a library into lib/libNAME.a.
cc_lib() {  # cc_lib NAME FLAGS -- FILES...
  local name=$1
  shift
  done_before "$name" && return
  local flags=()
  while [ "$1" != -- ]; do flags+=("$1"); shift; done
  shift
  echo "build-wasm-libs: $name"
  local out=$build/$name
  mkdir -p "$out"
  local objects=() f
  for f in "$@"; do objects+=("$out/$(basename "$(dirname "$f")")-$(basename "${f%.*}").o"); done
  for i in "${!objects[@]}"; do
    echo "emcc $common_flags ${flags[*]} -c ${*:$((i + 1)):1} -o ${objects[$i]}"
  done | xargs -P "$jobs" -I{} sh -c '{}' >"$build/$name.log" 2>&1 || { tail -30 "$build/$name.log"; exit 1; }
  rm -f "$prefix/lib/lib$name.a"
  emar rcs "$prefix/lib/lib$name.a" "${objects[@]}"
  touch "$build/$name.done"
}

# OpenSSL: libcrypto with what the engine uses (MD5, SHA-256, Ed25519, base64, the random
# generator keygen draws from); no assembly, threads, sockets, modules or other algorithms. It
# builds alone, beside the libraries below (their configure steps leave cores idle).
openssl_build() {
  local o ob=$build/openssl
  o=$(dir_of openssl)
  rm -rf "$ob"
  cp -a "$o" "$ob"
  (cd "$ob" && CC=emcc AR=emar RANLIB=emranlib CFLAGS="$common_flags" ./Configure linux-generic32 no-asm no-threads \
     no-shared no-dso no-engine no-sock no-ui-console no-tests no-async no-afalgeng no-secure-memory no-legacy \
     no-aria no-bf no-blake2 no-camellia no-cast no-chacha no-cmac no-cms no-comp no-ct no-des no-dh no-dsa no-ec2m \
     no-gost no-idea no-md4 no-mdc2 no-ocb no-ocsp no-poly1305 no-rc2 no-rc4 no-rmd160 no-scrypt no-seed no-siphash \
     no-siv no-sm2 no-sm3 no-sm4 no-srp no-srtp no-ts no-whirlpool no-multiblock no-psk no-ssl no-tls no-dtls \
     --prefix="$prefix" --libdir=lib &&
   make -j "$jobs" build_generated && make -j "$jobs" libcrypto.a) >"$build/openssl.log" 2>&1 || return 1
  cp "$ob/libcrypto.a" "$prefix/lib/"
  mkdir -p "$prefix/include/openssl"
  cp "$ob"/include/openssl/*.h "$prefix/include/openssl/"
  touch "$build/openssl.done"
}
openssl_pid=""
trap 'wait' EXIT  # a failure below still lets OpenSSL's build end first
if ! done_before openssl; then
  echo "build-wasm-libs: openssl (libcrypto)"
  openssl_build &
  openssl_pid=$!
fi

# zlib
z=$(dir_of zlib)
cc_lib z -DHAVE_UNISTD_H -I"$z" -- "$z"/{adler32,compress,crc32,deflate,gzclose,gzlib,gzread,gzwrite,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
cp "$z"/zlib.h "$z"/zconf.h "$prefix/include/"

# CMake's type-size checks read the sizes out of a compiled program, which a wasm link does not
# hold where they look: wasm32's sizes, given.
wasm32_type_sizes=(-DHAVE___INT8_LIBZIP= -DHAVE___INT16_LIBZIP= -DHAVE___INT32_LIBZIP= -DHAVE___INT64_LIBZIP=)
for t in INT8_T:1 UINT8_T:1 INT16_T:2 UINT16_T:2 INT32_T:4 UINT32_T:4 INT64_T:8 UINT64_T:8 SHORT:2 INT:4 LONG:4 LONG_LONG:8; do
  wasm32_type_sizes+=("-DHAVE_${t%%:*}_LIBZIP=TRUE" "-D${t%%:*}_LIBZIP=${t#*:}")
done
wasm32_type_sizes+=(-DHAVE_SIZEOF_OFF_T=TRUE -DSIZEOF_OFF_T=8 -DHAVE_SIZEOF_SIZE_T=TRUE -DSIZEOF_SIZE_T=4)
# libzip's other checks, as emscripten's C library answers them (each one a program linked with
# emcc and node, seconds apiece): given, so its configure runs no program.
libzip_checks=()
for have in EXPLICIT_BZERO FILENO FSEEKO FTELLO INTTYPES_H_LIBZIP LOCALTIME_R NULLABLE SNPRINTF STDBOOL_H STDDEF_H \
            STDINT_H STDINT_H_LIBZIP STRCASECMP STRDUP STRINGS_H STRTOLL STRTOULL SYS_TYPES_H SYS_TYPES_H_LIBZIP UNISTD_H; do
  libzip_checks+=("-DHAVE_$have=1")
done
for lack in ARC4RANDOM CLONEFILE EXPLICIT_MEMSET FICLONERANGE FTS_H GETPROGNAME LIB_FTS SETMODE STRICMP _CLOSE _DUP \
            _FDOPEN _FILENO _SETMODE _SNPRINTF _STRDUP _STRICMP _STRTOI64 _STRTOUI64 _UNLINK; do
  libzip_checks+=("-DHAVE_$lack=")
done
libzip_checks+=(-DWORDS_BIGENDIAN=0 -DFTS_LIB=)

# libzip (no encryption, bzip2, lzma or zstd: bundles are deflate or stored)
cmake_lib libzip "$(dir_of libzip)" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" "${wasm32_type_sizes[@]}" "${libzip_checks[@]}"

# libspng (zlib)
s=$(dir_of libspng)
cc_lib spng -I"$prefix/include" -- "$s"/spng/spng.c
cp "$s"/spng/spng.h "$prefix/include/"

# libdeflate
d=$(dir_of libdeflate)
cc_lib deflate -I"$d" -- "$d"/lib/*.c "$d"/lib/x86/*.c "$d"/lib/arm/*.c
cp "$d"/libdeflate.h "$prefix/include/"

# zstd (delta patches): its library alone, without assembly or threads
zs=$(dir_of libzstd)
cc_lib zstd -DZSTD_DISABLE_ASM -DZSTD_MULTITHREAD=0 -DXXH_NAMESPACE=ZSTD_ -I"$zs/lib" -I"$zs/lib/common" -- \
  "$zs"/lib/common/*.c "$zs"/lib/compress/*.c "$zs"/lib/decompress/*.c
cp "$zs"/lib/zstd.h "$zs"/lib/zstd_errors.h "$zs"/lib/zdict.h "$prefix/include/"

# libjpeg-turbo, its TurboJPEG API, no SIMD
cmake_lib libjpeg-turbo "$(dir_of libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DHAVE_SIZE_T=TRUE -DSIZE_T=4 \
  -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4

# FreeType, on the zlib above (its own copy would clash with it); no PNG or Brotli: the fonts are
# TrueType / OpenType
cmake_lib freetype "$(dir_of freetype)" -DFT_REQUIRE_ZLIB=ON -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON

# HarfBuzz: its one-file build, with FreeType
if ! done_before harfbuzz; then
  h=$(dir_of harfbuzz)
  echo "build-wasm-libs: harfbuzz"
  mkdir -p "$build/harfbuzz" "$prefix/include/harfbuzz"
  em++ $common_flags -std=c++17 -fno-exceptions -fno-rtti -DHAVE_FREETYPE=1 -DHB_NO_MT -I"$prefix/include/freetype2" \
    -c "$h/src/harfbuzz.cc" -o "$build/harfbuzz/harfbuzz.o" >"$build/harfbuzz.log" 2>&1 || { tail -30 "$build/harfbuzz.log"; exit 1; }
  rm -f "$prefix/lib/libharfbuzz.a"
  emar rcs "$prefix/lib/libharfbuzz.a" "$build/harfbuzz/harfbuzz.o"
  cp "$h"/src/hb.h "$h"/src/hb-*.h "$prefix/include/harfbuzz/"
  touch "$build/harfbuzz.done"
fi

# FriBiDi: its Unicode tables are generated by small programs of its own, built for this machine
if ! done_before fribidi-tables; then
  f=$(dir_of fribidi)
  fb=$build/fribidi
  mkdir -p "$fb/gen" "$prefix/include/fribidi"
  printf '#define %s 1\n' HAVE_STDLIB_H HAVE_STRING_H HAVE_STRINGIZE HAVE_MEMORY_H HAVE_STRINGS_H STDC_HEADERS \
    > "$fb/config.h"
  version=$(sed -n "s/.*version *: *'\([0-9.]*\)'.*/\1/p" "$f/meson.build" | head -1)
  major=${version%%.*}; rest=${version#*.}; minor=${rest%%.*}; micro=${rest#*.}
  sed -e "s/@FRIBIDI_VERSION@/$version/; s/@FRIBIDI_MAJOR_VERSION@/$major/; s/@FRIBIDI_MINOR_VERSION@/$minor/" \
      -e "s/@FRIBIDI_MICRO_VERSION@/$micro/; s/@FRIBIDI_INTERFACE_VERSION@/4/; s/@FRIBIDI_SIZEOF_INT@/4/" \
      -e "s/@SIZEOF_INT@/4/; s/@PACKAGE@/fribidi/; s/@PACKAGE_NAME@/GNU FriBidi/; s/@PACKAGE_BUGREPORT@//" \
      -e "s/@[A-Z_]*@//" "$f/lib/fribidi-config.h.in" > "$fb/fribidi-config.h"
  gen() {  # gen PROGRAM-DIR PROGRAM OUTPUT ARGS...
    local d=$1 p=$2 o=$3
    shift 3
    cc -O1 -DHAVE_CONFIG_H -I"$fb" -I"$f/lib" -I"$f/gen.tab" -o "$fb/gen/$p" "$f/gen.tab/$p.c" "$f/gen.tab/packtab.c" 2>/dev/null ||
      cc -O1 -DHAVE_CONFIG_H -I"$fb" -I"$f/lib" -I"$f/gen.tab" -o "$fb/gen/$p" "$f/gen.tab/$p.c"
    "$fb/gen/$p" "$@" > "$fb/$o"
  }
  u=$f/gen.tab/unidata
  gen gen.tab gen-unicode-version fribidi-unicode-version.h "$u/ReadMe.txt" "$u/BidiMirroring.txt" gen-unicode-version
  gen gen.tab gen-bidi-type-tab bidi-type.tab.i 2 "$u/UnicodeData.txt" gen-bidi-type-tab
  gen gen.tab gen-joining-type-tab joining-type.tab.i 2 "$u/UnicodeData.txt" "$u/ArabicShaping.txt" gen-joining-type-tab
  gen gen.tab gen-arabic-shaping-tab arabic-shaping.tab.i 2 "$u/UnicodeData.txt" gen-arabic-shaping-tab
  gen gen.tab gen-mirroring-tab mirroring.tab.i 2 "$u/BidiMirroring.txt" gen-mirroring-tab
  gen gen.tab gen-brackets-tab brackets.tab.i 2 "$u/BidiBrackets.txt" "$u/UnicodeData.txt" gen-brackets-tab
  gen gen.tab gen-brackets-type-tab brackets-type.tab.i 2 "$u/BidiBrackets.txt" gen-brackets-type-tab
  cc_lib fribidi -DHAVE_CONFIG_H -I"$fb" -I"$f/lib" -- "$f"/lib/*.c
  cp "$f"/lib/fribidi*.h "$prefix/include/fribidi/"
  cp "$fb/fribidi-config.h" "$fb/fribidi-unicode-version.h" "$prefix/include/fribidi/"
  touch "$build/fribidi-tables.done"
fi

if [ -n "$openssl_pid" ] && ! wait "$openssl_pid"; then
  tail -30 "$build/openssl.log"
  exit 1
fi

printf '%s\n' "${sources[@]}" > "$prefix/.complete"
echo "build-wasm-libs: built in $((SECONDS - start)) s: $prefix"
