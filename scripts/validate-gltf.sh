#!/usr/bin/env bash
# Checks the skeleton tests' glTF fixtures with the Khronos glTF validator (npm "gltf-validator").
# The validator is installed once under build/gltf-validator (not committed).
#   scripts/validate-gltf.sh [FILE...]     (default: every fixture of tests/engine/anim/fixtures)
#   scripts/validate-gltf.sh --install     only install it (the CTest SkeletonFixtures.PassGltfValidator runs it)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/gltf-validator"
if [ ! -f "$dir/node_modules/gltf-validator/package.json" ]; then
  command -v npm >/dev/null || { echo "validate-gltf: npm is not installed (bash scripts/setup.sh installs it)" >&2; exit 1; }
  mkdir -p "$dir"
  (cd "$dir" && npm install --no-audit --no-fund --silent gltf-validator) ||
    { echo "validate-gltf: npm install gltf-validator failed (into $dir)" >&2; exit 1; }
fi
[ "${1:-}" = --install ] && exit 0
fixtures="$root/tests/engine/anim/fixtures"
if [ $# -eq 0 ]; then set -- "$fixtures"/*.gltf "$fixtures"/*.glb; fi
exec node "$fixtures/validate.mjs" --module "$dir/node_modules/gltf-validator" "$@"
