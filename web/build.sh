#!/usr/bin/env bash
# Builds the WebAssembly module and the npm package into web/dist/:
#   bash web/build.sh
# dist/ then holds the package (grayedge.mjs, its types and the module) and
# the page (index.html), which any static server can serve as it is.
# The libraries are built by wasm-deps.sh into GRAYEDGE_WASM_DEPS (default
# build-web/deps), the module in build-web/wasm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=$root/web
deps=${GRAYEDGE_WASM_DEPS:-$root/build-web/deps}
build=${GRAYEDGE_WASM_BUILD:-$root/build-web/wasm}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

bash "$web/wasm-deps.sh" "$deps"
cmake -S "$root" -B "$build" --toolchain "$root/cmake/emscripten.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DGRAYEDGE_WASM_DEPS="$deps" >/dev/null
cmake --build "$build" -j"$jobs" --target grayedge_wasm

dist=$web/dist
rm -rf "$dist"
mkdir -p "$dist"
cp "$build/web/grayedge-core.mjs" "$dist/"
cp "$web/src/grayedge.mjs" "$web/src/grayedge.d.ts" "$dist/"
cp -r "$web/page/." "$dist/"
echo "web/build.sh: package and page in $dist"
