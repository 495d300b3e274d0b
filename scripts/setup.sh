#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Idempotent: only missing packages are installed; the package lists are refreshed once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev llvm
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libzip-dev libstb-dev
  libspng-dev libturbojpeg0-dev zlib1g-dev libdeflate-dev
  libcli11-dev libcpp-httplib-dev
  libzstd-dev zstd bsdiff
  libfreetype-dev libharfbuzz-dev fonts-dejavu-core fonts-droid-fallback
  libfribidi-dev fonts-noto-core fonts-noto-color-emoji libharfbuzz-bin
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libtinygltf-dev assimp-testmodels
  openjdk-17-jdk-headless
  libsdl2-dev libx11-dev xvfb xdotool
  lld nginx-light curl python3 unzip
  emscripten chromium-headless-shell
)

# npm installs the glTF validator the tests use (scripts/validate-gltf.sh). Debian's nodejs comes
# without it; a Node.js installed from elsewhere may bring its own, which Debian's npm would clash with.
command -v npm >/dev/null || packages+=(npm)

# The ARM64 build (cmake/toolchains/aarch64-linux-gnu.cmake, scripts/test-arm64.sh): Debian's cross
# compilers, qemu-user to run what it builds, and the arm64 builds of the libraries from Debian's
# multiarch archive (and the arm64 JVM for the Java bridge's tests); only on an x86-64 machine.
arm64_packages=(
  crossbuild-essential-arm64 qemu-user-static
  libcurl4-openssl-dev:arm64 libssl-dev:arm64 libzip-dev:arm64 libstb-dev:arm64
  libspng-dev:arm64 libturbojpeg0-dev:arm64 zlib1g-dev:arm64 libdeflate-dev:arm64
  libcpp-httplib-dev:arm64 libfreetype-dev:arm64 libharfbuzz-dev:arm64 libfribidi-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64 libtinygltf-dev:arm64 libzstd-dev:arm64
  openjdk-17-jre-headless:arm64
)
add_arm64=0
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  packages+=("${arm64_packages[@]}")
  dpkg --print-foreign-architectures | grep -qx arm64 || add_arm64=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ $add_arm64 -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# The architecture is added before the package lists are refreshed, so that they hold its packages.
if [ $add_arm64 -eq 1 ]; then
  echo "setup: adding the arm64 architecture (multiarch)"
  $sudo dpkg --add-architecture arm64
fi
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
