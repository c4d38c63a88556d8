# GRAYEDGE_PYTHON: the Python module, on by default when pybind11 and an
# interpreter with numpy are found. Debian's /usr/bin/python3 is preferred
# over whatever `python3` comes first on PATH, since numpy is installed for
# it; -DPython3_EXECUTABLE=... chooses another.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()

# Not in a cross build, nor with the fuzzers' instrumentation; in a sanitizer
# build only with GCC, whose sanitizer runtimes the tests preload into the
# uninstrumented interpreter.
set(grayedge_python_found OFF)
if(NOT CMAKE_CROSSCOMPILING AND NOT GRAYEDGE_FUZZ AND
   (NOT GRAYEDGE_SANITIZE OR CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
  find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
  if(Python3_FOUND)
    find_package(pybind11 CONFIG QUIET)
    execute_process(COMMAND ${Python3_EXECUTABLE} -c "import numpy"
      RESULT_VARIABLE numpy_missing OUTPUT_QUIET ERROR_QUIET)
    if(pybind11_FOUND AND numpy_missing EQUAL 0)
      set(grayedge_python_found ON)
    endif()
  endif()
endif()
option(GRAYEDGE_PYTHON "Build the Python module (needs pybind11 and numpy)" ${grayedge_python_found})

if(GRAYEDGE_PYTHON AND NOT grayedge_python_found)
  # Asked for explicitly: say what is missing.
  find_package(Python3 COMPONENTS Interpreter Development.Module REQUIRED)
  find_package(pybind11 CONFIG REQUIRED)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import numpy" RESULT_VARIABLE numpy_missing)
  if(NOT numpy_missing EQUAL 0)
    message(FATAL_ERROR "GRAYEDGE_PYTHON needs numpy for ${Python3_EXECUTABLE}")
  endif()
endif()
