# An installed copy as a consumer sees it: run as
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DCXX=... [-DPKG_CONFIG=...] [-DPYTHON=... -DPYTHON_DIR=...]
#         -DWORK_DIR=... -P install_test.cmake
# Installs the build into a fresh prefix, then
#  - compiles every installed header on its own, warnings as errors, with
#    the installed include directory only: a public header that includes an
#    internal one, or misses an include of its own, fails here;
#  - builds examples/ through the CMake package, and examples/outline.cpp
#    with the flags grayedge.pc gives, and runs both;
#  - imports the installed Python package, when one was built.
cmake_minimum_required(VERSION 3.21)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed: ${command}\n${out}${err}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/grayedge/*)
if(NOT "grayedge/grayedge.h" IN_LIST headers)
  message(FATAL_ERROR "the umbrella header is not installed")
endif()
foreach(header ${headers})
  string(MAKE_C_IDENTIFIER ${header} name)
  file(WRITE ${WORK_DIR}/${name}.cpp "#include <${header}>\n")
  run(${CXX} -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only
      -I${prefix}/include ${WORK_DIR}/${name}.cpp)
endforeach()
list(LENGTH headers count)
message(STATUS "${count} installed headers compile alone")

# The example project through the installed CMake package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/example
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/example)
run(${WORK_DIR}/example/outline ${SOURCE_DIR}/data/mobil000.ppm ${WORK_DIR}/outline-cmake.pgm)

if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs grayedge
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know the installed grayedge")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX} -std=c++17 ${SOURCE_DIR}/examples/outline.cpp ${flags} -o ${WORK_DIR}/outline)
  set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)
  run(${WORK_DIR}/outline ${SOURCE_DIR}/data/mobil000.ppm ${WORK_DIR}/outline.pgm)
  run(${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/outline.pgm ${WORK_DIR}/outline-cmake.pgm)
endif()

if(PYTHON)
  set(ENV{PYTHONPATH} ${prefix}/${PYTHON_DIR})
  run(${PYTHON} -c "import grayedge, numpy; assert grayedge.to_gray(numpy.zeros((2, 2, 3), numpy.uint8)).shape == (2, 2)")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
