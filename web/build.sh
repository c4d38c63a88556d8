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
# The pthreads build beside it, unless GRAYEDGE_WASM_THREADS=OFF.
threads=${GRAYEDGE_WASM_THREADS:-ON}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# The package's version is the project's (npm pack names the tarball by it).
version=$(sed -n 's/^project(grayedge VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
package_version=$(node -p "require('$web/package.json').version")
if [ "$version" != "$package_version" ]; then
  echo "web/build.sh: web/package.json is version $package_version, the project $version:" \
       "(cd web && npm pkg set version=$version)" >&2
  exit 1
fi

bash "$web/wasm-deps.sh" "$deps"
cmake -S "$root" -B "$build" --toolchain "$root/cmake/emscripten.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DGRAYEDGE_WASM_DEPS="$deps" >/dev/null
cmake --build "$build" -j"$jobs" --target grayedge_wasm
if [ "$threads" = ON ]; then
  bash "$web/wasm-deps.sh" "$deps-threads" --threads
  cmake -S "$root" -B "$build-threads" --toolchain "$root/cmake/emscripten.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DGRAYEDGE_WASM_DEPS="$deps-threads" -DGRAYEDGE_WASM_THREADS=ON >/dev/null
  cmake --build "$build-threads" -j"$jobs" --target grayedge_wasm 2>&1 |
    grep -v -e 'USE_PTHREADS + ALLOW_MEMORY_GROWTH' || true
fi

dist=$web/dist
rm -rf "$dist"
mkdir -p "$dist"
cp "$build/web/grayedge-core.mjs" "$dist/"
cp "$web/src/grayedge.mjs" "$web/src/grayedge.d.ts" "$dist/"
if [ "$threads" = ON ]; then
  cp "$build-threads/web/grayedge-core-threads.mjs" "$build-threads/web/grayedge-core-threads.worker.js" "$dist/"
  # The same interface on the pthreads module.
  sed -e "s|from './grayedge-core.mjs'|from './grayedge-core-threads.mjs'|" "$web/src/grayedge.mjs" \
    > "$dist/grayedge-threads.mjs"
  cp "$web/src/grayedge.d.ts" "$dist/grayedge-threads.d.ts"
fi
cp -r "$web/page/." "$dist/"
cp "$root/LICENSE" "$dist/"
echo "web/build.sh: package and page in $dist"
