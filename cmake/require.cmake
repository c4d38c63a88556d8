# grayedge_require(PACKAGE DEBIAN_PACKAGE [find_package arguments...]):
# find_package(PACKAGE ...), and when it is missing stop with the Debian
# package that provides it, instead of CMake's search report.
macro(grayedge_require package debian)
  find_package(${package} ${ARGN} QUIET)
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR "grayedge needs ${package}: on Debian, apt-get install ${debian}")
  endif()
endmacro()

# grayedge_require_module(PREFIX MODULE DEBIAN_PACKAGE): the same for a
# pkg-config module, as the imported target PkgConfig::PREFIX.
macro(grayedge_require_module prefix module debian)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    message(FATAL_ERROR "grayedge needs ${module}: on Debian, apt-get install ${debian}")
  endif()
endmacro()
