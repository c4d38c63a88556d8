# WebAssembly build with Debian's emscripten, e.g.
#   bash web/wasm-deps.sh                 # zlib, libspng, libjpeg-turbo
#   cmake -B build-web/wasm --toolchain cmake/emscripten.cmake
#   cmake --build build-web/wasm
# web/build.sh does all of it and makes the npm package. GRAYEDGE_WASM_DEPS
# is the prefix wasm-deps.sh built the libraries into (build-web/deps by
# default); -DGRAYEDGE_WASM_THREADS=ON makes a pthreads build.
find_program(GRAYEDGE_EMCC emcc REQUIRED)
get_filename_component(grayedge_emcc_real "${GRAYEDGE_EMCC}" REALPATH)
get_filename_component(grayedge_emscripten_root "${grayedge_emcc_real}" DIRECTORY)
include("${grayedge_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")

# emcmake's emulator flag is one that Node.js 20 refuses.
find_program(GRAYEDGE_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${GRAYEDGE_NODE}" CACHE FILEPATH "" FORCE)
# The linker's JavaScript tools need Debian's acorn module.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

if(NOT GRAYEDGE_WASM_DEPS)
  set(GRAYEDGE_WASM_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-web/deps")
endif()
get_filename_component(GRAYEDGE_WASM_DEPS "${GRAYEDGE_WASM_DEPS}" ABSOLUTE)
set(GRAYEDGE_WASM_DEPS "${GRAYEDGE_WASM_DEPS}" CACHE PATH "Prefix of the WebAssembly builds of the libraries")
list(APPEND CMAKE_FIND_ROOT_PATH "${GRAYEDGE_WASM_DEPS}")
set(ENV{PKG_CONFIG_LIBDIR} "${GRAYEDGE_WASM_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# 128-bit vectors (Highway's WASM target); with threads, shared memory.
set(CMAKE_C_FLAGS_INIT "-msimd128")
set(CMAKE_CXX_FLAGS_INIT "-msimd128")
if(GRAYEDGE_WASM_THREADS)
  string(APPEND CMAKE_C_FLAGS_INIT " -pthread")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -pthread")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-pthread")
endif()
