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

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
