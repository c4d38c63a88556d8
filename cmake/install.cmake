# Install rules: the programs, the library, its public headers under
# <prefix>/include/grayedge/ (the umbrella <grayedge/grayedge.h> and the
# headers it includes), a CMake package (find_package(grayedge CONFIG),
# target grayedge::grayedge) and grayedge.pc.
#
# Everything under include/grayedge/ is public; the rest of the source tree
# is internal and may change without notice. A public header includes only
# public headers (tests/install_test.cmake checks it).

include(CMakePackageConfigHelpers)
# Everything but the Python package (component python) is component
# grayedge: the two Debian packages (cmake/debian_package.cmake).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME grayedge)

install(TARGETS grayedge EXPORT grayedgeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS togray grayedge_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/grayedge DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(GRAYEDGE_MAN_PAGES)
  install(FILES ${GRAYEDGE_MAN_PAGE_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(GRAYEDGE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/grayedge)
install(EXPORT grayedgeTargets NAMESPACE grayedge:: DESTINATION ${GRAYEDGE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/grayedgeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
# Relative to the .pc file, so that the installed tree can move.
file(RELATIVE_PATH GRAYEDGE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)

# The packages the library links: a consumer of the static library links
# them too, so the CMake package finds them and grayedge.pc names them.
# Known only once every target_link_libraries(grayedge ...) has run, hence
# deferred to the end of the top directory.
function(grayedge_write_package_files)
  include(${PROJECT_SOURCE_DIR}/cmake/dependencies.cmake)
  grayedge_describe_dependencies(grayedge)
  get_target_property(type grayedge TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set(GRAYEDGE_STATIC ON)
    # Without a shared library every consumer links statically, whether or
    # not it asks pkg-config for --static.
    set(GRAYEDGE_PC_REQUIRES "${GRAYEDGE_PC_DEPENDENCIES}")
    set(GRAYEDGE_PC_LIBS "${GRAYEDGE_PC_LINK_FLAGS}")
  else()
    # The shared library finds its own, and no static copy is installed to
    # link with --static: grayedge.pc requires nothing, so that it works
    # where only the libraries' runtime packages are (as after installing
    # the Debian package).
    set(GRAYEDGE_STATIC OFF)
  endif()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/grayedgeConfig.cmake.in
    ${PROJECT_BINARY_DIR}/grayedgeConfig.cmake INSTALL_DESTINATION ${GRAYEDGE_CMAKE_DIR})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/grayedge.pc.in ${PROJECT_BINARY_DIR}/grayedge.pc @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL grayedge_write_package_files)

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/grayedgeConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/grayedgeConfigVersion.cmake DESTINATION ${GRAYEDGE_CMAKE_DIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/grayedge.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian packages; not in the wheel's build (setup.py).
if(NOT SKBUILD)
  include(${PROJECT_SOURCE_DIR}/cmake/debian_package.cmake)
endif()
