# `cpack -G DEB` in a build folder: grayedge_VERSION_ARCH.deb (the programs
# and their man pages, the shared library, the headers, the CMake package and
# grayedge.pc) and python3-grayedge_VERSION_ARCH.deb (the Python package for
# Debian's python3). Depends come from the linked libraries
# (dpkg-shlibdeps), so `apt install ./grayedge_*.deb` brings what they need.
# The packages hold a shared library installed under /usr: configure with
#   cmake -B build-deb -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX=/usr
# (cpack in another build says so and stops).

set(GRAYEDGE_PACKAGE_CONTACT "grayedge developers <grayedge@example.org>" CACHE STRING
  "The Maintainer of the Debian packages")

# What Debian wants beside the files of each package: the licence as
# copyright and a changelog, under /usr/share/doc/PACKAGE. Only in the
# packages (EXCLUDE_FROM_ALL: cpack asks for each component by name), not in
# a plain `cmake --install`.
string(TIMESTAMP grayedge_package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
function(grayedge_package_docs component package)
  set(dir ${CMAKE_BINARY_DIR}/package-docs/${package})
  file(WRITE ${dir}/changelog
    "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}, packaged by CPack.\n\n"
    " -- ${GRAYEDGE_PACKAGE_CONTACT}  ${grayedge_package_date}\n")
  execute_process(COMMAND gzip -9 -n -f ${dir}/changelog)
  install(FILES ${dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} RENAME copyright
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

set(CPACK_PACKAGE_NAME grayedge)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the grayedge developers")
set(CPACK_PACKAGE_CONTACT ${GRAYEDGE_PACKAGE_CONTACT})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Python package's module links the library of the other package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})

set(CPACK_COMPONENTS_ALL grayedge)
grayedge_package_docs(grayedge grayedge)
set(CPACK_DEBIAN_GRAYEDGE_PACKAGE_NAME grayedge)
set(CPACK_DEBIAN_GRAYEDGE_PACKAGE_SECTION graphics)
# The library's shlibs entry, for packages built against it (written here:
# CPack's own would also try the Python module, which has no SONAME), and
# libc's trigger that updates the dynamic linker's cache.
file(WRITE ${CMAKE_BINARY_DIR}/package-control/shlibs
  "libgrayedge ${PROJECT_VERSION_MAJOR} grayedge (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_GRAYEDGE_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/package-control/shlibs ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/grayedge.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME grayedge
  COMPONENT grayedge EXCLUDE_FROM_ALL)
set(CPACK_DEBIAN_GRAYEDGE_DESCRIPTION
  "exact colour-to-gray conversion and Canny edges
The programs togray and grayedge convert images to gray and find their
Canny edges, with results defined to the bit on every instruction set and
thread count. They read Netpbm, PNG, JPEG, TIFF and WebP files and video
frame streams. The package also holds the C++ library, its headers, a CMake
package and grayedge.pc.")
if(GRAYEDGE_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  grayedge_package_docs(python python3-grayedge)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-grayedge)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The module is built for this interpreter's version alone.
  set(python_version ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  math(EXPR python_next_minor "${Python3_VERSION_MINOR} + 1")
  set(python_next ${Python3_VERSION_MAJOR}.${python_next_minor})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "grayedge (= ${PROJECT_VERSION}), python3 (>= ${python_version}), python3 (<< ${python_next}), python3-numpy")
  # grayedge.dask runs on a Dask cluster.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-distributed)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
  "exact colour-to-gray conversion and Canny edges for Python 3
The grayedge module reads and writes images as numpy arrays, converts them
to gray and finds their Canny edges with the results of the C++ library,
defined to the bit. It releases the interpreter lock while it computes.")
endif()

# Checked when cpack runs: a static library or another prefix makes
# packages that do not install.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian_package_check.cmake.in
  ${CMAKE_BINARY_DIR}/debian_package_check.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/debian_package_check.cmake)
include(CPack)
