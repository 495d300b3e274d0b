#!/usr/bin/env bash
# The SDK from a module author's side, in a temporary folder:
#   1. cmake --install BUILD --prefix prefix: the layout (headers only under include/orvane, the
#      versioned library, the tools finding prefix/lib through their RPATH, the CMake package,
#      orvane.pc), --version of the tools;
#   2. every installed header compiles with the flags of `pkg-config --cflags orvane`;
#   3. samples/module configured and built against the prefix (find_package + orvane_add_module)
#      twice, as MyGame 1.0.0 and 1.0.1; the build tree's own sanitizer flags reach it through
#      Orvane::orvane;
#   4. a package carrying 1.0.0 and a release of 1.0.1 made with the installed orvane-publish,
#      served by the installed orvane-serve; the installed orvane-player boots, downloads 1.0.1
#      and runs its Entry.Run.
#
#   bash ModuleTest.sh BUILD_DIR SAMPLE_DIR VERSION CMAKE GENERATOR MAKE_PROGRAM CXX [EMULATOR TOOLCHAIN]
#
# For a build for another CPU, EMULATOR runs its programs (its words joined by '|', as
# "qemu-aarch64-static|-L|/") and TOOLCHAIN is the toolchain file the module is configured with.
set -euo pipefail

build=$1 sample=$2 version=$3 cmake=$4 generator=$5 make_program=$6 cxx=$7
emulator=() toolchain=()
if [ -n "${8:-}" ]; then IFS='|' read -r -a emulator <<<"$8"; fi
if [ -n "${9:-}" ]; then toolchain=(-DCMAKE_TOOLCHAIN_FILE="$9"); fi
# Runs one of the build's programs (under the emulator in a cross build).
target() { "${emulator[@]}" "$@"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-sdk.XXXXXX")
prefix=$work/prefix
server_pid=""

cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "sdk test: FAILED: $*" >&2
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/serve-free-port.sh"
# Runs a step with its output in work/NAME.log, shown when it fails.
run() {
  local name=$1
  shift
  "$@" >"$work/$name.log" 2>&1 || { cat "$work/$name.log" >&2; fail "$name: $*"; }
}

echo "== install into $prefix"
run install "$cmake" --install "$build" --prefix "$prefix"
for file in include/orvane/engine/core/Object.h include/orvane/launcher/boot/LoadHotDataDll.h \
  include/orvane/engine/platform/Export.h lib/liborvane.so lib/cmake/Orvane/OrvaneConfig.cmake \
  lib/cmake/Orvane/OrvaneConfigVersion.cmake lib/cmake/Orvane/OrvaneTargets.cmake \
  lib/cmake/Orvane/OrvaneModule.cmake lib/pkgconfig/orvane.pc bin/orvane-player bin/orvane-publish bin/orvane-serve; do
  [ -e "$prefix/$file" ] || fail "the install has no $file"
done
others=$(find "$prefix/include" -type f ! -name '*.h')
[ -z "$others" ] || fail "files other than headers installed: $others"
[ -e "$prefix/lib/liborvane.so.$version" ] || fail "no lib/liborvane.so.$version: $(ls "$prefix/lib")"
soname=$(readelf -d "$prefix/lib/liborvane.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ -n "$soname" ] && [ -e "$prefix/lib/$soname" ] || fail "soname \"$soname\" has no file in lib/"
# The folder the loader finds liborvane.so in for an executable or library.
# The program's own loader lists what it loads (ldd, which runs the host's loader, cannot for
# another CPU's program).
list_loaded() {
  local loader
  loader=$(readelf -l "$1" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
  target "$loader" --list "$1"
}
orvane_lib_dir() {
  local found
  found=$(list_loaded "$1" | sed -n 's/^[[:space:]]*liborvane\.so[^ ]* => \([^ ]*\) .*/\1/p')
  [ -n "$found" ] && dirname "$(readlink -f "$found")"
}
lib_dir=$(readlink -f "$prefix/lib")
for tool in orvane-player orvane-publish; do
  [ "$(orvane_lib_dir "$prefix/bin/$tool")" = "$lib_dir" ] ||
    fail "$tool does not find liborvane.so in $prefix/lib: $(list_loaded "$prefix/bin/$tool" | grep liborvane)"
done
for tool in orvane-player orvane-publish orvane-serve; do
  said=$(target "$prefix/bin/$tool" --version) || fail "$tool --version exited with $?"
  [ "$said" = "$tool $version" ] || fail "$tool --version said \"$said\", not \"$tool $version\""
  target "$prefix/bin/$tool" --help | grep -q "^Exit codes:" || fail "$tool --help lists no exit codes"
done
rc=0
said=$(target "$prefix/bin/orvane-player" --data "$work/unused" 2>&1) || rc=$?
[ "$rc" -eq 106 ] && [ "${said#orvane-player: --package is required}" != "$said" ] ||
  fail "orvane-player without --package: exit $rc, \"$said\""

echo "== every installed header with pkg-config's flags"
(cd "$prefix/include/orvane" && find engine launcher -name '*.h' | sort | sed 's/.*/#include "&"/') >"$work/all_headers.cpp"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
cflags=$(pkg-config --cflags orvane) || fail "pkg-config --cflags orvane"
# shellcheck disable=SC2086 # the flags are words
run headers "$cxx" $cflags -fsyntax-only "$work/all_headers.cpp"

echo "== samples/module against the prefix, as 1.0.0 and 1.0.1"
for v in 1.0.0 1.0.1; do
  run "configure-$v" "$cmake" -S "$sample" -B "$work/module-$v" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
    "${toolchain[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" -DMYGAME_VERSION="$v"
  run "build-$v" "$cmake" --build "$work/module-$v"
  [ -f "$work/module-$v/libMyGame.so" ] || fail "the module build made no libMyGame.so"
done
# The module needs the installed library by its soname, and the sanitizer runtimes it needs.
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
needed "$work/module-1.0.0/libMyGame.so" | grep -qx "$soname" ||
  fail "libMyGame.so does not need $soname: $(needed "$work/module-1.0.0/libMyGame.so" | tr '\n' ' ')"
for runtime in $(needed "$prefix/lib/liborvane.so" | grep -E '^lib(a|ub)san\.'); do
  needed "$work/module-1.0.0/libMyGame.so" | grep -qx "$runtime" ||
    fail "liborvane.so is built with $runtime, libMyGame.so is not (the sanitizer flags did not reach it)"
done

echo "== publish, serve, boot"
publish=$prefix/bin/orvane-publish
run keygen target "$publish" keygen --out "$work/keys"
mkdir -p "$work/server"
# orvane-serve as serve_on_free_port starts it, under the emulator in a cross build (exec: the
# server's pid is the one the script stops).
installed_serve() { exec "${emulator[@]}" "$prefix/bin/orvane-serve" "$@"; }
serve_on_free_port installed_serve "$work/server" "$work/serve.log"
url="http://127.0.0.1:$port/ClientUpdate"
common=(--platform Android --channel 1)
run release target "$publish" release --server "$work/server/ClientUpdate" "${common[@]}" --version 1.0.1 \
  --module "$work/module-1.0.1/libMyGame.so" --key "$work/keys/release.key"
run package target "$publish" package --out "$work/package" "${common[@]}" --version 1.0.0 \
  --module "$work/module-1.0.0/libMyGame.so" --release-pub "$work/keys/release.pub" --update-url "$url"

rc=0
timeout 60 "${emulator[@]}" "$prefix/bin/orvane-player" --package "$work/package" --data "$work/data" --platform Android \
  --fps 0 --seconds 30 >"$work/player.log" 2>&1 || rc=$?
player_fail() {
  cat "$work/player.log" >&2
  fail "$*"
}
[ "$rc" -eq 0 ] || player_fail "the player exited with $rc"
grep -q "MyGame 1.0.1: Entry.Run" "$work/player.log" || player_fail "MyGame 1.0.1's Entry.Run did not run"
if grep -q "MyGame 1.0.0: Entry.Run" "$work/player.log"; then player_fail "the package's module ran too"; fi
grep -q "MyGame 1.0.1: done after 3 frames" "$work/player.log" || player_fail "the module's component did not run"
grep -q "orvane-player: boot to entry point" "$work/player.log" || player_fail "the player did not report the boot"
echo "sdk test: MyGame 1.0.1, built against $prefix, downloaded from $url and run by the installed player"
